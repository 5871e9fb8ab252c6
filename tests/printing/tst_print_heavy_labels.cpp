// Automatic printing of labels heavy with large QR codes to a Zebra on the network (a capture
// listener), against the sample platform: the window's event loop stays free while the label
// is rendered; the label prints, or fails with a clear message once, and the next automatic
// run does not render it again. How busy the machine is never fails a label: a render waits
// for no data work, and a label that ran out of time prints on the next try.
#include "data/network/endpoints.h"
#include "data/repository/quorvel_repository.h"
#include "di/get_it.h"
#include "platform/preferences.h"
#include "printing/home_controller.h"
#include "printing/print_dialogs.h"
#include "printing/print_journal.h"
#include "rendering/printer_caps.h"
#include "rendering/printer_detect.h"
#include "rendering/render_scope.h"
#include "rendering/template_renderer.h"
#include "services/print_history.h"
#include "sp_util.h"
#include "support/api_test_stack.h"
#include "support/capture_listener.h"
#include "support/loop_watch.h"
#include "support/recording_notices.h"
#include "support/sample_platform.h"
#include "support/wait_for.h"
#include "utils/console.h"
#include "utils/preference_keys.h"
#include "utils/shared_pref_utils.h"
#include "utils/ui_notices.h"
#include "utils/work_pools.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QSemaphore>
#include <QtTest>

using namespace qv;

namespace {

// Console lines, written by the event loop and by render workers.
QMutex g_mutex;
QStringList g_console;
void captureConsole(const QString &line)
{
    QMutexLocker lock(&g_mutex);
    g_console.append(line.left(300));
}
int consoleCount(const QString &part)
{
    QMutexLocker lock(&g_mutex);
    return int(g_console.filter(part).size());
}

class NoDialogs final : public PrintDialogs
{
public:
    QStringList titles;
    PrintDialogId open(QObject *, const QString &title, const QString &) override
    {
        titles << title;
        return PrintDialogId(titles.size());
    }
    bool isOpen(PrintDialogId) const override { return false; }
    void update(PrintDialogId, const QString &, const QString &) override {}
};

#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 kMaxGapMs = 400; // the same code, several times slower
#else
constexpr qint64 kMaxGapMs = 100;
#endif

// A 100 × 50 mm ZPL label of `count` QR codes of 3,000 digits each.
QJsonObject qrLabel(int count)
{
    QJsonArray elements;
    for (int i = 0; i < count; ++i)
        elements.append(QJsonObject{{"type", "barcode"},
                                    {"x", 2 + (i % 10) * 9},
                                    {"y", 2 + (i / 10 % 5) * 9},
                                    {"w", 40},
                                    {"h", 40},
                                    {"field", "code"},
                                    {"symbology", "QR"}});
    const QJsonObject layout{{"canvas_mode", "absolute"}, {"elements", elements}};
    return QJsonObject{{"template",
                        QJsonObject{{"id", "qr"},
                                    {"name", "QR"},
                                    {"width_mm", 100},
                                    {"height_mm", 50},
                                    {"dpi", 203},
                                    {"engine", "zpl"},
                                    {"layout_json", layout}}},
                       {"fields", QJsonObject{{"code", QStringLiteral("1234567890").repeated(300)}}},
                       {"entity_type", "part"}};
}

} // namespace

class TstPrintHeavyLabels : public QObject
{
    Q_OBJECT

    SamplePlatform m_platform;
    test::CaptureListener m_zebra;
    std::unique_ptr<ApiTestStack> m_api;
    RecordingNotices m_notices;
    NoDialogs m_dialogs;
    QObject m_screen;
    std::unique_ptr<HomeController> m_c;

    HomeController &start()
    {
        m_c = std::make_unique<HomeController>();
        m_c->onInit();
        const int before = int(m_platform.registerCalls().size());
        test::waitFor(m_c->getLoginUserData(&m_screen));
        QTest::qWaitFor([&] { return m_platform.registerCalls().size() > before; }, 30000);
        return *m_c;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_zebra.listen());
        QVERIFY2(m_platform.start(), qPrintable(m_platform.errorString()));
        m_platform.exportEnvironment();
        QVERIFY(installTestPreferences());
        m_api = std::make_unique<ApiTestStack>(m_platform.apiBaseUrl());
        getIt().registerSingleton(std::make_unique<QuorvelRepository>(&m_api->api));
        UiNotices::setCurrent(&m_notices);
        PrintDialogs::setCurrent(&m_dialogs);
        setConsoleSink(&captureConsole);
    }
    void cleanupTestCase()
    {
        m_c.reset();
        setConsoleSink(nullptr);
        PrintDialogs::setCurrent(nullptr);
        UiNotices::setCurrent(nullptr);
    }
    void init()
    {
        m_platform.reset();
        const QString reply = test::waitFor(getIt().get<QuorvelRepository>().loginRequested(
            {{"email", m_platform.operatorAccount()["email"].toString()}, {"password", "Vezuvedi#2025"}}));
        const LoginModel model = LoginModel::fromJson(QJsonDocument::fromJson(reply.toUtf8()).object());
        test::waitFor(setUser(model));
        setTestToken(*model.data->accessToken);
        test::waitFor(getIt().get<QuorvelRepository>().apiCall("/label/queue-clear", Endpoints::getCommonParam()));
        Preferences *prefs = Preferences::current();
        for (const char *key : {prefs::printerName.key, prefs::printerAutoRouting.key, prefs::printReportOutbox.key})
            prefs->remove(QString::fromLatin1(key));
        prefs->setValue(prefs::zebraHost.name(), "127.0.0.1:" + QString::number(m_zebra.port()));
        prefs->setValue(prefs::autoPrintEnabled.name(), "true");
        prefs->setValue(prefs::autoPrintInterval.name(), "1");
        PrintJournal::waitForWrites();
        QFile::remove(PrintJournal::path());
        PrintJournal::reload();
        test::waitFor(PrintHistory::clear());
        PrinterDetect::invalidate();
        PrinterCaps::invalidate();
        QMutexLocker lock(&g_mutex);
        g_console.clear();
    }
    void cleanup()
    {
        m_c.reset();
        RenderLimit::setTimeForTests(std::chrono::milliseconds(0));
    }

    void automaticRunOfLargeQrCodes_data()
    {
        QTest::addColumn<int>("codes");
        QTest::addColumn<bool>("prints");
        QTest::newRow("300 QR codes of 3,000 digits: printed") << 300 << true;
        QTest::newRow("2,000 QR codes of 3,000 digits: too large") << 2000 << false;
    }

    void automaticRunOfLargeQrCodes()
    {
        QFETCH(int, codes);
        QFETCH(bool, prints);
        HomeController &c = start();
        int runsEnded = 0;
        connect(&c, &HomeController::isPrintingChanged, this, [&] {
            if (!c.isPrinting())
                ++runsEnded;
        });
        const qsizetype jobsBefore = m_zebra.jobs().size();
        test::LoopWatch watch;
        m_platform.queueLabel("zpl", {{"printer_json", qrLabel(codes)}});
        if (prints) {
            QTRY_COMPARE_WITH_TIMEOUT(m_zebra.jobs().size(), jobsBefore + 1, 60000);
            const QByteArray job = m_zebra.jobs().constLast();
            QVERIFY(job.startsWith("^XA"));
            QVERIFY(job.size() < TemplateRenderer::kMaxZplBytes);
            QTRY_VERIFY_WITH_TIMEOUT(c.queue().isEmpty(), 30000);
        } else {
            // Refused once with the reason, and not rendered again by the next run.
            QTRY_VERIFY_WITH_TIMEOUT(consoleCount(u"ZPL render failed: The label's ZPL passes "_qs) >= 1, 60000);
            QTRY_VERIFY_WITH_TIMEOUT(consoleCount(u"ZPL not rendered again, it failed before: The label's ZPL passes "_qs) >= 1,
                                     60000);
            QTRY_VERIFY_WITH_TIMEOUT(runsEnded >= 2, 30000);
            // Rendered once: every later failure came from what was remembered.
            QCOMPARE(consoleCount(u"ZPL render failed: The label's ZPL passes "_qs),
                     consoleCount(u"ZPL not rendered again, it failed before: "_qs) + 1);
            QCOMPARE(m_zebra.jobs().size(), jobsBefore); // nothing was sent
            QCOMPARE(c.queue().size(), 1);               // it stays queued
            const QList<PrintHistoryEntry> history = PrintHistory::load();
            QVERIFY(!history.isEmpty());
            QVERIFY2(history.first().error.value_or(QString()).contains(u"a label may send"_qs),
                     qPrintable(history.first().error.value_or(QString())));
        }
        QVERIFY2(watch.worstGapMs() <= kMaxGapMs, qPrintable(QStringLiteral("event loop held %1 ms").arg(watch.worstGapMs())));
    }

    // Every thread of the data pool busy with long work (an index build, an export): a small
    // label still renders at once, well within a short limit, and prints.
    void printsWhileDataWorkHoldsItsPool()
    {
        RenderLimit::setTimeForTests(std::chrono::seconds(1));
        QThreadPool *data = WorkPools::pool(WorkPool::data);
        auto gate = std::make_shared<QSemaphore>();
        auto busy = std::make_shared<QSemaphore>();
        const int threads = data->maxThreadCount();
        for (int i = 0; i < threads; ++i)
            data->start([gate, busy] {
                busy->release();
                gate->acquire();
            });
        busy->acquire(threads);
        const auto release = qScopeGuard([&] {
            gate->release(threads);
            data->waitForDone();
        });

        HomeController &c = start();
        const qsizetype jobsBefore = m_zebra.jobs().size();
        m_platform.queueLabel("zpl", {{"printer_json", qrLabel(1)}});
        QTRY_COMPARE_WITH_TIMEOUT(m_zebra.jobs().size(), jobsBefore + 1, 60000);
        QVERIFY(m_zebra.jobs().constLast().startsWith("^XA"));
        QCOMPARE(consoleCount(u"ZPL render failed"_qs), 0);
        QCOMPARE(data->activeThreadCount(), threads); // still held all along
        Q_UNUSED(c);
    }

    // A label whose render ran out of time (a limit made short here) is not held against it:
    // the operator's print renders it again, and so does a later automatic run.
    void timedOutLabelPrintsLater_data()
    {
        QTest::addColumn<bool>("automatic");
        QTest::newRow("by hand") << false;
        QTest::newRow("at a later automatic run") << true;
    }

    void timedOutLabelPrintsLater()
    {
        QFETCH(bool, automatic);
        Preferences::current()->setValue(prefs::autoPrintEnabled.name(), automatic ? "true" : "false");
        // Some 40 ms of drawing on an idle machine, against a limit of 2 ms.
        RenderLimit::setTimeForTests(std::chrono::milliseconds(2));
        HomeController &c = start();
        const qsizetype jobsBefore = m_zebra.jobs().size();
        m_platform.queueLabel("zpl", {{"printer_json", qrLabel(600)}});
        if (!automatic) {
            QTRY_COMPARE_WITH_TIMEOUT(c.queue().size(), 1, 30000);
            c.selectAllItems();
            test::waitFor(c.processSelectedLabels(&m_screen));
        }
        // Told in the application's words; nothing was sent.
        QTRY_VERIFY_WITH_TIMEOUT(!PrintHistory::load().isEmpty(), 60000);
        const QString told = PrintHistory::load().first().error.value_or(QString());
        QVERIFY2(told.contains(u"não ficou pronta em 2 ms"_qs), qPrintable(told));
        QCOMPARE(m_zebra.jobs().size(), jobsBefore);
        QCOMPARE(c.queue().size(), 1);

        RenderLimit::setTimeForTests(std::chrono::milliseconds(0)); // the real limit again
        if (!automatic) {
            c.selectAllItems();
            test::waitFor(c.processSelectedLabels(&m_screen));
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_zebra.jobs().size(), jobsBefore + 1, 60000);
        QVERIFY(m_zebra.jobs().constLast().startsWith("^XA"));
        QCOMPARE(consoleCount(u"not rendered again"_qs), 0);
        QTRY_VERIFY_WITH_TIMEOUT(c.queue().isEmpty(), 30000);
    }
};

QTEST_MAIN(TstPrintHeavyLabels)
#include "tst_print_heavy_labels.moc"
