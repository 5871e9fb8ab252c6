#include "rendering/template_canvas_renderer.h"

#include "rendering/label_barcode.h"
#include "rendering/label_fonts.h"
#include "rendering/logo_fetch.h"
#include "rendering/logo_print_prep.h"
#include "rendering/render_scope.h"
#include "rendering/template_elements.h"
#include "utils/console.h"
#include "utils/off_thread.h"
#include "utils/size_text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace qv {

namespace {

using E = TemplateElements;

struct LogoCache
{
    QString url;
    QByteArray bytes;
};

LogoCache &logoCache()
{
    static LogoCache cache;
    return cache;
}

int roundHalfAway(double v) { return int(std::round(v)); }

QString firstHex(const QByteArray &bytes)
{
    QStringList parts;
    for (qsizetype i = 0; i < std::min<qsizetype>(8, bytes.size()); ++i)
        parts << QStringLiteral("%1").arg(uchar(bytes.at(i)), 2, 16, QLatin1Char('0'));
    return parts.join(u' ');
}

// Breaks text into lines at most maxWidth wide; with maxLines, a cut text ends with "…". With
// visibleLines, no more than that many lines are made (the rest would fall outside the bitmap).
QStringList breakLines(const QString &input, const QFont &font, double maxWidth, std::optional<int> maxLines,
                       std::optional<qsizetype> visibleLines = std::nullopt)
{
    QStringList lines;
    QString text = input;
    text.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    bool cut = false;
    for (;;) {
        if (visibleLines && lines.size() >= *visibleLines && !(maxLines && lines.size() >= *maxLines))
            break;
        RenderScope::check();
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        if (maxLines && lines.size() >= *maxLines) {
            cut = true; // a line beyond the limit: the rest is not broken into lines
            break;
        }
        line.setLineWidth(maxWidth);
        lines << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    if (cut) {
        const int keep = std::max(0, *maxLines);
        if (keep == 0)
            return {};
        qsizetype start = 0;
        for (int i = 0; i < keep - 1; ++i)
            start += lines.at(i).size();
        QString rest = text.mid(start);
        rest.replace(QChar::LineSeparator, u' ');
        const QFontMetricsF metrics(font);
        QString last = metrics.elidedText(rest, Qt::ElideRight, maxWidth);
        if (!last.endsWith(QChar(0x2026)))
            last += QChar(0x2026);
        lines = lines.mid(0, keep - 1);
        lines << last;
    }
    for (QString &l : lines) {
        while (l.endsWith(QChar::LineSeparator) || l.endsWith(u' '))
            l.chop(1);
    }
    return lines;
}

void drawText(QPainter &painter, const QJsonObject &e, const QJsonObject &fields, double x, double y, double w, double f)
{
    const QString value = E::resolveText(e, fields);
    if (value.isEmpty() && E::isTrue(e.value(u"hide_if_empty")))
        return;
    const QColor colour = E::parseHex(e.value(u"color")).value_or(QColor(Qt::black));
    const double sizeMm = E::number(e, u"font_size"_qs).value_or(9) * E::kMmPerPoint;
    std::optional<int> maxLines;
    if (const auto n = E::number(e, u"max_lines"_qs))
        maxLines = int(std::clamp(std::floor(*n), -1.0, 1e6));
    if (value.isEmpty())
        return; // nothing visible to draw
    const QString align = E::text(e, u"align"_qs).value_or(u"left"_qs).toLower();

    const double px = sizeMm * f;
    const QFont font = LabelFonts::font(px, E::isTrue(e.value(u"bold")), E::isTrue(e.value(u"italic")));
    // The lines that can reach the bitmap: below its edge (in template millimetres, whatever
    // the turn) nothing shows, so nothing there is laid out.
    std::optional<qsizetype> visibleLines;
    if (const QPaintDevice *device = painter.device(); device && sizeMm > 0) {
        bool invertible = false;
        const QTransform toTemplate = painter.worldTransform().inverted(&invertible);
        if (invertible) {
            const double bottom = toTemplate.mapRect(QRectF(0, 0, device->width(), device->height())).bottom();
            visibleLines = qsizetype(std::clamp(std::ceil((bottom - y) / (1.15 * sizeMm)), 0.0, 1e9)) + 1;
        }
    }
    const QStringList lines = breakLines(value, font, w * f, maxLines, visibleLines);
    const QFontMetricsF metrics(font);
    QList<double> widths;
    double block = 0;
    for (const QString &l : lines) {
        widths << metrics.horizontalAdvance(l);
        block = std::max(block, widths.last());
    }
    const double lineHeight = 1.15 * px;
    const double baselineOffset = (lineHeight - (metrics.ascent() + metrics.descent())) / 2 + metrics.ascent();

    painter.save();
    painter.translate(x, y);
    painter.scale(1 / f, 1 / f);
    painter.setFont(font);
    painter.setPen(colour);
    for (int i = 0; i < lines.size(); ++i) {
        double dx = 0;
        if (align == u"center")
            dx = (block - widths.at(i)) / 2;
        else if (align == u"right")
            dx = block - widths.at(i);
        painter.drawText(QPointF(dx, i * lineHeight + baselineOffset), lines.at(i));
    }
    painter.restore();
}

void drawBarcode(QPainter &painter, const QJsonObject &e, const QJsonObject &fields, const QRectF &box, double f)
{
    const QString value = E::resolveText(e, fields);
    if (value.isEmpty())
        return;
    const QString symbology = E::text(e, u"symbology"_qs).value_or(u"CODE128"_qs).toUpper();
    try {
        const std::shared_ptr<const EncodedBarcode> encoded = RenderScope::barcode(barcodeFor(symbology), value);
        const EncodedBarcode &code = *encoded;
        // Whole printer dots a module: bars of one dot here and two there do not scan.
        if (!fillBarcodeOnDots(painter, code, box)) {
            const QString name = E::text(e, u"field"_qs).value_or(E::text(e, u"computed"_qs).value_or(QString()));
            consoleLine(u"tcr"_qs,
                        u"barcode of field \"%1\" (%2 modules) is narrower than one printer dot a module; "
                        "drawn scaled, it may not scan"_qs.arg(name)
                            .arg(code.width));
        }
    } catch (const std::invalid_argument &err) {
        consoleLine(u"tcr"_qs, u"barcode \"%1\" rejected \"%2\": %3"_qs.arg(symbology, value, QString::fromUtf8(err.what())));
        const double px = 2 * f;
        const QFont font = LabelFonts::font(px, false, false);
        const QStringList lines = breakLines(u"[barcode err]"_qs, font, box.width() * f, std::nullopt);
        const QFontMetricsF metrics(font);
        painter.save();
        painter.translate(box.topLeft());
        painter.scale(1 / f, 1 / f);
        painter.setFont(font);
        painter.setPen(QColor(0xFF, 0, 0));
        for (int i = 0; i < lines.size(); ++i)
            painter.drawText(QPointF(0, i * 1.15 * px + metrics.ascent()), lines.at(i));
        painter.restore();
    }
}

void drawRect(QPainter &painter, const QJsonObject &e, const QRectF &box)
{
    const auto fill = E::parseHex(e.value(u"fill"));
    const auto stroke = E::parseHex(e.value(u"stroke"));
    const double strokeWidth = E::asNum(e.value(u"stroke_width"));
    const double radius = E::asNum(e.value(u"radius"));
    QPainterPath shape;
    if (radius > 0)
        shape.addRoundedRect(box, radius, radius);
    else
        shape.addRect(box);
    if (fill)
        painter.fillPath(shape, *fill);
    if (stroke) {
        QPen pen(*stroke, strokeWidth > 0 ? strokeWidth : 0.3);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.strokePath(shape, pen);
    }
}

} // namespace

QRectF TemplateCanvasRenderer::contain(const QSizeF &image, const QRectF &box)
{
    const double a = image.width() / image.height();
    if (a > box.width() / box.height()) {
        const double h = box.width() / a;
        return QRectF(box.left(), box.top() + (box.height() - h) / 2, box.width(), h);
    }
    const double w = a * box.height();
    return QRectF(box.left() + (box.width() - w) / 2, box.top(), w, box.height());
}

QRectF TemplateCanvasRenderer::cover(const QSizeF &image, const QRectF &box)
{
    const double a = image.width() / image.height();
    if (a > box.width() / box.height()) {
        const double w = a * box.height();
        return QRectF(box.left() + (box.width() - w) / 2, box.top(), w, box.height());
    }
    const double h = box.width() / a;
    return QRectF(box.left(), box.top() + (box.height() - h) / 2, box.width(), h);
}

void TemplateCanvasRenderer::drawElement(QPainter &painter, const QJsonObject &e, const QJsonObject &fields, const QImage *logo,
                                         double pxPerMm)
{
    const double x = E::asNum(e.value(u"x"));
    const double y = E::asNum(e.value(u"y"));
    const double w = E::asNum(e.value(u"w"));
    const double h = E::asNum(e.value(u"h"));
    if (w <= 0 || h <= 0)
        return;
    const QRectF box(x, y, w, h);
    const QString type = E::text(e, u"type"_qs).value_or(QString());
    if (type == u"rect") {
        drawRect(painter, e, box);
    } else if (type == u"image") {
        if (!logo || logo->isNull() || E::text(e, u"source"_qs) != u"company_logo"_qs)
            return;
        const bool isCover = E::text(e, u"fit"_qs).value_or(u"contain"_qs).toLower() == u"cover";
        const QRectF dest = isCover ? cover(logo->size(), box) : contain(logo->size(), box);
        painter.drawImage(dest, *logo);
    } else if (type == u"text") {
        drawText(painter, e, fields, x, y, w, pxPerMm);
    } else if (type == u"barcode") {
        drawBarcode(painter, e, fields, box, pxPerMm);
    }
}

QCoro::Task<std::optional<QByteArray>> TemplateCanvasRenderer::fetchLogo(QString url)
{
    LogoCache &cache = logoCache();
    if (url == cache.url && !cache.bytes.isEmpty())
        co_return std::optional<QByteArray>(cache.bytes); // a copy: co_return may move from an lvalue
    const std::optional<QByteArray> bytes = co_await LogoFetch::get(url);
    if (bytes) {
        LogoCache &after = logoCache();
        after.url = url;
        after.bytes = *bytes;
    }
    co_return bytes;
}

void TemplateCanvasRenderer::resetLogoCacheForTests() { logoCache() = LogoCache{}; }

namespace {

// The logo as a black shape whose coverage is the prepared alpha.
QImage blackMask(const QImage &prepared)
{
    QImage mask = prepared.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&mask);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(mask.rect(), Qt::black);
    p.end();
    return mask;
}

} // namespace

QCoro::Task<CanvasRasterResult> TemplateCanvasRenderer::render(TemplatePayload payload, int dpi,
                                                               std::optional<double> targetLength, bool rotate90,
                                                               double bottomPad, double leftMargin, double rightMargin,
                                                               double topPad, double paperWidth,
                                                               std::shared_ptr<RenderStop> stop)
{
    const auto size = E::checkedLabelSize(payload, rotate90);
    E::requirePositive(dpi, "resolution (dpi)");
    E::requirePositive(paperWidth, "paper width");
    E::requireNonNegative(leftMargin, "left margin");
    E::requireNonNegative(rightMargin, "right margin");
    E::requireNonNegative(topPad, "top pad");
    E::requireNonNegative(bottomPad, "bottom pad");
    if (targetLength)
        E::requirePositive(*targetLength, "length");

    const double Wr = size.drawnWidth;
    const double Hr = size.drawnHeight;
    const double printable = paperWidth - leftMargin - rightMargin;
    E::requirePositive(printable, "printable width");
    // The label fills the printable width; with a target length it must also fit that length,
    // so the smaller of the two fits wins and the label is centred in what is left over.
    const double fill = printable / Wr;
    const double o = targetLength ? std::min(fill, *targetLength / Hr) : fill;
    const double L = targetLength ? *targetLength : Hr * o;
    const double slackAcross = (printable - Wr * o) / 2;
    const double slackAlong = (L - Hr * o) / 2;
    const double k = dpi / 25.4;
    const double widthD = paperWidth * k;
    const double heightD = (L + topPad + bottomPad) * k;
    if (!(widthD < kMaxSidePx + 1) || !(heightD < kMaxSidePx + 1) || widthD * heightD > double(kMaxPixels))
        throw std::runtime_error(QStringLiteral("Label bitmap of %1 × %2 px is too large.")
                                     .arg(readableSize(std::round(widthD)), readableSize(std::round(heightD)))
                                     .toStdString());
    const int widthPx = roundHalfAway(widthD);
    const int heightPx = roundHalfAway(heightD);
    if (widthPx < 1 || heightPx < 1)
        throw std::runtime_error(
            QStringLiteral("Label bitmap of %1 × %2 px has no pixels.").arg(widthPx).arg(heightPx).toStdString());

    const double W = size.width;
    const double H = size.height;
    QList<QJsonObject> elements = E::normaliseElements(*payload.templateInfo->layoutJson, W, H, E::FontRel::Points);
    const double f = k * o; // pixels per template millimetre
    // No glyph taller than the label, nor than kMaxGlyphPx pixels.
    E::clampFontSizes(elements, std::min(H, kMaxGlyphPx / f) / E::kMmPerPoint);

    co_await LabelFonts::ensureLoadedOffThread(); // not on the event loop at the first label

    // The logo, when some element draws it.
    bool needed = false;
    for (const QJsonObject &e : elements) {
        if (E::text(e, u"type"_qs) == u"image"_qs && E::text(e, u"source"_qs) == u"company_logo"_qs) {
            needed = true;
            break;
        }
    }
    std::optional<QImage> logo;
    if (needed) {
        const QString url = payload.companyLogoUrl.value_or(QString());
        std::optional<QByteArray> bytes;
        if (!url.isEmpty())
            bytes = co_await fetchLogo(url);
        if (!bytes) {
            consoleLine(u"tcr"_qs,
                        u"logo needed but URL missing or fetch failed: "_qs + (payload.companyLogoUrl ? url : u"null"_qs));
        } else if (const auto prepared = LogoPrintPrep::decodePrepared(*bytes)) {
            logo = blackMask(*prepared);
            consoleLine(
                u"tcr"_qs,
                u"logo decoded: %1×%2 (%3 bytes raw)"_qs.arg(prepared->width()).arg(prepared->height()).arg(bytes->size()));
        } else {
            // Never fall back to the unprepared image: an opaque logo would print as a solid
            // black block. The label is drawn without it.
            consoleLine(u"tcr"_qs,
                        u"logo decode failed: the logo could not be prepared — %1 bytes, first hex: %2"_qs.arg(bytes->size())
                            .arg(firstHex(*bytes)));
        }
    }

    // The drawing runs on a worker, so the event loop stays live and the callers' time limits
    // can end the wait; it works on copies of everything it reads.
    const QJsonObject fields = payload.fields;
    const std::function<CanvasRasterResult()> draw = [=]() {
        RenderScope scope(stop);
        // Painted in the raster engine's native format; turned into RGBA bytes at the end.
        QImage image(widthPx, heightPx, QImage::Format_RGB32);
        if (image.isNull())
            throw std::runtime_error("toByteData returned null");
        // 72 dpi: one font point is one pixel, so text sizes can be given in pixels with fractions.
        image.setDotsPerMeterX(2835);
        image.setDotsPerMeterY(2835);
        image.fill(Qt::white);

        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        if (rotate90) {
            painter.translate((paperWidth - rightMargin - slackAcross) * k, (topPad + slackAlong) * k);
            painter.rotate(90);
        } else {
            painter.translate((leftMargin + slackAcross) * k, (topPad + slackAlong) * k);
        }
        painter.scale(f, f);
        for (const QJsonObject &e : elements) {
            RenderScope::check();
            drawElement(painter, e, fields, logo ? &*logo : nullptr, f);
        }
        painter.end();
        RenderScope::check();

        CanvasRasterResult result;
        result.widthPx = widthPx;
        result.heightPx = heightPx;
        result.rgba.resize(qsizetype(widthPx) * heightPx * 4);
        auto *out = reinterpret_cast<uchar *>(result.rgba.data());
        for (int y = 0; y < heightPx; ++y) {
            const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < widthPx; ++x, out += 4) {
                const QRgb c = row[x];
                out[0] = uchar(qRed(c));
                out[1] = uchar(qGreen(c));
                out[2] = uchar(qBlue(c));
                out[3] = 255;
            }
        }
        return result;
    };
    co_return co_await offThread(WorkPool::label, draw);
}

} // namespace qv
