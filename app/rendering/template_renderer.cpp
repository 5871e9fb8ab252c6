// The PDF side of TemplateRenderer.
#include "rendering/template_renderer.h"

#include "rendering/label_barcode.h"
#include "rendering/label_fonts.h"
#include "rendering/logo_fetch.h"
#include "rendering/logo_print_prep.h"
#include "rendering/render_scope.h"
#include "rendering/template_elements.h"
#include "utils/console.h"
#include "utils/json_text_form.h"
#include "utils/off_thread.h"
#include "utils/size_text.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QRawFont>
#include <QTextLayout>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace qv {

namespace {

using E = TemplateElements;

// The writer's resolution: 10 device units per point, so sizes in points stay exact.
constexpr int kPdfDpi = 720;
constexpr double kUnitsPerMm = kPdfDpi / 25.4;
constexpr double kUnitsPerPt = kPdfDpi / 72.0;

struct PdfContext
{
    const QJsonObject &fields;
    const QImage *logo;
    // The driver's dots per device unit across and down the page, when known.
    std::optional<QPointF> dotsPerUnit;
};

// What the page holds for one bar of a barcode, one letter of a text (estimates).
constexpr qint64 kBytesPerBar = 40;
constexpr qint64 kBytesPerLetter = 8;

// The largest emoji image, in pixels per side: a 720 dpi image of a glyph as tall as a label
// would take hundreds of megabytes; drawn scaled into the glyph's box it prints the same.
constexpr double kMaxEmojiImagePx = 1024;

// Draws laid-out text. Glyphs of the colour emoji font have no outlines the PDF writer could
// embed, so they are painted as images (the raster engine draws colour glyphs).
void drawLayout(QPainter &painter, const QTextLayout &layout, const QPointF &origin)
{
    const QString emoji = LabelFonts::emojiFamily();
    for (const QGlyphRun &run : layout.glyphRuns()) {
        RenderScope::check();
        const QRawFont font = run.rawFont();
        if (!font.isValid())
            continue; // no font engine for this run: nothing can be drawn
        if (emoji.isEmpty() || font.familyName() != emoji) {
            painter.drawGlyphRun(origin, run);
            continue;
        }
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i) {
            RenderScope::check();
            const QRectF bounds = font.boundingRect(glyphs.at(i));
            if (bounds.isEmpty())
                continue;
            // Large glyphs are drawn from a smaller face and scaled up.
            const double scale = std::min(1.0, kMaxEmojiImagePx / std::max(bounds.width(), bounds.height()));
            QRawFont face = font;
            if (scale < 1)
                face.setPixelSize(font.pixelSize() * scale);
            const QRectF faceBounds = face.isValid() ? face.boundingRect(glyphs.at(i)) : QRectF();
            if (faceBounds.isEmpty())
                continue;
            // Painted once a render for each glyph and size: the writer keeps one copy of an
            // image drawn again, however often the glyph recurs.
            const QString key = u"emoji:%1:%2"_qs.arg(face.pixelSize()).arg(glyphs.at(i));
            const std::shared_ptr<const QImage> image = RenderScope::once<QImage>(key, [&] {
                QImage painted(faceBounds.size().toSize() + QSize(2, 2), QImage::Format_ARGB32_Premultiplied);
                painted.fill(Qt::transparent);
                QPainter p(&painted);
                QGlyphRun single;
                single.setRawFont(face);
                single.setGlyphIndexes({glyphs.at(i)});
                single.setPositions({-faceBounds.topLeft() + QPointF(1, 1)});
                p.drawGlyphRun(QPointF(0, 0), single);
                return painted;
            });
            const double up = bounds.width() / faceBounds.width();
            const QPointF at = origin + positions.at(i) + bounds.topLeft() - QPointF(up, up);
            painter.drawImage(QRectF(at, QSizeF(image->width() * up, image->height() * up)), *image);
        }
    }
}

// The absolute letter spacing to set on font so that each letter on device advances by `units`
// more. The text engine scales a font's absolute spacing by the device's resolution, so the
// setting is measured once on the device rather than assumed.
double letterSpacingFor(const QFont &font, double units, QPaintDevice *device)
{
    constexpr double kProbe = 100;
    QFont spaced = font;
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, kProbe);
    const double plain = QFontMetricsF(font, device).horizontalAdvance(u"H"_qs);
    const double wide = QFontMetricsF(spaced, device).horizontalAdvance(u"H"_qs);
    const double perUnit = (wide - plain) / kProbe;
    return perUnit > 0 ? units / perUnit : units;
}

void drawPdfText(QPainter &painter, const QString &value, const QJsonObject &e, const QRectF &box)
{
    const QColor colour = E::parseHex(e.value(u"color")).value_or(QColor(Qt::black));
    const double size = E::number(e, u"font_size"_qs).value_or(9);
    std::optional<qint64> maxLines;
    if (const auto n = E::number(e, u"max_lines"_qs))
        maxLines = qint64(std::clamp(std::floor(*n), -1.0, 1e9));
    QFont font = LabelFonts::font(size, E::isTrue(e.value(u"bold")), E::isTrue(e.value(u"italic")));
    const double spacing = E::asNum(e.value(u"letter_spacing"));
    if (spacing > 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacingFor(font, spacing * kUnitsPerPt, painter.device()));

    const QString align = E::text(e, u"align"_qs).value_or(QString());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setAlignment(align == u"center" ? Qt::AlignHCenter : align == u"right" ? Qt::AlignRight : Qt::AlignLeft);
    QString text = value;
    text.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(text, font, painter.device());
    layout.setTextOption(option);
    // Lines below the page are clipped away: they are not laid out at all.
    const double visibleBottom = painter.hasClipping() ? painter.clipBoundingRect().bottom() - box.top()
                                                       : std::numeric_limits<double>::infinity();
    layout.beginLayout();
    double y = 0;
    qint64 count = 0;
    for (;;) {
        if (maxLines && count >= *maxLines)
            break; // lines beyond the limit are not drawn
        if (y > visibleBottom)
            break;
        RenderScope::check();
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(box.width());
        line.setPosition(QPointF(0, y));
        RenderScope::spend(kBytesPerLetter * line.textLength());
        y += line.height();
        ++count;
    }
    layout.endLayout();
    painter.setPen(colour);
    drawLayout(painter, layout, box.topLeft());
}

// The runs of dark modules along the rows: each becomes one rectangle on the page.
qint64 darkRuns(const EncodedBarcode &code)
{
    qint64 runs = 0;
    for (int y = 0; y < code.height; ++y)
        for (int x = 0; x < code.width; ++x)
            if (code.at(x, y) && (x == 0 || !code.at(x - 1, y)))
                ++runs;
    return runs;
}

void drawPdfBarcode(QPainter &painter, const QString &value, const QJsonObject &e, const QRectF &box,
                    const std::optional<QPointF> &dotsPerUnit)
{
    const QString symbology = E::text(e, u"symbology"_qs).value_or(u"CODE128"_qs).toUpper();
    const QFont small = LabelFonts::font(6, false, false);
    // On the driver's dots when its resolution is known: bars that straddle dots come out one
    // dot wider here and narrower there, and do not scan.
    const auto fill = [&](const EncodedBarcode &code, const QRectF &area) {
        if (dotsPerUnit)
            fillBarcodeOnDotGrid(painter, code, area, dotsPerUnit->x(), dotsPerUnit->y());
        else
            fillBarcode(painter, code, area);
    };
    try {
        const BarcodeKind kind = barcodeFor(symbology);
        const std::shared_ptr<const EncodedBarcode> encoded = RenderScope::barcode(kind, value);
        const EncodedBarcode &code = *encoded;
        RenderScope::spend(kBytesPerBar
                           * *RenderScope::once<qint64>(u"bars:%1:"_qs.arg(int(kind)) + value, [&] { return darkRuns(code); }));
        if (code.humanReadable.isEmpty()) {
            fill(code, box);
            return;
        }
        const QFontMetricsF metrics(small, painter.device());
        const double textH = metrics.height();
        const QRectF bars(box.left(), box.top(), box.width(), std::max(0.0, box.height() - textH));
        fill(code, bars);
        painter.setFont(small);
        painter.setPen(Qt::black);
        painter.drawText(QRectF(box.left(), bars.bottom(), box.width(), textH), Qt::AlignHCenter | Qt::AlignTop,
                         code.humanReadable);
    } catch (const std::invalid_argument &err) {
        consoleLine(u"tpr"_qs,
                    u"barcode \"%1\" rejected value=\"%2\": %3"_qs.arg(symbology, value, QString::fromUtf8(err.what())));
        painter.setFont(small);
        painter.setPen(Qt::black);
        painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, u"[barcode err]"_qs);
    }
}

void drawPdfRect(QPainter &painter, const QJsonObject &e, const QRectF &box)
{
    const auto fill = E::parseHex(e.value(u"fill"));
    const auto stroke = E::parseHex(e.value(u"stroke"));
    const double strokeMm = E::asNum(e.value(u"stroke_width"));
    const double radiusMm = E::asNum(e.value(u"radius"));
    QPainterPath shape;
    if (radiusMm > 0)
        shape.addRoundedRect(box, radiusMm * kUnitsPerMm, radiusMm * kUnitsPerMm);
    else
        shape.addRect(box);
    if (fill)
        painter.fillPath(shape, *fill);
    if (stroke)
        painter.strokePath(shape, QPen(*stroke, strokeMm > 0 ? strokeMm * kUnitsPerMm : 0.3 * kUnitsPerPt));
}

void drawPdfImage(QPainter &painter, const QJsonObject &e, const QRectF &box, const QImage *logo)
{
    if (!logo || logo->isNull() || E::text(e, u"source"_qs) != u"company_logo"_qs)
        return;
    if (box.width() <= 0 || box.height() <= 0)
        return;
    const double a = double(logo->width()) / logo->height();
    const bool isCover = E::text(e, u"fit"_qs) == u"cover"_qs;
    const bool wider = a > box.width() / box.height();
    QSizeF size;
    if (isCover)
        size = wider ? QSizeF(a * box.height(), box.height()) : QSizeF(box.width(), box.width() / a);
    else
        size = wider ? QSizeF(box.width(), box.width() / a) : QSizeF(a * box.height(), box.height());
    const QRectF target(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2, size.width(), size.height());
    painter.save();
    if (isCover)
        painter.setClipRect(box, Qt::IntersectClip);
    painter.drawImage(target, *logo);
    painter.restore();
}

// Draws one element in device units (its "x", "y", "w", "h" are millimetres).
void renderElement(QPainter &painter, const QJsonObject &e, const PdfContext &ctx)
{
    const QRectF box(E::asNum(e.value(u"x")) * kUnitsPerMm, E::asNum(e.value(u"y")) * kUnitsPerMm,
                     E::asNum(e.value(u"w")) * kUnitsPerMm, E::asNum(e.value(u"h")) * kUnitsPerMm);
    const QString type = E::text(e, u"type"_qs).value_or(QString());
    if (type == u"text") {
        const QString value = E::resolveText(e, ctx.fields);
        if (value.isEmpty() && E::isTrue(e.value(u"hide_if_empty")))
            return;
        drawPdfText(painter, value, e, box);
    } else if (type == u"rect") {
        drawPdfRect(painter, e, box);
    } else if (type == u"barcode") {
        const QString value = E::resolveText(e, ctx.fields);
        if (!value.isEmpty())
            drawPdfBarcode(painter, value, e, box, ctx.dotsPerUnit);
    } else if (type == u"image") {
        drawPdfImage(painter, e, box, ctx.logo);
    }
}

QString mm1(double v) { return QString::number(v, 'f', 1); }

} // namespace

QCoro::Task<QByteArray> TemplateRenderer::renderPdf(TemplatePayload payload, std::optional<double> targetHeightMm,
                                                    std::optional<double> targetWidthMm, bool rotate90, double bottomMarginMm,
                                                    double topMarginMm, std::optional<PageMargins> printable,
                                                    std::optional<DeviceResolution> driverResolution,
                                                    std::shared_ptr<RenderStop> stop)
{
    const auto size = E::checkedLabelSize(payload, rotate90);
    E::requirePositive(targetWidthMm, "target width");
    E::requirePositive(targetHeightMm, "target height");
    E::requireNonNegative(topMarginMm, "top margin");
    E::requireNonNegative(bottomMarginMm, "bottom margin");
    const QJsonObject &layout = *payload.templateInfo->layoutJson;
    const double W = size.width;
    const double H = size.height;

    const double Wr = size.drawnWidth;
    const double Hr = size.drawnHeight;
    const double pageW = targetWidthMm.value_or(Wr);
    const double pageH = targetHeightMm ? *targetHeightMm : targetWidthMm ? *targetWidthMm / Wr * Hr : Hr;
    const double s = (pageW == Wr && pageH == Hr) ? 1.0 : std::min(pageW / Wr, pageH / Hr);
    const double t = topMarginMm;
    const double b = bottomMarginMm;
    const double pageHt = pageH + t + b;
    constexpr double kMaxPageMm = 5000; // 5 m: far beyond any label, well inside PDF limits
    if (pageW > kMaxPageMm || pageHt > kMaxPageMm)
        throw std::runtime_error(
            QStringLiteral("Label page of %1 × %2 mm is too large.").arg(readableSize(pageW), readableSize(pageHt)).toStdString());

    QList<QJsonObject> elements = E::normaliseElements(layout, W, H);

    // The logo, only when an element draws it. A logo that fails to download or decode is left
    // out; the label still prints.
    std::optional<QByteArray> logoBytes;
    bool needed = false;
    for (const QJsonObject &e : std::as_const(elements))
        needed = needed || (E::text(e, u"type"_qs) == u"image"_qs && E::text(e, u"source"_qs) == u"company_logo"_qs);
    const QString logoUrl = payload.companyLogoUrl.value_or(QString());
    if (needed && !logoUrl.isEmpty())
        logoBytes = co_await LogoFetch::get(logoUrl); // decoded on the worker below

    if (s != 1.0) {
        if (E::isRelativeLayout(layout)) {
            // Relative elements spread over the page content, measured as the label is drawn:
            // unrotated, so a turned page lends its height as the label's width.
            elements = rotate90 ? E::normaliseElements(layout, pageH, pageW) : E::normaliseElements(layout, pageW, pageH);
        } else {
            for (QJsonObject &e : elements) {
                for (const char16_t *key : {u"x", u"y", u"w", u"h"})
                    e.insert(QStringView(key), E::asNum(e.value(QStringView(key))) * s);
                const QJsonValue font = e.value(u"font_size");
                if (font.isDouble())
                    e.insert(u"font_size", font.toDouble() * s);
            }
            consoleLine(u"tpr"_qs,
                        u"rescaled layout: %1×%2mm → %3×%4mm (scale=%5)"_qs.arg(
                            QString::number(W, 'f', 0), QString::number(H, 'f', 0), QString::number(pageW, 'f', 0),
                            QString::number(pageH, 'f', 0), QString::number(s, 'f', 3)));
        }
    }

    if (t > 0) {
        // The top margin lies along the label's length axis: y on an upright label, x on a
        // label turned a quarter turn (its x runs down the page).
        const QString axis = rotate90 ? u"x"_qs : u"y"_qs;
        for (QJsonObject &e : elements)
            e.insert(axis, E::asNum(e.value(axis)) + t);
        consoleLine(u"tpr"_qs,
                    u"applied top margin %1mm (canvas height %2mm → %3mm)"_qs.arg(realNumberText(t), mm1(pageH), mm1(pageHt)));
    }

    // No glyph larger than the label: its height in points, along the label's own axes.
    E::clampFontSizes(elements, (rotate90 ? pageW : pageHt) * E::kPointsPerMm);

    // The label's place on the page (mm) and, when the printer cannot reach all of it, the
    // scale and centre that put it inside the printable area.
    const QRectF slot(0, t, pageW, pageH);
    double fit = 1;
    QPointF fitCentre = slot.center();
    if (printable && !printable->isZero()) {
        const QRectF area(printable->left, printable->top, pageW - printable->left - printable->right,
                          pageHt - printable->top - printable->bottom);
        const QRectF inside = slot.intersected(area);
        if (area.isValid() && !inside.isEmpty() && !area.contains(slot)) {
            fit = std::min(inside.width() / slot.width(), inside.height() / slot.height());
            fitCentre = inside.center();
            consoleLine(u"tpr"_qs,
                        u"fitted into the printable area (margins %1/%2/%3/%4mm): scale=%5"_qs.arg(
                            readableSize(printable->left), readableSize(printable->top), readableSize(printable->right),
                            readableSize(printable->bottom), QString::number(fit, 'f', 3)));
        }
    }

    co_await LabelFonts::ensureLoadedOffThread();

    // The drawing runs on a worker, so the event loop stays live and the callers' time limits
    // can end the wait; it works on copies of everything it reads.
    const QJsonObject fields = payload.fields;
    const std::function<QByteArray()> draw = [=]() {
        RenderScope scope(stop);
        // The page's content is compressed and written when the page closes, which no check
        // can stop: a label whose drawing would make more is refused on its way there.
        scope.setBudget(kMaxPdfContentBytes, [](qint64) {
            return QStringLiteral("The label's drawing makes more than %1 MB of PDF; it was not rendered.")
                .arg(kMaxPdfContentBytes / (1024 * 1024));
        });
        std::optional<QImage> logo;
        if (logoBytes) {
            const QImage image = QImage::fromData(LogoPrintPrep::preparePng(*logoBytes));
            if (!image.isNull())
                logo = image;
        }
        QByteArray pdf;
        {
            QBuffer buffer(&pdf);
            buffer.open(QIODevice::WriteOnly);
            QPdfWriter writer(&buffer);
            writer.setResolution(kPdfDpi);
            writer.setCreator(u"DA Vezuvedi"_qs);
            const QPageSize pageSize(QSizeF(pageW, pageHt), QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
            writer.setPageLayout(QPageLayout(pageSize, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
            QPainter painter;
            if (!painter.begin(&writer))
                throw std::runtime_error("The PDF writer could not start the page.");
            painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);

            if (fit != 1) {
                painter.translate(fitCentre.x() * kUnitsPerMm, fitCentre.y() * kUnitsPerMm);
                painter.scale(fit, fit);
                painter.translate(-slot.center().x() * kUnitsPerMm, -slot.center().y() * kUnitsPerMm);
            }
            QSizeF stack(pageW, pageHt); // in mm, in the label's own (unrotated) axes
            if (rotate90) {
                // A quarter turn clockwise: the label's x runs down the page, its y from right to
                // left. The stack is the page seen from the label, so margins stay on its length.
                stack = QSizeF(pageHt, pageW);
                painter.translate(pageW * kUnitsPerMm, 0);
                painter.rotate(90);
                consoleLine(u"tpr"_qs,
                            u"rotated 90° CW: stack %1×%2mm in page %3×%4mm"_qs.arg(mm1(stack.width()), mm1(stack.height()),
                                                                                    mm1(pageW), mm1(pageHt)));
            }
            painter.setClipRect(QRectF(0, 0, stack.width() * kUnitsPerMm, stack.height() * kUnitsPerMm));
            std::optional<QPointF> dotsPerUnit;
            if (driverResolution)
                dotsPerUnit = QPointF(driverResolution->xDpi / kPdfDpi, driverResolution->yDpi / kPdfDpi);
            const PdfContext ctx{fields, logo ? &*logo : nullptr, dotsPerUnit};
            for (const QJsonObject &e : std::as_const(elements)) {
                RenderScope::check();
                renderElement(painter, e, ctx);
            }
            RenderScope::check();
            painter.end();
        }
        return pdf;
    };
    co_return co_await offThread(WorkPool::label, draw);
}

} // namespace qv
