#pragma once

#include "rendering/device_resolution.h"
#include "rendering/page_margins.h"
#include "rendering/template_payload.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

namespace qv {

// The renders of the print paths, each bounded by a time limit (RenderLimit::time() on the
// print paths) that runs from when a worker of the label pool starts the render: the wait
// ends at the limit with RenderTimedOut (renderTimedOutMessage), and the drawing itself stops
// at its next check. A time-out is not held against the label: the next try renders again.
// A label past one of its output limits (its size, its elements) fails at once with the same
// message while the current RenderFailures remembers it. Every other failure of the renderer
// is thrown as it was.

// What the operator reads of a render that did not end within limit on path ("PDF", "ZPL").
QString renderTimedOutMessage(const QString &path, std::chrono::milliseconds limit);

// TemplateRenderer::renderPdf within limit.
QCoro::Task<QByteArray> renderPdfWithin(std::chrono::milliseconds limit, TemplatePayload payload,
                                        std::optional<double> targetHeightMm, std::optional<double> targetWidthMm, bool rotate90,
                                        double bottomMarginMm, double topMarginMm, std::optional<PageMargins> printable,
                                        std::optional<DeviceResolution> driverResolution);

// TemplateRenderer::renderZpl on a worker within limit, as the UTF-8 bytes sent; a text past
// TemplateRenderer::kMaxZplBytes fails with zplTooLargeMessage.
QCoro::Task<QByteArray> renderZplWithin(std::chrono::milliseconds limit, TemplatePayload payload);

} // namespace qv
