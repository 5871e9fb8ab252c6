// The print run end to end: labels queued on the sample platform arrive by real-time event,
// print through a private cupsd (raw queues hand their bytes to a capture listener), over TCP
// to a Zebra listener, as a Zebra bitmap job, or to the fake USB Brother QL; each gets one
// history entry and one status report, and leaves the queue. Report failures go through the
// outbox; automatic printing prints every label once; failures show one dialog.
#include "data/network/endpoints.h"
#include "data/repository/quorvel_repository.h"
#include "di/controllers.h"
#include "di/get_it.h"
#include "main.h"
#include "platform/preferences.h"
#include "printing/home_controller.h"
#include "printing/label_report_outbox.h"
#include "printing/print_dialogs.h"
#include "printing/print_journal.h"
#include "printing/print_run.h"
#include "rendering/printer_caps.h"
#include "rendering/printer_detect.h"
#include "services/print_history.h"
#include "sp_util.h"
#include "support/api_test_stack.h"
#include "support/capture_listener.h"
#include "support/fake_usb.h"
#include "support/recording_notices.h"
#include "support/sample_platform.h"
#include "support/test_cupsd.h"
#include "support/wait_for.h"
#include "utils/console.h"
#include "utils/detach.h"
#include "utils/preference_keys.h"
#include "utils/shared_pref_utils.h"
#include "utils/ui_notices.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QtTest>

using namespace qv;

namespace {

QStringList g_console;
void captureConsole(const QString &line) { g_console.append(line); }

// Dialogs stay open until the test closes them.
class RecordingDialogs final : public PrintDialogs
{
public:
    struct Dialog
    {
        QString title, message;
        bool open = true;
        int updates = 0;
    };
    QList<Dialog> dialogs;
    PrintDialogId open(QObject *, const QString &title, const QString &message) override
    {
        dialogs.append({title, message});
        return PrintDialogId(dialogs.size());
    }
    bool isOpen(PrintDialogId id) const override { return id > 0 && id <= PrintDialogId(dialogs.size()) && dialogs[id - 1].open; }
    void update(PrintDialogId id, const QString &title, const QString &message) override
    {
        Dialog &d = dialogs[id - 1];
        d.title = title;
        d.message = message;
        ++d.updates;
    }
    void closeAll()
    {
        for (Dialog &d : dialogs)
            d.open = false;
    }
    // The confirmations asked for (title and message), each answered with confirmAnswer.
    QList<Dialog> confirmations;
    bool confirmAnswer = false;
    QCoro::Task<bool> confirm(QObject *, QString title, QString message, QString) override
    {
        confirmations.append({title, message});
        co_return confirmAnswer;
    }
};

QByteArray statusBlock(int width, int kind, int length)
{
    QByteArray s(32, '\0');
    s[0] = char(0x80);
    s[10] = char(width);
    s[11] = char(kind);
    s[17] = char(length);
    return s;
}

constexpr const char *quitChildFlag = "--quit-child";

// A launch of the application that quits while the Brother printer holds a label it was sent:
// signs in, prints the queue, and once the printer has the label (its completion held back)
// quits as the application does (its event loop returns, then shutdown); the printer
// finishes the label meanwhile. Writes the bytes the printer got on its standard output.
int runQuitChild(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (!installTestPreferences())
        return 2;
    if (!test::FakeUsb::attach())
        return 4;
    test::FakeUsb::addDevice(0x04F9, 0x209D);
    test::FakeUsb::setStatus(statusBlock(62, 0x0A, 0));
    test::FakeUsb::holdJobs(true);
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
    HomeController *controller = Controllers::instance().put(std::make_unique<HomeController>());
    if (!QTest::qWaitFor([&] { return controller->printers().size() >= 4; }, 10000))
        return 5;
    test::waitFor(controller->getLoginUserData(&screen));
    if (controller->queue().size() != 1)
        return 6;
    controller->selectAllItems();
    detach(controller->processSelectedLabels(&screen));
    QTimer gate;
    gate.setInterval(10);
    QObject::connect(&gate, &QTimer::timeout, &app, [&] {
        if (test::FakeUsb::jobsWaiting() > 0)
            app.exit(0);
    });
    gate.start();
    app.exec();
    gate.stop();
    // The printer finishes the label while the application shuts down.
    QTimer::singleShot(0, [] { test::FakeUsb::holdJobs(false); });
    qv::shutdown();
    const QByteArray job = test::FakeUsb::captured(0x02);
    std::fprintf(stdout, "printed-bytes=%lld\n", qlonglong(job.size()));
    return 0;
}

} // namespace

class TestPrintRun : public QObject
{
    Q_OBJECT

    SamplePlatform m_platform;
    test::TestCupsd m_cupsd;
    test::CaptureListener m_spool; // the printer behind every queue
    test::CaptureListener m_zebra; // a Zebra on the network
    std::unique_ptr<ApiTestStack> m_api;
    RecordingNotices m_notices;
    RecordingDialogs m_dialogs;
    QObject m_screen;
    std::unique_ptr<HomeController> m_c;
    bool m_usb = false;

    void setPref(const QString &key, const std::optional<QString> &value)
    {
        if (value)
            Preferences::current()->setValue(key, *value);
        else
            Preferences::current()->remove(key);
    }

    // A controller signed in, connected and with an empty queue.
    HomeController &start()
    {
        m_c = std::make_unique<HomeController>();
        m_c->onInit();
        QTest::qWaitFor([&] { return m_c->printers().size() >= 4; }, 30000);
        const int before = int(m_platform.registerCalls().size());
        test::waitFor(m_c->getLoginUserData(&m_screen));
        QTest::qWaitFor([&] { return m_platform.registerCalls().size() > before; }, 30000);
        return *m_c;
    }

    qint64 queueLabel(const QString &kind, QJsonObject extra = {})
    {
        const QJsonObject r = m_platform.queueLabel(kind, extra);
        return qint64(r["label"].toObject()["id"].toDouble());
    }

    QCoro::Task<void> run() { co_await m_c->processSelectedLabels(&m_screen); }
    void printAll()
    {
        m_c->selectAllItems();
        test::waitFor(m_c->processSelectedLabels(&m_screen));
    }

    QJsonArray platformPrinted() { return m_platform.control("GET", "/queue").toObject()["printed"].toArray(); }
    int reports() { return int(m_platform.requests("/api/v1/label/update-status").size()); }

private Q_SLOTS:
    void initTestCase()
    {
        QString error;
        QVERIFY(m_spool.listen());
        QVERIFY(m_zebra.listen());
        QVERIFY2(m_cupsd.start(&error), qPrintable(error));
        QVERIFY2(m_cupsd.addQueue("Office", "raw", m_spool.uri(), &error), qPrintable(error));
        QVERIFY2(m_cupsd.addQueue("Closed", "raw", m_spool.uri(), &error), qPrintable(error));
        QVERIFY2(m_cupsd.addQueue("ZD420", "raw", m_spool.uri(), &error), qPrintable(error));
        QVERIFY2(m_cupsd.addQueue("Brother_QL-800", test::TestCupsd::brotherQl800Model(), m_spool.uri(), &error),
                 qPrintable(error));
        int code = -1;
        m_cupsd.run("/usr/sbin/cupsreject", {"Closed"}, &code);
        QCOMPARE(code, 0);

        QVERIFY2(m_platform.start(), qPrintable(m_platform.errorString()));
        m_platform.exportEnvironment();
        QVERIFY(installTestPreferences());
        m_api = std::make_unique<ApiTestStack>(m_platform.apiBaseUrl());
        getIt().registerSingleton(std::make_unique<QuorvelRepository>(&m_api->api));
        UiNotices::setCurrent(&m_notices);
        PrintDialogs::setCurrent(&m_dialogs);
        setConsoleSink(&captureConsole);
        m_usb = test::FakeUsb::attach();
    }
    void cleanupTestCase()
    {
        m_c.reset();
        setConsoleSink(nullptr);
        PrintDialogs::setCurrent(nullptr);
        UiNotices::setCurrent(nullptr);
    }
    // Signs in as email (the stored user record and the token, as the login screen leaves
    // them); answers the token.
    QString signIn(const QString &email)
    {
        const QString reply = test::waitFor(
            getIt().get<QuorvelRepository>().loginRequested({{"email", email}, {"password", "Vezuvedi#2025"}}));
        const LoginModel model = LoginModel::fromJson(QJsonDocument::fromJson(reply.toUtf8()).object());
        test::waitFor(setUser(model));
        setTestToken(*model.data->accessToken);
        return *model.data->accessToken;
    }
    QJsonArray printedOf(const QString &company)
    {
        return m_platform.control("GET", "/queue?company=" + company).toObject()["printed"].toArray();
    }
    // The ids of the status reports sent with token.
    QList<qint64> reportsWith(const QString &token)
    {
        QList<qint64> out;
        for (const QJsonValue &r : m_platform.requests("/api/v1/label/update-status"))
            if (r["headers"]["auth"].toString() == token)
                out << r["json"]["id"].toInteger();
        return out;
    }

    void init()
    {
        m_platform.reset();
        signIn(m_platform.operatorAccount()["email"].toString());
        // The seeded labels are not this test's.
        test::waitFor(getIt().get<QuorvelRepository>().apiCall("/label/queue-clear", Endpoints::getCommonParam()));
        m_platform.clearRequests();
        for (const char *key : {prefs::autoPrintEnabled.key, prefs::autoPrintInterval.key, prefs::printerName.key,
                                prefs::zebraHost.key, prefs::printerAutoRouting.key, prefs::printReportOutbox.key})
            Preferences::current()->remove(QString::fromLatin1(key));
        PrintJournal::waitForWrites();
        QFile::remove(PrintJournal::path());
        PrintJournal::reload();
        test::waitFor(PrintHistory::clear());
        m_notices.messages.clear();
        m_dialogs.dialogs.clear();
        g_console.clear();
        PrinterDetect::invalidate();
        PrinterCaps::invalidate();
        if (m_usb)
            test::FakeUsb::reset();
    }
    void cleanup() { m_c.reset(); }

    // One label per path, queued by event: printed once, one entry, one report, gone.
    void printsOnceOnEachPath_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<std::optional<QString>>("printerName");
        QTest::addColumn<bool>("zebraHost");
        QTest::addColumn<QString>("where"); // "spool-pdf", "zebra-zpl", "spool-bitmap", "usb"
        QTest::newRow("pdf through a spooler queue") << "pdf" << std::optional<QString>("Office") << false << "spool-pdf";
        QTest::newRow("legacy through a spooler queue")
            << "legacy_b1" << std::optional<QString>("Office") << false << "spool-pdf";
        QTest::newRow("zpl to the zebra host only") << "zpl" << std::optional<QString>("") << true << "zebra-zpl";
        QTest::newRow("zpl on a zebra queue as bitmap") << "zpl" << std::optional<QString>("ZD420") << false << "spool-bitmap";
        QTest::newRow("brother over usb") << "brother_raster" << std::optional<QString>("Brother_QL-800") << false << "usb";
    }
    void printsOnceOnEachPath()
    {
        QFETCH(QString, kind);
        QFETCH(std::optional<QString>, printerName);
        QFETCH(bool, zebraHost);
        QFETCH(QString, where);
        if (where == u"usb" && !m_usb)
            QSKIP("the fake libusb is not loaded (LD_LIBRARY_PATH)");
        if (where == u"usb") {
            test::FakeUsb::addDevice(0x04F9, 0x209D);
            test::FakeUsb::setStatus(statusBlock(62, 0x0A, 0));
        }
        setPref(prefs::printerName.key, printerName);
        if (zebraHost)
            setPref(prefs::zebraHost.key, "127.0.0.1:" + QString::number(m_zebra.port()));
        HomeController &c = start();
        const int spoolBefore = int(m_spool.jobs().size());
        const int zebraBefore = int(m_zebra.jobs().size());

        const qint64 id = queueLabel(kind);
        QTRY_COMPARE(c.queue().size(), 1);
        printAll();

        QVERIFY2(m_dialogs.dialogs.isEmpty(), qPrintable(m_dialogs.dialogs.value(0).message));
        const QList<PrintHistoryEntry> history = PrintHistory::load();
        QCOMPARE(history.size(), 1);
        QCOMPARE(history[0].queueId, id);
        QCOMPARE(history[0].status, PrintHistoryStatus::ok);
        if (where == u"spool-pdf") {
            QTRY_COMPARE(int(m_spool.jobs().size()), spoolBefore + 1);
            QVERIFY(history[0].pdfPath);
            QVERIFY(history[0].pdfPath->startsWith(PrintRun::previewFolder() + "/"));
            QVERIFY(history[0].pdfPath->endsWith("_" + QString::number(id) + ".pdf"));
            QFile preview(*history[0].pdfPath);
            QVERIFY(preview.open(QIODevice::ReadOnly));
            QCOMPARE(m_spool.jobs().last(), preview.readAll());
        } else if (where == u"zebra-zpl") {
            QTRY_COMPARE(int(m_zebra.jobs().size()), zebraBefore + 1);
            QVERIFY(m_zebra.jobs().last().startsWith("^XA"));
            QCOMPARE(int(m_spool.jobs().size()), spoolBefore);
            QVERIFY(!history[0].pdfPath);
        } else if (where == u"spool-bitmap") {
            QTRY_COMPARE(int(m_spool.jobs().size()), spoolBefore + 1);
            QVERIFY(m_spool.jobs().last().contains("^GFA"));
            QVERIFY(!history[0].pdfPath);
        } else {
            QVERIFY(!test::FakeUsb::captured(0x02).isEmpty());
            QCOMPARE(int(m_spool.jobs().size()), spoolBefore);
        }
        QCOMPARE(reports(), 1);
        QCOMPARE(platformPrinted(), QJsonArray{double(id)});
        QVERIFY(PrintJournal::ids().isEmpty()); // its report was answered
        QVERIFY(c.queue().isEmpty());
        QVERIFY(m_notices.messages.contains("1 etiqueta(s) impressa(s)."));
        QVERIFY(!c.isPrinting());
        QVERIFY(c.printProgress().isEmpty());
    }

    // A printed label leaves the queue whatever became of its report; the outbox delivers
    // the report later, and the label never prints twice.
    void reportFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("body");
        QTest::newRow("reply not json") << 200 << int(SamplePlatform::Body::text);
        QTest::newRow("server error") << 500 << int(SamplePlatform::Body::json);
        QTest::newRow("dropped connection") << 0 << int(SamplePlatform::Body::drop);
    }
    void reportFailures()
    {
        QFETCH(int, status);
        QFETCH(int, body);
        setPref(prefs::printerName.key, "Office");
        HomeController &c = start();
        const int spoolBefore = int(m_spool.jobs().size());
        const qint64 id = queueLabel("pdf");
        QTRY_COMPARE(c.queue().size(), 1);
        m_platform.failNext("/api/v1/label/update-status", status, SamplePlatform::Body(body),
                            body == int(SamplePlatform::Body::text) ? QJsonValue("printed, thanks") : QJsonValue(),
                            // the HTTP client resends once on a dropped kept-alive connection
                            QString(), body == int(SamplePlatform::Body::drop) ? 2 : 1);
        printAll();
        QTRY_COMPARE(int(m_spool.jobs().size()), spoolBefore + 1);
        QVERIFY(c.queue().isEmpty());
        QCOMPARE(PrintHistory::load().size(), 1);
        QCOMPARE(PrintHistory::load()[0].status, PrintHistoryStatus::ok);
        QCOMPARE(LabelReportOutbox::ids(), QList<qint64>{id});
        QVERIFY(PrintJournal::ids().isEmpty()); // the outbox holds it now
        QCOMPARE(platformPrinted(), QJsonArray());
        // The platform still lists it: the next fetch does not queue it again.
        test::waitFor(c.apiCallForLabelList(&m_screen));
        QVERIFY(c.queue().isEmpty());

        // The next start delivers the report; nothing prints again.
        m_c.reset();
        start();
        QTRY_COMPARE(platformPrinted(), QJsonArray{double(id)});
        QTRY_VERIFY(LabelReportOutbox::ids().isEmpty());
        QCOMPARE(int(m_spool.jobs().size()), spoolBefore + 1);
    }

    // A label whose report waits in the outbox has printed. At the next session the outbox
    // goes out before the first queue fetch; when it fails again, the fetch (the platform
    // still lists the label) does not queue it and no run prints it. Once delivered, a reply
    // or an event naming it again changes nothing.
    void keptReportsCountAsPrinted()
    {
        setPref(prefs::printerName.key, "Office");
        HomeController &first = start();
        const int spoolBefore = int(m_spool.jobs().size());
        const qint64 id = queueLabel("pdf");
        QTRY_COMPARE(first.queue().size(), 1);
        m_platform.failNext("/api/v1/label/update-status", 500);
        printAll();
        QCOMPARE(LabelReportOutbox::ids(), QList<qint64>{id});

        m_c.reset();
        m_platform.failNext("/api/v1/label/update-status", 500);
        m_platform.clearRequests();
        HomeController &c = start();
        QStringList order;
        for (const QJsonValue &r : m_platform.requests())
            order << r["path"].toString();
        QVERIFY2(order.indexOf("/api/v1/label/update-status") >= 0
                     && order.indexOf("/api/v1/label/update-status") < order.indexOf("/api/v1/label/queue-list"),
                 qPrintable(order.join(", ")));
        QCOMPARE(LabelReportOutbox::ids(), QList<qint64>{id});
        QVERIFY(c.queue().isEmpty());

        // Queued before its id reached the outbox (a journal of a crashed session does that):
        // the run does not print it either, and it leaves the queue.
        const qint64 other = queueLabel("pdf");
        QTRY_COMPARE(c.queue().size(), 1);
        LabelReportOutbox::add(other);
        printAll();
        QVERIFY(c.queue().isEmpty());
        QTRY_COMPARE(int(m_spool.jobs().size()), spoolBefore + 1);

        // That run sent the outbox too. Once delivered, an event naming the label again does
        // not queue it.
        QTRY_COMPARE(platformPrinted().size(), 2);
        QTRY_VERIFY(LabelReportOutbox::ids().isEmpty());
        queueLabel("pdf", {{"overrides", QJsonObject{{"id", double(id)}}}});
        const qint64 next = queueLabel("pdf");
        QTRY_COMPARE(c.queue().size(), 1);
        QCOMPARE(*c.queue()[0].id, next);
        printAll();
        QTRY_COMPARE(int(m_spool.jobs().size()), spoolBefore + 2);
        QCOMPARE(reports(), 4); // this session's: failed at start, two from the outbox, next's
    }

    // A failed report does not wait for the next print run: the queue's refresh tick and the
    // return of the real-time connection send it again, with nothing queued.
    void keptReportsGoOutAgain_data()
    {
        QTest::addColumn<bool>("reconnect");
        QTest::newRow("refresh tick") << false;
        QTest::newRow("real-time connection back") << true;
    }
    void keptReportsGoOutAgain()
    {
        QFETCH(bool, reconnect);
        setPref(prefs::printerName.key, "Office");
        HomeController &c = start();
        const qint64 id = queueLabel("pdf");
        QTRY_COMPARE(c.queue().size(), 1);
        m_platform.failNext("/api/v1/label/update-status", 500);
        printAll();
        QCOMPARE(LabelReportOutbox::ids(), QList<qint64>{id});
        QVERIFY(c.queue().isEmpty());
        if (reconnect)
            m_platform.dropSockets();
        else
            c.onPollTick();
        QTRY_COMPARE_WITH_TIMEOUT(platformPrinted(), QJsonArray{double(id)}, 30000);
        QTRY_VERIFY(LabelReportOutbox::ids().isEmpty());
        QCOMPARE(reports(), 2);
    }

    // Kept reports belong to the account (company and user) that printed them: another
    // account's session never sends them with its token and leaves them kept, and they go out
    // when their account signs in again; the label prints once. A label of the other company
    // bearing the same id is that company's own: it prints and is reported with its token.
    void keptReportsBelongToTheirAccount()
    {
        setPref(prefs::printerName.key, "Office");
        const int spoolBefore = int(m_spool.jobs().size());
        const QString tokenA = m_platform.operatorToken();
        HomeController &a = start();
        const qint64 id = queueLabel("pdf");
        QTRY_COMPARE(a.queue().size(), 1);
        m_platform.failNext("/api/v1/label/update-status", 500);
        printAll();
        QTRY_COMPARE(int(m_spool.jobs().size()), spoolBefore + 1);
        QCOMPARE(LabelReportOutbox::ids(), QList<qint64>{id});

        // Sign-out (the controller closes) and sign-in of the other company's operator, whose
        // queue holds a label bearing the same id.
        m_c.reset();
        const QString tokenB = signIn("norte@pecas-norte.pt");
        QVERIFY(tokenB != tokenA);
        queueLabel("pdf", {{"company", "8"}, {"emit", false}, {"overrides", QJsonObject{{"id", double(id)}}}});
        m_platform.clearRequests();
        HomeController &b = start();
        QTRY_COMPARE(b.queue().size(), 1);
        QVERIFY(b.account() == (PrintAccount{"8", 47}));
        // Its refresh tick and a reconnection send nothing of A's.
        const int registered = int(m_platform.registerCalls().size());
        b.onPollTick();
        m_platform.dropSockets();
        QTRY_VERIFY_WITH_TIMEOUT(m_platform.registerCalls().size() > registered, 30000);
        QTRY_VERIFY(!b.loading());
        QTest::qWait(300);
        QCOMPARE(reportsWith(tokenB), QList<qint64>());
        QCOMPARE(b.queue().size(), 1);
        // B's own label prints and is reported with B's token; A's report stays kept.
        printAll();
        QTRY_COMPARE(int(m_spool.jobs().size()), spoolBefore + 2);
        QCOMPARE(reportsWith(tokenB), QList<qint64>{id});
        QCOMPARE(printedOf("8"), QJsonArray{double(id)});
        QCOMPARE(printedOf("7"), QJsonArray());
        QCOMPARE(LabelReportOutbox::ids(), QList<qint64>{id});
        QVERIFY(b.queue().isEmpty());

        // A signs in again: the report goes out first, with A's token, and nothing prints again.
        m_c.reset();
        signIn(m_platform.operatorAccount()["email"].toString());
        m_platform.clearRequests();
        HomeController &again = start();
        QTRY_COMPARE(printedOf("7"), QJsonArray{double(id)});
        QTRY_VERIFY(LabelReportOutbox::ids().isEmpty());
        QCOMPARE(reportsWith(tokenA), QList<qint64>{id});
        QCOMPARE(reportsWith(tokenB), QList<qint64>());
        QVERIFY(again.queue().isEmpty());
        QTest::qWait(300);
        QCOMPARE(int(m_spool.jobs().size()), spoolBefore + 2);
    }

    // A reply whose envelope says the report failed is no delivery: the report stays kept
    // (from the print run's own report and from the outbox alike) and goes out again. A "not
    // found" for the account ends it, with a console line.
    void errorEnvelopes_data()
    {
        QTest::addColumn<bool>("fromOutbox");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("kept");
        for (bool outbox : {false, true}) {
            const QByteArray way = outbox ? "outbox: " : "run: ";
            QTest::newRow(way + "error status") << outbox << R"({"status":500,"message":"Erro"})" << true;
            QTest::newRow(way + "status as text") << outbox << R"({"status":"401","message":"Token invalid!"})" << true;
            QTest::newRow(way + "success false") << outbox << R"({"success":false,"message":"no"})" << true;
            QTest::newRow(way + "not found") << outbox << R"({"status":404,"message":"Label not found"})" << false;
            QTest::newRow(way + "ok") << outbox << R"({"status":200,"message":"Label status updated"})" << false;
        }
    }
    void errorEnvelopes()
    {
        QFETCH(bool, fromOutbox);
        QFETCH(QString, reply);
        QFETCH(bool, kept);
        setPref(prefs::printerName.key, "Office");
        HomeController &c = start();
        const int spoolBefore = int(m_spool.jobs().size());
        const qint64 id = queueLabel("pdf");
        QTRY_COMPARE(c.queue().size(), 1);
        const QJsonObject envelope = QJsonDocument::fromJson(reply.toUtf8()).object();
        if (fromOutbox)
            m_platform.failNext("/api/v1/label/update-status", 500);
        else
            m_platform.failNext("/api/v1/label/update-status", 200, SamplePlatform::Body::json, envelope);
        printAll();
        QTRY_COMPARE(int(m_spool.jobs().size()), spoolBefore + 1);
        QVERIFY(c.queue().isEmpty());
        if (fromOutbox) {
            QCOMPARE(LabelReportOutbox::ids(), QList<qint64>{id});
            m_platform.failNext("/api/v1/label/update-status", 200, SamplePlatform::Body::json, envelope);
            const bool delivered = envelope["status"] == 200;
            QCOMPARE(test::waitFor(c.findChild<PrintRun *>()->flushOutbox()), delivered ? 1 : 0);
        }
        QCOMPARE(LabelReportOutbox::ids(), kept ? QList<qint64>{id} : QList<qint64>());
        QVERIFY(PrintJournal::ids().isEmpty());
        const bool notFound = envelope["status"] == 404;
        QCOMPARE(g_console.filter("the platform knows no such label for company 7 user 42").size(), notFound ? 1 : 0);
        // Kept: the next send delivers it, and the label never printed twice.
        if (kept) {
            c.onPollTick();
            QTRY_COMPARE(platformPrinted(), QJsonArray{double(id)});
            QTRY_VERIFY(LabelReportOutbox::ids().isEmpty());
        }
        test::waitFor(c.apiCallForLabelList(&m_screen));
        QVERIFY(c.queue().isEmpty());
        QCOMPARE(int(m_spool.jobs().size()), spoolBefore + 1);
    }

    // A journal that cannot be written: a print by hand asks the operator first (once for the
    // run), and its labels go out (once) only when they confirm.
    void aPrintByHandWithoutItsMarkAsksFirst()
    {
        setPref(prefs::printerName.key, "Office");
        const qint64 id = queueLabel("pdf", {{"emit", false}});
        const qint64 second = queueLabel("pdf", {{"emit", false}});
        QVERIFY(QDir().mkpath(PrintJournal::path())); // a folder where the journal goes
        auto undo = qScopeGuard([] { QDir(PrintJournal::path()).removeRecursively(); });
        HomeController &c = start();
        QCOMPARE(c.queue().size(), 2);
        const int spoolBefore = int(m_spool.jobs().size());
        m_dialogs.confirmations.clear();
        for (const bool answer : {false, true}) {
            m_dialogs.confirmAnswer = answer;
            printAll();
            QCOMPARE(m_dialogs.confirmations.size(), answer ? 2 : 1);
            QCOMPARE(m_dialogs.confirmations.last().title, QStringLiteral("Imprimir sem registo?"));
            const QString asked = m_dialogs.confirmations.last().message;
            QVERIFY2(asked.contains(QStringLiteral("Não foi possível registar a impressão em ") + PrintJournal::path()),
                     qPrintable(asked));
            QVERIFY2(asked.contains(QStringLiteral("existe uma pasta com esse nome")), qPrintable(asked));
        }
        // Asked once for the run, both labels printed once.
        QTRY_COMPARE(int(m_spool.jobs().size()), spoolBefore + 2);
        QTRY_COMPARE(platformPrinted().size(), 2);
        QVERIFY(platformPrinted().contains(double(id)) && platformPrinted().contains(double(second)));
        QVERIFY(c.queue().isEmpty());
    }

    // Reports kept by an earlier version (bare ids, in the outbox and in the journal) belong
    // to nobody: the first account that sends the outbox takes them over and delivers them.
    void reportsOfAnEarlierVersion()
    {
        const qint64 a = queueLabel("pdf", {{"emit", false}});
        const qint64 b = queueLabel("pdf", {{"emit", false}});
        Preferences::current()->setValue(prefs::printReportOutbox.name(), "[" + QString::number(a) + "]");
        QDir().mkpath(QFileInfo(PrintJournal::path()).path());
        QFile journal(PrintJournal::path());
        QVERIFY(journal.open(QIODevice::WriteOnly));
        journal.write(QByteArray::number(b) + "\n");
        journal.close();
        PrintJournal::reload(); // as a start of the application reads it
        HomeController &c = start();
        QTRY_COMPARE(platformPrinted().size(), 2);
        QVERIFY(LabelReportOutbox::ids().isEmpty());
        QVERIFY(PrintJournal::ids().isEmpty());
        QVERIFY(c.queue().isEmpty()); // neither queued: both had printed
        QCOMPARE(reportsWith(m_platform.operatorToken()).size(), 2);
    }

    // The refresh tick and the return of the real-time connection ask for the outbox at the
    // same moment: one send goes out, the second asker joins it, and each id is reported once.
    void outboxSendsOnceAtATime()
    {
        HomeController &c = start();
        const qint64 a = queueLabel("pdf", {{"emit", false}});
        const qint64 b = queueLabel("pdf", {{"emit", false}});
        LabelReportOutbox::add(a);
        LabelReportOutbox::add(b);
        m_platform.clearRequests();
        // Slow answers keep the first send going while the second is asked for.
        m_platform.delayNext("/api/v1/label/update-status", 1500, QString(), 2);
        const int registered = int(m_platform.registerCalls().size());
        c.onPollTick();
        m_platform.dropSockets();
        QTRY_VERIFY_WITH_TIMEOUT(m_platform.registerCalls().size() > registered, 30000);
        QTRY_VERIFY(LabelReportOutbox::ids().isEmpty());
        QTRY_COMPARE(platformPrinted().size(), 2);
        QTest::qWait(500); // a second send, if any, would be answered by now
        QStringList sent;
        for (const QJsonValue &r : m_platform.requests("/api/v1/label/update-status"))
            sent << QString::number(r["json"]["id"].toInteger());
        sent.sort();
        QStringList expected{QString::number(a), QString::number(b)};
        expected.sort();
        QCOMPARE(sent, expected);
        QVERIFY(c.queue().isEmpty()); // both count as printed: the fetches queue neither
    }

    // Any report that gets through takes its id out of the outbox, whoever sent it.
    void deliveredReportLeavesTheOutbox()
    {
        HomeController &c = start();
        const qint64 a = queueLabel("pdf", {{"emit", false}});
        const qint64 b = queueLabel("pdf", {{"emit", false}});
        LabelReportOutbox::add(a);
        LabelReportOutbox::add(b);
        auto *run = c.findChild<PrintRun *>();
        QVERIFY(test::waitFor(run->apiCallForLabelUpdateStatus(&m_screen, a)) == PrintRun::Report::delivered);
        QCOMPARE(LabelReportOutbox::ids(), QList<qint64>{b});
        // The outbox then sends only what it still holds.
        QCOMPARE(test::waitFor(run->flushOutbox()), 1);
        QCOMPARE(platformPrinted(), (QJsonArray{double(a), double(b)}));
        QCOMPARE(reports(), 2);
    }

    // The next label prints while the last report travels: a failed first report holds up
    // nothing, and the run ends only once every report is answered.
    void reportsTravelWhileTheNextLabelPrints()
    {
        setPref(prefs::printerName.key, "");
        setPref(prefs::zebraHost.key, "127.0.0.1:" + QString::number(m_zebra.port()));
        const int zebraBefore = int(m_zebra.jobs().size());
        QList<qint64> ids;
        for (int i = 0; i < 3; ++i)
            ids << queueLabel("zpl", {{"emit", false}});
        HomeController &c = start();
        QTRY_COMPARE(c.queue().size(), 3);
        m_platform.failNext("/api/v1/label/update-status", 500);
        m_platform.delayNext("/api/v1/label/update-status", 300, QString(), 3);
        printAll();
        // Answered by the time the run ends: no waiting here.
        QCOMPARE(reports(), 3);
        QCOMPARE(platformPrinted(), (QJsonArray{double(ids[1]), double(ids[2])}));
        QCOMPARE(LabelReportOutbox::ids(), QList<qint64>{ids[0]});
        QVERIFY(c.queue().isEmpty());
        QCOMPARE(PrintHistory::load().size(), 3);
        QTRY_COMPARE(int(m_zebra.jobs().size()), zebraBefore + 3);
    }

    // Two queued copies of one label id print once; a blocked preview folder changes nothing.
    void sameIdPrintsOnce()
    {
        setPref(prefs::printerName.key, "Office");
        const QString folder = PrintRun::previewFolder();
        QDir(folder).removeRecursively();
        QDir().mkpath(QFileInfo(folder).path());
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
        blocker.close();
        const int spoolBefore = int(m_spool.jobs().size());
        const qint64 id = queueLabel("pdf", {{"emit", false}});
        queueLabel("pdf", {{"emit", false}, {"overrides", QJsonObject{{"id", double(id)}}}});
        HomeController &c = start(); // the first fetch brings both
        QCOMPARE(c.queue().size(), 2);
        printAll();
        QFile::remove(folder);
        QTRY_COMPARE(int(m_spool.jobs().size()), spoolBefore + 1);
        QCOMPARE(PrintHistory::load().size(), 1);
        QVERIFY(!PrintHistory::load()[0].pdfPath);
        QVERIFY(g_console.filter("[home] preview save failed").size() == 1);
        QCOMPARE(reports(), 1);
        QVERIFY(c.queue().isEmpty());
        QVERIFY(m_notices.messages.contains("1 etiqueta(s) impressa(s)."));
    }

    // With automatic printing every second, ten labels in bursts print exactly once; a label
    // arriving during a run waits for the next.
    void automaticPrinting()
    {
        setPref(prefs::printerName.key, "Office");
        setPref(prefs::autoPrintEnabled.key, "true");
        setPref(prefs::autoPrintInterval.key, "1");
        HomeController &c = start();
        QCOMPARE(c.autoPrintIntervalMs(), std::optional<int>(1000));
        const int spoolBefore = int(m_spool.jobs().size());
        int runs = 0;
        qint64 midRun = -1;
        int midRunArrivedIn = -1;
        QHash<qint64, int> printedInRun;
        connect(&c, &HomeController::isPrintingChanged, this, [&] {
            if (c.isPrinting())
                ++runs;
        });
        setConsoleSink(nullptr);
        QList<qint64> ids;
        for (int i = 0; i < 3; ++i)
            ids.append(queueLabel("pdf"));
        QTRY_VERIFY_WITH_TIMEOUT(runs >= 1, 30000);
        // While the first run is printing, a label arrives.
        if (c.isPrinting()) {
            midRunArrivedIn = runs;
            midRun = queueLabel("pdf");
            ids.append(midRun);
        }
        for (int i = int(ids.size()); i < 7; ++i)
            ids.append(queueLabel("pdf"));
        QTest::qWait(300);
        for (int i = int(ids.size()); i < 10; ++i)
            ids.append(queueLabel("pdf"));
        QTRY_COMPARE_WITH_TIMEOUT(platformPrinted().size(), 10, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(c.queue().isEmpty(), 30000);
        QTRY_COMPARE(int(m_spool.jobs().size()), spoolBefore + 10);
        QTest::qWait(1500); // one more tick with nothing to print
        QCOMPARE(int(m_spool.jobs().size()), spoolBefore + 10);
        QCOMPARE(reports(), 10);
        QCOMPARE(PrintHistory::load().size(), 10);
        QSet<qint64> printed;
        for (const QJsonValue &v : platformPrinted())
            printed.insert(qint64(v.toDouble()));
        QCOMPARE(printed, QSet<qint64>(ids.cbegin(), ids.cend()));
        QVERIFY(runs >= 2);
        if (midRun >= 0) {
            // Its history entry is written after every label of the run it arrived in.
            const QList<PrintHistoryEntry> h = PrintHistory::load(); // newest first
            qsizetype pos = -1;
            for (qsizetype i = 0; i < h.size(); ++i)
                if (h[i].queueId == midRun)
                    pos = i;
            QVERIFY(pos >= 0);
            QVERIFY2(pos < h.size() - 3, "the label that arrived mid-run was printed by that run");
        }
        Q_UNUSED(midRunArrivedIn);
        setConsoleSink(&captureConsole);
    }

    void failures_data()
    {
        QTest::addColumn<std::optional<QString>>("printerName");
        QTest::addColumn<QJsonValue>("printerJson"); // undefined: the sample's own pdf payload
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message"); // a part of it
        QTest::addColumn<int>("historyEntries");
        const QJsonObject noLayout{
            {"template", QJsonObject{{"name", "Sem layout"}, {"width_mm", 50}, {"height_mm", 30}, {"engine", "pdf"}}}};
        QTest::newRow("no printer configured") << std::optional<QString>("") << QJsonValue() << "Nenhuma impressora configurada"
                                               << "Abre Configurações → Impressora" << 0;
        QTest::newRow("empty payload") << std::optional<QString>("Office") << QJsonValue("") << "Etiqueta sem payload"
                                       << "printer_json vazio" << 0;
        QTest::newRow("undecodable payload") << std::optional<QString>("Office") << QJsonValue("{not json") << "Erro ao imprimir"
                                             << "not JSON" << 0;
        QTest::newRow("legacy labels not an object")
            << std::optional<QString>("Office") << QJsonValue(R"({"labels": [1], "printer_type": "b1"})") << "Erro ao imprimir"
            << "labels" << 0;
        QTest::newRow("render failure") << std::optional<QString>("Office") << QJsonValue(noLayout) << "Falha ao imprimir"
                                        << "" << 1;
        QTest::newRow("spooler refusing") << std::optional<QString>("Closed") << QJsonValue() << "Falha ao imprimir"
                                          << "not accepting" << 1;
    }
    void failures()
    {
        QFETCH(std::optional<QString>, printerName);
        QFETCH(QJsonValue, printerJson);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(int, historyEntries);
        setPref(prefs::printerName.key, printerName);
        HomeController &c = start();
        c.setSelectedPrinter("Office"); // a stored empty name still means none
        QJsonObject extra;
        if (!printerJson.isUndefined() && !printerJson.isNull())
            extra.insert("printer_json", printerJson);
        const qint64 id = queueLabel("pdf", extra);
        QTRY_COMPARE(c.queue().size(), 1);
        printAll();
        QCOMPARE(m_dialogs.dialogs.size(), 1);
        QCOMPARE(m_dialogs.dialogs[0].title, title);
        QVERIFY2(m_dialogs.dialogs[0].message.contains(message), qPrintable(m_dialogs.dialogs[0].message));
        QCOMPARE(PrintHistory::load().size(), historyEntries);
        if (historyEntries)
            QCOMPARE(PrintHistory::load()[0].status, PrintHistoryStatus::failed);
        QCOMPARE(c.queue().size(), 1);
        QCOMPARE(*c.queue()[0].id, id);
        QCOMPARE(reports(), 0);
        if (title != u"Nenhuma impressora configurada")
            QVERIFY(m_notices.messages.contains(
                "Processadas 1 etiqueta(s) mas nenhuma foi impressa com sucesso. Consulta o Histórico para detalhes."));

        // The next runs while that dialog is open update it instead of opening more.
        printAll();
        printAll();
        QCOMPARE(m_dialogs.dialogs.size(), 1);
        QCOMPARE(m_dialogs.dialogs[0].updates, 2);
        // Once closed, the next failure opens one again.
        m_dialogs.closeAll();
        printAll();
        QCOMPARE(m_dialogs.dialogs.size(), 2);
    }

    // Labels that can never print (a payload that is not JSON, PDFs for a queue that refuses
    // every job), run after run of automatic printing: no modal dialog, one notice that says
    // how many fail and why, one history entry per label and cause; they stay queued and are
    // tried at every run. A new failing label is told again; a print by hand gets its dialog.
    void backgroundFailuresAreToldOnce()
    {
        setPref(prefs::printerName.key, "Closed");
        setPref(prefs::autoPrintEnabled.key, "true");
        setPref(prefs::autoPrintInterval.key, "1");
        const qint64 bad = queueLabel("pdf", {{"emit", false}, {"printer_json", "{not json"}});
        QList<qint64> refused;
        for (int i = 0; i < 3; ++i)
            refused << queueLabel("pdf", {{"emit", false}});
        HomeController &c = start();
        QCOMPARE(c.queue().size(), 4);
        int runs = 0; // automatic runs ended
        connect(&c, &HomeController::isPrintingChanged, this, [&] {
            if (!c.isPrinting())
                ++runs;
        });
        const auto failureNotices = [this] { return m_notices.messages.filter(u"etiqueta(s) por imprimir"_qs); };
        QTRY_VERIFY_WITH_TIMEOUT(runs >= 4, 60000);

        QVERIFY2(m_dialogs.dialogs.isEmpty(), qPrintable(m_dialogs.dialogs.value(0).title));
        QCOMPARE(m_notices.messages.size(), 1);
        const QString notice = m_notices.messages.first();
        QVERIFY2(notice.startsWith(u"4 etiqueta(s) por imprimir"_qs), qPrintable(notice));
        QVERIFY2(notice.contains(u"\n3 × Falha ao imprimir: "_qs), qPrintable(notice));
        QVERIFY2(notice.contains(u"\n1 × Erro ao imprimir: printer_json is not JSON"_qs), qPrintable(notice));
        const auto historyOf = [](qint64 id) {
            int n = 0;
            for (const PrintHistoryEntry &e : PrintHistory::load())
                n += e.queueId == id && e.status == PrintHistoryStatus::failed ? 1 : 0;
            return n;
        };
        QCOMPARE(PrintHistory::load().size(), 3);
        for (qint64 id : refused)
            QCOMPARE(historyOf(id), 1);
        QCOMPARE(historyOf(bad), 0); // it never reached the printer
        QCOMPARE(c.queue().size(), 4);
        QCOMPARE(reports(), 0);
        QVERIFY(PrintJournal::ids().isEmpty());

        // A new label that fails too: told again, with the whole count.
        const int runsBefore = runs;
        refused << queueLabel("pdf");
        QTRY_COMPARE(c.queue().size(), 5);
        QTRY_VERIFY_WITH_TIMEOUT(runs >= runsBefore + 3, 60000);
        QCOMPARE(failureNotices().size(), 2);
        QVERIFY2(failureNotices().last().startsWith(u"5 etiqueta(s) por imprimir"_qs), qPrintable(failureNotices().last()));
        QVERIFY2(failureNotices().last().contains(u"\n4 × Falha ao imprimir: "_qs), qPrintable(failureNotices().last()));
        QCOMPARE(m_notices.messages.size(), 2);
        QCOMPARE(PrintHistory::load().size(), 4);
        QVERIFY(m_dialogs.dialogs.isEmpty());

        // By hand, the operator sees the failure in the dialog; the history still holds one
        // entry per label and cause.
        setPref(prefs::autoPrintEnabled.key, "false");
        c.restartBackgroundTimers();
        QTRY_VERIFY_WITH_TIMEOUT(!c.isPrinting(), 60000);
        printAll();
        QCOMPARE(m_dialogs.dialogs.size(), 1);
        QVERIFY(m_dialogs.dialogs[0].title == u"Falha ao imprimir" || m_dialogs.dialogs[0].title == u"Erro ao imprimir");
        QVERIFY(m_notices.messages.contains(
            "Processadas 5 etiqueta(s) mas nenhuma foi impressa com sucesso. Consulta o Histórico para detalhes."));
        QCOMPARE(PrintHistory::load().size(), 4);
        QCOMPARE(c.queue().size(), 5);
    }

    // Automatic printing without any printer: told once, not at every tick.
    void backgroundWithoutPrinterIsToldOnce()
    {
        setPref(prefs::printerName.key, "");
        setPref(prefs::autoPrintEnabled.key, "true");
        setPref(prefs::autoPrintInterval.key, "1");
        queueLabel("pdf", {{"emit", false}});
        HomeController &c = start();
        c.setSelectedPrinter("Office"); // a stored empty name still means none
        QCOMPARE(c.queue().size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(g_console.filter(u"selectedIds="_qs).size(), 3, 60000);
        QVERIFY(m_dialogs.dialogs.isEmpty());
        QCOMPARE(m_notices.messages.size(), 1);
        QVERIFY(m_notices.messages[0].startsWith(u"Nenhuma impressora configurada: Abre Configurações"_qs));
    }

    // The printer has the label, and before the run hears back the operator signs out or
    // quits: the label is journalled all the same, and the next sign-in reports it instead
    // of printing it again.
    void journalledWhateverEndsTheRun_data()
    {
        QTest::addColumn<bool>("quit");
        QTest::newRow("sign-out") << false;
        QTest::newRow("quit") << true;
    }
    void journalledWhateverEndsTheRun()
    {
        QFETCH(bool, quit);
        if (!m_usb)
            QSKIP("the fake libusb is not loaded (LD_LIBRARY_PATH)");
        setPref(prefs::printerName.key, "Brother_QL-800");
        const qint64 id = queueLabel("brother_raster", {{"emit", false}});
        qsizetype sent = 0;
        if (quit) {
            Preferences::current()->sync();
            QProcess child;
            const QJsonObject account = m_platform.operatorAccount();
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("QV_CHILD_EMAIL", account["email"].toString());
            env.insert("QV_CHILD_PASSWORD", account["password"].toString());
            child.setProcessEnvironment(env);
            child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(quitChildFlag)});
            QVERIFY2(child.waitForStarted(10000), qPrintable(child.errorString()));
            QVERIFY(child.waitForFinished(120000));
            const QByteArray out = child.readAllStandardOutput();
            QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                     (out + child.readAllStandardError().right(4000)).constData());
            const qsizetype at = out.indexOf("printed-bytes=");
            QVERIFY(at >= 0);
            sent = out.mid(at + 14).trimmed().toLongLong();
            Preferences::current()->sync(); // what the child wrote
            PrintJournal::reload();
            signIn(m_platform.operatorAccount()["email"].toString());
        } else {
            test::FakeUsb::addDevice(0x04F9, 0x209D);
            test::FakeUsb::setStatus(statusBlock(62, 0x0A, 0));
            test::FakeUsb::holdJobs(true);
            HomeController &c = start();
            QCOMPARE(c.queue().size(), 1);
            c.selectAllItems();
            detach(c.processSelectedLabels(&m_screen));
            QTRY_COMPARE_WITH_TIMEOUT(test::FakeUsb::jobsWaiting(), 1, 60000);
            // Signed out as the main window does it: the controller closes and goes later.
            QPointer<HomeController> gone(m_c.get());
            m_c->onClose();
            m_c.release()->deleteLater();
            QTRY_VERIFY(!gone);
            test::FakeUsb::holdJobs(false);
            QTRY_COMPARE_WITH_TIMEOUT(detachedRunning(), 0, 60000);
            sent = test::FakeUsb::captured(0x02).size();
        }
        QVERIFY(sent > 0);
        QCOMPARE(reports(), 0);

        // The next sign-in, the printer ready.
        test::FakeUsb::reset();
        test::FakeUsb::addDevice(0x04F9, 0x209D);
        test::FakeUsb::setStatus(statusBlock(62, 0x0A, 0));
        HomeController &next = start();
        QCOMPARE(platformPrinted(), QJsonArray{double(id)}); // reported from the outbox
        QVERIFY(next.queue().isEmpty());
        next.selectAllItems();
        test::waitFor(next.processSelectedLabels(&m_screen));
        QVERIFY(test::FakeUsb::captured(0x02).isEmpty()); // not printed again
        QCOMPARE(reports(), 1);
        QVERIFY(PrintJournal::ids().isEmpty());
        QVERIFY(LabelReportOutbox::ids().isEmpty());
    }

    // Signed in again while the run of the last sign-in still sends a label: the new run
    // leaves that label to its send, and once it has printed it is reported, never sent again.
    void aSendOfTheLastSignInIsNotSentAgain()
    {
        if (!m_usb)
            QSKIP("the fake libusb is not loaded (LD_LIBRARY_PATH)");
        setPref(prefs::printerName.key, "Brother_QL-800");
        const qint64 id = queueLabel("brother_raster", {{"emit", false}});
        test::FakeUsb::addDevice(0x04F9, 0x209D);
        test::FakeUsb::setStatus(statusBlock(62, 0x0A, 0));
        test::FakeUsb::holdJobs(true);
        HomeController &c = start();
        c.selectAllItems();
        detach(c.processSelectedLabels(&m_screen));
        QTRY_COMPARE_WITH_TIMEOUT(test::FakeUsb::jobsWaiting(), 1, 60000);
        const qsizetype sent = test::FakeUsb::captured(0x02).size();
        QPointer<HomeController> gone(m_c.get());
        m_c->onClose();
        m_c.release()->deleteLater();
        QTRY_VERIFY(!gone);

        HomeController &next = start();
        QCOMPARE(next.queue().size(), 1); // still pending on the platform
        next.selectAllItems();
        test::waitFor(next.processSelectedLabels(&m_screen));
        QCOMPARE(test::FakeUsb::captured(0x02).size(), sent);
        test::FakeUsb::holdJobs(false);
        QTRY_COMPARE_WITH_TIMEOUT(PrintJournal::ids(), QList<qint64>{id}, 60000);
        next.selectAllItems();
        test::waitFor(next.processSelectedLabels(&m_screen));
        QCOMPARE(test::FakeUsb::captured(0x02).size(), sent);

        // The next sign-in reports it.
        m_c.reset();
        HomeController &third = start();
        QCOMPARE(platformPrinted(), QJsonArray{double(id)});
        QVERIFY(third.queue().isEmpty());
        QCOMPARE(test::FakeUsb::captured(0x02).size(), sent);
    }

    // printSingle prints that label only and gives the others their selection back.
    void printSingleKeepsSelections()
    {
        setPref(prefs::printerName.key, "Office");
        HomeController &c = start();
        queueLabel("pdf");
        queueLabel("pdf");
        const qint64 third = queueLabel("pdf");
        QTRY_COMPARE(c.queue().size(), 3);
        c.setSelected(1, true);
        c.setSelected(2, true);
        LabelListData target;
        for (const LabelListData &d : c.queue())
            if (d.id == third)
                target = d;
        auto *run = c.findChild<PrintRun *>();
        test::waitFor(run->printSingle(&m_screen, target));
        QCOMPARE(platformPrinted(), QJsonArray{double(third)});
        QCOMPARE(c.queue().size(), 2);
        QVERIFY(std::all_of(c.queue().cbegin(), c.queue().cend(), [](const LabelListData &d) { return d.isSelected(); }));
    }

    void refusedWhileRunning()
    {
        setPref(prefs::printerName.key, "Office");
        HomeController &c = start();
        queueLabel("pdf");
        QTRY_COMPARE(c.queue().size(), 1);
        c.selectAllItems();
        auto first = m_c->processSelectedLabels(&m_screen);
        QVERIFY(c.isPrinting());
        test::waitFor(m_c->processSelectedLabels(&m_screen));
        QVERIFY(m_notices.messages.contains("Já existe uma impressão em curso."));
        test::waitFor(std::move(first));
        QCOMPARE(platformPrinted().size(), 1);
        // Nothing selected.
        queueLabel("pdf");
        QTRY_COMPARE(c.queue().size(), 1);
        test::waitFor(m_c->processSelectedLabels(&m_screen));
        QVERIFY(m_notices.messages.contains("Nenhuma etiqueta seleccionada."));
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], quitChildFlag) == 0)
        return runQuitChild(argc, argv);
    QApplication app(argc, argv);
    TestPrintRun test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_print_run.moc"
