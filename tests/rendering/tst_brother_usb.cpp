// The Brother QL USB output against the fake libusb: the job it writes, read back by an
// independent QL raster reader, turned into the label image again and its barcode read by
// ZXing; the printer's verdict after the job; every failure answered as a result so that
// printing goes on with the next path; only known printers are ever opened.
#include "label_test_support.h"
#include "ql_raster_reader.h"
#include "rendering/brother_usb_dispatcher.h"
#include "rendering/label_fonts.h"
#include "rendering/template_canvas_renderer.h"
#include "support/fake_usb.h"
#include "support/wait_for.h"

#include <QJsonArray>
#include <QTimer>
#include <QtTest>

using namespace qv;
using test::FakeUsb;

namespace {

QByteArray statusBlock(int width, int kind, int length)
{
    QByteArray s(32, '\0');
    s[0] = char(0x80);
    s[10] = char(width);
    s[11] = char(kind);
    s[17] = char(length);
    return s;
}

TemplatePayload barcodeLabel(double w, double h, const QString &value)
{
    TemplatePayload p;
    TemplateInfo t;
    t.widthMm = w;
    t.heightMm = h;
    QJsonObject code{{"type", "barcode"}, {"field", "v"}, {"x", 3}, {"y", 2}, {"w", w - 6}, {"h", h * 0.6}};
    t.layoutJson = QJsonObject{{"canvas_mode", "absolute"}, {"elements", QJsonArray{code}}};
    p.templateInfo = t;
    p.fields = QJsonObject{{"v", value}};
    return p;
}

// A QR code and a Code 128 side by side, on a template of w × h mm.
TemplatePayload twoCodeLabel(double w, double h)
{
    TemplatePayload p;
    TemplateInfo t;
    t.widthMm = w;
    t.heightMm = h;
    const double side = std::min(h - 4, w / 2 - 3);
    QJsonObject qr{{"type", "barcode"}, {"symbology", "QR"}, {"field", "url"}, {"x", 2}, {"y", 2}, {"w", side}, {"h", side}};
    QJsonObject code{{"type", "barcode"}, {"field", "ref"}, {"x", w / 2}, {"y", 2}, {"w", w / 2 - 2}, {"h", h / 2}};
    t.layoutJson = QJsonObject{{"canvas_mode", "absolute"}, {"elements", QJsonArray{qr, code}}};
    p.templateInfo = t;
    p.fields = QJsonObject{{"url", "https://qv.pt/p/77"}, {"ref", "R-77"}};
    return p;
}

BrotherUsbResult print(quint8 media, const TemplatePayload &p, int tape, int length = 0)
{
    return test::waitFor(BrotherUsbDispatcher::print(media, p, tape, false, 0, 0, length));
}

} // namespace

class TestBrotherUsb : public QObject
{
    Q_OBJECT

    void printerReady(quint16 pid = 0x209D, int width = 62, int kind = 0x0A, int length = 0)
    {
        FakeUsb::addDevice(0x04F9, pid);
        FakeUsb::setStatus(statusBlock(width, kind, length));
    }
    void verifyNothingHeld()
    {
        QCOMPARE(FakeUsb::outstanding("contexts"), 0);
        QCOMPARE(FakeUsb::outstanding("lists"), 0);
        QCOMPARE(FakeUsb::outstanding("handles"), 0);
        QCOMPARE(FakeUsb::outstanding("claimed"), 0);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(LabelFonts::ensureLoaded());
        QVERIFY2(FakeUsb::attach(), "the fake libusb is not the one found by name");
        QVERIFY(BrotherUsbDispatcher::isAvailable());
    }
    void init() { FakeUsb::reset(); }
    void cleanup() { verifyNothingHeld(); }

    void printDecodesToLabel()
    {
        printerReady();
        const TemplatePayload label = barcodeLabel(62, 29, "P-1234");
        const BrotherUsbResult r = print(0x0A, label, 62);
        QVERIFY2(r.ok, qPrintable(r.error.value_or("")));
        QCOMPARE(r.model.value_or(""), QString("QL-820NWB"));

        const test::QlJob job = test::readQlJob(FakeUsb::captured(0x02));
        QVERIFY2(job.error.isEmpty(), qPrintable(job.error));
        QCOMPARE(job.mediaType, 0x0A);
        QCOMPARE(job.mediaWidth, 62);
        QCOMPARE(job.mediaLength, 0);
        QCOMPARE(job.rasterNumber, job.rows.size());
        QVERIFY(job.printed);
        for (const QByteArray &row : job.rows) {
            QVERIFY(row.isEmpty() || row.size() == 90);
            for (int d = 0; d < 12; ++d) // outside the 62 mm tape's dots
                QVERIFY(!test::qlDot(row, d) && !test::qlDot(row, 719 - d));
        }

        // The label rendered at the tape's printable width, dot for dot.
        const CanvasRasterResult expected = test::waitFor(
            TemplateCanvasRenderer::render(label, 300, std::nullopt, false, 0, 1.5, 1.5, 0, 696 * 25.4 / 300));
        QCOMPARE(expected.widthPx, 696);
        QCOMPARE(job.rows.size(), expected.heightPx);
        const QImage printed = test::imageFromJob(job, 720, 696, 12);
        const QImage rendered = test::imageOf(expected);
        int mismatches = 0;
        for (int y = 0; y < rendered.height(); ++y)
            for (int x = 0; x < rendered.width(); ++x)
                mismatches += test::isDark(rendered, x, y) != (printed.pixelColor(x, y) == Qt::black);
        QCOMPARE(mismatches, 0);
        QCOMPARE(test::readBarcodes(printed, ZXing::BarcodeFormat::Code128), QStringList{"P-1234"});

        const QString calls = FakeUsb::calls();
        QVERIFY(calls.contains("open(0);auto_detach(1);claim(0);reset;clear_halt(0x02);bulk_out(0x02,"));
        QVERIFY(calls.contains(",30000);bulk_in(0x81,1500)"));
        QVERIFY(calls.endsWith("release(0);close;free_device_list(1);exit"));
    }

    void narrowAndDieCut()
    {
        // 29 mm die-cut labels of 90 mm: the length travels in the print information and the
        // label stays on the tape's 306 dots from dot 6.
        printerReady(0x209B, 29, 0x0B, 90);
        const BrotherUsbResult r = print(0x0B, barcodeLabel(29, 90, "A-77"), 29, 90);
        QVERIFY2(r.ok, qPrintable(r.error.value_or("")));
        QCOMPARE(r.model.value_or(""), QString("QL-800"));
        const test::QlJob job = test::readQlJob(FakeUsb::captured(0x02));
        QCOMPARE(job.mediaType, 0x0B);
        QCOMPARE(job.mediaWidth, 29);
        QCOMPARE(job.mediaLength, 90);
        int inked = 0;
        for (const QByteArray &row : job.rows)
            for (int d = 0; d < 720; ++d)
                if (test::qlDot(row, d)) {
                    QVERIFY2(d >= 6 && d < 312, qPrintable(QString::number(d)));
                    ++inked;
                }
        QVERIFY(inked > 1000);
        QCOMPARE(test::readBarcodes(test::imageFromJob(job, 720, 306, 6), ZXing::BarcodeFormat::Code128), QStringList{"A-77"});
    }

    // Every die-cut size of the media tables and two continuous rolls: the job never has more
    // rows than the label can print, the ink stays on the label's columns, and the codes of a
    // label wide enough still read. Templates taller than the label, of its own size and wider.
    void mediaTable_data()
    {
        QTest::addColumn<int>("pid");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("length"); // 0: continuous
        QTest::addColumn<double>("templateW");
        QTest::addColumn<double>("templateH");
        QTest::addColumn<int>("printable");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("lengthDots");
        QTest::addColumn<bool>("codes");
        const struct
        {
            int w, l, printable, offset, rows;
        } media[] = {
            {62, 29, 696, 12, 271}, {62, 100, 696, 12, 1109}, {29, 42, 306, 6, 425},  {29, 90, 306, 6, 991},
            {38, 90, 413, 12, 991}, {39, 48, 425, 6, 495},    {52, 29, 578, 0, 271},  {17, 54, 165, 0, 566},
            {17, 87, 165, 0, 956},  {23, 23, 202, 42, 202},   {60, 87, 672, 18, 954},
        };
        for (const auto &m : media) {
            const bool codes = m.w >= 29;
            const QString name = QStringLiteral("%1x%2").arg(m.w).arg(m.l);
            // Shrunk into the label's length, a narrow label's Code 128 gets too few dots a module.
            QTest::newRow(qPrintable(name + " taller template"))
                << 0x209B << m.w << m.l << double(m.w) << m.l * 1.4 << m.printable << m.offset << m.rows << (m.w >= 38);
            QTest::newRow(qPrintable(name + " same size"))
                << 0x209B << m.w << m.l << double(m.w) << double(m.l) << m.printable << m.offset << m.rows << codes;
            QTest::newRow(qPrintable(name + " wider template"))
                << 0x209B << m.w << m.l << m.w * 1.5 << double(m.l) << m.printable << m.offset << m.rows << codes;
        }
        QTest::newRow("62x40 template on 62x29") << 0x209B << 62 << 29 << 62.0 << 40.0 << 696 << 12 << 271 << true;
        QTest::newRow("62 continuous") << 0x209B << 62 << 0 << 62.0 << 40.0 << 696 << 12 << 0 << true;
        // The wide rolls on the 1296-dot heads: the label as drawn lies on head dots
        // [1296 - 12 - 44 - 1164, 1296 - 12 - 44), that is sent dots [56, 1220) once mirrored.
        QTest::newRow("102 continuous QL-1100") << 0x20A7 << 102 << 0 << 102.0 << 50.0 << 1164 << 56 << 0 << true;
        QTest::newRow("102 continuous QL-1060N") << 0x202A << 102 << 0 << 102.0 << 50.0 << 1164 << 56 << 0 << true;
        QTest::newRow("104 continuous QL-1110NWB") << 0x20A8 << 104 << 0 << 104.0 << 50.0 << 1200 << 56 << 0 << true;
        QTest::newRow("102x51 QL-1100") << 0x20A7 << 102 << 51 << 102.0 << 70.0 << 1164 << 56 << 526 << true;
        QTest::newRow("102x152 QL-1100") << 0x20A7 << 102 << 152 << 102.0 << 152.0 << 1164 << 56 << 1660 << true;
        QTest::newRow("62 continuous QL-1100") << 0x20A7 << 62 << 0 << 62.0 << 40.0 << 696 << 56 << 0 << true;
        QTest::newRow("29 continuous") << 0x209B << 29 << 0 << 29.0 << 60.0 << 306 << 6 << 0 << true;
    }
    void mediaTable()
    {
        QFETCH(int, pid);
        QFETCH(int, width);
        QFETCH(int, length);
        QFETCH(double, templateW);
        QFETCH(double, templateH);
        QFETCH(int, printable);
        QFETCH(int, offset);
        QFETCH(int, lengthDots);
        QFETCH(bool, codes);
        const quint8 media = length > 0 ? 0x0B : 0x0A;
        printerReady(quint16(pid), width, media, length);
        const TemplatePayload label = twoCodeLabel(templateW, templateH);
        const BrotherUsbResult r = print(media, label, width, length);
        QVERIFY2(r.ok, qPrintable(r.error.value_or("")));
        const test::QlJob job = test::readQlJob(FakeUsb::captured(0x02));
        QVERIFY2(job.error.isEmpty(), qPrintable(job.error));
        QCOMPARE(job.rasterNumber, job.rows.size());
        if (length > 0) {
            QVERIFY2(job.rows.size() <= lengthDots, qPrintable(QString::number(job.rows.size())));
        } else {
            // A roll is as long as the label drawn at the tape's width.
            const double rows = templateH * (printable - 3 * 300 / 25.4) / templateW;
            QVERIFY2(qAbs(job.rows.size() - rows) <= 1, qPrintable(QString::number(job.rows.size())));
        }
        const int head = BrotherModel::find(quint16(pid))->headDots;
        int inked = 0;
        for (const QByteArray &row : job.rows)
            for (int d = 0; d < head; ++d)
                if (test::qlDot(row, d)) {
                    QVERIFY2(d >= offset && d < offset + printable, qPrintable(QString::number(d)));
                    ++inked;
                }
        QVERIFY(inked > 100);
        if (codes) {
            const QImage printed = test::imageFromJob(job, head, printable, offset);
            QCOMPARE(test::readBarcodes(printed, ZXing::BarcodeFormat::QRCode), QStringList{"https://qv.pt/p/77"});
            QCOMPARE(test::readBarcodes(printed, ZXing::BarcodeFormat::Code128), QStringList{"R-77"});
        }
    }

    void wideModel()
    {
        printerReady(0x20A7, 62);
        const BrotherUsbResult r = print(0x0A, barcodeLabel(62, 29, "W-1"), 62);
        QVERIFY2(r.ok, qPrintable(r.error.value_or("")));
        const test::QlJob job = test::readQlJob(FakeUsb::captured(0x02));
        QVERIFY2(job.error.isEmpty(), qPrintable(job.error));
        for (const QByteArray &row : job.rows)
            QVERIFY(row.isEmpty() || row.size() == 162);
        // The wide heads place every tape 44 dots further in.
        QCOMPARE(test::readBarcodes(test::imageFromJob(job, 1296, 696, 56), ZXing::BarcodeFormat::Code128), QStringList{"W-1"});
    }

    // The write and the wait for the printer's verdict run off the event loop: while the
    // printer takes its time, timers still fire; the verdict and the release come after.
    void eventLoopRunsWhilePrinting()
    {
        printerReady();
        FakeUsb::setJobDelay(400);
        const QByteArray white(696 * 20 * 4, '\xff');
        int turns = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&turns] { ++turns; });
        tick.start(10);
        const BrotherUsbResult r = test::waitFor(BrotherUsbDispatcher::printRaster(0x0A, white, 696, 20, 62, 0, 0x209D));
        tick.stop();
        QVERIFY2(r.ok, qPrintable(r.error.value_or("")));
        QVERIFY2(turns >= 3, qPrintable(QString::number(turns)));
        QVERIFY(FakeUsb::calls().endsWith("release(0);close;free_device_list(1);exit"));
    }

    void firstSupportedPrinter()
    {
        FakeUsb::addDevice(0x04F9, 0x0282, 0); // a scanner of the same vendor
        FakeUsb::addDevice(0x04F9, 0x20A9, 8); // a QL-1100 in mass-storage mode
        FakeUsb::addDevice(0x04F9, 0x209B);
        FakeUsb::addDevice(0x04F9, 0x209D);
        FakeUsb::setStatus(statusBlock(62, 0x0A, 0));
        const BrotherUsbResult r = print(0x0A, barcodeLabel(62, 29, "X"), 62);
        QVERIFY(r.ok);
        QCOMPARE(r.model.value_or(""), QString("QL-800"));
        QVERIFY(!FakeUsb::calls().contains("open(0)"));
        QVERIFY(!FakeUsb::calls().contains("open(1)"));
    }

    void failures_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("error"); // empty: printed
        QTest::newRow("no device") << "none"
                                   << "Nenhuma Brother QL detectada por USB. Verifica o cabo e que a impressora está ligada.";
        QTest::newRow("only a scanner")
            << "scanner"
            << "Nenhuma Brother QL detectada por USB. Verifica o cabo e que a impressora está ligada.";
        QTest::newRow("init fails") << "init"
                                    << "USB falhou: libusb error in libusb_init: -3 (Access denied (insufficient permissions))";
        QTest::newRow("listing fails") << "get_device_list"
                                       << "USB falhou: libusb error in libusb_get_device_list: -99 (Other error)";
        QTest::newRow("open fails") << "open"
                                    << "USB write falhou: libusb error in libusb_open: -6 (Resource busy)";
        QTest::newRow("claim fails") << "claim_interface"
                                     << "USB write falhou: libusb error in libusb_claim_interface: -6 (Resource busy)";
        QTest::newRow("write times out") << "bulk_out"
                                         << "USB write falhou: libusb error in libusb_bulk_transfer: -7 (Operation timed out)";
        QTest::newRow("short write") << "short"
                                     << "USB write falhou: libusb error in libusb_bulk_transfer: -98 (short write: 100/";
        QTest::newRow("cover open") << "cover"
                                    << "A impressora Brother reportou um erro: tampa aberta";
        QTest::newRow("no media") << "nomedia"
                                  << "A impressora Brother reportou um erro: sem etiquetas";
        QTest::newRow("silent printer") << "silent"
                                        << "";
        QTest::newRow("reset and halt fail") << "reset"
                                             << "";
    }
    void failures()
    {
        QFETCH(QString, setup);
        QFETCH(QString, error);
        if (setup == "scanner")
            FakeUsb::addDevice(0x04F9, 0x0282, 0);
        else if (setup != "none")
            printerReady();
        const QHash<QString, std::pair<const char *, int>> fails = {
            {"init", {"init", -3}},         {"get_device_list", {"get_device_list", -99}},
            {"open", {"open", -6}},         {"claim_interface", {"claim_interface", -6}},
            {"bulk_out", {"bulk_out", -7}}, {"reset", {"reset_device", -4}}};
        if (fails.contains(setup))
            FakeUsb::fail(fails[setup].first, fails[setup].second);
        if (setup == "reset")
            FakeUsb::fail("clear_halt", -4);
        if (setup == "short")
            FakeUsb::shortWrite(100);
        if (setup == "cover")
            FakeUsb::setJobResult(1, 0, 0x10);
        if (setup == "nomedia")
            FakeUsb::setJobResult(1, 0x01, 0);
        if (setup == "silent")
            FakeUsb::setJobResult(2);
        const BrotherUsbResult r = print(0x0A, barcodeLabel(62, 29, "F"), 62);
        if (error.isEmpty()) {
            QVERIFY2(r.ok, qPrintable(r.error.value_or("")));
            return;
        }
        QVERIFY(!r.ok);
        QVERIFY2(r.error.value_or("").startsWith(error), qPrintable(r.error.value_or("")));
        QVERIFY(!r.model);
        if (setup == "scanner")
            QVERIFY(!FakeUsb::calls().contains("open("));
    }

    // A status probe talks to libusb only on a worker: from loading to the end of the context
    // (a real libusb_exit joins its event thread), nothing of it holds the event loop.
    void probeLeavesEventLoop()
    {
        printerReady(0x209D, 62, 0x0A, 0);
        FakeUsb::watchThisThread();
        QVERIFY(test::waitFor(BrotherUsbDispatcher::queryStatus()));
        QVERIFY(FakeUsb::calls().endsWith("free_device_list(1);exit"));
        QCOMPARE(FakeUsb::callsOnWatchedThread(), QString());
    }

    void status()
    {
        printerReady(0x209D, 62, 0x0B, 29);
        const auto s = test::waitFor(BrotherUsbDispatcher::queryStatus());
        QVERIFY(s);
        QCOMPARE(int(s->width), 62);
        QCOMPARE(int(s->kind), 0x0B);
        QCOMPARE(int(s->length), 29);
        QCOMPARE(FakeUsb::captured(0x02), BrotherRaster::statusRequest());

        // A device of the vendor that is not a printer is never asked.
        FakeUsb::reset();
        FakeUsb::addDevice(0x04F9, 0x0282, 0);
        QVERIFY(!test::waitFor(BrotherUsbDispatcher::queryStatus()));
        QVERIFY(!FakeUsb::calls().contains("open("));

        // Failures answer nothing.
        FakeUsb::reset();
        printerReady();
        FakeUsb::fail("claim_interface", -6);
        QVERIFY(!test::waitFor(BrotherUsbDispatcher::queryStatus()));
        FakeUsb::reset();
        FakeUsb::addDevice(0x04F9, 0x209D); // silent printer
        QVERIFY(!test::waitFor(BrotherUsbDispatcher::queryStatus()));
    }
};

QTEST_MAIN(TestBrotherUsb)
#include "tst_brother_usb.moc"
