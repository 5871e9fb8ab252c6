#pragma once

#include "rendering/canvas_raster_result.h"
#include "rendering/template_payload.h"

#include <QCoroTask>

#include <chrono>
#include <optional>

namespace qv {

// TemplateCanvasRenderer::render with a time limit: throws RenderTimedOut (a
// std::runtime_error) "timed out after N s" when the render has not finished in time; the
// drawing then stops at its next check. Rethrows the renderer's own failure.
QCoro::Task<CanvasRasterResult> renderCanvasWithin(std::chrono::milliseconds limit, TemplatePayload payload, int dpi,
                                                   std::optional<double> targetLength, bool rotate90, double bottomPad,
                                                   double leftMargin, double rightMargin, double topPad, double paperWidth);

} // namespace qv
