// B-sync with the status bar: full synchronisations of 200,000 parts and 50,000 vehicles from
// the sample platform, end to end through SyncService, run without the main window's status
// bar, with it shown (its counts follow every status change: one count in flight, one
// queued), and without it again. Prints rows per second of each run, the ratio of the run
// with the bar to the mean of the two without, the user-interface thread's longest stall and
// how many counts the bar ran for how many status changes.
//
//   bench_sync_status_bar [parts=200000] [vehicles=50000]
// QV_BENCH_MEMSEC_OFF turns memory security off for ours (on as the application has it).
// The preference and secure stores are in-memory stand-ins here (a benchmark has no keychain).
#include "bench_support.h"
#include "data/local/local_db.h"
#include "data/network/dio_client.h"
#include "data/network/http_client_factory.h"
#include "data/network/quorvel_api.h"
#include "data/sync/sync_key_provider.h"
#include "data/sync/sync_service.h"
#include "di/get_it.h"
#include "platform/preferences.h"
#include "platform/secure_storage.h"
#include "sp_util.h"
#include "ui/shell/status_bar.h"
#include "utils/console.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

using namespace qv;

namespace {

using bench::wait;

struct RunFigures
{
    double secs = 0;
    qint64 stallMs = 0;
    int stallsOver50 = 0;
    int statusChanges = 0;
};

} // namespace

int main(int argc, char **argv)
{
    const int parts = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 200000;
    const int vehicles = argc > 2 ? QString::fromLatin1(argv[2]).toInt() : 50000;
    QTemporaryDir tmp;
    qputenv("XDG_DATA_HOME", (tmp.path() + QStringLiteral("/data")).toUtf8());
    qputenv("QT_LOGGING_RULES", "qv.http.debug=false");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("qv-bench"));
    // The synchronisation's page lines would time the terminal, not the run.
    setConsoleSink([](const QString &) {});

    bench::useMemorySecurity();
    bench::SignedInPlatform platform;
    if (!platform.start(QStringLiteral(QV_PLATFORM_DIR "/server.js"), parts, vehicles))
        return 2;
    SyncService::autoMinutesSetting.set(0);
    SyncService &sync = getIt().registerSingleton<SyncService>(
        std::make_unique<SyncService>(&platform.client->quorvel, &platform.client->keys));

    // Opening and the first full run (not measured: it creates the rows the runs below update).
    wait(sync.ensureReady());
    wait(sync.syncParts(false));
    LocalDb &db = LocalDb::instance();
    const qint64 rows = db.select(QStringLiteral("SELECT COUNT(*) FROM qv_l_stk")).first().value(0).toLongLong()
        + db.select(QStringLiteral("SELECT COUNT(*) FROM qv_l_veh")).first().value(0).toLongLong();

    auto measure = [&]() {
        RunFigures f;
        QElapsedTimer gap;
        QTimer ticker;
        ticker.setInterval(2);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 g = gap.restart();
            f.stallMs = std::max(f.stallMs, g);
            if (g > 50)
                ++f.stallsOver50;
        });
        const auto changes = QObject::connect(&sync, &SyncService::statusChanged, [&] { ++f.statusChanges; });
        QElapsedTimer t;
        t.start();
        gap.start();
        ticker.start();
        wait(sync.syncParts(true));
        ticker.stop();
        f.secs = t.nsecsElapsed() / 1e9;
        QObject::disconnect(changes);
        return f;
    };

    const RunFigures without1 = measure();
    QWidget window;
    window.resize(1280, 60);
    auto *col = new QVBoxLayout(&window);
    auto *bar = new StatusBar(&window);
    col->addWidget(bar);
    window.show();
    const int countsBefore = bar->countsRun();
    const RunFigures with = measure();
    // The last count shows the final state.
    QElapsedTimer settle;
    settle.start();
    while (bar->isCounting() && settle.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const int counts = bar->countsRun() - countsBefore;
    const QString shownParts = bar->partsChip()->text();
    const QString shownVehicles = bar->vehiclesChip()->text();
    window.hide();
    delete bar;
    const RunFigures without2 = measure();

    platform.node.kill();
    platform.node.waitForFinished();
    const double meanWithout = (rows / without1.secs + rows / without2.secs) / 2;
    std::printf("B-sync with the status bar: full runs over %lld rows (%d parts, %d vehicles) from the sample platform\n", rows,
                parts, vehicles);
    std::printf("without the bar:  %.1f s, %.0f rows/s, longest stall %lld ms (%d over 50 ms)\n", without1.secs,
                rows / without1.secs, without1.stallMs, without1.stallsOver50);
    std::printf("with the bar:     %.1f s, %.0f rows/s, longest stall %lld ms (%d over 50 ms)\n", with.secs, rows / with.secs,
                with.stallMs, with.stallsOver50);
    std::printf("without again:    %.1f s, %.0f rows/s, longest stall %lld ms (%d over 50 ms)\n", without2.secs,
                rows / without2.secs, without2.stallMs, without2.stallsOver50);
    std::printf("with / without (rows/s): %.3f\n", (rows / with.secs) / meanWithout);
    std::printf("bar counts: %d counts for %d status changes; it shows \"%s\", \"%s\"\n", counts, with.statusChanges,
                qPrintable(shownParts), qPrintable(shownVehicles));
    return 0;
}
