#pragma once

#include "rendering/canvas_raster_result.h"
#include "rendering/template_payload.h"

#include <QCoroTask>

#include <chrono>
#include <optional>

namespace qv {

// TemplateCanvasRenderer::render with a time limit that runs from when a worker of the label
// pool starts it: throws RenderTimedOut (a std::runtime_error) "timed out after N s" when the
// render has not finished in time; the drawing then stops at its next check. A time-out is
// not remembered; a label past an output limit is, and fails at once while the current
// RenderFailures keeps it. Rethrows the renderer's own failure.
QCoro::Task<CanvasRasterResult> renderCanvasWithin(std::chrono::milliseconds limit, TemplatePayload payload, int dpi,
                                                   std::optional<double> targetLength, bool rotate90, double bottomPad,
                                                   double leftMargin, double rightMargin, double topPad, double paperWidth);

} // namespace qv
