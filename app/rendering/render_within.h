#pragma once

#include "rendering/device_resolution.h"
#include "rendering/page_margins.h"
#include "rendering/template_payload.h"

#include <QByteArray>
#include <QCoroTask>

#include <chrono>
#include <optional>

namespace qv {

// The renders of the print paths, each bounded by a time limit (RenderLimit::time() on the
// print paths): the wait ends at the limit with RenderLimitReached "… timed out after N s",
// and the drawing itself stops at its next check. A label that passed a limit before (its
// time, the size of its output) fails at once with the same message while the current
// RenderFailures remembers it. Every other failure of the renderer is thrown as it was.

// TemplateRenderer::renderPdf within limit.
QCoro::Task<QByteArray> renderPdfWithin(std::chrono::milliseconds limit, TemplatePayload payload,
                                        std::optional<double> targetHeightMm, std::optional<double> targetWidthMm, bool rotate90,
                                        double bottomMarginMm, double topMarginMm, std::optional<PageMargins> printable,
                                        std::optional<DeviceResolution> driverResolution);

// TemplateRenderer::renderZpl on a worker within limit, as the UTF-8 bytes sent; a text past
// TemplateRenderer::kMaxZplBytes fails with zplTooLargeMessage.
QCoro::Task<QByteArray> renderZplWithin(std::chrono::milliseconds limit, TemplatePayload payload);

} // namespace qv
