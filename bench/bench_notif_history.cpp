// B-notif: 10,000 stored notifications (groups of ten sharing one time, as a pull stores
// them within a millisecond) paged 50 at a time through NotificationsService, each page's
// query timed beside the same SQL run by the `sqlcipher` shell on the same file; then the
// history dialog paged to its end while the user-interface thread's longest gap is measured.
//
//   bench_notif_history [rows=10000]
// Memory security is the same for ours and the shell: the page query's figures of a run with it
// on stand beside those of a run with it off (a child run of this program, first, which pages the
// queries alone); QV_BENCH_MEMSEC_OFF measures the "off" one alone.
// The preference and secure stores are in-memory stand-ins here (a benchmark has no keychain).
#include "bench_support.h"
#include "data/local/local_db.h"
#include "data/local/read_worker.h"
#include "data/notifications/notif_store.h"
#include "data/notifications/notifications_service.h"
#include "di/get_it.h"
#include "platform/preferences.h"
#include "sp_util.h"
#include "ui/screens/notifications/notifications_history_dialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace qv;

namespace {

using bench::wait;

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

double runShell(const QString &db, const QString &script)
{
    QProcess shell;
    shell.setStandardInputFile(script);
    shell.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    shell.start(QStandardPaths::findExecutable(QStringLiteral("sqlcipher")), {QStringLiteral("-batch"), db});
    shell.waitForFinished(-1);
    if (shell.exitCode() != 0)
        std::fprintf(stderr, "shell failed: %s\n", shell.readAllStandardError().constData());
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    const int total = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 10000;
    QTemporaryDir tmp;
    qputenv("XDG_DATA_HOME", (tmp.path() + QStringLiteral("/data")).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("qv-bench"));
    PluginRegistry::instance().add<Preferences>(std::make_unique<bench::MemoryPreferences>());
    wait(SpUtil::getInstance());

    const QString key = QStringLiteral("bench-notif-passphrase");
    const std::optional<bench::Figures> off = bench::figuresWithMemorySecurityOff();
    bench::useMemorySecurity();
    LocalDb &db = *wait(LocalDb::open(key));
    const QDateTime base(QDate(2026, 3, 7), QTime(12, 0), Qt::UTC);
    db.transaction([&] {
        for (int i = 0; i < total; ++i) {
            QvNotification n;
            n.id = QString::number(100000 + i);
            n.ts = base.addMSecs(-qint64(i / 10) * 1000);
            n.title = QStringLiteral("Aviso %1").arg(i);
            n.body = QStringLiteral("Encomenda %1 pronta para recolha.").arg(i);
            n.type = i % 3 ? QStringLiteral("order") : QStringLiteral("general");
            notif_store::insert(n);
        }
    });

    auto &service = getIt().registerSingleton<NotificationsService>(std::make_unique<NotificationsService>(nullptr));
    service.setSoundEnabled(false);
    service.setOsEnabled(false);

    // 1. Every page through the service, each query timed.
    QList<double> ours;
    QList<QPair<QString, qint64>> cursors; // the cursor of each page after the first
    std::optional<QvNotification> last;
    int seen = 0;
    while (true) {
        QElapsedTimer t;
        t.start();
        const QList<QvNotification> page = wait(service.historyPageAfter(last));
        ours << t.nsecsElapsed() / 1e6;
        seen += int(page.size());
        if (page.size() < NotificationsService::kHistoryPage)
            break;
        last = page.constLast();
        cursors.append({notif_store::tsText(last->ts), last->rowId});
    }
    const QString plan = [&] {
        QStringList lines;
        for (const auto &row : db.select(QStringLiteral("EXPLAIN QUERY PLAN ") + notif_store::historyPageSql(),
                                         {cursors.value(0).first, cursors.value(0).first, cursors.value(0).second, 50}))
            lines << row.value(QStringLiteral("detail")).toString();
        return lines.join(QStringLiteral("; "));
    }();
    bench::Figures mine;
    bench::noteReportedMemorySecurity(mine, db, LocalDb::databasePath(), key);
    wait(LocalDb::close());

    // 2. The same statements in the shell on the same file (minus opening and keying it).
    const QString path = LocalDb::databasePath();
    const QString head = QStringLiteral(".bail on\nPRAGMA key = '%1';\n%2SELECT count(*) FROM qv_l_notif;\n")
                             .arg(key, bench::memorySecurityPragma());
    // The pages repeated, so the timing is not lost in the opening's key derivation.
    constexpr int kRepeat = 20;
    QString pages = QStringLiteral("SELECT * FROM qv_l_notif ORDER BY ts DESC, nid DESC LIMIT 50;\n");
    for (const auto &[ts, nid] : cursors) {
        // Our statement with its values written in.
        QString sql = notif_store::historyPageSql();
        for (const QString &value : {QLatin1Char('\'') + ts + QLatin1Char('\''), QLatin1Char('\'') + ts + QLatin1Char('\''),
                                     QString::number(nid), QStringLiteral("50")})
            sql.replace(sql.indexOf(QLatin1Char('?')), 1, value);
        pages += sql + QStringLiteral(";\n");
    }
    QString script = head;
    for (int r = 0; r < kRepeat; ++r)
        script += pages;
    for (const auto &[name, text] :
         {std::pair{QStringLiteral("/base.sql"), head}, std::pair{QStringLiteral("/pages.sql"), script}}) {
        QFile f(tmp.path() + name);
        f.open(QIODevice::WriteOnly);
        f.write(text.toUtf8());
    }
    double baseMs = 1e12, runMs = 1e12;
    for (int i = 0; i < 3; ++i) {
        baseMs = std::min(baseMs, runShell(path, tmp.path() + QStringLiteral("/base.sql")));
        runMs = std::min(runMs, runShell(path, tmp.path() + QStringLiteral("/pages.sql")));
    }
    const double shellPerPage = std::max(0.0, runMs - baseMs) / (double(ours.size()) * kRepeat);
    mine.set(QStringLiteral("ours.median"), median(ours));
    mine.set(QStringLiteral("ours.max"), *std::max_element(ours.begin(), ours.end()));
    mine.set(QStringLiteral("shell.page"), shellPerPage);
    if (bench::isMemorySecurityOffChild()) {
        mine.report();
        return 0;
    }

    // 3. The dialog paged to its end, with the event loop's longest gap between 2 ms ticks.
    wait(LocalDb::open(key));
    QWidget host;
    host.resize(1280, 800);
    auto *dialog = new NotificationsHistoryDialog(&host);
    dialog->setFixedHeight(680);
    host.show();
    qint64 stallMs = 0;
    int longStalls = 0;
    QStringList stallsAt; // "<ms> ms at <rows> rows"
    QElapsedTimer gap;
    QTimer ticker;
    ticker.setInterval(2);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 g = gap.restart();
        if (g > stallMs)
            stallMs = g;
        if (g > 50) {
            ++longStalls;
            stallsAt << QStringLiteral("%1 ms at %2 rows").arg(g).arg(dialog->items().size());
        }
    });
    QElapsedTimer paging;
    paging.start();
    gap.start();
    ticker.start();
    while (!dialog->reachedEnd() && paging.elapsed() < 600000) {
        QScrollBar *bar = dialog->scrollArea()->verticalScrollBar();
        bar->setValue(bar->maximum());
        QEventLoop spin;
        QTimer::singleShot(5, &spin, &QEventLoop::quit);
        spin.exec();
    }
    ticker.stop();
    const double pagingSecs = paging.nsecsElapsed() / 1e9;
    const int shown = int(dialog->items().size());

    delete dialog;
    wait(LocalDb::close());
    const QList<bench::MemorySecurityRun> both = bench::memorySecurityRuns(mine, off);

    std::printf("B-notif: %d stored notifications (ten per time), %d pages of 50, %d rows seen\n", total, int(ours.size()), seen);
    bench::printMemorySecurity(both);
    for (const bench::MemorySecurityRun &run : both) {
        const bench::Figures &f = run.figures;
        const double oursMedian = f.number(QStringLiteral("ours.median"));
        const double shellPage = f.number(QStringLiteral("shell.page"));
        std::printf("%s:\n", qPrintable(run.label));
        std::printf("  page query, ours (NotificationsService::historyPageAfter): median %.2f ms, max %.2f ms\n", oursMedian,
                    f.number(QStringLiteral("ours.max")));
        std::printf("  page query, sqlcipher shell (same SQL, same file): %.2f ms per page\n", shellPage);
        std::printf("  ours / shell (median): %.2f\n", oursMedian / std::max(0.001, shellPage));
    }
    std::printf("query plan: %s\n", qPrintable(plan));
    std::printf("history dialog paged to its end: %d rows in %.1f s, longest user-interface stall %lld ms, %d over 50 ms\n",
                shown, pagingSecs, stallMs, longStalls);
    if (!stallsAt.isEmpty())
        std::printf("  stalls over 50 ms: %s\n", qPrintable(stallsAt.join(QStringLiteral(", "))));
    return 0;
}
