// A print run killed (SIGKILL) right after its printer accepted a label, before the label's
// status report was answered, and then started again: the label prints once and is reported
// once. The run is a real child process (this program started with --print-child) against the
// sample platform, printing ZPL to a Zebra listener of this process; the two share the
// preference file and the application folders, as two launches of the application do.
#include "data/network/endpoints.h"
#include "data/repository/quorvel_repository.h"
#include "di/get_it.h"
#include "platform/preferences.h"
#include "printing/home_controller.h"
#include "printing/label_report_outbox.h"
#include "printing/print_journal.h"
#include "support/api_test_stack.h"
#include "support/capture_listener.h"
#include "support/sample_platform.h"
#include "support/wait_for.h"
#include "utils/preference_keys.h"
#include "utils/shared_pref_utils.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QtTest>

using namespace qv;

namespace {

constexpr const char *childFlag = "--print-child";

// The child: signs in, activates the queue (outbox first, then the first fetch), prints every
// queued label and ends once the run has ended.
int runChild(int argc, char **argv)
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
    HomeController controller;
    controller.setLpstatProgram(QStringLiteral("/bin/false")); // no print queues: the Zebra host only
    controller.onInit();
    test::waitFor(controller.getLoginUserData(&screen));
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

    void startChild(QProcess &child)
    {
        const QJsonObject account = m_platform.operatorAccount();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QV_CHILD_EMAIL", account["email"].toString());
        env.insert("QV_CHILD_PASSWORD", account["password"].toString());
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(childFlag)});
        QVERIFY2(child.waitForStarted(10000), qPrintable(child.errorString()));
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
};

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], childFlag) == 0)
        return runChild(argc, argv);
    QGuiApplication app(argc, argv);
    TestPrintCrash test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_print_crash.moc"
