// Every fixture label with a barcode, printed on the bitmap outputs (Brother QL raster over the
// fake libusb, Zebra ^GFA over TCP) and as a PDF through a private cupsd's queue of the real
// Brother QL driver, and read back from the bytes the printer would get: each barcode whose
// module fits one printer dot must scan with ZXing, and one that does not fit is named on the
// console (bitmap outputs).
#include "driver_page_check.h"
#include "label_test_support.h"
#include "ql_raster_reader.h"
#include "rendering/brother_usb_dispatcher.h"
#include "rendering/label_barcode.h"
#include "rendering/label_fonts.h"
#include "rendering/legacy_template_adapter.h"
#include "rendering/template_elements.h"
#include "rendering/template_print_manager.h"
#include "rendering/zebra_zpl_dispatcher.h"
#include "support/capture_listener.h"
#include "support/fake_usb.h"
#include "support/sample_platform.h"
#include "support/test_cupsd.h"
#include "support/wait_for.h"
#include "utils/console.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <array>
#include <stdexcept>

using namespace qv;
using test::cornerLabel;
using test::FakeUsb;
using test::inlineLabel;
using test::oneRollPpd;
using test::rasterOfPdf;

namespace {

struct Fixture
{
    QString name;
    TemplatePayload payload;
};

// The labels the other rendering tests print, with their barcodes.
QList<Fixture> inlineFixtures()
{
    QList<Fixture> out;
    {
        const QJsonObject code{{"type", "barcode"}, {"field", "v"}, {"x", 3}, {"y", 2}, {"w", 56}, {"h", 29 * 0.6}};
        out << Fixture{"usb code128 62x29", inlineLabel(62, 29, {code}, {{"v", "P-1234"}})};
    }
    {
        const double side = std::min(29.0 - 4, 62.0 / 2 - 3);
        const QJsonObject qr{{"type", "barcode"}, {"symbology", "QR"}, {"field", "url"}, {"x", 2}, {"y", 2},
                             {"w", side},         {"h", side}};
        const QJsonObject code{{"type", "barcode"}, {"field", "ref"}, {"x", 31}, {"y", 2}, {"w", 29}, {"h", 14.5}};
        out << Fixture{"usb qr and code128 62x29",
                       inlineLabel(62, 29, {qr, code}, {{"url", "https://qv.pt/p/77"}, {"ref", "R-77"}})};
    }
    {
        const QJsonObject code{{"type", "barcode"}, {"field", "v"}, {"x", 4}, {"y", 3}, {"w", 42}, {"h", 18}};
        const QJsonObject text{{"type", "text"}, {"field", "v"}, {"x", 4}, {"y", 21}, {"w", 42}, {"h", 5}, {"font_size", 9}};
        out << Fixture{"zebra code128 50x30", inlineLabel(50, 30, {code, text}, {{"v", "P-004211"}})};
    }
    {
        // Too many modules for its box on every printer here: drawn as before and named.
        const QJsonObject code{{"type", "barcode"}, {"field", "long_ref"}, {"x", 2}, {"y", 2}, {"w", 20}, {"h", 12}};
        out << Fixture{"code128 too small for its box",
                       inlineLabel(62, 29, {code}, {{"long_ref", "ABCDEFGHIJKLMNOPQRSTUVWXYZ-0123456789"}})};
    }
    return out;
}

// Barcodes whose modules, fitted into a 300 dpi driver's printable area of a 62 mm roll
// (scale 0.951) or of a 50 mm roll turned (0.939), fall between whole dots (about 1.5, 1.9 and
// 2.1 dots a module): drawn as they fall, the driver's raster gives some bars a dot more and
// some gaps a dot less.
QList<Fixture> betweenDotsFixtures()
{
    const auto code = [](const char *sym, const char *field, double x, double y, double w, double h) {
        return QJsonObject{{"type", "barcode"}, {"symbology", sym}, {"field", field}, {"x", x}, {"y", y}, {"w", w}, {"h", h}};
    };
    const QJsonObject fields{{"c128", "PN-100002"}, {"c39", "PN-100002"}, {"ean", "590123412345"}, {"qr", "https://qv.pt/p/77"}};
    QList<Fixture> out;
    out << Fixture{"between dots 62x45",
                   inlineLabel(62, 45,
                               {code("CODE128", "c128", 3, 2, 21, 8), code("CODE39", "c39", 30, 2, 24, 8),
                                code("EAN13", "ean", 3, 14, 16, 12), code("QR", "qr", 30, 14, 3.4, 3.4)},
                               fields)};
    out << Fixture{"between dots 100x50 turned",
                   inlineLabel(100, 50,
                               {code("CODE128", "c128", 3, 2, 21, 10), code("CODE39", "c39", 30, 2, 24, 10),
                                code("EAN13", "ean", 3, 16, 16, 12), code("QR", "qr", 30, 16, 3.4, 3.4)},
                               fields)};
    return out;
}

// One barcode of a fixture: what it holds and how many modules run along its narrow side.
struct ExpectedCode
{
    QString field;
    QString value;
    ZXing::BarcodeFormat format;
    double alongMm = 0; // the box side the modules share (the smaller side for QR)
    int modules = 0;
    bool insideLabel = true;
};

QList<ExpectedCode> barcodesOf(const TemplatePayload &p)
{
    QList<ExpectedCode> out;
    const double W = *p.templateInfo->widthMm;
    const double H = *p.templateInfo->heightMm;
    const auto elements = TemplateElements::normaliseElements(*p.templateInfo->layoutJson, W, H);
    for (const QJsonObject &e : elements) {
        if (e.value(u"type").toString() != u"barcode")
            continue;
        const QString value = TemplateElements::resolveText(e, p.fields);
        if (value.isEmpty())
            continue;
        const QString sym = e.value(u"symbology").toString(u"CODE128"_qs).toUpper();
        const BarcodeKind kind = barcodeFor(sym);
        EncodedBarcode code;
        try {
            code = encodeBarcode(kind, value);
        } catch (const std::invalid_argument &) {
            continue; // drawn as the error placeholder
        }
        ExpectedCode c;
        c.field = e.value(u"field").toString(e.value(u"computed").toString());
        c.value = kind == BarcodeKind::Ean13 ? code.humanReadable : value;
        const double x = TemplateElements::asNum(e.value(u"x")), y = TemplateElements::asNum(e.value(u"y"));
        const double w = TemplateElements::asNum(e.value(u"w")), h = TemplateElements::asNum(e.value(u"h"));
        c.insideLabel = x >= 0 && y >= 0 && x + w <= W + 0.01 && y + h <= H + 0.01;
        c.format = kind == BarcodeKind::QrCode ? ZXing::BarcodeFormat::QRCode
            : kind == BarcodeKind::Ean13       ? ZXing::BarcodeFormat::EAN13
            : kind == BarcodeKind::Code39      ? ZXing::BarcodeFormat::Code39
                                               : ZXing::BarcodeFormat::Code128;
        c.alongMm = kind == BarcodeKind::QrCode ? std::min(w, h) : w;
        c.modules = code.width;
        out << c;
    }
    return out;
}

// What ZXing reads of one format (the fixtures hold at most one barcode of each format).
QStringList decodeAll(const QImage &image, ZXing::BarcodeFormat format) { return test::readBarcodes(image, format); }

QImage imageFromZpl(const QByteArray &job)
{
    int pw = 0;
    int perRow = 0;
    QByteArray bits;
    for (const QString &line : QString::fromLatin1(job).split(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(u"^PW"))
            pw = line.mid(3).toInt();
        if (line.startsWith(u"^GFA,")) {
            const QStringList f = line.mid(5).split(u',');
            if (f.size() == 4) {
                perRow = f[2].toInt();
                bits = QByteArray::fromHex(f[3].toLatin1());
            }
        }
    }
    const int rows = perRow ? int(bits.size() / perRow) : 0;
    QImage img(pw, rows, QImage::Format_RGBA8888);
    img.fill(Qt::white);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < pw; ++x)
            if (quint8(bits[y * perRow + x / 8]) & (0x80 >> (x % 8)))
                img.setPixelColor(x, y, Qt::black);
    return img;
}

QStringList g_console;

} // namespace

class TestBarcodeFidelity : public QObject
{
    Q_OBJECT
    QList<Fixture> fixtures;
    test::CaptureListener zebra;
    test::TestCupsd cupsd;
    test::CaptureListener spool; // behind the spooler's queue: the driver's output
    QTemporaryDir ppdDir;
    QHash<QString, QPair<int, int>> tally; // path → (decoded, fitting)
    QStringList failures;                  // of the current test function

    // Checks every barcode of one printed label; img is what the printer received.
    void verifyCodes(const QString &path, const Fixture &f, const QImage &img, double dotsPerTemplateMm)
    {
        for (const ExpectedCode &c : barcodesOf(f.payload)) {
            if (!c.insideLabel)
                continue;
            const bool fits = c.alongMm * dotsPerTemplateMm >= c.modules;
            const QString what = u"%1 / %2 / field %3"_qs.arg(path, f.name, c.field);
            if (!fits) {
                if (g_console.filter(u"[tcr] barcode of field \"%1\""_qs.arg(c.field)).size() != 1)
                    failures << what + u": too small for one dot a module, but not named on the console"_qs;
                continue;
            }
            auto &t = tally[path];
            t.second += 1;
            const bool decoded = decodeAll(img, c.format).contains(c.value);
            t.first += decoded ? 1 : 0;
            if (!decoded)
                failures << what
                        + u" did not scan (%1 modules on %2 dots)"_qs.arg(c.modules).arg(c.alongMm * dotsPerTemplateMm, 0, 'f',
                                                                                         1);
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(LabelFonts::ensureLoaded());
        QVERIFY2(FakeUsb::attach(), "the fake libusb is not the one found by name");
        QVERIFY(BrotherUsbDispatcher::isAvailable());
        QVERIFY(zebra.listen());
        QVERIFY(spool.listen());
        QString error;
        QVERIFY2(cupsd.start(&error), qPrintable(error));
        // The real Brother QL driver (300 dpi) under a name that asks for no probe or USB job.
        QVERIFY2(cupsd.addQueue("Etiquetas", test::TestCupsd::brotherQl800Model(), spool.uri(), &error), qPrintable(error));
        // The same driver with the 29 mm roll as its only medium, with and without custom sizes.
        QFile driverPpd(cupsd.serverRoot() + u"/ppd/Etiquetas.ppd"_qs);
        QVERIFY(driverPpd.open(QIODevice::ReadOnly));
        const QString ppdText = QString::fromUtf8(driverPpd.readAll());
        for (const auto &[name, custom] : {std::pair{"Rolo29", true}, std::pair{"Rolo29Fixo", false}}) {
            QFile f(ppdDir.filePath(QString::fromLatin1(name) + u".ppd"_qs));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(oneRollPpd(ppdText, u"29mm"_qs, custom).toUtf8());
            f.close();
            QVERIFY2(cupsd.addQueueWithPpd(QString::fromLatin1(name), f.fileName(), spool.uri(), &error), qPrintable(error));
            const QByteArray options = cupsd.run(u"/usr/bin/lpoptions"_qs, {u"-p"_qs, QString::fromLatin1(name), u"-l"_qs});
            QVERIFY2(options.contains("*29mm") && !options.contains("62mm") && options.contains("Custom") == custom,
                     options.constData());
        }

        SamplePlatform platform;
        QVERIFY2(platform.start(), qPrintable(platform.errorString()));
        for (const char *kind :
             {"pdf", "zpl", "brother_raster", "relative", "vehicle", "legacy_b1", "legacy_b2", "legacy_zebra"}) {
            const QJsonObject label =
                platform.queueLabel(QString::fromLatin1(kind), {{"emit", false}}).value(u"label").toObject();
            const QJsonObject json = QJsonDocument::fromJson(label.value(u"printer_json").toString().toUtf8()).object();
            std::optional<TemplatePayload> p = LegacyTemplateAdapter::isLegacy(json) ? LegacyTemplateAdapter::adapt(json)
                                                                                     : TemplatePayload::tryParse(json);
            QVERIFY2(p && p->templateInfo, kind);
            p->companyLogoUrl.reset(); // the labels' barcodes are what is looked at here
            fixtures << Fixture{u"platform "_qs + QString::fromLatin1(kind), *p};
        }
        fixtures << inlineFixtures();
        int withCodes = 0;
        for (const Fixture &f : std::as_const(fixtures))
            withCodes += barcodesOf(f.payload).isEmpty() ? 0 : 1;
        QVERIFY(withCodes >= 8);
        setConsoleSink([](const QString &l) { g_console << l; });
    }
    void cleanupTestCase()
    {
        setConsoleSink(nullptr);
        for (auto it = tally.cbegin(); it != tally.cend(); ++it)
            qInfo("%s: %d of %d fitting barcodes scan", qPrintable(it.key()), it.value().first, it.value().second);
    }
    void init()
    {
        failures.clear();
        FakeUsb::reset();
        g_console.clear();
    }

    void brotherRaster_data()
    {
        QTest::addColumn<int>("media");
        QTest::addColumn<int>("tape");
        QTest::addColumn<int>("length");
        QTest::newRow("62 mm roll") << 0x0A << 62 << 0;
        QTest::newRow("29 mm roll") << 0x0A << 29 << 0;
        QTest::newRow("62x29 die-cut") << 0x0B << 62 << 29;
        QTest::newRow("62x100 die-cut") << 0x0B << 62 << 100;
    }
    void brotherRaster()
    {
        QFETCH(int, media);
        QFETCH(int, tape);
        QFETCH(int, length);
        constexpr int kHead = 720;
        const BrotherTape t = BrotherUsbDispatcher::tapeFor(tape, length, kHead);
        for (const Fixture &f : std::as_const(fixtures)) {
            if (barcodesOf(f.payload).isEmpty())
                continue;
            FakeUsb::reset();
            FakeUsb::addDevice(0x04F9, 0x209D);
            g_console.clear();
            const double W = *f.payload.templateInfo->widthMm;
            const double H = *f.payload.templateInfo->heightMm;
            const bool rotate = TemplatePrintManager::brotherRotate(W, H, media, tape,
                                                                    length > 0 ? std::optional<double>(length) : std::nullopt);
            const double pad = media == 0x0A ? 3 : 0;
            const BrotherUsbResult r = test::waitFor(
                BrotherUsbDispatcher::print(quint8(media), f.payload, tape, rotate, pad, pad, length));
            QVERIFY2(r.ok, qPrintable(f.name + u": "_qs + r.error.value_or(QString())));
            const test::QlJob job = test::readQlJob(FakeUsb::captured(0x02));
            QVERIFY2(job.error.isEmpty(), qPrintable(job.error));
            // The label is fitted across the printable dots (1.5 mm each side) and, on a
            // die-cut label, into its printable length.
            const double dotsPerMm = BrotherUsbDispatcher::kDpi / 25.4;
            const double across = t.printableDots / dotsPerMm - 2 * BrotherUsbDispatcher::kSideMarginMm;
            double o = across / (rotate ? H : W);
            if (media == 0x0B && t.lengthDots > 0)
                o = std::min(o, (t.lengthDots / dotsPerMm - 2 * pad) / (rotate ? W : H));
            const QString path = length ? u"QL %1×%2 mm die-cut"_qs.arg(tape).arg(length) : u"QL %1 mm roll"_qs.arg(tape);
            verifyCodes(path, f, test::imageFromJob(job, kHead, t.printableDots, t.offsetDots), o * dotsPerMm);
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
    }

    void zebraBitmap_data()
    {
        QTest::addColumn<QString>("queue");
        QTest::addColumn<int>("dpi");
        QTest::newRow("203 dpi") << "ZD420_203dpi" << 203;
        QTest::newRow("300 dpi") << "ZT410_300dpi" << 300;
    }
    void zebraBitmap()
    {
        QFETCH(QString, queue);
        QFETCH(int, dpi);
        const QString host = u"127.0.0.1:%1"_qs.arg(zebra.port());
        for (const Fixture &f : std::as_const(fixtures)) {
            if (barcodesOf(f.payload).isEmpty())
                continue;
            g_console.clear();
            const double W = *f.payload.templateInfo->widthMm;
            const double H = *f.payload.templateInfo->heightMm;
            const int before = int(zebra.jobs().size());
            // At the label's own size, as loaded labels of the template's size are.
            const ZebraResult r = test::waitFor(ZebraZplDispatcher::print(f.payload, H, W, queue, false, host));
            QVERIFY2(r.ok, qPrintable(f.name + u": "_qs + r.error.value_or(QString())));
            QTRY_VERIFY(zebra.jobs().size() > before);
            // 2 mm margins at each side: the label is drawn (W - 4) / W of its size.
            const double o = std::min((W - 4) / W, 1.0);
            verifyCodes(u"Zebra %1 dpi"_qs.arg(dpi), f, imageFromZpl(zebra.jobs().at(before)), o * dpi / 25.4);
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
    }

    // Through the spooler: the PDF sent to a queue of the real Brother QL driver (300 dpi in its
    // description), rasterised by that driver (its raster read back from the queue's printer)
    // and by poppler at 300 dpi. Every barcode with at least one dot a module after the fit
    // to the printable area scans on both.
    void spoolerDriver()
    {
        QList<Fixture> labels = fixtures;
        labels << betweenDotsFixtures();
        for (const Fixture &f : std::as_const(labels)) {
            if (barcodesOf(f.payload).isEmpty())
                continue;
            g_console.clear();
            const int before = int(spool.jobs().size());
            const TemplatePrintResult r = test::waitFor(
                TemplatePrintManager::printPayload(f.payload, u"pdf"_qs, u"Etiquetas"_qs, std::nullopt));
            QVERIFY2(r.ok(), qPrintable(f.name + u": "_qs + r.error.value_or(QString())));
            QVERIFY2(QTest::qWaitFor([&] { return spool.jobs().size() > before; }, 30000), qPrintable(f.name));
            const test::QlJob job = test::readQlJob(spool.jobs().at(before));
            QVERIFY2(job.error.isEmpty(), qPrintable(job.error));
            QVERIFY(g_console.contains(u"[tpm] driver resolution: 300×300 dpi"_qs));
            const QImage driver = test::imageFromJob(job, 720, 720, 0);
            const QImage poppler = rasterOfPdf(*r.pdfBytes, 300);
            QVERIFY(!poppler.isNull());
            // The label's scale on the page: its rescale to the media and its fit.
            double scale = 1;
            for (const QString &l : std::as_const(g_console)) {
                static const QRegularExpression factor(u"^\\[tpr\\] (?:rescaled layout|fitted into).*scale=([0-9.]+)"_qs);
                if (const auto m = factor.match(l); m.hasMatch())
                    scale *= m.captured(1).toDouble();
            }
            for (const ExpectedCode &c : barcodesOf(f.payload)) {
                if (!c.insideLabel || c.alongMm * scale * 300 / 25.4 < c.modules)
                    continue;
                for (const auto &[raster, image] : {std::pair{u"QL driver"_qs, &driver}, std::pair{u"poppler"_qs, &poppler}}) {
                    const QString path = u"spooler 300 dpi, "_qs + raster;
                    auto &t = tally[path];
                    t.second += 1;
                    const bool decoded = decodeAll(*image, c.format).contains(c.value);
                    t.first += decoded ? 1 : 0;
                    if (!decoded)
                        failures << u"%1 / %2 / field %3 did not scan (%4 modules on %5 dots)"_qs.arg(path, f.name, c.field)
                                        .arg(c.modules)
                                        .arg(c.alongMm * scale * 300 / 25.4, 0, 'f', 1);
                }
            }
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
    }

    // A label whose size is no roll's and no die-cut size, on the queue's default roll and on a
    // queue whose only medium is the 29 mm roll (taking custom sizes or not): the driver's
    // raster holds it upright, at the size sent, every quarter with at least 90 % of the ink
    // the PDF sent there, and its barcodes scan.
    void offSizeLabelsUpright_data()
    {
        QTest::addColumn<QString>("queue");
        QTest::addColumn<double>("w");
        QTest::addColumn<double>("h");
        for (const char *queue : {"Etiquetas", "Rolo29", "Rolo29Fixo"}) {
            for (const auto &[w, h] : {std::pair{100.0, 70.0}, std::pair{80.0, 45.0}, std::pair{90.0, 60.0}})
                QTest::addRow("%s %gx%g", queue, w, h) << QString::fromLatin1(queue) << w << h;
        }
    }
    void offSizeLabelsUpright()
    {
        QFETCH(QString, queue);
        QFETCH(double, w);
        QFETCH(double, h);
        const TemplatePayload label = cornerLabel(w, h);
        const int before = int(spool.jobs().size());
        const TemplatePrintResult r = test::waitFor(TemplatePrintManager::printPayload(label, u"pdf"_qs, queue, std::nullopt));
        QVERIFY2(r.ok(), qPrintable(r.error.value_or(QString())));
        QVERIFY(QTest::qWaitFor([&] { return spool.jobs().size() > before; }, 60000));
        const test::QlJob job = test::readQlJob(spool.jobs().at(before));
        QVERIFY2(job.error.isEmpty(), qPrintable(job.error));
        const QImage printed = test::imageFromJob(job, 720, 720, 0);
        const QImage sent = rasterOfPdf(*r.pdfBytes, 300);
        QVERIFY(!sent.isNull());
        const QString wrong = test::uprightAndWhole(sent, printed, {u"https://qv.pt/p/77"_qs, u"A-77"_qs},
                                                    QTest::currentDataTag());
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }
};

QTEST_MAIN(TestBarcodeFidelity)
#include "tst_barcode_fidelity.moc"
