// A print run killed (SIGKILL) right after its printer accepted a label, before the label's
// status report was answered, and then started again: the label prints once and is reported
// once, whatever state the print journal was in (torn, unwritable, long). The run is a real
// child process (this program started with --print-child or --auto-child) against the sample
// platform, printing ZPL to a Zebra listener of this process; the two share the preference
// file and the application folders, as two launches of the application do.
#include "data/network/endpoints.h"
#include "data/repository/quorvel_repository.h"
#include "di/get_it.h"
#include "platform/preferences.h"
#include "printing/home_controller.h"
#include "printing/label_report_outbox.h"
#include "printing/print_journal.h"
#include "support/api_test_stack.h"
#include "support/capture_listener.h"
#include "support/fake_usb.h"
#include "support/recording_notices.h"
#include "support/sample_platform.h"
#include "support/small_disk.h"
#include "support/wait_for.h"
#include "utils/preference_keys.h"
#include "utils/shared_pref_utils.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using namespace qv;

namespace {

constexpr const char *childFlag = "--print-child";
constexpr const char *autoChildFlag = "--auto-child";

// The child: signs in, activates the queue (outbox first, then the first fetch), prints every
// queued label and ends once the run has ended. The automatic child instead prints as the
// automatic-printing timer says, with a screen for its notices, until it is killed.
int runChild(int argc, char **argv, bool automatic)
{
    QGuiApplication app(argc, argv);
    if (!installTestPreferences())
        return 2;
    ApiTestStack api(qEnvironmentVariable("QV_API_BASE_URL"));
    getIt().registerSingleton(std::make_unique<QuorvelRepository>(&api.api));
    const QJsonObject credentials{{"email", qEnvironmentVariable("QV_CHILD_EMAIL")},
                                  {"password", qEnvironmentVariable("QV_CHILD_PASSWORD")}};
    const QString reply = test::waitFor(getIt().get<QuorvelRepository>().loginRequested(credentials));
    const LoginModel user = LoginModel::fromJson(QJsonDocument::fromJson(reply.toUtf8()).object());
    if (!user.data || !user.data->accessToken)
        return 3;
    test::waitFor(setUser(user));
    setTestToken(*user.data->accessToken);

    QObject screen;
    RecordingNotices notices;
    if (automatic)
        UiNotices::setCurrent(&notices);
    // A Brother QL-800 on USB, 62 mm continuous tape: it prints, or holds the jobs it takes.
    QTimer usbWatch;
    int waiting = 0;
    if (const QString usb = qEnvironmentVariable("QV_CHILD_USB"); !usb.isEmpty()) {
        if (!test::FakeUsb::attach())
            return 4;
        test::FakeUsb::addDevice(0x04F9, 0x209D);
        QByteArray status(32, '\0');
        status[0] = char(0x80);
        status[10] = char(62);
        status[11] = char(0x0A);
        test::FakeUsb::setStatus(status);
        test::FakeUsb::holdJobs(usb == u"hold");
        QObject::connect(&usbWatch, &QTimer::timeout, &usbWatch, [&waiting] {
            if (const int now = test::FakeUsb::jobsWaiting(); now != waiting) {
                waiting = now;
                std::printf("usb-waiting=%d\n", now);
                std::fflush(stdout);
            }
        });
        usbWatch.start(20);
    }
    HomeController controller;
    controller.setLpstatProgram(QStringLiteral("/bin/false")); // no print queues: the Zebra host only
    controller.onInit();
    test::waitFor(controller.getLoginUserData(&screen));
    if (automatic)
        return app.exec(); // ended by the test
    controller.selectAllItems();
    test::waitFor(controller.processSelectedLabels(&screen));
    return 0;
}

} // namespace

class TestPrintCrash : public QObject
{
    Q_OBJECT

    SamplePlatform m_platform;
    test::CaptureListener m_zebra;
    std::unique_ptr<ApiTestStack> m_api;

    QJsonArray platformPrinted() { return m_platform.control("GET", "/queue").toObject()["printed"].toArray(); }
    int reports() { return int(m_platform.requests("/api/v1/label/update-status").size()); }

    // usb: "hold" or "print" for a Brother QL-800 on the fake libusb that holds its jobs or
    // prints them.
    void startChild(QProcess &child, const char *flag = childFlag, const char *usb = nullptr)
    {
        const QJsonObject account = m_platform.operatorAccount();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (usb) {
            env.insert("QV_CHILD_USB", QString::fromLatin1(usb));
            env.insert("LD_LIBRARY_PATH", QStringLiteral(QV_FAKE_LIBUSB_DIR));
        }
        env.insert("QV_CHILD_EMAIL", account["email"].toString());
        env.insert("QV_CHILD_PASSWORD", account["password"].toString());
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(flag)});
        QVERIFY2(child.waitForStarted(10000), qPrintable(child.errorString()));
    }

    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
    }

    PrintAccount operatorAccount()
    {
        const QJsonObject account = m_platform.operatorAccount();
        const QString reply = test::waitFor(m_api->repository.loginRequested(
            {{"email", account["email"].toString()}, {"password", account["password"].toString()}}));
        return PrintAccount::of(LoginModel::fromJson(QJsonDocument::fromJson(reply.toUtf8()).object()));
    }

    QList<qint64> outbox()
    {
        Preferences::current()->sync(); // what the child wrote
        return LabelReportOutbox::ids();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_zebra.listen());
        QVERIFY2(m_platform.start(), qPrintable(m_platform.errorString()));
        m_platform.exportEnvironment();
        QVERIFY(installTestPreferences());
        m_api = std::make_unique<ApiTestStack>(m_platform.apiBaseUrl());
    }

    void init()
    {
        m_platform.reset();
        setTestToken(m_platform.operatorToken());
        // The seeded labels are not this test's.
        test::waitFor(m_api->repository.apiCall("/label/queue-clear", Endpoints::getCommonParam()));
        m_platform.clearRequests();
        Preferences *prefs = Preferences::current();
        prefs->setValue(prefs::printerName.name(), QString());
        prefs->setValue(prefs::zebraHost.name(), "127.0.0.1:" + QString::number(m_zebra.port()));
        prefs->setValue(prefs::printerAutoRouting.name(), "false");
        prefs->remove(prefs::printReportOutbox.name());
        prefs->remove(prefs::autoPrintEnabled.name());
        prefs->remove(prefs::autoPrintInterval.name());
        prefs->sync();
        QFile::remove(PrintJournal::path());
        PrintJournal::reload();
    }

    // Killed while the first label's report waits for its answer; with a second label still
    // queued, the restart prints that one.
    void killedAfterTheJobPrintsOnce_data()
    {
        QTest::addColumn<int>("labels");
        QTest::newRow("one label") << 1;
        QTest::newRow("a second label waiting") << 2;
    }
    void killedAfterTheJobPrintsOnce()
    {
        QFETCH(int, labels);
        auto queue = [this] {
            return qint64(m_platform.queueLabel("zpl", {{"emit", false}})["label"].toObject()["id"].toDouble());
        };
        QList<qint64> ids{queue()};
        const int jobsBefore = int(m_zebra.jobs().size());
        // The first report reaches the platform and is never answered.
        m_platform.delayNext("/api/v1/label/update-status", -1);

        QProcess first;
        startChild(first);
        QTRY_COMPARE_WITH_TIMEOUT(reports(), 1, 30000);
        first.kill();
        QVERIFY(first.waitForFinished(10000));
        QCOMPARE(first.exitStatus(), QProcess::CrashExit);
        QTRY_COMPARE(int(m_zebra.jobs().size()), jobsBefore + 1);
        QCOMPARE(platformPrinted(), QJsonArray());
        // On the disk already: the printed label the platform was not told about.
        PrintJournal::reload(); // what the child wrote
        QCOMPARE(PrintJournal::ids(), QList<qint64>{ids.first()});

        m_platform.clearRules();
        if (labels == 2)
            ids << queue();
        QProcess second;
        startChild(second);
        QVERIFY(second.waitForFinished(60000));
        QVERIFY2(second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0, second.readAll().right(4000).constData());

        QTRY_COMPARE(int(m_zebra.jobs().size()), jobsBefore + labels); // each label once
        QJsonArray expected;
        for (qint64 id : ids)
            expected.append(double(id));
        QCOMPARE(platformPrinted(), expected); // each reported once
        QCOMPARE(reports(), 1 + labels);
        PrintJournal::reload();
        QVERIFY(PrintJournal::ids().isEmpty());
        QVERIFY(outbox().isEmpty());
    }

    // The journal as a power cut, a full disk or another program leaves it, then automatic
    // printing on a Brother QL killed once the printer has the label's bytes and before it
    // answers, and a restart: the label may have printed, so the restart tells the operator
    // once and never prints it by itself; it prints the next label. A journal that cannot be
    // written stops automatic printing (told once) until it can, then printing goes on by
    // itself. Sends of another account's wait for its own sign-in. No label prints twice.
    void aJournalInAnyStatePrintsOnce_data()
    {
        QTest::addColumn<QByteArray>("tail");    // what the last line left
        QTest::addColumn<QString>("unwritable"); // "", "folder", "read-only", "full"
        QTest::addColumn<int>("heldLines");      // held lines of other labels, told before

        QTest::newRow("cut last line") << QByteArray("sending 555 c7 4") << QString() << 0;
        QTest::newRow("NUL tail") << QByteArray(40, '\0') << QString() << 0;
        QTest::newRow("cut inside the account") << QByteArray("printed 556 c7") << QString() << 0;
        QTest::newRow("100,000 held lines") << QByteArray() << QString() << 100000;
        QTest::newRow("a folder at its path") << QByteArray() << QStringLiteral("folder") << 0;
        QTest::newRow("read-only folder") << QByteArray() << QStringLiteral("read-only") << 0;
        QTest::newRow("full disk") << QByteArray() << QStringLiteral("full") << 0;
    }
    void aJournalInAnyStatePrintsOnce()
    {
        QFETCH(QByteArray, tail);
        QFETCH(QString, unwritable);
        QFETCH(int, heldLines);
        Preferences *prefs = Preferences::current();
        prefs->setValue(prefs::printerName.name(), "Brother_QL-800");
        prefs->setValue(prefs::zebraHost.name(), QString());
        prefs->setValue(prefs::autoPrintEnabled.name(), "true");
        prefs->setValue(prefs::autoPrintInterval.name(), "1");
        prefs->sync();
        auto queue = [this] {
            return qint64(m_platform.queueLabel("brother_raster", {{"emit", false}})["label"].toObject()["id"].toDouble());
        };
        const PrintAccount own = operatorAccount();
        const PrintAccount other{QStringLiteral("999"), 1};
        const QString folder = QFileInfo(PrintJournal::path()).path();
        QDir().mkpath(folder);

        // What an earlier session left: a send of another account's (the previous version's
        // line), held labels told before, and the last line.
        if (unwritable.isEmpty()) {
            const QByteArray now = QByteArray::number(QDateTime::currentSecsSinceEpoch());
            QByteArray text = "sending 7777 c999 1 uU-2 nPneu\n";
            for (int i = 0; i < heldLines; ++i)
                text += "held " + QByteArray::number(10000000 + i) + " t" + now + " c" + own.companyId.toUtf8() + ' '
                    + QByteArray::number(own.userId) + " u nJante .\n";
            writeFile(PrintJournal::path(), text + tail);
        }
        test::SmallDisk disk(folder);
        auto undo = qScopeGuard([&] {
            disk.unmount();
            ::chmod(QFile::encodeName(folder).constData(), 0700);
            QDir(PrintJournal::path()).removeRecursively();
        });
        if (unwritable == u"folder") {
            QVERIFY(QDir().mkpath(PrintJournal::path()));
        } else if (unwritable == u"read-only") {
            if (geteuid() != 0)
                QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0500) == 0);
            else if (!disk.mount(64 * 1024, true))
                QSKIP(qPrintable(disk.errorString()));
        } else if (unwritable == u"full") {
            if (!disk.mount(64 * 1024))
                QSKIP(qPrintable(u"a full disk needs a small tmpfs, mounted by root: "_qs + disk.errorString()));
            QFile filler(folder + u"/filler"_qs);
            QVERIFY(filler.open(QIODevice::WriteOnly));
            while (filler.write(QByteArray(4096, 'x')) == 4096 && filler.flush()) {}
            filler.close();
        }

        const qint64 first = queue();
        QProcess one;
        startChild(one, autoChildFlag, "hold");
        QByteArray out;
        auto read = [&out](QProcess &p) {
            out += p.readAll();
            return out;
        };
        const QByteArray unwritableNotice = "Não foi possível registar a impressão em ";
        const QByteArray heldNotice = "podem já ter sido impressas";
        if (!unwritable.isEmpty()) {
            // Nothing goes out unmarked, run after run; the operator is told once.
            QTRY_VERIFY2_WITH_TIMEOUT(read(one).count("step=unmarked") >= 3, out.right(2000).constData(), 60000);
            QVERIFY(!out.contains("usb-waiting=1"));
            QCOMPARE(out.count("notice: " + unwritableNotice), 1);
            QVERIFY2(out.contains(QFile::encodeName(PrintJournal::path())), out.right(2000).constData());
            // Writable again: printing goes on by itself.
            if (unwritable == u"folder")
                QVERIFY(QDir(PrintJournal::path()).removeRecursively());
            else if (unwritable == u"read-only" && geteuid() != 0)
                QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0700) == 0);
            else if (unwritable == u"read-only")
                QVERIFY(disk.remount(64 * 1024, false));
            else
                QVERIFY(QFile::remove(folder + u"/filler"_qs));
        }
        // The printer has the label and has not answered: killed.
        QTRY_VERIFY2_WITH_TIMEOUT(read(one).contains("usb-waiting=1"), out.right(2000).constData(), 60000);
        one.kill();
        QVERIFY(one.waitForFinished(10000));
        read(one);
        QCOMPARE(out.count("usb-waiting=1"), 1);
        QCOMPARE(out.count("notice: " + unwritableNotice), unwritable.isEmpty() ? 0 : 1);
        QCOMPARE(out.count(heldNotice), 0);
        QCOMPARE(reports(), 0);

        // The restart holds the label, tells once and prints the next one.
        const qint64 second = queue();
        QProcess two;
        startChild(two, autoChildFlag, "print");
        out.clear();
        QTRY_COMPARE_WITH_TIMEOUT(platformPrinted(), QJsonArray{double(second)}, 60000);
        QTRY_VERIFY(read(two).count(heldNotice) == 1);
        two.kill();
        QVERIFY(two.waitForFinished(10000));
        read(two);
        // The second label only.
        QCOMPARE(out.count("step=dispatch-done id=" + QByteArray::number(second) + " outcome=ok"), 1);
        QCOMPARE(out.count("step=dispatch id=" + QByteArray::number(first) + " "), 0);
        QCOMPARE(out.count(heldNotice), 1);
        QVERIFY2(out.contains("#" + QByteArray::number(first)), out.right(2000).constData());
        QVERIFY2(!out.contains("#555") && !out.contains("#556") && !out.contains("#7777"), out.right(2000).constData());
        QCOMPARE(out.count(unwritableNotice), 0);
        QCOMPARE(reports(), 1);

        PrintJournal::reload();
        QVERIFY(PrintJournal::ids().isEmpty());
        QVERIFY(PrintJournal::mayHavePrinted(first));
        QVERIFY(PrintJournal::holdInterrupted(own).isEmpty()); // told already
        const QList<PrintJournal::Label> others = PrintJournal::holdInterrupted(other);
        QCOMPARE(others.size(), unwritable.isEmpty() ? 1 : 0);
        if (!others.isEmpty()) {
            QCOMPARE(others[0].id, 7777);
            QCOMPARE(others[0].name, QStringLiteral("Pneu"));
        }
        for (qint64 id : {555, 556})
            QVERIFY(!PrintJournal::mayHavePrinted(id) && !PrintJournal::holdsPrinted(id));
        if (heldLines > 0)
            QVERIFY(PrintJournal::mayHavePrinted(10000000 + heldLines - 1));
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && (qstrcmp(argv[1], childFlag) == 0 || qstrcmp(argv[1], autoChildFlag) == 0))
        return runChild(argc, argv, qstrcmp(argv[1], autoChildFlag) == 0);
    QGuiApplication app(argc, argv);
    TestPrintCrash test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_print_crash.moc"
