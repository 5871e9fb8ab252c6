#pragma once
// Labels printed through a queue of the real Brother QL driver in a private cupsd: the driver's
// description file kept to one roll, a label with something different in each corner, and
// the check that the driver's raster holds the label as the PDF sent it (upright, whole, its
// barcodes scanning).

#include "inline_labels.h"
#include "label_test_support.h"
#include "rendering/template_payload.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace qv::test {

// A label with something different in each corner: a QR code of "https://qv.pt/p/77" at the
// top left, a Code 128 of "A-77" at the top right, a wide bar at the bottom left and a small
// block at the bottom right, inside a frame along its edges. Nothing lies within 4 mm of its
// middle lines (a tenth of its smaller side on a smaller label).
inline TemplatePayload cornerLabel(double W, double H)
{
    const double gap = std::min(4.0, std::min(W, H) / 10);
    const double qw = W / 2 - 3 - gap, qh = H / 2 - 3 - gap;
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
        QJsonObject{{"type", "barcode"}, {"field", "ref"}, {"x", W / 2 + gap}, {"y", 3}, {"w", qw}, {"h", qh}},
        QJsonObject{{"type", "rect"}, {"x", 3}, {"y", H / 2 + gap}, {"w", qw}, {"h", qh / 2}, {"fill", "#000000"}},
        QJsonObject{{"type", "rect"},
                    {"x", W / 2 + gap},
                    {"y", H / 2 + gap},
                    {"w", std::min(8.0, qw)},
                    {"h", std::min(5.0, qh)},
                    {"fill", "#000000"}},
    };
    return inlineLabel(W, H, elements, {{"url", "https://qv.pt/p/77"}, {"ref", "A-77"}});
}

// The smallest rectangle holding every dark dot.
inline QRect inkBox(const QImage &image)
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
inline std::array<int, 4> quarterInk(const QImage &image, const QRect &box)
{
    const int midX = box.left() + box.width() / 2, midY = box.top() + box.height() / 2;
    return {test::darkCount(image, QRect(QPoint(box.left(), box.top()), QPoint(midX - 1, midY - 1))),
            test::darkCount(image, QRect(QPoint(midX, box.top()), QPoint(box.right(), midY - 1))),
            test::darkCount(image, QRect(QPoint(box.left(), midY), QPoint(midX - 1, box.bottom()))),
            test::darkCount(image, QRect(QPoint(midX, midY), box.bottomRight()))};
}

// The real driver's description file kept to one roll: its page size lines and defaults name
// only that roll, and custom sizes go too unless asked for.
inline QString oneRollPpd(const QString &ppd, const QString &roll, bool keepCustom)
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

// Whether the driver's raster (printed) holds the label as the PDF's own raster (sent) shows
// it: upright and whole, the printed ink spanning what the PDF's does within a dot a
// millimetre, every quarter with at least 90 % of the ink the PDF sent there, and the QR code
// and Code 128 reading `scans`. Answers what is wrong, or nothing; logs the figures under tag.
inline QString uprightAndWhole(const QImage &sent, const QImage &printed, const QStringList &scans, const char *tag)
{
    const QRect sentBox = inkBox(sent), printedBox = inkBox(printed);
    if (sentBox.isEmpty())
        return u"the PDF holds no ink"_qs;
    if (printedBox.isEmpty())
        return u"nothing printed"_qs;
    const std::array<int, 4> sentInk = quarterInk(sent, sentBox), printedInk = quarterInk(printed, printedBox);
    QStringList kept;
    for (int q = 0; q < 4; ++q)
        kept << QString::number(100.0 * printedInk[q] / std::max(1, sentInk[q]), 'f', 1) + u'%';
    const QStringList scanned{readBarcodes(printed, ZXing::BarcodeFormat::QRCode).join(QString()),
                              readBarcodes(printed, ZXing::BarcodeFormat::Code128).join(QString())};
    qInfo("%s: sent %dx%d dots, printed %dx%d, quarters kept %s, scanned \"%s\" \"%s\"", tag, sentBox.width(), sentBox.height(),
          printedBox.width(), printedBox.height(), qPrintable(kept.join(u' ')), qPrintable(scanned[0]), qPrintable(scanned[1]));
    const int slack = 2 + std::max(sentBox.width(), sentBox.height()) / 100;
    if (std::abs(printedBox.width() - sentBox.width()) > slack || std::abs(printedBox.height() - sentBox.height()) > slack)
        return u"turned, scaled or cut: sent %1x%2 dots, printed %3x%4"_qs.arg(sentBox.width())
            .arg(sentBox.height())
            .arg(printedBox.width())
            .arg(printedBox.height());
    for (int q = 0; q < 4; ++q)
        if (printedInk[q] < 0.9 * sentInk[q])
            return u"quarter %1 kept %2"_qs.arg(q).arg(kept[q]);
    if (scanned != scans)
        return u"scanned \"%1\" and \"%2\""_qs.arg(scanned[0], scanned[1]);
    return {};
}

} // namespace qv::test
