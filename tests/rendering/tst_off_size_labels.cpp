// A label whose size is no roll's and no die-cut size, sent as a PDF through a private cupsd's
// queue of the real Brother QL driver: on the queue's default roll and on queues whose only
// medium is the 29 mm roll (taking custom sizes or not), the driver's raster holds it upright,
// whole and at the size sent, and its barcodes scan.
#include "inline_labels.h"
#include "label_test_support.h"
#include "ql_raster_reader.h"
#include "rendering/label_fonts.h"
#include "rendering/template_print_manager.h"
#include "support/capture_listener.h"
#include "support/test_cupsd.h"
#include "support/wait_for.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <array>

using namespace qv;
using test::inlineLabel;
using test::rasterOfPdf;

namespace {

// A label of no roll's size with something different in each corner: a QR code at the top
// left, a Code 128 at the top right, a wide bar at the bottom left and a small block at the
// bottom right, inside a frame along its edges. Nothing lies within 4 mm of its middle lines.
TemplatePayload cornerLabel(double W, double H)
{
    const double qw = W / 2 - 7, qh = H / 2 - 7;
    const QJsonArray elements{
        QJsonObject{
            {"type", "rect"}, {"x", 0.5}, {"y", 0.5}, {"w", W - 1}, {"h", H - 1}, {"stroke", "#000000"}, {"stroke_width", 0.8}},
        QJsonObject{{"type", "barcode"},
                    {"symbology", "QR"},
                    {"field", "url"},
                    {"x", 3},
                    {"y", 3},
                    {"w", std::min(qw, qh)},
                    {"h", std::min(qw, qh)}},
        QJsonObject{{"type", "barcode"}, {"field", "ref"}, {"x", W / 2 + 4}, {"y", 3}, {"w", qw}, {"h", qh}},
        QJsonObject{{"type", "rect"}, {"x", 3}, {"y", H / 2 + 4}, {"w", qw}, {"h", qh / 2}, {"fill", "#000000"}},
        QJsonObject{{"type", "rect"}, {"x", W / 2 + 4}, {"y", H / 2 + 4}, {"w", 8}, {"h", 5}, {"fill", "#000000"}},
    };
    return inlineLabel(W, H, elements, {{"url", "https://qv.pt/p/77"}, {"ref", "A-77"}});
}

// The smallest rectangle holding every dark dot.
QRect inkBox(const QImage &image)
{
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (test::isDark(image, x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// The dark dots of each quarter of a box: top left, top right, bottom left, bottom right.
std::array<int, 4> quarterInk(const QImage &image, const QRect &box)
{
    const int midX = box.left() + box.width() / 2, midY = box.top() + box.height() / 2;
    return {test::darkCount(image, QRect(QPoint(box.left(), box.top()), QPoint(midX - 1, midY - 1))),
            test::darkCount(image, QRect(QPoint(midX, box.top()), QPoint(box.right(), midY - 1))),
            test::darkCount(image, QRect(QPoint(box.left(), midY), QPoint(midX - 1, box.bottom()))),
            test::darkCount(image, QRect(QPoint(midX, midY), box.bottomRight()))};
}

// The real driver's description file kept to one roll: its page size lines and defaults name
// only that roll, and custom sizes go too unless asked for.
QString oneRollPpd(const QString &ppd, const QString &roll, bool keepCustom)
{
    static const QRegularExpression sized(uR"(^\*(PageSize|PageRegion|ImageableArea|PaperDimension) ([^/:]+)[/:])"_qs);
    static const QRegularExpression defaults(uR"(^\*Default(PageSize|PageRegion|ImageableArea|PaperDimension):)"_qs);
    QStringList out;
    bool inCustom = false;
    for (const QString &line : ppd.split(u'\n')) {
        if (!keepCustom) {
            if (line.startsWith(u"*CustomPageSize"))
                inCustom = !line.trimmed().endsWith(u'"') || line.count(u'"') < 2;
            if (inCustom) {
                if (line.startsWith(u"*End"))
                    inCustom = false;
                continue;
            }
            if (line.startsWith(u"*CustomPageSize") || line.startsWith(u"*ParamCustomPageSize")
                || line.contains(u"*CustomPageSize") || line.startsWith(u"*VariablePaperSize"))
                continue;
        }
        if (const auto m = sized.match(line); m.hasMatch() && m.captured(2) != roll)
            continue;
        if (const auto m = defaults.match(line); m.hasMatch()) {
            out << u"*Default%1: %2"_qs.arg(m.captured(1), roll);
            continue;
        }
        out << line;
    }
    return out.join(u'\n');
}

} // namespace

class TestOffSizeLabels : public QObject
{
    Q_OBJECT
    test::TestCupsd cupsd;
    test::CaptureListener spool; // behind the spooler's queues: the driver's output
    QTemporaryDir ppdDir;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(LabelFonts::ensureLoaded());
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
        const QRect sentBox = inkBox(sent), printedBox = inkBox(printed);
        QVERIFY(!sentBox.isEmpty());
        QVERIFY2(!printedBox.isEmpty(), "nothing printed");
        const std::array<int, 4> sentInk = quarterInk(sent, sentBox), printedInk = quarterInk(printed, printedBox);
        QStringList kept;
        for (int q = 0; q < 4; ++q)
            kept << QString::number(100.0 * printedInk[q] / std::max(1, sentInk[q]), 'f', 1) + u'%';
        const QStringList scanned{test::readBarcodes(printed, ZXing::BarcodeFormat::QRCode).join(QString()),
                                  test::readBarcodes(printed, ZXing::BarcodeFormat::Code128).join(QString())};
        qInfo("%s: sent %dx%d dots, printed %dx%d, quarters kept %s, scanned \"%s\" \"%s\"", QTest::currentDataTag(),
              sentBox.width(), sentBox.height(), printedBox.width(), printedBox.height(), qPrintable(kept.join(u' ')),
              qPrintable(scanned[0]), qPrintable(scanned[1]));
        // Upright and whole: the printed ink spans what the PDF's does, within a dot a millimetre.
        const int slack = 2 + std::max(sentBox.width(), sentBox.height()) / 100;
        QVERIFY2(std::abs(printedBox.width() - sentBox.width()) <= slack
                     && std::abs(printedBox.height() - sentBox.height()) <= slack,
                 "turned, scaled or cut");
        for (int q = 0; q < 4; ++q)
            QVERIFY2(printedInk[q] >= 0.9 * sentInk[q], qPrintable(u"quarter %1 kept %2"_qs.arg(q).arg(kept[q])));
        QCOMPARE(scanned, (QStringList{u"https://qv.pt/p/77"_qs, u"A-77"_qs}));
    }
};

QTEST_MAIN(TestOffSizeLabels)
#include "tst_off_size_labels.moc"
