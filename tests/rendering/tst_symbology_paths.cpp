// One label's barcode on every output: the PDF (as a driver rasterises it), the bitmap the
// Brother QL and Zebra bitmap outputs send, and the ZPL text (drawn from its own commands)
// carry the same kind of symbol for each symbology name, read back by ZXing.
#include "label_test_support.h"
#include "pdf_probe.h"
#include "rendering/template_canvas_renderer.h"
#include "rendering/template_renderer.h"
#include "zpl_job_reader.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QtTest>

using namespace qv;

namespace {

// The barcode's box: 52 × 22 mm on a 62 × 30 mm label, or 90 × 90 mm on a 100 × 100 mm one
// (the longest values).
constexpr QRectF kSmallBox(5, 4, 52, 22);
constexpr QRectF kLargeBox(5, 5, 90, 90);

TemplatePayload labelOf(const QString &symbology, const QString &value, bool large = false)
{
    const QRectF box = large ? kLargeBox : kSmallBox;
    QJsonObject code{{"type", "barcode"}, {"field", "v"},     {"x", box.x()},
                     {"y", box.y()},      {"w", box.width()}, {"h", box.height()}};
    if (!symbology.isEmpty())
        code.insert(u"symbology", symbology);
    TemplatePayload p;
    TemplateInfo t;
    t.widthMm = large ? 100 : 62;
    t.heightMm = large ? 100 : 30;
    t.layoutJson = QJsonObject{{"canvas_mode", "absolute"}, {"elements", QJsonArray{code}}};
    p.templateInfo = t;
    p.fields = QJsonObject{{"v", value}};
    return p;
}

// The label as the output at `path` prints it.
QImage printed(const QString &path, const TemplatePayload &p)
{
    if (path == u"pdf")
        return test::PdfProbe(test::runTask(TemplateRenderer::renderPdf(p, std::nullopt, std::nullopt, false, 0, 0))).raster(300);
    if (path == u"bitmap")
        return test::imageOf(
            test::runTask(TemplateCanvasRenderer::render(p, 300, std::nullopt, false, 0, 0, 0, 0, *p.templateInfo->widthMm)));
    QList<test::DrawnSymbol> symbols;
    return test::drawJob(TemplateRenderer::renderZpl(p), &symbols);
}

// Values that only the lowest error correction holds in one symbol: a 1,700-byte address,
// 900 "é" (1,800 bytes in UTF-8) and 3,000 letters.
QString longAddress()
{
    QString a = u"https://vezuvedi.pt/pecas/procura?"_qs;
    for (int i = 0; a.size() < 1700; ++i)
        a += u"filtro%1=valor%1&"_qs.arg(i);
    return a.left(1700);
}

constexpr auto kAnyKind = ZXing::BarcodeFormat::Code128 | ZXing::BarcodeFormat::Code39 | ZXing::BarcodeFormat::EAN13
    | ZXing::BarcodeFormat::QRCode | ZXing::BarcodeFormat::DataMatrix | ZXing::BarcodeFormat::PDF417;

} // namespace

class TstSymbologyPaths : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sameSymbolOnEveryPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("symbology"); // empty: none named
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("format"); // 0: no symbol
        QTest::addColumn<QString>("decoded");
        QTest::addColumn<bool>("large");
        const struct
        {
            const char *name;
            QString symbology, value;
            ZXing::BarcodeFormat format;
            QString decoded;
            bool large = false;
        } rows[] = {
            {"code128", "CODE128", "P-1234", ZXing::BarcodeFormat::Code128, "P-1234"},
            {"code39 lower case", "code39", "PART42", ZXing::BarcodeFormat::Code39, "PART42"},
            {"ean13", "EAN13", "590123412345", ZXing::BarcodeFormat::EAN13, "5901234123457"},
            {"qr", "QR", "https://qv.pt/p/77", ZXing::BarcodeFormat::QRCode, "https://qv.pt/p/77"},
            {"qrcode beyond ascii", "QRCODE", "Peça nº 5", ZXing::BarcodeFormat::QRCode, "Peça nº 5"},
            {"datamatrix", "DATAMATRIX", "P-77", ZXing::BarcodeFormat::Code128, "P-77"},
            // Code 128 takes no "Ç": no symbol anywhere.
            {"datamatrix beyond ascii", "DATAMATRIX", "PEÇA", ZXing::BarcodeFormat::None, ""},
            {"pdf417", "PDF417", "P-417", ZXing::BarcodeFormat::Code128, "P-417"},
            {"none named", "", "ABC-42", ZXing::BarcodeFormat::Code128, "ABC-42"},
            {"qr long address", "QR", longAddress(), ZXing::BarcodeFormat::QRCode, longAddress(), true},
            {"qr 900 accented", "QR", QString(900, u'é'), ZXing::BarcodeFormat::QRCode, QString(900, u'é'), true},
            {"qr 3000 letters", "QR", QString(3000, u'A'), ZXing::BarcodeFormat::QRCode, QString(3000, u'A'), true},
        };
        for (const auto &r : rows)
            for (const char *path : {"pdf", "bitmap", "zpl"})
                QTest::addRow("%s / %s", r.name, path) << path << r.symbology << r.value << int(r.format) << r.decoded << r.large;
    }
    void sameSymbolOnEveryPath()
    {
        QFETCH(QString, path);
        QFETCH(QString, symbology);
        QFETCH(QString, value);
        QFETCH(int, format);
        QFETCH(QString, decoded);
        QFETCH(bool, large);
        const QImage image = printed(path, labelOf(symbology, value, large));
        QVERIFY(!image.isNull());
        const auto read = test::readBarcode(image, kAnyKind);
        if (format == int(ZXing::BarcodeFormat::None)) {
            QVERIFY2(!read, read ? ZXing::ToString(read->format()) : "");
            return;
        }
        QVERIFY(read);
        QCOMPARE(QString::fromLatin1(ZXing::ToString(read->format())),
                 QString::fromLatin1(ZXing::ToString(ZXing::BarcodeFormat(format))));
        QCOMPARE(QString::fromStdString(read->text()), decoded);
        // One error correction for QR codes, whichever output prints them.
        if (format == int(ZXing::BarcodeFormat::QRCode))
            QCOMPARE(QString::fromStdString(read->ecLevel()), u"L"_qs);
    }

    // A value the symbology cannot carry is marked "[barcode err]" at the top left of its box
    // on every output, with no symbol.
    void rejectedValueMarked_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("symbology");
        QTest::addColumn<QString>("value");
        const struct
        {
            const char *name;
            QString symbology, value;
        } rows[] = {
            {"datamatrix beyond ascii", "DATAMATRIX", "PEÇA"},
            {"code128 beyond ascii", "CODE128", "PEÇA-ÓLEO"},
            // More bytes than the largest QR symbol holds.
            {"qr too long", "QR", QString(3000, u'a')},
        };
        for (const auto &r : rows)
            for (const char *path : {"pdf", "bitmap", "zpl"})
                QTest::addRow("%s / %s", r.name, path) << path << r.symbology << r.value;
    }
    void rejectedValueMarked()
    {
        QFETCH(QString, path);
        QFETCH(QString, symbology);
        QFETCH(QString, value);
        const TemplatePayload p = labelOf(symbology, value);
        // Where the mark begins, in mm from the label's top-left corner.
        std::optional<QPointF> mark;
        if (path == u"pdf") {
            const test::PdfProbe pdf(test::runTask(TemplateRenderer::renderPdf(p, std::nullopt, std::nullopt, false, 0, 0)));
            if (const auto w = pdf.word(u"[barcode"_qs); w && pdf.word(u"err]"_qs))
                mark = w->box.topLeft() * 25.4 / 72;
            QVERIFY(!test::readBarcode(pdf.raster(300), kAnyKind));
        } else if (path == u"bitmap") {
            const QImage image = printed(path, p);
            QRect red;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (const QColor c = image.pixelColor(x, y); c.red() > 200 && c.green() < 80 && c.blue() < 80)
                        red |= QRect(x, y, 1, 1);
            if (!red.isEmpty())
                mark = QPointF(red.topLeft()) * 25.4 / 300;
            QVERIFY(!test::readBarcode(image, kAnyKind));
        } else {
            const QString zpl = TemplateRenderer::renderZpl(p);
            static const QRegularExpression field(
                uR"(^\^FO(\d+),(\d+)\^A0N,\d+,\d+\^FB\d+,\d+,0,L,0\^FH\\\^FD\[barcode err\]\^FS$)"_qs,
                QRegularExpression::MultilineOption);
            if (const auto m = field.match(zpl); m.hasMatch())
                mark = QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()) * 25.4 / 203;
            QList<test::DrawnSymbol> symbols;
            test::drawJob(zpl, &symbols);
            QVERIFY(symbols.isEmpty());
        }
        QVERIFY2(mark, "no [barcode err] mark");
        // At the box's top-left corner, give or take the glyphs' side bearing and ascent.
        const QRectF corner(kSmallBox.topLeft() - QPointF(0.2, 0.2), QSizeF(1.5, 1.5));
        QVERIFY2(corner.contains(*mark), qPrintable(u"mark at %1, %2 mm"_qs.arg(mark->x()).arg(mark->y())));
    }
};

QTEST_MAIN(TstSymbologyPaths)
#include "tst_symbology_paths.moc"
