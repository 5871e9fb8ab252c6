// B-sync with the status bar: full synchronisations of 200,000 parts and 50,000 vehicles from
// the sample platform, end to end through SyncService, run without the main window's status
// bar, with it shown (its counts follow every status change: one count in flight, one
// queued), and without it again. Prints rows per second of each run, the ratio of the run
// with the bar to the mean of the two without, the user-interface thread's longest stall and
// how many counts the bar ran for how many status changes.
//
//   bench_sync_status_bar [parts=200000] [vehicles=50000]
// The preference and secure stores are in-memory stand-ins here (a benchmark has no keychain).
#include "data/local/local_db.h"
#include "data/network/custom_http_overrides.h"
#include "data/network/dio_client.h"
#include "data/network/quorvel_api.h"
#include "data/sync/sync_key_provider.h"
#include "data/sync/sync_service.h"
#include "platform/preferences.h"
#include "platform/secure_storage.h"
#include "sp_util.h"
#include "ui/di/get_it.h"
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

class MemoryPreferences final : public Preferences
{
public:
    QVariant value(const QString &key) const override { return m_values.value(key); }
    bool contains(const QString &key) const override { return m_values.contains(key); }
    bool setValue(const QString &key, const QVariant &value) override { m_values.insert(key, value); return true; }
    bool remove(const QString &key) override { m_values.remove(key); return true; }
    bool sync() override { return true; }

private:
    QHash<QString, QVariant> m_values;
};

class MemorySecureStorage final : public SecureStorage
{
public:
    QCoro::Task<SecureResult> read(QString key) override
    {
        SecureResult r{true, std::nullopt, {}};
        if (m_values.contains(key))
            r.value = m_values.value(key);
        co_return r;
    }
    QCoro::Task<SecureResult> write(QString key, QString value) override
    {
        m_values.insert(key, value);
        co_return SecureResult{true, std::nullopt, {}};
    }
    QCoro::Task<SecureResult> remove(QString key) override
    {
        m_values.remove(key);
        co_return SecureResult{true, std::nullopt, {}};
    }

private:
    QHash<QString, QString> m_values;
};

template<typename T>
T wait(QCoro::Task<T> task)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> out{};
    auto run = [&]() -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>)
                co_await std::move(task);
            else
                out = co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto t = run();
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*out);
}

QByteArray httpPost(QNetworkAccessManager &http, const QString &url, const QByteArray &body, const QString &token = {})
{
    QNetworkRequest req{QUrl(url)};
    req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    if (!token.isEmpty())
        req.setRawHeader("auth", token.toUtf8());
    QNetworkReply *reply = body.isNull() ? http.get(req) : http.post(req, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray out = reply->readAll();
    reply->deleteLater();
    return out;
}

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

    QProcess node;
    node.setProcessChannelMode(QProcess::MergedChannels);
    node.start(QStandardPaths::findExecutable(QStringLiteral("node")),
               {QStringLiteral(QV_PLATFORM_DIR "/server.js"), QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--parts"),
                QString::number(parts), QStringLiteral("--vehicles"), QString::number(vehicles)});
    QString origin;
    const QRegularExpression listening(QStringLiteral("listening on (http://\\S+)"));
    while (origin.isEmpty() && node.waitForReadyRead(120000)) {
        const auto m = listening.match(QString::fromUtf8(node.readAll()));
        if (m.hasMatch())
            origin = m.captured(1);
    }
    if (origin.isEmpty()) {
        std::fprintf(stderr, "the sample platform did not start\n");
        return 2;
    }
    QNetworkAccessManager plain;
    const QJsonObject info = QJsonDocument::fromJson(httpPost(plain, origin + "/__control/info", QByteArray())).object();
    const QString token = info["accounts"].toArray().at(0)["access_token"].toString();

    PluginRegistry::instance().add<Preferences>(std::make_unique<MemoryPreferences>());
    PluginRegistry::instance().add<SecureStorage>(std::make_unique<MemorySecureStorage>());
    wait(SpUtil::getInstance());
    wait(SpUtil::putString(QStringLiteral("access_token"), token));
    SyncService::autoMinutesSetting.set(0);

    std::unique_ptr<QNetworkAccessManager> http(CustomHttpOverrides::createHttpClient());
    DioClient client(http.get());
    const QString api = origin + QStringLiteral("/api/v1");
    client.setBaseUrlProvider([api] { return api; });
    QuorvelApi quorvel(&client);
    SyncKeyProvider keys(&quorvel);
    SyncService &sync = getIt().registerSingleton<SyncService>(std::make_unique<SyncService>(&quorvel, &keys));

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

    node.kill();
    node.waitForFinished();
    const double meanWithout = (rows / without1.secs + rows / without2.secs) / 2;
    std::printf("B-sync with the status bar: full runs over %lld rows (%d parts, %d vehicles) from the sample platform\n", rows, parts,
                vehicles);
    std::printf("without the bar:  %.1f s, %.0f rows/s, longest stall %lld ms (%d over 50 ms)\n", without1.secs, rows / without1.secs,
                without1.stallMs, without1.stallsOver50);
    std::printf("with the bar:     %.1f s, %.0f rows/s, longest stall %lld ms (%d over 50 ms)\n", with.secs, rows / with.secs,
                with.stallMs, with.stallsOver50);
    std::printf("without again:    %.1f s, %.0f rows/s, longest stall %lld ms (%d over 50 ms)\n", without2.secs, rows / without2.secs,
                without2.stallMs, without2.stallsOver50);
    std::printf("with / without (rows/s): %.3f\n", (rows / with.secs) / meanWithout);
    std::printf("bar counts: %d counts for %d status changes; it shows \"%s\", \"%s\"\n", counts, with.statusChanges,
                qPrintable(shownParts), qPrintable(shownVehicles));
    return 0;
}
