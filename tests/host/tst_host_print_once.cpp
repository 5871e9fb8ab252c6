// The real host program, QV_Software, prints a label once whatever ends it. Signed in with
// automatic printing on a Brother QL over USB (the fake libusb, steered by the driver plug-in
// tests/support/host_driver inside the program), against the sample platform:
// - a quit (the operator's, or a signal's from the desktop) while the printer holds the label
//   says so on screen, waits for it, journals it, and the next start reports it without
//   printing it again;
// - a second start on the same profile brings the running copy's window forward and ends; after
//   a kill of the running copy the next start runs;
// - a kill while the label is being sent leaves it to be printed by hand: the next start prints
//   nothing by itself, tells the operator once, and the operator's print prints it.
#include "data/network/login_model.h"
#include "main.h"
#include "platform/plugin_registry.h"
#include "plugins/keychain_secure_storage.h"
#include "plugins/settings_preferences.h"
#include "services/print_history.h"
#include "sp_util.h"
#include "support/sample_platform.h"
#include "support/test_plugins.h"
#include "support/wait_for.h"
#include "utils/preference_keys.h"
#include "utils/shared_pref_utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <signal.h>
#include <sys/stat.h>

using namespace qv;

namespace {

// What the host files its secure-store entries under (its application name).
const QString kHostService = QStringLiteral("DA Vezuvedi");
const QString kStatus = QStringLiteral("/api/v1/label/update-status");
const QString kQueueList = QStringLiteral("/api/v1/label/queue-list");

QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// One start of the program on a profile, with its own driver folder.
struct Host
{
    QProcess process;
    QTemporaryDir talk;
    QByteArray out;

    QString report(const char *name) const { return readFile(QDir(talk.path()).filePath(QString::fromLatin1(name))); }
    void ask(const char *name) const
    {
        QFile file(QDir(talk.path()).filePath(QString::fromLatin1(name)));
        file.open(QIODevice::WriteOnly);
    }
    QString output()
    {
        out += process.readAll();
        return QString::fromUtf8(out);
    }
    // The labels the printer was sent: each USB job written says so once.
    int usbJobs() { return int(output().count(QStringLiteral("bulk write OK"))); }
    ~Host()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
};

} // namespace

class TstHostPrintOnce : public QObject
{
    Q_OBJECT

    SamplePlatform platform;
    std::unique_ptr<QTemporaryDir> home;

    QString dataFolder() const { return home->filePath(QStringLiteral("data/Quorvel/DA Vezuvedi")); }
    QString journal() const { return readFile(dataFolder() + QStringLiteral("/print_journal")); }

    // Runs body with the profile's stores open in this process (as the program leaves them).
    template<typename F>
    void withStores(F body)
    {
        const QString config = home->filePath(QStringLiteral("config"));
        QDir().mkpath(config + QStringLiteral("/Quorvel"));
        PluginRegistry::instance().add<Preferences>(
            std::make_unique<SettingsPreferences>(config + QStringLiteral("/Quorvel/DA Vezuvedi.conf")));
        PluginRegistry::instance().add<SecureStorage>(std::make_unique<KeychainSecureStorage>(kHostService));
        test::waitFor(SpUtil::getInstance());
        body();
        test::resetApp();
    }

    // A fresh profile whose stores hold a signed-in operator (user 42 of company 7) who prints
    // automatically every second on a Brother QL-800.
    void newProfile()
    {
        home = std::make_unique<QTemporaryDir>();
        QVERIFY(home->isValid());
        withStores([this] {
            test::waitFor(SpUtil::putBool(prefs::isFirstTime.name(), false));
            test::waitFor(SpUtil::putString(prefs::accessToken.name(), platform.operatorToken()));
            test::waitFor(setUser(LoginModel::fromJson(
                QJsonObject{{"status", 200}, {"data", QJsonObject{{"id", 42}, {"company_id", "7"}, {"print_ping_time", 0}}}})));
            Preferences *prefs = Preferences::current();
            prefs->setValue(prefs::printerName.name(), QStringLiteral("Brother_QL-800"));
            prefs->setValue(prefs::autoPrintEnabled.name(), QStringLiteral("true"));
            prefs->setValue(prefs::autoPrintInterval.name(), QStringLiteral("1"));
            prefs->sync();
        });
    }

    void start(Host &host, const QString &quit = QStringLiteral("keys"), int jobMs = 0)
    {
        QVERIFY(host.talk.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home->path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home->filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home->filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home->filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(QV_HOST_DRIVER_PLUGIN_DIR));
        env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("qvhostdriver"));
        env.insert(QStringLiteral("QV_DRIVER_DIR"), host.talk.path());
        env.insert(QStringLiteral("QV_DRIVER_QUIT"), quit);
        env.insert(QStringLiteral("QV_DRIVER_USB"), QStringLiteral("brother"));
        env.insert(QStringLiteral("QV_DRIVER_USB_JOB_MS"), QString::number(jobMs));
        env.insert(QStringLiteral("LD_LIBRARY_PATH"), QStringLiteral(QV_FAKE_LIBUSB_DIR));
        host.process.setProcessEnvironment(env);
        host.process.setProcessChannelMode(QProcess::MergedChannels);
        host.process.start(QStringLiteral(QV_HOST_PROGRAM), QStringList());
        QVERIFY2(host.process.waitForStarted(10000), qPrintable(host.process.errorString()));
    }

    void waitForShell(Host &host)
    {
        QTRY_VERIFY2_WITH_TIMEOUT(!host.report("shell").isEmpty(), qPrintable(host.output().right(4000)), 60000);
    }

    void quit(Host &host)
    {
        host.ask("quit");
        QVERIFY2(host.process.waitForFinished(60000), qPrintable(host.output().right(4000)));
        QVERIFY2(host.process.exitStatus() == QProcess::NormalExit && host.process.exitCode() == 0,
                 qPrintable(host.output().right(4000)));
    }

    void killNow(Host &host)
    {
        host.process.kill();
        QVERIFY(host.process.waitForFinished(10000));
        QCOMPARE(host.process.exitStatus(), QProcess::CrashExit);
    }

    qint64 queueLabel()
    {
        return qint64(
            platform.queueLabel(QStringLiteral("brother_raster"), {{"emit", false}})["label"].toObject()["id"].toDouble());
    }
    QJsonArray platformPrinted() { return platform.control("GET", "/queue").toObject()["printed"].toArray(); }
    int reports() { return int(platform.requests(kStatus).size()); }
    // Whether the program fetched the queue after a status report went out.
    bool fetchedAfterAReport()
    {
        bool reported = false;
        for (const QJsonValue &r : platform.requests()) {
            reported = reported || r["path"].toString() == kStatus;
            if (reported && r["path"].toString() == kQueueList)
                return true;
        }
        return false;
    }
    // The automatic runs that have looked at the label so far (each names what it selected).
    static int runsOver(Host &host, qint64 id) { return int(host.output().count(QStringLiteral("selectedIds=[%1]").arg(id))); }

    QList<PrintHistoryEntry> history()
    {
        QList<PrintHistoryEntry> out;
        withStores([&out] { out = PrintHistory::load(); });
        return out;
    }

    static void forgetHostSecrets()
    {
        QProcess::execute(QStringLiteral("/usr/bin/secret-tool"),
                          {QStringLiteral("clear"), QStringLiteral("server"), kHostService});
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(platform.start(), qPrintable(platform.errorString()));
        platform.exportEnvironment();
        QVERIFY(QFile::exists(QStringLiteral(QV_HOST_PROGRAM)));
    }

    void init()
    {
        platform.reset();
        forgetHostSecrets();
        // The seeded labels are not these tests'.
        QNetworkAccessManager net;
        QNetworkRequest request(QUrl(platform.apiBaseUrl() + QStringLiteral("/label/queue-clear")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        request.setRawHeader("auth", platform.operatorToken().toUtf8());
        std::unique_ptr<QNetworkReply> reply(net.post(request, QByteArray("{}")));
        QTRY_VERIFY(reply->isFinished());
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        platform.clearRequests();
    }

    void cleanup() { forgetHostSecrets(); }

    // Quit while the printer holds the label it was sent, as the operator does or as the desktop
    // does (a log-out's SIGTERM, a terminal's SIGINT or SIGHUP): the program says it is finishing
    // the label, waits for the printer's answer, journals the label and ends within its bound;
    // the next start reports it and prints nothing.
    void quitDuringUsbJobPrintsOnce_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("signal");
        QTest::newRow("Ctrl+Q") << QStringLiteral("keys") << 0;
        QTest::newRow("window closed") << QStringLiteral("window") << 0;
        QTest::newRow("menu quit") << QStringLiteral("menu") << 0;
        QTest::newRow("SIGTERM") << QString() << SIGTERM;
        QTest::newRow("SIGINT") << QString() << SIGINT;
        QTest::newRow("SIGHUP") << QString() << SIGHUP;
    }
    void quitDuringUsbJobPrintsOnce()
    {
        QFETCH(QString, how);
        QFETCH(int, signal);
        newProfile();
        const qint64 id = queueLabel();
        {
            // A label the printer takes 3 s to print once it is let go, longer than the
            // program gives its services to end.
            Host first;
            start(first, how, 3000);
            first.ask("usb-hold");
            waitForShell(first);
            QTRY_VERIFY2_WITH_TIMEOUT(first.report("usb-waiting") == u"1", qPrintable(first.output().right(4000)), 60000);
            if (signal)
                QCOMPARE(::kill(pid_t(first.process.processId()), signal), 0);
            else
                first.ask("quit");
            // The program has begun to end and says what it waits for; the printer goes on with
            // the label.
            QTRY_COMPARE_WITH_TIMEOUT(first.report("quit-notice"), u"a terminar a impressão de 1 etiqueta…"_qs, 30000);
            QCOMPARE(first.process.state(), QProcess::Running);
            QElapsedTimer ending;
            ending.start();
            first.ask("usb-release");
            QVERIFY2(first.process.waitForFinished(int(longestShutdown().count())), qPrintable(first.output().right(4000)));
            QVERIFY(ending.elapsed() < longestShutdown().count());
            QVERIFY2(first.process.exitStatus() == QProcess::NormalExit && first.process.exitCode() == 0,
                     qPrintable(first.output().right(4000)));
            QCOMPARE(first.usbJobs(), 1);
            QVERIFY2(journal().contains(QStringLiteral("printed %1 ").arg(id)), qPrintable(journal()));
        }
        QCOMPARE(reports(), 0);

        Host second;
        start(second);
        waitForShell(second);
        // Reported from what the first start journalled, then the queue fetched without it.
        QTRY_COMPARE_WITH_TIMEOUT(platformPrinted(), QJsonArray{double(id)}, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(fetchedAfterAReport(), 60000);
        quit(second);
        QCOMPARE(second.usbJobs(), 0);
        QCOMPARE(reports(), 1);
        QVERIFY(journal().isEmpty());
        int entries = 0;
        for (const PrintHistoryEntry &e : history())
            entries += e.queueId == id && e.status == PrintHistoryStatus::ok;
        QCOMPARE(entries, 1);
    }

    // A second start on a profile in use brings the running copy forward and ends; once the
    // running copy is killed, the next start runs.
    void oneCopyPerProfile()
    {
        newProfile();
        Host first;
        start(first);
        waitForShell(first);
        first.ask("minimize");
        QTRY_VERIFY_WITH_TIMEOUT(!first.report("minimized").isEmpty(), 30000);

        Host second;
        start(second);
        QVERIFY2(second.process.waitForFinished(30000), qPrintable(second.output()));
        QCOMPARE(second.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.process.exitCode(), 0);
        QCOMPARE(second.output().count(QStringLiteral("[main] ")), 1);
        QVERIFY2(second.output().contains(QStringLiteral("already running")), qPrintable(second.output()));
        QVERIFY(second.report("shell").isEmpty() && second.report("login").isEmpty());
        QTRY_VERIFY2_WITH_TIMEOUT(!first.report("raised").isEmpty(), qPrintable(first.output().right(4000)), 30000);

        killNow(first);
        Host third;
        start(third);
        waitForShell(third);
        quit(third);
    }

    // Company data is the desktop user's only: the preferences and the application's folder
    // (where the journal of a label printed goes), from the first start, and made so again
    // when an earlier version left them readable by others.
    void companyDataIsTheUsersOnly()
    {
        newProfile();
        const QString conf = home->filePath(QStringLiteral("config/Quorvel/DA Vezuvedi.conf"));
        const auto mode = [](const QString &path) {
            struct stat st
            {};
            return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
        };
        const auto setMode = [](const QString &path, int m) { ::chmod(QFile::encodeName(path).constData(), mode_t(m)); };
        setMode(conf, 0644); // as the previous version wrote it
        QJsonArray printed;
        for (int round = 0; round < 2; ++round) {
            printed.append(double(queueLabel()));
            Host host;
            start(host);
            waitForShell(host);
            QTRY_COMPARE_WITH_TIMEOUT(platformPrinted(), printed, 60000);
            quit(host);
            QCOMPARE(mode(conf), 0600);
            QCOMPARE(mode(dataFolder()), 0700);
            // The next start finds them as an earlier version left them.
            setMode(conf, 0644);
            setMode(dataFolder(), 0755);
        }
    }

    // Killed while the label is being sent: the next start does not print it by itself, tells
    // the operator once, and prints it when the operator asks.
    void killedDuringTheSendPrintsByHandOnly()
    {
        newProfile();
        const qint64 id = queueLabel();
        {
            Host first;
            start(first);
            first.ask("usb-hold");
            waitForShell(first);
            QTRY_VERIFY2_WITH_TIMEOUT(first.report("usb-waiting") == u"1", qPrintable(first.output().right(4000)), 60000);
            // The printer has the label; the program is killed before it hears back.
            killNow(first);
        }
        QVERIFY2(journal().startsWith(QStringLiteral("sending %1 ").arg(id)), qPrintable(journal()));
        const qint64 other = queueLabel();

        Host second;
        start(second);
        waitForShell(second);
        // The automatic run prints the other label and passes the held one by; Fila marks it.
        QTRY_COMPARE_WITH_TIMEOUT(platformPrinted(), QJsonArray{double(other)}, 60000);
        QTRY_COMPARE(second.report("marks"), QStringLiteral("pode já ter sido impressa"));
        QCOMPARE(second.usbJobs(), 1);
        const auto told = [&second] {
            return int(second.report("notices").count(QStringLiteral("podem já ter sido impressas")));
        };
        QTRY_COMPARE(told(), 1);
        QVERIFY2(second.report("notices").contains(QStringLiteral("#%1").arg(id)), qPrintable(second.report("notices")));

        // The operator's own print asks once, and prints it once confirmed.
        second.ask("print-by-hand");
        const auto asked = [&second] { return int(second.report("dialogs").count(QStringLiteral("Imprimir de novo?"))); };
        QTRY_COMPARE(asked(), 1);
        QCOMPARE(second.usbJobs(), 1);
        second.ask("confirm");
        QTRY_COMPARE_WITH_TIMEOUT(platformPrinted(), (QJsonArray{double(other), double(id)}), 60000);
        QTRY_COMPARE(second.report("marks"), QString());
        quit(second);
        QCOMPARE(second.usbJobs(), 2);
        QCOMPARE(told(), 1);
        QCOMPARE(asked(), 1);
        QCOMPARE(reports(), 2);
        QVERIFY(journal().isEmpty());
        int held = 0, printed = 0;
        for (const PrintHistoryEntry &e : history()) {
            held += e.queueId == id && e.status == PrintHistoryStatus::failed
                && e.error.value_or(QString()).contains(QStringLiteral("Pode já ter sido impressa"));
            printed += e.queueId == id && e.status == PrintHistoryStatus::ok;
        }
        QCOMPARE(held, 1);
        QCOMPARE(printed, 1);
    }
};

QTEST_GUILESS_MAIN(TstHostPrintOnce)
#include "tst_host_print_once.moc"
