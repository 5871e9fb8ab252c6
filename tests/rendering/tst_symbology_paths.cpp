// One label's barcode on every output: the PDF (as a driver rasterises it), the bitmap the
// Brother QL and Zebra bitmap outputs send, and the ZPL text (drawn from its own commands)
// carry the same kind of symbol for each symbology name, read back by ZXing.
#include "label_test_support.h"
#include "pdf_probe.h"
#include "rendering/template_canvas_renderer.h"
#include "rendering/template_renderer.h"
#include "zpl_job_reader.h"

#include <QJsonArray>
#include <QtTest>

using namespace qv;

namespace {

// 62 × 30 mm with one barcode in a 52 × 22 mm box.
TemplatePayload labelOf(const QString &symbology, const QString &value)
{
    QJsonObject code{{"type", "barcode"}, {"field", "v"}, {"x", 5}, {"y", 4}, {"w", 52}, {"h", 22}};
    if (!symbology.isEmpty())
        code.insert(u"symbology", symbology);
    TemplatePayload p;
    TemplateInfo t;
    t.widthMm = 62;
    t.heightMm = 30;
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
        return test::imageOf(test::runTask(TemplateCanvasRenderer::render(p, 300, std::nullopt, false, 0, 0, 0, 0, 62)));
    QList<test::DrawnSymbol> symbols;
    return test::drawJob(TemplateRenderer::renderZpl(p), &symbols);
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
        const struct
        {
            const char *name;
            QString symbology, value;
            ZXing::BarcodeFormat format;
            QString decoded;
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
        };
        for (const auto &r : rows)
            for (const char *path : {"pdf", "bitmap", "zpl"})
                QTest::addRow("%s / %s", r.name, path) << path << r.symbology << r.value << int(r.format) << r.decoded;
    }
    void sameSymbolOnEveryPath()
    {
        QFETCH(QString, path);
        QFETCH(QString, symbology);
        QFETCH(QString, value);
        QFETCH(int, format);
        QFETCH(QString, decoded);
        const QImage image = printed(path, labelOf(symbology, value));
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
    }
};

QTEST_MAIN(TstSymbologyPaths)
#include "tst_symbology_paths.moc"
