// The Zebra output: names, sizes, fit and packing as tables; jobs captured by a TCP peer
// standing in for a networked Zebra and by a private cupsd's queue made from CUPS's own ZPL
// driver; the "^GFA" bitmap decoded back and compared with the rendered label; "^HH" reports
// that are slow, endless or malformed; the label length asked of a (fake) USB Zebra.
#include "label_test_support.h"
#include "rendering/label_fonts.h"
#include "rendering/template_canvas_renderer.h"
#include "rendering/zebra_zpl_dispatcher.h"
#include "support/capture_listener.h"
#include "support/fake_usb.h"
#include "support/test_cupsd.h"
#include "support/wait_for.h"
#include "utils/console.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace qv;
using test::CaptureListener;
using test::FakeUsb;

Q_DECLARE_METATYPE(std::optional<double>)

namespace {

struct DecodedJob
{
    int pw = -1, ll = -1, bytesPerRow = 0;
    QByteArray bits;
    QStringList lines;
};

// Reads a ZPL job back: ^PW, ^LL and the ^GFA field's bytes.
DecodedJob decodeJob(const QByteArray &job)
{
    DecodedJob d;
    d.lines = QString::fromLatin1(job).split(u'\n', Qt::SkipEmptyParts);
    for (const QString &line : d.lines) {
        if (line.startsWith("^PW"))
            d.pw = line.mid(3).toInt();
        else if (line.startsWith("^LL"))
            d.ll = line.mid(3).toInt();
        else if (line.startsWith("^GFA,")) {
            const QStringList f = line.mid(5).split(u',');
            if (f.size() == 4 && f[0] == f[1]) {
                d.bytesPerRow = f[2].toInt();
                d.bits = QByteArray::fromHex(f[3].toLatin1());
                if (d.bits.size() != f[0].toInt())
                    d.bits.clear();
            }
        }
    }
    return d;
}

QImage bitsToImage(const DecodedJob &d, int width)
{
    const int rows = d.bytesPerRow ? int(d.bits.size() / d.bytesPerRow) : 0;
    QImage img(width, rows, QImage::Format_RGBA8888);
    img.fill(Qt::white);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < width; ++x)
            if (quint8(d.bits[y * d.bytesPerRow + x / 8]) & (0x80 >> (x % 8)))
                img.setPixelColor(x, y, Qt::black);
    return img;
}

TemplatePayload barcodeLabel(double w, double h, const QString &value)
{
    TemplatePayload p;
    TemplateInfo t;
    t.widthMm = w;
    t.heightMm = h;
    QJsonObject code{{"type", "barcode"}, {"field", "v"}, {"x", 4}, {"y", 3}, {"w", w - 8}, {"h", h * 0.6}};
    QJsonObject text{{"type", "text"}, {"field", "v"}, {"x", 4}, {"y", h * 0.7}, {"w", w - 8}, {"h", 5}, {"font_size", 9}};
    t.layoutJson = QJsonObject{{"canvas_mode", "absolute"}, {"elements", QJsonArray{code, text}}};
    p.templateInfo = t;
    p.fields = QJsonObject{{"v", value}};
    return p;
}

QByteArray rgbaOf(const QImage &image)
{
    const QImage c = image.convertToFormat(QImage::Format_RGBA8888);
    QByteArray out;
    for (int y = 0; y < c.height(); ++y)
        out.append(reinterpret_cast<const char *>(c.constScanLine(y)), c.width() * 4);
    return out;
}

QStringList g_console;
void keepConsoleLine(const QString &line) { g_console << line; }

// A local port nothing listens on: connecting to it is refused.
quint16 refusingPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

// A listener whose accept queue is full (one connection waiting that is never taken): the
// system drops every further connection attempt, so a connect gets no answer at all.
struct UnansweringPeer
{
    QTcpServer server;
    QTcpSocket waiting;
    bool start()
    {
        server.setListenBacklogSize(0);
        if (!server.listen(QHostAddress::LocalHost))
            return false;
        server.pauseAccepting();
        waiting.connectToHost(QHostAddress::LocalHost, server.serverPort());
        return waiting.waitForConnected(30000);
    }
};

const QByteArray kReport = "  PRINTER STATUS\r\n 812 PRINT WIDTH\r\n 01218 LABEL LENGTH\r\n 8 8/MM FULL\r\n";

} // namespace

class TestZebraOutput : public QObject
{
    Q_OBJECT
    test::TestCupsd cupsd;
    CaptureListener queuePrinter; // behind the spooler queue
    CaptureListener netZebra;     // a Zebra on the network

    QString netHost() const { return QStringLiteral("127.0.0.1:%1").arg(netZebra.port()); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(LabelFonts::ensureLoaded());
        QString error;
        QVERIFY(queuePrinter.listen());
        QVERIFY(netZebra.listen());
        QVERIFY2(cupsd.start(&error), qPrintable(error));
        QVERIFY2(cupsd.addQueue("ZebraZPL", test::TestCupsd::zebraZplModel(), queuePrinter.uri(), &error), qPrintable(error));
        QVERIFY2(FakeUsb::attach(), "the fake libusb is not the one found by name");
    }
    void init()
    {
        FakeUsb::reset();
        netZebra.setHostInfo(CaptureListener::HostInfoMode::Silent);
        ZebraZplDispatcher::setHostInfoLimits({});
    }

    void names()
    {
        for (const char *yes : {"ZTC-ZD420", "Office_ZT410", "MyZebra", "zq520", "Label_ZPL", "zd421", "ztc_x"})
            QVERIFY2(ZebraZplDispatcher::looksLikeZebra(yes), yes);
        QVERIFY(!ZebraZplDispatcher::looksLikeZebra("HP_Laser"));
        QCOMPARE(ZebraZplDispatcher::dpiFromName("ZT410_300dpi"), 300);
        QCOMPARE(ZebraZplDispatcher::dpiFromName("Zebra 203 DPI"), 203);
        QCOMPARE(ZebraZplDispatcher::dpiFromName("Zebra 600 dpi"), 600);
        QCOMPARE(ZebraZplDispatcher::dpiFromName("x 2400dpi"), 203);
        QCOMPARE(ZebraZplDispatcher::dpiFromName("Zebra"), 203);
    }

    void hosts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name"); // empty: rejected
        QTest::addColumn<int>("port");
        QTest::newRow("plain") << "10.0.0.5"
                               << "10.0.0.5" << 9100;
        QTest::newRow("port") << "10.0.0.5:6101"
                              << "10.0.0.5" << 6101;
        QTest::newRow("not a number") << "printer.local:abc"
                                      << "printer.local" << 9100;
        QTest::newRow("v6 with port") << "[fe80::1]:6101"
                                      << "fe80::1" << 6101;
        QTest::newRow("v6 bracketed") << "[::1]"
                                      << "::1" << 9100;
        QTest::newRow("v6 bare") << "fe80::1"
                                 << "fe80::1" << 9100;
        QTest::newRow("port zero") << "10.0.0.5:0"
                                   << "" << 0;
        QTest::newRow("port too big") << "10.0.0.5:70000"
                                      << "" << 0;
        QTest::newRow("negative") << "10.0.0.5:-1"
                                  << "" << 0;
        QTest::newRow("empty") << "  "
                               << "" << 0;
        QTest::newRow("unclosed") << "[fe80::1:9100"
                                  << "" << 0;
        QTest::newRow("v6 trailing") << "[::1]x"
                                     << "" << 0;
    }
    void hosts()
    {
        QFETCH(QString, text);
        QFETCH(QString, name);
        QFETCH(int, port);
        QString error;
        const auto h = ZebraHost::parse(text, &error);
        if (name.isEmpty()) {
            QVERIFY(!h);
            QVERIFY(!error.isEmpty());
            return;
        }
        QVERIFY(h);
        QCOMPARE(h->name, name);
        QCOMPARE(int(h->port), port);
    }

    void hostInfo_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("width"); // 0: none
        QTest::addColumn<double>("height");
        QTest::newRow("8 dots default") << "812 PRINT WIDTH\n1218 LABEL LENGTH\n" << 101.5 << 152.25;
        QTest::newRow("dots per mm") << QString::fromLatin1(QByteArray(kReport).replace("8 8/MM", "12 12/MM")) << 812 / 12.0
                                     << 1218 / 12.0;
        QTest::newRow("later wins") << "400 PRINT WIDTH\n800 PRINT WIDTH\n0400 LABEL LENGTH\n" << 100.0 << 50.0;
        QTest::newRow("zero dots per mm") << "812 PRINT WIDTH\n1218 LABEL LENGTH\n0 0/MM\n" << 101.5 << 152.25;
        QTest::newRow("no length") << "812 PRINT WIDTH\n" << 0.0 << 0.0;
        QTest::newRow("garbage") << "\x01\x02 PRINT WIDTH LABEL LENGTH" << 0.0 << 0.0;
        QTest::newRow("huge number") << "99999999999999999999999 PRINT WIDTH\n5 LABEL LENGTH\n" << 1.25e22 << 0.625;
    }
    void hostInfo()
    {
        QFETCH(QString, text);
        QFETCH(double, width);
        QFETCH(double, height);
        const auto r = ZebraZpl::parseHostInfo(text);
        if (width == 0) {
            QVERIFY(!r);
            return;
        }
        QVERIFY(r);
        QCOMPARE(*r->widthMm, width);
        QCOMPARE(*r->heightMm, height);
    }

    void fit_data()
    {
        QTest::addColumn<std::optional<double>>("tw");
        QTest::addColumn<std::optional<double>>("th");
        QTest::addColumn<double>("mw");
        QTest::addColumn<double>("mh");
        QTest::addColumn<bool>("rotate");
        QTest::addColumn<double>("pw");
        QTest::addColumn<double>("ph");
        const std::optional<double> none;
        // Fitted inside the media less the 2 mm pads on each side.
        QTest::newRow("scale 1.92") << std::optional(50.0) << std::optional(30.0) << 100.0 << 150.0 << false << 96.0 << 57.6;
        QTest::newRow("defaults") << std::optional(62.0) << std::optional(29.0) << 60.0 << 40.0 << false << 56.0
                                  << 29 * 56 / 62.0;
        QTest::newRow("no size") << none << none << 60.0 << 40.0 << false << 54.0 << 36.0;
        QTest::newRow("no size rotated") << none << none << 60.0 << 40.0 << true << 54.0 << 36.0;
        // Turned, the 29 mm height runs across the 60 mm media and the 62 mm width along 100 mm.
        QTest::newRow("rotated") << std::optional(62.0) << std::optional(29.0) << 60.0 << 100.0 << true << 29 * 96 / 62.0 << 96.0;
        QTest::newRow("rotated limited across")
            << std::optional(40.0) << std::optional(80.0) << 50.0 << 100.0 << true << 46.0 << 23.0;
    }
    void fit()
    {
        QFETCH(std::optional<double>, tw);
        QFETCH(std::optional<double>, th);
        QFETCH(double, mw);
        QFETCH(double, mh);
        QFETCH(bool, rotate);
        QFETCH(double, pw);
        QFETCH(double, ph);
        const ZebraFit f = ZebraZpl::fit(tw, th, mw, mh, rotate);
        QVERIFY(qAbs(f.printableW - pw) < 1e-9);
        QVERIFY(qAbs(f.printableH - ph) < 1e-9);
        QVERIFY(f.printableW <= mw - 4 + 1e-9 && f.printableH <= mh - 4 + 1e-9);
    }

    void packing()
    {
        // 9 pixels wide: 2 bytes a row. Grey 127 is dark, 128 is not; transparent black is white.
        QByteArray rgba;
        auto px = [&rgba](int v, int a) { rgba.append(char(v)).append(char(v)).append(char(v)).append(char(a)); };
        px(127, 255);
        px(128, 255);
        px(0, 0);
        px(0, 255);
        for (int i = 0; i < 4; ++i)
            px(255, 255);
        px(0, 1);
        const ZebraBitmap b = ZebraZpl::packBitmap(rgba, 9, 1);
        QCOMPARE(b.bytesPerRow, 2);
        QCOMPARE(b.bytes, QByteArray::fromHex("9080"));
        QCOMPARE(b.dark, 3);
        // A buffer shorter than its size claims prints nothing and reads nothing past its end.
        QCOMPARE(ZebraZpl::packBitmap(rgba.left(10), 9, 1).dark, 0);

        const QByteArray job = ZebraZpl::buildJob(b);
        QCOMPARE(job, QByteArray("^XA\n^LH0,0\n^CI28\n^LS0\n^PW9\n^LL1\n^FO0,0\n^GFA,2,2,2,9080\n^FS\n^PQ1,0,1,Y\n^XZ\n"));
    }

    void lpoptionsMedia()
    {
        const LabelSizeMm m = ZebraZpl::parseLpoptionsMedia("PageSize/Media Size: *w288h432 w162h90\n");
        QCOMPARE(*m.widthMm, 101.6);
        QCOMPARE(*m.heightMm, 152.4);
        const LabelSizeMm plain = ZebraZpl::parseLpoptionsMedia("Other/x: w1h1\nPageSize/S: A4 w162h90 *Letter\n");
        QCOMPARE(*plain.widthMm, 162 * 25.4 / 72);
        QVERIFY(!ZebraZpl::parseLpoptionsMedia("PageSize/S: A4 Letter\n").widthMm);
        // The real queue's default page size.
        const LabelSizeMm q = test::waitFor(ZebraZplDispatcher::queryMediaMm("ZebraZPL"));
        QCOMPARE(*q.widthMm, 101.6);
        QCOMPARE(*q.heightMm, 127.0);
    }

    // The whole print to a networked Zebra: the captured ^GFA field decodes to the rendered
    // label, its barcode reads back, and ^LL is the media length.
    void printOverTcp()
    {
        const TemplatePayload label = barcodeLabel(50, 30, "P-004211");
        const ZebraResult r = test::waitFor(ZebraZplDispatcher::print(label, 150.0, 100.0, "Zebra_ZD421", false, netHost()));
        QVERIFY2(r.ok, qPrintable(r.error.value_or("")));
        QCOMPARE(r.via.value_or(""), QString("tcp:127.0.0.1:%1").arg(netZebra.port()));
        QTRY_COMPARE(netZebra.jobs().size(), 1);
        const DecodedJob job = decodeJob(netZebra.jobs().last());
        // The same render as the dispatcher asks for: scale 1.92 onto 96 × 57.6 mm inside the pads.
        const CanvasRasterResult expected = test::waitFor(
            TemplateCanvasRenderer::render(label, 203, 57.6, false, 2, 2, 2, 2, 100.0));
        QCOMPARE(job.ll, expected.heightPx);
        QCOMPARE(job.pw, expected.widthPx);
        QCOMPARE(job.bytesPerRow, (expected.widthPx + 7) / 8);
        const QImage decoded = bitsToImage(job, job.pw);
        QCOMPARE(decoded.height(), expected.heightPx);
        const QImage rendered = test::imageOf(expected);
        int mismatches = 0;
        for (int y = 0; y < rendered.height(); ++y)
            for (int x = 0; x < rendered.width(); ++x)
                mismatches += test::isDark(rendered, x, y) != (decoded.pixelColor(x, y) == Qt::black);
        QCOMPARE(mismatches, 0);
        QCOMPARE(test::readBarcodes(decoded, ZXing::BarcodeFormat::Code128), QStringList{"P-004211"});
    }

    // The job's image is the label: "^LL" is the ^GFA field's row count and never more than the
    // media's length, for templates taller, shorter and of the media's own proportions; the
    // ink lies inside the pads and the barcode still reads.
    void imageWithinMedia_data()
    {
        QTest::addColumn<double>("tw");
        QTest::addColumn<double>("th");
        QTest::addColumn<double>("mw");
        QTest::addColumn<double>("mh");
        QTest::newRow("taller") << 50.0 << 60.0 << 100.0 << 40.0;
        QTest::newRow("shorter") << 100.0 << 20.0 << 100.0 << 40.0;
        QTest::newRow("same ratio") << 50.0 << 20.0 << 100.0 << 40.0;
        QTest::newRow("4 x 6") << 100.0 << 150.0 << 101.6 << 152.4;
    }
    void imageWithinMedia()
    {
        QFETCH(double, tw);
        QFETCH(double, th);
        QFETCH(double, mw);
        QFETCH(double, mh);
        const int before = netZebra.jobs().size();
        const ZebraResult r = test::waitFor(
            ZebraZplDispatcher::print(barcodeLabel(tw, th, "Z-9"), mh, mw, "Zebra_ZD421", false, netHost()));
        QVERIFY2(r.ok, qPrintable(r.error.value_or("")));
        QTRY_COMPARE(netZebra.jobs().size(), before + 1);
        const DecodedJob job = decodeJob(netZebra.jobs().last());
        const QImage image = bitsToImage(job, job.pw);
        QCOMPARE(job.ll, image.height());
        const int k = 203;
        QVERIFY2(job.ll <= std::lround(mh * k / 25.4), qPrintable(QString::number(job.ll)));
        QVERIFY(job.pw <= std::lround(mw * k / 25.4));
        const int pad = int(std::floor(2 * k / 25.4)) - 1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) == Qt::black)
                    QVERIFY2(y >= pad && y < image.height() - pad && x >= pad && x < image.width() - pad,
                             qPrintable(QString("%1,%2").arg(x).arg(y)));
        QCOMPARE(test::readBarcodes(image, ZXing::BarcodeFormat::Code128), QStringList{"Z-9"});
    }

    // TCP refused, then the raw spooler job through CUPS's ZPL queue: the printer behind the
    // queue receives exactly the bytes a networked Zebra gets, and no spool file is left.
    void tcpFailsThenSpooler()
    {
        QImage img(64, 40, QImage::Format_RGBA8888);
        img.fill(Qt::white);
        for (int y = 5; y < 35; ++y)
            for (int x = 10 + y % 3; x < 50; x += 2)
                img.setPixelColor(x, y, Qt::black);
        const QByteArray rgba = rgbaOf(img);

        const int before = netZebra.jobs().size();
        const ZebraResult net = test::waitFor(ZebraZplDispatcher::sendBitmap(rgba, 64, 40, QString(), netHost()));
        QVERIFY(net.ok);
        QTRY_COMPARE(netZebra.jobs().size(), before + 1);

        const int queued = queuePrinter.jobs().size();
        const ZebraResult r = test::waitFor(ZebraZplDispatcher::sendBitmap(rgba, 64, 40, "ZebraZPL", "127.0.0.1:1"));
        QVERIFY2(r.ok, qPrintable(r.error.value_or("")));
        QCOMPARE(r.via.value_or(""), QString("cups-raw"));
        QTRY_COMPARE_WITH_TIMEOUT(queuePrinter.jobs().size(), queued + 1, 20000);
        QCOMPARE(queuePrinter.jobs().last(), netZebra.jobs().last());
        QCOMPARE(QDir::temp().entryList({"qv_zpl_*"}), QStringList());
    }

    void sendFailures()
    {
        const ZebraResult none = test::waitFor(ZebraZplDispatcher::sendBitmap(QByteArray(16, '\xff'), 2, 2, {}, {}));
        QVERIFY(!none.ok);
        QVERIFY(none.error->contains("\"zebra_host\""));
        QVERIFY(!none.via);

        const ZebraResult badPort = test::waitFor(ZebraZplDispatcher::sendOverTcp("127.0.0.1:99999", "x"));
        QVERIFY(!badPort.ok);
        QCOMPARE(badPort.via.value_or(""), QString("tcp"));
        QVERIFY(badPort.error->startsWith("TCP send failed: "));

        const ZebraResult lp = test::waitFor(ZebraZplDispatcher::sendViaCupsRaw("NoSuchQueue", "^XA^XZ"));
        QVERIFY(!lp.ok);
        QCOMPARE(lp.via.value_or(""), QString("cups-raw"));
        QVERIFY2(lp.error->contains("NoSuchQueue") || lp.error->contains("not exist"), qPrintable(*lp.error));
        QCOMPARE(QDir::temp().entryList({"qv_zpl_*"}), QStringList());
    }

    // A printer that is off refuses the connection: sending and asking for the report give up
    // as soon as the system says so, with its reason, not at the connect limit (5 s and 3 s).
    // One that does not answer at all is waited for until the limit.
    void connectOutcomes_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("answers");
        QTest::newRow("send, refused") << "send" << true;
        QTest::newRow("report, refused") << "report" << true;
        QTest::newRow("report, no answer") << "report" << false;
    }
    void connectOutcomes()
    {
        QFETCH(QString, path);
        QFETCH(bool, answers);
        UnansweringPeer silent;
        quint16 port = 0;
        if (answers) {
            port = refusingPort();
        } else {
            QVERIFY(silent.start());
            port = silent.server.serverPort();
            ZebraZplDispatcher::setHostInfoLimits({400, 3000, 8000, 64 * 1024});
        }
        g_console.clear();
        setConsoleSink(&keepConsoleLine);
        QElapsedTimer clock;
        clock.start();
        QString failure;
        if (path == u"send") {
            const ZebraResult r = test::waitFor(ZebraZplDispatcher::sendOverTcp(QString("127.0.0.1:%1").arg(port), "^XA^XZ"));
            QVERIFY(!r.ok);
            QCOMPARE(r.via.value_or(""), QString("tcp"));
            failure = r.error.value_or("");
        } else {
            QCOMPARE(test::waitFor(ZebraZplDispatcher::readHostInfoOverTcp({"127.0.0.1", port})), QByteArray());
            failure = g_console.filter("HH via TCP").value(0);
        }
        const qint64 took = clock.elapsed();
        setConsoleSink(nullptr);
        if (answers) {
            QVERIFY2(failure.endsWith(": Connection refused"), qPrintable(failure));
            // The refusal on this machine takes microseconds; a second would be the limit's doing.
            QVERIFY2(took < 1000, qPrintable(QString::number(took)));
        } else {
            QCOMPARE(failure, QString("[zebra-zpl] HH via TCP failed: connect timed out"));
            QVERIFY2(took >= 350, qPrintable(QString::number(took)));
        }
    }

    void mediaCascade_data()
    {
        QTest::addColumn<std::optional<double>>("heightOverride");
        QTest::addColumn<std::optional<double>>("widthOverride");
        QTest::addColumn<QString>("queue");
        QTest::addColumn<bool>("netReport");
        QTest::addColumn<bool>("usbReport");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        const std::optional<double> none;
        QTest::newRow("overrides") << std::optional(150.0) << std::optional(100.0) << "ZebraZPL" << true << true << 100.0
                                   << 150.0;
        QTest::newRow("report over tcp, queue width") << none << none << "ZebraZPL" << true << false << 101.6 << 152.25;
        QTest::newRow("report over usb") << none << std::optional(80.0) << "" << false << true << 80.0 << 152.25;
        QTest::newRow("queue page size") << none << none << "ZebraZPL" << false << false << 101.6 << 127.0;
        QTest::newRow("defaults") << none << none << "" << false << false << 60.0 << 40.0;
        QTest::newRow("zero overrides") << std::optional(0.0) << std::optional(-3.0) << "" << false << false << 60.0 << 40.0;
    }
    void mediaCascade()
    {
        QFETCH(std::optional<double>, heightOverride);
        QFETCH(std::optional<double>, widthOverride);
        QFETCH(QString, queue);
        QFETCH(bool, netReport);
        QFETCH(bool, usbReport);
        QFETCH(double, width);
        QFETCH(double, height);
        netZebra.setHostInfo(CaptureListener::HostInfoMode::Reply, kReport);
        if (usbReport) {
            FakeUsb::addDevice(0x05E0, 0x1900, 3); // a scanner of the same vendor: never opened
            FakeUsb::addDevice(0x0A5F, 0x0112, 7);
            FakeUsb::queueIn(0x81, kReport);
        }
        const std::optional<QString> host = netReport ? std::optional(netHost()) : std::nullopt;
        const LabelSizeMm m = test::waitFor(ZebraZplDispatcher::resolveMedia(heightOverride, widthOverride, queue, host));
        QCOMPARE(*m.widthMm, width);
        QCOMPARE(*m.heightMm, height);
        QVERIFY(!FakeUsb::calls().contains("open(0)"));
        QCOMPARE(FakeUsb::outstanding("contexts"), 0);
        QCOMPARE(FakeUsb::outstanding("handles"), 0);
    }

    void hostInfoReplies_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("parses");
        QTest::newRow("kept open") << int(CaptureListener::HostInfoMode::ReplyKeepOpen) << kReport << true;
        QTest::newRow("slow then endless") << int(CaptureListener::HostInfoMode::Slow) << kReport << true;
        QTest::newRow("endless") << int(CaptureListener::HostInfoMode::Endless) << QByteArray() << false;
        QTest::newRow("silent") << int(CaptureListener::HostInfoMode::Silent) << QByteArray() << false;
        QTest::newRow("malformed") << int(CaptureListener::HostInfoMode::Reply) << QByteArray("\xff\xfe PRINT WIDTH\n\0\0", 18)
                                   << false;
    }
    void hostInfoReplies()
    {
        QFETCH(int, mode);
        QFETCH(QByteArray, reply);
        QFETCH(bool, parses);
        ZebraZplDispatcher::setHostInfoLimits({1000, 300, 1500, 4096});
        netZebra.setHostInfo(CaptureListener::HostInfoMode(mode), reply, 1);
        const QByteArray raw = test::waitFor(ZebraZplDispatcher::readHostInfoOverTcp({"127.0.0.1", netZebra.port()}));
        QVERIFY(raw.size() <= 4096);
        const auto parsed = test::waitFor(ZebraZplDispatcher::queryPhysicalMediaViaUsb(netHost()));
        QCOMPARE(bool(parsed), parses);
        if (parses)
            QCOMPARE(*parsed->heightMm, 152.25);
        netZebra.closeAll();
    }
};

QTEST_MAIN(TestZebraOutput)
#include "tst_zebra_output.moc"
