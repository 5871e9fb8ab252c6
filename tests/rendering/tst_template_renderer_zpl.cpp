// The ZPL text renderer: golden lines and field-data injection.
#include "rendering/template_renderer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace qv;

namespace {

TemplatePayload payloadOf(double w, double h, const QByteArray &elementsJson, const QByteArray &fieldsJson = "{}",
                          bool relative = false, int dpi = 203)
{
    TemplatePayload p;
    TemplateInfo t;
    t.widthMm = w;
    t.heightMm = h;
    t.dpi = dpi;
    t.engine = u"zpl"_qs;
    QJsonObject layout;
    if (relative)
        layout.insert(u"canvas_mode", u"relative"_qs);
    if (!elementsJson.isEmpty())
        layout.insert(u"elements", QJsonDocument::fromJson(elementsJson).array());
    t.layoutJson = layout;
    p.templateInfo = t;
    p.fields = QJsonDocument::fromJson(fieldsJson).object();
    return p;
}

QStringList linesOf(const QString &zpl)
{
    QStringList lines = zpl.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

class TstTemplateRendererZpl : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void emptyLayoutHasSixLines()
    {
        const QString zpl = TemplateRenderer::renderZpl(payloadOf(62, 29, QByteArray()));
        QCOMPARE(linesOf(zpl), (QStringList{"^XA", "^PW496", "^LL232", "^LH0,0", "^CI28", "^XZ"}));
        QVERIFY(zpl.endsWith(QLatin1Char('\n')));
    }

    void elementLines_data()
    {
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<QByteArray>("fields");
        QTest::addColumn<bool>("relative");
        QTest::addColumn<QString>("line"); // empty: the element writes nothing
        QTest::newRow("text") << QByteArray(R"({"type":"text","x":2,"y":3,"w":58,"field":"a","font_size":3.5})") << QByteArray(R"({"a":"Porta"})") << false
                              << R"(^FO16,24^A0N,28,28^FB464,4,0,L,0^FH\^FD%1^FS)";
        QTest::newRow("default font 3.5 mm") << QByteArray(R"({"type":"text","x":2,"y":3,"w":58,"field":"a"})") << QByteArray(R"({"a":"Porta"})") << false
                                             << R"(^FO16,24^A0N,28,28^FB464,4,0,L,0^FH\^FD%1^FS)";
        QTest::newRow("no w") << QByteArray(R"({"type":"text","field":"a"})") << QByteArray(R"({"a":"Porta"})") << false
                              << R"(^FO0,0^A0N,28,28^FB0,4,0,L,0^FH\^FD%1^FS)";
        QTest::newRow("empty not hidden") << QByteArray(R"({"type":"text","x":2,"y":3,"w":58,"field":"none"})") << QByteArray("{}") << false
                                          << R"(^FO16,24^A0N,28,28^FB464,4,0,L,0^FH\^FD^FS)";
        QTest::newRow("empty hidden") << QByteArray(R"({"type":"text","field":"none","hide_if_empty":true})") << QByteArray("{}") << false << "";
        // A relative size is a fraction of the smaller side, in millimetres: 0.1 x 29 = 2.9 mm.
        QTest::newRow("font_rel") << QByteArray(R"({"type":"text","w":10,"field":"a","font_size":0.1,"font_rel":true})") << QByteArray(R"({"a":"Porta"})") << false
                                  << R"(^FO0,0^A0N,23,23^FB80,4,0,L,0^FH\^FD%1^FS)";
        QTest::newRow("relative x") << QByteArray(R"({"type":"text","x":0.5,"y":0.5,"w":0.5,"field":"a"})") << QByteArray(R"({"a":"Porta"})") << true
                                    << R"(^FO248,116^A0N,28,28^FB248,4,0,L,0^FH\^FD%1^FS)";
        QTest::newRow("barcode") << QByteArray(R"({"type":"barcode","x":5,"y":10,"w":40,"h":12,"field":"id"})") << QByteArray(R"({"id":"P-1"})") << false
                                 << R"(^FO40,80^BY2^BCN,96,Y,N,N^FH\^FDP-1^FS)";
        QTest::newRow("qr is code 128") << QByteArray(R"({"type":"barcode","symbology":"QR","x":5,"y":10,"w":40,"h":12,"field":"id"})") << QByteArray(R"({"id":"P-1"})") << false
                                        << R"(^FO40,80^BY2^BCN,96,Y,N,N^FH\^FDP-1^FS)";
        QTest::newRow("empty barcode") << QByteArray(R"({"type":"barcode","x":5,"y":10,"w":40,"h":12,"field":"none"})") << QByteArray("{}") << false << "";
        QTest::newRow("rect") << QByteArray(R"({"type":"rect","x":5,"y":10,"w":40,"h":12,"fill":"000"})") << QByteArray("{}") << false << "";
        QTest::newRow("image") << QByteArray(R"({"type":"image","source":"company_logo","w":4,"h":4})") << QByteArray("{}") << false << "";
    }
    void elementLines()
    {
        QFETCH(QByteArray, element);
        QFETCH(QByteArray, fields);
        QFETCH(bool, relative);
        QFETCH(QString, line);
        const QStringList lines = linesOf(TemplateRenderer::renderZpl(payloadOf(62, 29, "[" + element + "]", fields, relative)));
        if (line.isEmpty()) {
            QCOMPARE(lines.size(), 6);
        } else {
            QCOMPARE(lines.size(), 7);
            QCOMPARE(lines.at(5), line.contains(u"%1"_qs) ? line.arg(u"Porta"_qs) : line);
        }
    }

    // Field data can neither run escape sequences of its own nor end the label.
    void fieldDataEscaping_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("data");
        QTest::newRow("caret") << "A^XZ" << R"(A\5EXZ)";
        QTest::newRow("tilde") << "~JA" << R"(\7EJA)";
        QTest::newRow("backslash hex") << R"(AB\12)" << R"(AB\5C12)";
        QTest::newRow("backslash before caret") << R"(\^)" << R"(\5C\5E)";
        QTest::newRow("utf-8 passes") << "Peça nº 5" << "Peça nº 5";
    }
    void fieldDataEscaping()
    {
        QFETCH(QString, value);
        QFETCH(QString, data);
        QCOMPARE(TemplateRenderer::escapeZplData(value), data);
        const TemplatePayload p = payloadOf(62, 29, R"([{"type":"text","w":10,"field":"a"},{"type":"barcode","w":10,"h":5,"field":"a"}])",
                                            QJsonDocument(QJsonObject{{"a", value}}).toJson());
        const QStringList lines = linesOf(TemplateRenderer::renderZpl(p));
        QCOMPARE(lines.size(), 8);
        QVERIFY(lines.at(5).endsWith(u"^FD"_qs + data + u"^FS"_qs));
        QVERIFY(lines.at(6).endsWith(u"^FD"_qs + data + u"^FS"_qs));
        QCOMPARE(lines.filter(u"^XZ"_qs), QStringList{u"^XZ"_qs}); // only the label's own end
    }

    void resolution()
    {
        const QStringList lines = linesOf(TemplateRenderer::renderZpl(payloadOf(100, 150, "[]", "{}", false, 300)));
        QCOMPARE(lines.at(1), u"^PW1181"_qs);
        QCOMPARE(lines.at(2), u"^LL1772"_qs);
    }

    void failures_data()
    {
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("dpi");
        QTest::addColumn<QString>("message");
        QTest::newRow("font_size text") << QByteArray(R"({"type":"text","field":"a","font_size":"3"})") << 62.0 << 203 << "font_size";
        QTest::newRow("max_items text") << QByteArray(R"({"type":"text","field":"l","max_items":"2"})") << 62.0 << 203 << "max_items";
        QTest::newRow("negative max_items") << QByteArray(R"({"type":"text","field":"l","max_items":-2})") << 62.0 << 203 << "max_items";
        QTest::newRow("width 0") << QByteArray(R"({"type":"text","field":"a"})") << 0.0 << 203 << "above 0";
        QTest::newRow("dpi 0") << QByteArray(R"({"type":"text","field":"a"})") << 62.0 << 0 << "above 0";
    }
    void failures()
    {
        QFETCH(QByteArray, element);
        QFETCH(double, width);
        QFETCH(int, dpi);
        QFETCH(QString, message);
        QString error;
        try {
            TemplateRenderer::renderZpl(payloadOf(width, 29, "[" + element + "]", R"({"a":"x","l":["a","b","c"]})", false, dpi));
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        QVERIFY2(error.contains(message), qPrintable(error));

        TemplatePayload noLayout = payloadOf(62, 29, "[]");
        noLayout.templateInfo->layoutJson.reset();
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, TemplateRenderer::renderZpl(noLayout));
    }
};

QTEST_GUILESS_MAIN(TstTemplateRendererZpl)
#include "tst_template_renderer_zpl.moc"
