// The template print manager against real peers: ZPL over TCP to a listener standing in for a
// Zebra (including peers that never read and peers that reset), raw and PDF jobs through a
// private cupsd whose queues hand their bytes to a capture listener, the fall-through order
// of the ZPL attempts, and the Zebra bitmap / Brother USB paths through installed outputs.
#include "platform/preferences.h"
#include "ql_raster_reader.h"
#include "rendering/label_outputs.h"
#include "rendering/legacy_template_adapter.h"
#include "rendering/printer_caps.h"
#include "rendering/printer_detect.h"
#include "rendering/template_print_manager.h"
#include "rendering/template_renderer.h"
#include "rendering/zebra_zpl_dispatcher.h"
#include "sp_util.h"
#include "support/capture_listener.h"
#include "support/test_cupsd.h"
#include "support/test_plugins.h"
#include "support/wait_for.h"
#include "utils/console.h"
#include "utils/preference_keys.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace qv;

namespace {

TemplatePayload labelPayload(const QString &engine, double w = 62, double h = 45)
{
    const QJsonObject legacy{{"labels", QJsonObject{{"part_name", "Farol esquerdo"}, {"parts_internal_id", "A-100"}}},
                             {"printer_type", "b1"}};
    TemplatePayload p = *LegacyTemplateAdapter::adapt(legacy);
    p.templateInfo->engine = engine;
    p.templateInfo->name = QStringLiteral("Teste");
    p.templateInfo->widthMm = w;
    p.templateInfo->heightMm = h;
    p.templateInfo->layoutJson = LegacyTemplateAdapter::legacyLayoutJson(w, h);
    return p;
}

// Two black bars 4 mm high across a w × h label, 2 mm from its top and bottom edges.
TemplatePayload barsPayload(double w, double h)
{
    TemplatePayload p = labelPayload("pdf", w, h);
    const QJsonObject top{{"type", "rect"}, {"x", 2}, {"y", 2}, {"w", w - 4}, {"h", 4}, {"fill", "000000"}};
    const QJsonObject bottom{{"type", "rect"}, {"x", 2}, {"y", h - 6}, {"w", w - 4}, {"h", 4}, {"fill", "000000"}};
    p.templateInfo->layoutJson = QJsonObject{{"canvas_mode", "absolute"}, {"elements", QJsonArray{top, bottom}}};
    return p;
}

// The scale at which a label of w × h mm fits the Brother driver's printable area: 1.524 mm
// unprinted at each side and 2.963 mm at each end (its description file), the ends covered
// by the 3 mm pads on a roll.
double qlPrintableFit(double w, double h, bool dieCut)
{
    return std::min((w - 2 * 1.524) / w, dieCut ? (h - 2 * 2.963) / h : 1.0);
}

// Ink up to the label's edges: a 4 mm black square in each corner.
TemplatePayload cornersPayload(double w, double h)
{
    TemplatePayload p = labelPayload("pdf", w, h);
    QJsonArray elements;
    for (const double x : {0.0, w - 4})
        for (const double y : {0.0, h - 4})
            elements << QJsonObject{{"type", "rect"}, {"x", x}, {"y", y}, {"w", 4}, {"h", 4}, {"fill", "000000"}};
    p.templateInfo->layoutJson = QJsonObject{{"canvas_mode", "absolute"}, {"elements", elements}};
    return p;
}

// Dark pixels of a one-page PDF drawn at 300 dpi.
qint64 pdfInk(const QByteArray &pdf)
{
    QTemporaryDir dir;
    QFile f(dir.filePath("label.pdf"));
    if (!f.open(QIODevice::WriteOnly) || f.write(pdf) != pdf.size())
        return -1;
    f.close();
    QProcess p;
    p.start("/usr/bin/pdftoppm", {"-r", "300", "-gray", "-singlefile", f.fileName(), dir.filePath("page")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return -1;
    const QImage page(dir.filePath("page.pgm"));
    qint64 n = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            n += qGray(page.pixel(x, y)) < 128 ? 1 : 0;
    return n;
}

// The rows of a QL job that hold ink, and the dots they span across.
struct InkExtent
{
    int firstRow = -1, lastRow = -1, firstDot = 1 << 20, lastDot = -1;
    QList<int> inkedRows;
};

InkExtent inkOf(const test::QlJob &job)
{
    InkExtent e;
    for (int r = 0; r < job.rows.size(); ++r) {
        bool any = false;
        for (int d = 0; d < job.rows[r].size() * 8; ++d)
            if (test::qlDot(job.rows[r], d)) {
                any = true;
                e.firstDot = std::min(e.firstDot, d);
                e.lastDot = std::max(e.lastDot, d);
            }
        if (any) {
            if (e.firstRow < 0)
                e.firstRow = r;
            e.lastRow = r;
            e.inkedRows << r;
        }
    }
    return e;
}

// A listening socket nobody accepts or reads: the kernel takes a little, then writes stall.
struct BlackHole
{
    int fd = -1;
    quint16 port = 0;
    BlackHole()
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        int small = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(fd, 1);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~BlackHole() { ::close(fd); }
};

// A peer that reads the first bytes and then resets the connection.
class ResettingPeer : public QObject
{
public:
    QTcpServer server;
    ResettingPeer()
    {
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *s = server.nextPendingConnection();
            connect(s, &QTcpSocket::readyRead, s, [s] {
                s->readAll();
                s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                s->abort();
                s->deleteLater();
            });
        });
    }
};

// Zebra bitmap and Brother outputs that record their calls.
class RecordingOutputs final : public LabelOutputs
{
public:
    bool zebraOk = false;
    int zebraCalls = 0;
    std::optional<double> zebraW, zebraH;
    std::optional<QString> zebraHost;
    bool brotherOn = false;
    std::optional<BrotherProbe> probe;
    int brotherCalls = 0;
    int media = 0, tape = 0;
    bool rotated = false;
    double pads = -1;
    bool brotherOk = true;

    bool looksLikeZebra(const QString &q) const override { return ZebraZplDispatcher::looksLikeZebra(q); }
    QCoro::Task<ZebraJobResult> zebraPrint(TemplatePayload, std::optional<double> h, std::optional<double> w, QString, bool,
                                           std::optional<QString> host) override
    {
        ++zebraCalls;
        zebraW = w;
        zebraH = h;
        zebraHost = host;
        if (zebraOk)
            co_return ZebraJobResult{true, std::nullopt, QStringLiteral("cups-raw")};
        co_return ZebraJobResult{false, QStringLiteral("bitmap refused"), std::nullopt};
    }
    bool brotherAvailable() override { return brotherOn; }
    QCoro::Task<std::optional<BrotherProbe>> brotherStatus() override { co_return probe; }
    QCoro::Task<BrotherJobResult> brotherPrint(int m, TemplatePayload, int t, bool r, double b, double top, int) override
    {
        ++brotherCalls;
        media = m;
        tape = t;
        rotated = r;
        pads = b + top;
        co_return BrotherJobResult{brotherOk, brotherOk ? std::nullopt : std::optional(QStringLiteral("usb gone")),
                                   QStringLiteral("QL-800")};
    }
};

} // namespace

class TestTemplatePrintManager : public QObject
{
    Q_OBJECT
    test::TestCupsd cupsd;
    test::CaptureListener spool; // behind every queue
    test::CaptureListener zebra; // a Zebra on the network

    QByteArray waitJob(test::CaptureListener &l, int before)
    {
        if (!QTest::qWaitFor([&] { return l.jobs().size() > before; }, 30000))
            return {};
        return l.jobs().at(before);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QString error;
        QVERIFY(spool.listen());
        QVERIFY(zebra.listen());
        QVERIFY2(cupsd.start(&error), qPrintable(error));
        QVERIFY2(cupsd.addQueue("Office", "raw", spool.uri(), &error), qPrintable(error));
        QVERIFY2(cupsd.addQueue("ZD420", "raw", spool.uri(), &error), qPrintable(error));
        QVERIFY2(cupsd.addQueue("Closed", "raw", spool.uri(), &error), qPrintable(error));
        QVERIFY2(cupsd.addQueue("Brother_QL-800", test::TestCupsd::brotherQl800Model(), spool.uri(), &error), qPrintable(error));
        int code = -1;
        cupsd.run("/usr/sbin/cupsreject", {"Closed"}, &code);
        QCOMPARE(code, 0);
        cupsd.run("/usr/sbin/lpadmin", {"-d", "Office"}, &code);
        QCOMPARE(code, 0);
        test::resetApp();
        test::installRealPlugins();
        QVERIFY(test::waitFor(SpUtil::getInstance()));
    }
    void init()
    {
        PrinterCaps::invalidate();
        PrinterDetect::invalidate();
        TemplatePrintManager::setTcpSendTimeoutMs(10000);
        LabelOutputs::setCurrent(nullptr);
    }

    void splitHost_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("port");
        QTest::newRow("bare") << "192.168.1.50"
                              << "192.168.1.50" << 9100;
        QTest::newRow("port") << "192.168.1.50:6101"
                              << "192.168.1.50" << 6101;
        QTest::newRow("letters") << "192.168.1.50:abc"
                                 << "192.168.1.50" << 9100;
        QTest::newRow("out of range") << "zebra:70000"
                                      << "zebra" << 9100;
    }
    void splitHost()
    {
        QFETCH(QString, host);
        QFETCH(QString, name);
        QFETCH(int, port);
        const auto [n, p] = TemplatePrintManager::splitHost(host);
        QCOMPARE(n, name);
        QCOMPARE(int(p), port);
    }

    void tcpWholeJob()
    {
        const int before = int(zebra.jobs().size());
        const QByteArray job = QByteArray("^XA^FO10,10^FDok^FS^XZ").repeated(20000);
        const TemplatePrintResult r = test::waitFor(
            TemplatePrintManager::sendZplOverTcp("127.0.0.1:" + QString::number(zebra.port()), job));
        QVERIFY2(r.ok(), qPrintable(r.error.value_or("")));
        QCOMPARE(waitJob(zebra, before), job);
        QVERIFY(!r.pdfBytes);
    }

    // Success means every byte left and the connection closed in time; anything less fails.
    void tcpFailures_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::newRow("refused") << "refused";
        QTest::newRow("never reads") << "blackhole";
        QTest::newRow("reset while sending") << "reset";
    }
    void tcpFailures()
    {
        QFETCH(QString, peer);
        BlackHole hole;
        ResettingPeer resetting;
        quint16 port = 0;
        if (peer == u"refused") {
            QTcpServer s;
            s.listen(QHostAddress::LocalHost);
            port = s.serverPort();
        } else if (peer == u"blackhole") {
            port = hole.port;
        } else {
            port = resetting.server.serverPort();
        }
        TemplatePrintManager::setTcpSendTimeoutMs(500);
        const QByteArray job(32 * 1024 * 1024, 'Z');
        QElapsedTimer clock;
        clock.start();
        const TemplatePrintResult r = test::waitFor(
            TemplatePrintManager::sendZplOverTcp("127.0.0.1:" + QString::number(port), job));
        const qint64 took = clock.elapsed();
        QCOMPARE(r.outcome, PrintOutcome::sendFailed);
        QVERIFY(r.error && !r.error->isEmpty());
        if (peer == u"refused") {
            // Given up when the system refuses, not at the 5 s connect limit; its reason is told.
            QCOMPARE(*r.error, "Sem ligação a 127.0.0.1:" + QString::number(port) + ": Connection refused");
            QVERIFY2(took < 1000, qPrintable(QString::number(took)));
        }
    }

    void zplToHost()
    {
        const int before = int(zebra.jobs().size());
        const TemplatePayload p = labelPayload("zpl");
        const TemplatePrintResult r = test::waitFor(
            TemplatePrintManager::printPayload(p, std::nullopt, std::nullopt, "127.0.0.1:" + QString::number(zebra.port())));
        QVERIFY2(r.ok(), qPrintable(r.error.value_or("")));
        QCOMPARE(waitJob(zebra, before), TemplateRenderer::renderZpl(p).toUtf8());
    }

    void zplNothingConfigured()
    {
        const TemplatePrintResult r = test::waitFor(
            TemplatePrintManager::printPayload(labelPayload("zpl"), std::nullopt, std::nullopt, std::nullopt));
        QCOMPARE(r.outcome, PrintOutcome::sendFailed);
        QCOMPARE(*r.error,
                 "Falha a imprimir Zebra.\nConfigura uma impressora Zebra em Configurações (IP de rede ou "
                 "impressora USB instalada).");
        QVERIFY(!r.pdfBytes);
    }

    void zplHostDownRawJob()
    {
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost);
        const QString host = "127.0.0.1:" + QString::number(closed.serverPort());
        closed.close();
        const int before = int(spool.jobs().size());
        const TemplatePayload p = labelPayload("zpl");
        const TemplatePrintResult r = test::waitFor(TemplatePrintManager::printPayload(p, std::nullopt, "Office", host));
        QVERIFY2(r.ok(), qPrintable(r.error.value_or("")));
        QCOMPARE(waitJob(spool, before), TemplateRenderer::renderZpl(p).toUtf8());
        QVERIFY(!r.pdfBytes);
    }

    void zplEveryAttemptFails()
    {
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost);
        const QString host = "127.0.0.1:" + QString::number(closed.serverPort());
        closed.close();
        const TemplatePrintResult r = test::waitFor(
            TemplatePrintManager::printPayload(labelPayload("zpl"), std::nullopt, "Closed", host));
        QCOMPARE(r.outcome, PrintOutcome::sendFailed);
        const QStringList lines = r.error->split('\n');
        QCOMPARE(lines.value(0), "Falha a imprimir Zebra.");
        QCOMPARE(lines.value(1), "Tentativas:");
        QCOMPARE(lines.size(), 5);
        QVERIFY(lines.at(2).startsWith("• TCP " + host + ": "));
        QVERIFY(lines.at(3).startsWith("• CUPS raw \"Closed\": "));
        QVERIFY(lines.at(4).startsWith("• PDF via \"Closed\": "));
        QVERIFY(!r.pdfBytes);
    }

    // A ZPL template on a Zebra queue goes to the bitmap job; the host argument is not used.
    void zplOnZebraQueueTakesBitmapPath()
    {
        RecordingOutputs out;
        out.zebraOk = true;
        LabelOutputs::setCurrent(&out);
        Preferences::current()->setValue("zebra_label_width_mm__ZD420", "100");
        Preferences::current()->setValue(prefs::zebraHost.name(), "10.1.1.1");
        const int zebraBefore = zebra.connections();
        const TemplatePrintResult r = test::waitFor(TemplatePrintManager::printPayload(
            labelPayload("zpl"), std::nullopt, "ZD420", "127.0.0.1:" + QString::number(zebra.port())));
        QVERIFY(r.ok());
        QCOMPARE(out.zebraCalls, 1);
        QCOMPARE(out.zebraW, std::optional(100.0));
        QCOMPARE(out.zebraH, std::optional<double>());
        QCOMPARE(out.zebraHost, std::optional(QStringLiteral("10.1.1.1")));
        QCOMPARE(zebra.connections(), zebraBefore);
        QVERIFY(!r.pdfBytes);
        Preferences::current()->remove("zebra_label_width_mm__ZD420");
        Preferences::current()->remove(prefs::zebraHost.name());
    }

    // A failing bitmap job still prints: as PDF through the spooler, bytes as handed over.
    void pdfPaths_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("queue");
        QTest::newRow("pdf on queue") << "pdf"
                                      << "Office";
        QTest::newRow("brother_raster is pdf") << "brother_raster"
                                               << "Office";
        QTest::newRow("default queue") << "pdf"
                                       << "";
        QTest::newRow("zebra bitmap fails") << "pdf"
                                            << "ZD420";
        QTest::newRow("zpl forced to pdf") << "zpl"
                                           << "Office";
    }
    void pdfPaths()
    {
        QFETCH(QString, engine);
        QFETCH(QString, queue);
        RecordingOutputs out;
        LabelOutputs::setCurrent(&out);
        const int before = int(spool.jobs().size());
        const std::optional<QString> override = engine == u"zpl" ? std::optional<QString>("pdf") : std::nullopt;
        const TemplatePrintResult r = test::waitFor(TemplatePrintManager::printPayload(
            labelPayload(engine), override, queue.isEmpty() ? std::nullopt : std::optional(queue), std::nullopt));
        QVERIFY2(r.ok(), qPrintable(r.error.value_or("")));
        QVERIFY(r.pdfBytes && r.pdfBytes->startsWith("%PDF"));
        QCOMPARE(waitJob(spool, before), *r.pdfBytes);
        QCOMPARE(out.zebraCalls, queue == u"ZD420" ? 1 : 0);
    }

    void spoolerRefuses()
    {
        const TemplatePrintResult r = test::waitFor(
            TemplatePrintManager::printPayload(labelPayload("pdf"), std::nullopt, "Closed", std::nullopt));
        QCOMPARE(r.outcome, PrintOutcome::sendFailed);
        QVERIFY2(r.error->contains("not accepting"), qPrintable(*r.error));
        QVERIFY(r.pdfBytes && r.pdfBytes->startsWith("%PDF"));
    }

    void renderFailure()
    {
        TemplatePayload p = labelPayload("pdf");
        p.templateInfo->layoutJson.reset();
        const TemplatePrintResult r = test::waitFor(TemplatePrintManager::printPayload(p, std::nullopt, "Office", std::nullopt));
        QCOMPARE(r.outcome, PrintOutcome::renderFailed);
        QVERIFY(r.error);
        QVERIFY(!r.pdfBytes);
    }

    // A PDF job through the real Brother driver: a roll is asked for at the page's own length,
    // a die-cut size with the driver's die-cut media type. The driver's raster is read back: its
    // media type, its length, and the label neither turned nor shrunk.
    void brotherDriverPages_data()
    {
        QTest::addColumn<double>("w");
        QTest::addColumn<double>("h");
        QTest::addColumn<QString>("options");
        QTest::addColumn<int>("mediaType");
        QTest::addColumn<double>("rowsMm");
        // The page drawn for a roll carries the 3 mm pads before and after the label; the
        // driver leaves the blank pads out, so the rows are the label. A die-cut label gets
        // its printable length (271 and 991 rows in the media tables).
        QTest::newRow("62x46 on the roll") << 62.0 << 46.0 << "PageSize=Custom.62x52mm" << 0x0A << 46.0;
        QTest::newRow("62x116 on the roll") << 62.0 << 116.0 << "PageSize=Custom.62x122mm" << 0x0A << 116.0;
        QTest::newRow("62x29 die-cut") << 62.0 << 29.0 << "PageSize=62x29mm MediaType=Labels" << 0x0B << 271 * 25.4 / 300;
        QTest::newRow("29x90 die-cut") << 29.0 << 90.0 << "PageSize=29x90mm MediaType=Labels" << 0x0B << 991 * 25.4 / 300;
    }
    void brotherDriverPages()
    {
        QFETCH(double, w);
        QFETCH(double, h);
        QFETCH(QString, options);
        QFETCH(int, mediaType);
        QFETCH(double, rowsMm);
        RecordingOutputs out; // no USB printer, no probe: the spooler's page sizes decide
        LabelOutputs::setCurrent(&out);
        static QStringList lines;
        lines.clear();
        setConsoleSink([](const QString &l) { lines << l; });
        const int before = int(spool.jobs().size());
        const TemplatePrintResult r = test::waitFor(
            TemplatePrintManager::printPayload(barsPayload(w, h), std::nullopt, "Brother_QL-800", std::nullopt));
        setConsoleSink(nullptr);
        QVERIFY2(r.ok(), qPrintable(r.error.value_or("")));
        QStringList sent;
        for (const QString &o : options.split(u' '))
            sent << u"-o "_qs + o;
        const QStringList lp = lines.filter(u"[tpm] lp -d Brother_QL-800"_qs);
        QCOMPARE(lp.size(), 1);
        QVERIFY2(lp.first().contains(sent.join(u' ')), qPrintable(lp.first()));
        // Drawn on the driver's 300 dpi dots, which count from the page's top-left corner.
        QVERIFY(lines.contains(u"[tpm] driver resolution: 300×300 dpi"_qs));
        QVERIFY2(lp.first().contains(u"-o position=top-left"_qs), qPrintable(lp.first()));

        const test::QlJob job = test::readQlJob(waitJob(spool, before));
        QVERIFY2(job.error.isEmpty(), qPrintable(job.error));
        QCOMPARE(job.mediaType, mediaType);
        constexpr double dotsPerMm = 300 / 25.4;
        const double lengthMm = job.rows.size() / dotsPerMm;
        QVERIFY2(qAbs(lengthMm - rowsMm) <= 1, qPrintable(QString::number(lengthMm)));
        // Not turned: the bars run across the tape, w - 4 mm wide, and lie h - 8 mm apart, both
        // only as much smaller as the label is fitted into the driver's printable area.
        const double fit = qlPrintableFit(w, h, mediaType == 0x0B);
        const InkExtent ink = inkOf(job);
        QVERIFY(ink.lastRow > ink.firstRow);
        const double acrossMm = (ink.lastDot - ink.firstDot + 1) / dotsPerMm;
        QVERIFY2(qAbs(acrossMm - (w - 4) * fit) <= 1, qPrintable(QString::number(acrossMm)));
        int bottomBarStart = ink.firstRow;
        for (int i = 1; i < ink.inkedRows.size(); ++i)
            if (ink.inkedRows[i] > ink.inkedRows[i - 1] + 1)
                bottomBarStart = ink.inkedRows[i];
        const double apartMm = (bottomBarStart - ink.firstRow) / dotsPerMm;
        QVERIFY2(qAbs(apartMm - (h - 8) * fit) <= 1, qPrintable(QString::number(apartMm)));
    }

    // Through the real Brother driver a die-cut label keeps all its ink: the label is fitted
    // inside the size's printable area (from the queue's description file), so the corners the
    // driver cannot print are not cut away.
    void brotherDriverKeepsInk_data()
    {
        QTest::addColumn<double>("w");
        QTest::addColumn<double>("h");
        // The driver's printable area of each size: 1.524 mm at each side, 2.963 mm at each end.
        QTest::newRow("62x29 die-cut") << 62.0 << 29.0;
        QTest::newRow("62x100 die-cut") << 62.0 << 100.0;
        QTest::newRow("29x90 die-cut") << 29.0 << 90.0;
    }
    void brotherDriverKeepsInk()
    {
        QFETCH(double, w);
        QFETCH(double, h);
        RecordingOutputs out; // no USB printer, no probe: the spooler's page sizes decide
        LabelOutputs::setCurrent(&out);
        const TemplatePayload label = cornersPayload(w, h);
        const int before = int(spool.jobs().size());
        const TemplatePrintResult r = test::waitFor(
            TemplatePrintManager::printPayload(label, std::nullopt, "Brother_QL-800", std::nullopt));
        QVERIFY2(r.ok(), qPrintable(r.error.value_or("")));
        const test::QlJob job = test::readQlJob(waitJob(spool, before));
        QVERIFY2(job.error.isEmpty(), qPrintable(job.error));

        // The label's own render, at its own size, and what fits of it in the printable area.
        const qint64 own = pdfInk(test::waitFor(TemplateRenderer::renderPdf(label, std::nullopt, std::nullopt, false, 0, 0)));
        QVERIFY(own > 0);
        const double fit = qlPrintableFit(w, h, true);
        // Each corner square whole: the ink of each quarter of the printed label against a
        // quarter of the label's own ink at the fitted scale (its edges may gain a dot).
        const InkExtent ink = inkOf(job);
        QVERIFY(ink.firstRow >= 0);
        const int midRow = (ink.firstRow + ink.lastRow) / 2;
        const int midDot = (ink.firstDot + ink.lastDot) / 2;
        qint64 quarters[4] = {0, 0, 0, 0};
        for (int r = 0; r < job.rows.size(); ++r)
            for (int d = 0; d < job.rows[r].size() * 8; ++d)
                if (test::qlDot(job.rows[r], d))
                    ++quarters[(r > midRow ? 2 : 0) + (d > midDot ? 1 : 0)];
        for (const qint64 q : quarters) {
            const double kept = q / (own / 4.0 * fit * fit);
            QVERIFY2(kept >= 0.9 && kept <= 1.15,
                     qPrintable(u"ink kept %1 (%2 of %3 dots, fit %4)"_qs.arg(kept).arg(q).arg(own / 4).arg(fit)));
        }
    }

    void brotherRotate_data()
    {
        QTest::addColumn<double>("w");
        QTest::addColumn<double>("h");
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("length"); // 0 = none
        QTest::addColumn<bool>("rotate");
        QTest::newRow("62 tape, 100x62") << 100.0 << 62.0 << 0x0A << 62.0 << 0.0 << true;
        QTest::newRow("62 tape, 62x100") << 62.0 << 100.0 << 0x0A << 62.0 << 0.0 << false;
        QTest::newRow("29x90 die-cut, 90x29") << 90.0 << 29.0 << 0x0B << 29.0 << 90.0 << true;
        QTest::newRow("29x90 die-cut, 29x90") << 29.0 << 90.0 << 0x0B << 29.0 << 90.0 << false;
        QTest::newRow("die-cut too big both ways") << 120.0 << 80.0 << 0x0B << 62.0 << 100.0 << false;
    }
    void brotherRotate()
    {
        QFETCH(double, w);
        QFETCH(double, h);
        QFETCH(int, kind);
        QFETCH(double, width);
        QFETCH(double, length);
        QFETCH(bool, rotate);
        QCOMPARE(TemplatePrintManager::brotherRotate(w, h, kind, width, length > 0 ? std::optional(length) : std::nullopt),
                 rotate);
    }

    void brotherUsb()
    {
        RecordingOutputs out;
        out.brotherOn = true;
        out.probe = BrotherProbe{62, 0x0A, std::nullopt, "62mm continuous"};
        LabelOutputs::setCurrent(&out);
        const int before = int(spool.jobs().size());
        const TemplatePrintResult r = test::waitFor(TemplatePrintManager::printPayload(
            labelPayload("brother_raster", 100, 62), std::nullopt, "Brother_QL-800", std::nullopt));
        QVERIFY(r.ok());
        QCOMPARE(out.brotherCalls, 1);
        QCOMPARE(out.media, 0x0A);
        QCOMPARE(out.tape, 62);
        QVERIFY(out.rotated);
        QCOMPARE(out.pads, 6.0);
        QVERIFY(!r.pdfBytes);
        QCOMPARE(int(spool.jobs().size()), before);
    }

    // No probe and no template width: the USB job asks for 62 mm tape.
    void brotherUsbDefaultTape()
    {
        RecordingOutputs out;
        out.brotherOn = true;
        LabelOutputs::setCurrent(&out);
        TemplatePayload p = labelPayload("pdf");
        p.templateInfo->widthMm.reset();
        test::waitFor(TemplatePrintManager::printPayload(p, std::nullopt, "Brother_QL-800", std::nullopt));
        QCOMPARE(out.brotherCalls, 1);
        QCOMPARE(out.tape, 62);
    }
};

QTEST_MAIN(TestTemplatePrintManager)
#include "tst_template_print_manager.moc"
