#pragma once

#include "rendering/canvas_raster_result.h"
#include "rendering/template_payload.h"

#include <QCoroTask>
#include <QImage>
#include <QJsonObject>
#include <QRectF>
#include <QSizeF>

#include <memory>
#include <optional>

class QPainter;

namespace qv {

class RenderStop;

// Draws one label into an RGBA bitmap at a printer's resolution, for the outputs that send
// pixels themselves (Zebra bitmap, Brother QL raster). The bitmap is as wide as the paper; the
// label is fitted across the printable width between the side margins and is as long as the
// label plus the top and bottom pads. One canvas unit is one template millimetre.
class TemplateCanvasRenderer
{
public:
    // Upper bounds of a bitmap; larger requests fail instead of allocating.
    static constexpr int kMaxSidePx = 32000;
    static constexpr qint64 kMaxPixels = 64LL * 1024 * 1024;
    // The largest font drawn, in pixels (about 35 cm at 300 dpi): larger glyphs, colour emoji
    // above all, cost hundreds of megabytes each.
    static constexpr double kMaxGlyphPx = 4096;

    // Lengths in mm. rotate90 turns the label a quarter turn clockwise so that the template's
    // height runs across the paper. targetLength: the label length on the paper; absent means
    // in proportion to the fitted width. With a target length the label is scaled to fit both
    // the printable width and that length, and centred. Throws std::runtime_error for a template without
    // width, height or layout, for sizes, resolutions or margins that leave nothing to draw
    // and for bitmaps beyond the bounds; JsonTypeError/std::range_error for bad element keys.
    // With a stop, the drawing checks it as it goes and ends with RenderTimedOut once reached.
    static QCoro::Task<CanvasRasterResult> render(TemplatePayload payload, int dpi, std::optional<double> targetLength,
                                                  bool rotate90, double bottomPad, double leftMargin, double rightMargin,
                                                  double topPad, double paperWidth, std::shared_ptr<RenderStop> stop = nullptr);

    // Draws one element in template millimetres; pxPerMm is the painter's scale.
    static void drawElement(QPainter &painter, const QJsonObject &element, const QJsonObject &fields, const QImage *logo,
                            double pxPerMm);

    // The rectangle an image of imageSize is drawn into to fit inside / cover box.
    static QRectF contain(const QSizeF &imageSize, const QRectF &box);
    static QRectF cover(const QSizeF &imageSize, const QRectF &box);

    // Logo bytes through the last-logo cache (address and bytes of the last 200 reply).
    static QCoro::Task<std::optional<QByteArray>> fetchLogo(QString url);
    static void resetLogoCacheForTests();
};

} // namespace qv
