#pragma once

#include "rendering/device_resolution.h"
#include "rendering/page_margins.h"
#include "rendering/template_payload.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace qv {

class RenderStop;

// Renders a label template to a one-page PDF (sized for the chosen media) or to a ZPL II label
// program. Both read the layout format of template_elements.h.
class TemplateRenderer
{
public:
    // The bytes of a one-page PDF. Sizes and margins in mm: a target size absent means "take
    // it from the template" (a target width alone keeps the template's proportions); rotate90
    // turns the label a quarter turn clockwise on the page; the top and bottom margins lengthen
    // the page along the label's own length axis. Throws std::runtime_error for a template
    // without width, height or layout or with sizes of 0 or below, JsonTypeError and
    // std::range_error for bad element keys. A logo that cannot be downloaded or decoded is
    // left out. With the printer's unprintable margins of the page, the label (between the
    // top and bottom margins) is scaled to fit inside what is left and centred there; the page
    // keeps its size. With the resolution the printer's driver rasterises the page at, each
    // barcode module is a whole number of its dots and every bar lies on its dot grid, counted
    // from the page's top-left corner. With a stop, the drawing checks it as it goes and ends
    // with RenderTimedOut once it is reached.
    static QCoro::Task<QByteArray> renderPdf(TemplatePayload payload, std::optional<double> targetHeightMm,
                                             std::optional<double> targetWidthMm, bool rotate90, double bottomMarginMm,
                                             double topMarginMm, std::optional<PageMargins> printable = std::nullopt,
                                             std::optional<DeviceResolution> driverResolution = std::nullopt,
                                             std::shared_ptr<RenderStop> stop = nullptr);

    // The ZPL text at the template's own size and resolution: text elements in the printer's
    // scalable font, barcodes in the printer's own symbologies by the labels' one symbology
    // table (a QR beyond ASCII as a graphic field that names UTF-8). Throws like renderPdf, and
    // RenderLimitReached (zplTooLargeMessage) once the text passes kMaxZplBytes. Inside a
    // RenderScope it checks the scope's stop between elements.
    static QString renderZpl(const TemplatePayload &payload);

    // The most ZPL one label may send (bytes of UTF-8): a printer takes minutes over more, and
    // a larger job is a label gone wrong.
    static constexpr qint64 kMaxZplBytes = 4 * 1024 * 1024;
    // The most drawing one PDF label may hold, before compression (bytes, as estimated from
    // its bars and letters): renderPdf fails with RenderLimitReached past it.
    static constexpr qint64 kMaxPdfContentBytes = 48 * 1024 * 1024;
    static QString zplTooLargeMessage();

    // Field data for ^FH\ fields: "\" becomes "\5C", then "^" "\5E" and "~" "\7E".
    static QString escapeZplData(const QString &value);
};

} // namespace qv
