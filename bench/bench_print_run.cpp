// Labels per second through the whole print run (fetch → render → job at the capture
// listener → status report) for 200 queued PDF labels and 200 ZPL labels, against the peer:
// the same renders and the same spooler / TCP sends called directly, plus one status report
// per label of its own queued labels. The difference is the run's own overhead per label. A
// 5 ms timer measures the longest stall of the event loop during each run. A third run prints
// 50 labels on a Brother QL on USB (the fake libusb, each label taking 800 ms to print).
#include "bench_support.h"
#include "data/network/endpoints.h"
#include "data/repository/quorvel_repository.h"
#include "di/get_it.h"
#include "platform/preferences.h"
#include "printing/home_controller.h"
#include "rendering/brother_usb_dispatcher.h"
#include "rendering/legacy_template_adapter.h"
#include "rendering/template_payload.h"
#include "rendering/template_print_manager.h"
#include "rendering/template_renderer.h"
#include "services/print_history.h"
#include "sp_util.h"
#include "support/api_test_stack.h"
#include "support/capture_listener.h"
#include "support/fake_usb.h"
#include "support/sample_platform.h"
#include "support/test_cupsd.h"
#include "support/wait_for.h"
#include "utils/console.h"
#include "utils/preference_keys.h"
#include "utils/shared_pref_utils.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using namespace qv;

namespace {

constexpr int kLabels = 200;
QElapsedTimer g_clock;

// The run's own timings, read off its console lines: from the dispatch of a label to its
// rendered PDF, and from the spooler command to its exit.
struct Spans
{
    double renderMs = 0, spoolMs = 0;
    double dispatchAt = -1, lpAt = -1;
    void clear() { *this = Spans{}; }
};
Spans g_spans;

// QV_BENCH_TRACE=1 prints the run's console lines with the time they were written.
void quiet(const QString &line)
{
    static const bool trace = qEnvironmentVariableIsSet("QV_BENCH_TRACE");
    const double now = double(g_clock.nsecsElapsed()) / 1e6;
    if (trace)
        std::fprintf(stderr, "%8.2f %s\n", now, qPrintable(line.left(160)));
    if (line.startsWith(u"[print] ") && line.contains(u" step=dispatch ")) {
        g_spans.dispatchAt = now;
    } else if (line.startsWith(u"[tpm] PDF rendered") && g_spans.dispatchAt >= 0) {
        g_spans.renderMs += now - g_spans.dispatchAt;
        g_spans.dispatchAt = -1;
    } else if (line.startsWith(u"[tpm] lp -d")) {
        g_spans.lpAt = now;
    } else if (line.startsWith(u"[tpm] lp exit=") && g_spans.lpAt >= 0) {
        g_spans.spoolMs += now - g_spans.lpAt;
        g_spans.lpAt = -1;
    }
}

struct Stall
{
    QTimer timer;
    QElapsedTimer since;
    qint64 worst = 0;
    void start()
    {
        worst = 0;
        since.start();
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 gap = since.restart() - 5;
            worst = qMax(worst, gap);
            if (gap > 40 && qEnvironmentVariableIsSet("QV_BENCH_TRACE"))
                std::fprintf(stderr, "%8.2f STALL %lld ms\n", double(g_clock.nsecsElapsed()) / 1e6, gap);
        });
        timer.start();
    }
    void stop()
    {
        timer.stop();
        timer.disconnect();
    }
};

TemplatePayload payloadOf(const QJsonObject &label)
{
    const QJsonObject o = QJsonDocument::fromJson(label["printer_json"].toString().toUtf8()).object();
    if (auto p = TemplatePayload::tryParse(o))
        return *p;
    return *LegacyTemplateAdapter::adapt(o);
}

// The USB run needs the fake libusb found under the library's own name: the program starts
// itself again with it first on the library path.
void useFakeLibusb(char **argv)
{
    const QByteArray dir = QV_FAKE_LIBUSB_DIR;
    if (qgetenv("LD_LIBRARY_PATH").startsWith(dir))
        return;
    const QByteArray old = qgetenv("LD_LIBRARY_PATH");
    qputenv("LD_LIBRARY_PATH", old.isEmpty() ? dir : dir + ':' + old);
    ::execv("/proc/self/exe", argv);
    std::perror("execv");
}

QByteArray brotherStatus(int width, int kind)
{
    QByteArray s(32, '\0');
    s[0] = char(0x80);
    s[10] = char(width);
    s[11] = char(kind);
    return s;
}

} // namespace

namespace {

// The 50-label run on a Brother QL-800 on USB that takes 800 ms to print each label: the
// run's time and its longest event-loop stall, against the same labels printed straight
// through the USB output.
void brotherRun(SamplePlatform &platform, QuorvelRepository &repo)
{
    constexpr int kUsbLabels = 50;
    if (!test::FakeUsb::attach()) {
        std::printf("brother usb: the fake libusb is not loaded; skipped\n");
        return;
    }
    test::FakeUsb::reset();
    test::FakeUsb::addDevice(0x04F9, 0x209B);
    test::FakeUsb::setStatus(brotherStatus(62, 0x0A));
    test::FakeUsb::setJobDelay(800);
    test::waitFor(repo.apiCall("/label/queue-clear", Endpoints::getCommonParam()));
    test::waitFor(PrintHistory::clear());
    Preferences *prefs = Preferences::current();
    prefs->setValue(prefs::printerName.name(), "Brother_QL-800");
    prefs->remove(prefs::zebraHost.name());
    const int printedBefore = int(platform.control("GET", "/queue").toObject()["printed"].toArray().size());
    QList<QJsonObject> labels;
    for (int i = 0; i < kUsbLabels; ++i)
        labels.append(platform.queueLabel("pdf", {{"emit", false}})["label"].toObject());
    auto jobsWritten = [] { return int(test::FakeUsb::captured(0x02).count("\x1b\x69\x7a")); };

    QObject screen;
    HomeController c;
    c.onInit();
    QTest::qWaitFor([&] { return !c.printers().isEmpty(); }, 5000);
    Stall stall;
    stall.start();
    QElapsedTimer t;
    t.start();
    test::waitFor(c.getLoginUserData(&screen));
    c.selectAllItems();
    test::waitFor(c.processSelectedLabels(&screen));
    QTest::qWaitFor([&] { return jobsWritten() >= kUsbLabels; }, 180000);
    const double runMs = double(t.nsecsElapsed()) / 1e6;
    stall.stop();
    const int written = jobsWritten();
    const int printed = int(platform.control("GET", "/queue").toObject()["printed"].toArray().size()) - printedBefore;

    Stall peerStall;
    peerStall.start();
    QElapsedTimer p;
    p.start();
    for (const QJsonObject &l : labels) {
        const TemplatePayload payload = payloadOf(l);
        test::waitFor(BrotherUsbDispatcher::print(0x0A, payload, 62, false, 3, 3));
    }
    const double peerMs = double(p.nsecsElapsed()) / 1e6;
    peerStall.stop();
    std::printf("brother usb: %d labels, %d jobs written, %d reported\n", kUsbLabels, written, printed);
    std::printf("  print run      %9.1f ms  %7.1f ms per label\n", runMs, runMs / kUsbLabels);
    std::printf("  peer (direct)  %9.1f ms  %7.1f ms per label (USB output alone, no status probe)\n", peerMs,
                peerMs / kUsbLabels);
    std::printf("  longest event-loop stall during the run: %lld ms (direct prints: %lld ms)\n", stall.worst, peerStall.worst);
}

} // namespace

int main(int argc, char **argv)
{
    useFakeLibusb(argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // The run's journal, previews, history and settings go to folders of its own.
    const bench::UserFolders userFolders;
    QTemporaryDir home;
    bench::useBenchDataHome(home);
    g_clock.start();
    setConsoleSink(&quiet);

    test::CaptureListener spool, zebra;
    test::TestCupsd cupsd;
    QString error;
    if (!spool.listen() || !zebra.listen() || !cupsd.start(&error) || !cupsd.addQueue("Office", "raw", spool.uri(), &error)
        || !cupsd.addQueue("Brother_QL-800", test::TestCupsd::brotherQl800Model(), spool.uri(), &error)) {
        std::fprintf(stderr, "set-up failed: %s\n", qPrintable(error));
        return 1;
    }
    SamplePlatform platform;
    if (!platform.start()) {
        std::fprintf(stderr, "sample platform: %s\n", qPrintable(platform.errorString()));
        return 1;
    }
    platform.exportEnvironment();
    installTestPreferences();
    ApiTestStack api(platform.apiBaseUrl());
    getIt().registerSingleton(std::make_unique<QuorvelRepository>(&api.api));
    QuorvelRepository &repo = getIt().get<QuorvelRepository>();
    const QJsonObject account = platform.operatorAccount();
    const QString reply = test::waitFor(repo.loginRequested({{"email", account["email"]}, {"password", account["password"]}}));
    const LoginModel model = LoginModel::fromJson(QJsonDocument::fromJson(reply.toUtf8()).object());
    test::waitFor(setUser(model));
    setTestToken(*model.data->accessToken);

    for (const QString kind : {QStringLiteral("pdf"), QStringLiteral("zpl")}) {
        test::waitFor(repo.apiCall("/label/queue-clear", Endpoints::getCommonParam()));
        test::waitFor(PrintHistory::clear());
        Preferences *prefs = Preferences::current();
        const QString host = "127.0.0.1:" + QString::number(zebra.port());
        if (kind == u"pdf") {
            prefs->setValue(prefs::printerName.name(), "Office");
            prefs->remove(prefs::zebraHost.name());
        } else {
            prefs->setValue(prefs::printerName.name(), "");
            prefs->setValue(prefs::zebraHost.name(), host);
        }
        QList<QJsonObject> labels;
        for (int i = 0; i < kLabels; ++i)
            labels.append(platform.queueLabel(kind, {{"emit", false}})["label"].toObject());

        // The whole run: fetch, then print everything.
        const int spoolBefore = int(spool.jobs().size()), zebraBefore = int(zebra.jobs().size());
        const int printedBefore = int(platform.control("GET", "/queue").toObject()["printed"].toArray().size());
        auto &sink = kind == u"pdf" ? spool : zebra;
        const int sinkBefore = kind == u"pdf" ? spoolBefore : zebraBefore;
        QObject screen;
        HomeController c;
        c.onInit();
        QTest::qWaitFor([&] { return !c.printers().isEmpty(); }, 5000);
        Stall stall;
        g_spans.clear();
        quiet(QStringLiteral("[bench] run starts"));
        stall.start();
        QElapsedTimer t;
        t.start();
        test::waitFor(c.getLoginUserData(&screen));
        c.selectAllItems();
        test::waitFor(c.processSelectedLabels(&screen));
        QTest::qWaitFor([&] { return sink.jobs().size() >= sinkBefore + kLabels; }, 120000);
        const double runMs = double(t.nsecsElapsed()) / 1e6;
        quiet(QStringLiteral("[bench] run ends"));
        stall.stop();
        const Spans spans = g_spans;
        const int printed = int(platform.control("GET", "/queue").toObject()["printed"].toArray().size()) - printedBefore;

        // The peer: the same renders and sends called directly, and one report per label.
        QElapsedTimer p;
        p.start();
        for (const QJsonObject &l : labels) {
            const TemplatePayload payload = payloadOf(l);
            if (kind == u"pdf") {
                const QByteArray pdf = test::waitFor(TemplateRenderer::renderPdf(payload, {}, {}, false, 0, 0));
                test::waitFor(TemplatePrintManager::printPdfViaCups(pdf, "Office", {}));
            } else {
                test::waitFor(TemplatePrintManager::sendZplOverTcp(host, TemplateRenderer::renderZpl(payload).toUtf8()));
            }
        }
        QTest::qWaitFor([&] { return sink.jobs().size() >= sinkBefore + 2 * kLabels; }, 120000);
        const double sendMs = double(p.nsecsElapsed()) / 1e6;
        // The peer reports labels of its own: the run has reported (and so removed) its own.
        QList<QJsonObject> peerLabels;
        for (int i = 0; i < kLabels; ++i)
            peerLabels.append(platform.queueLabel(kind, {{"emit", false}})["label"].toObject());
        int reported = 0;
        QElapsedTimer r;
        r.start();
        for (const QJsonObject &l : peerLabels) {
            QJsonObject body = Endpoints::getCommonParam();
            body.insert("id", l["id"]);
            try {
                test::waitFor(repo.labelUpdateStatusRequested(body));
                ++reported;
            } catch (...) {}
        }
        const double reportMs = double(r.nsecsElapsed()) / 1e6;
        const double peerMs = sendMs + reportMs;

        std::printf("%s: %d labels, %d printed, %d reported\n", qPrintable(kind), kLabels,
                    int(sink.jobs().size()) - sinkBefore - kLabels, printed);
        std::printf("  print run      %9.1f ms  %7.1f labels/s\n", runMs, kLabels * 1000.0 / runMs);
        std::printf("  peer (direct)  %9.1f ms  %7.1f labels/s  (render+send %.1f ms, reports %.1f ms, %d of %d answered)\n",
                    peerMs, kLabels * 1000.0 / peerMs, sendMs, reportMs, reported, kLabels);
        std::printf("  ratio run/peer %9.2f\n", runMs / peerMs);
        std::printf("  overhead       %9.2f ms per label\n", (runMs - peerMs) / kLabels);
        if (kind == u"pdf") {
            // The same without the spooler's variance between the two passes: the run's own
            // render and lp times, and the peer's reports, taken off the run's time.
            std::printf(
                "  in the run: render %.1f ms, lp %.1f ms per label; overhead beyond them and the report %.2f ms per label\n",
                spans.renderMs / kLabels, spans.spoolMs / kLabels, (runMs - spans.renderMs - spans.spoolMs - reportMs) / kLabels);
        }
        std::printf("  longest event-loop stall during the run: %lld ms\n", stall.worst);
    }
    brotherRun(platform, repo);
    QString changed;
    if (!userFolders.unchanged(&changed)) {
        std::fprintf(stderr, "the user's own folders changed:\n%s\n", qPrintable(changed));
        return 1;
    }
    std::printf("the user's data and settings folders are unchanged\n");
    return 0;
}
