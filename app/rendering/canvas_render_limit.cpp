#include "rendering/canvas_render_limit.h"

#include "rendering/render_completion.h"
#include "rendering/template_canvas_renderer.h"
#include "utils/detach.h"

#include <QCoroSignal>

#include <exception>
#include <memory>
#include <stdexcept>

namespace qv {

namespace {

struct RenderState
{
    std::optional<CanvasRasterResult> result;
    std::exception_ptr error;
    bool finished = false;
    RenderCompletion completion;
};

QCoro::Task<> runRender(std::shared_ptr<RenderState> state, QCoro::Task<CanvasRasterResult> task)
{
    try {
        state->result = co_await std::move(task);
    } catch (...) {
        state->error = std::current_exception();
    }
    state->finished = true;
    Q_EMIT state->completion.done();
}

std::runtime_error timedOut(std::chrono::milliseconds limit)
{
    return std::runtime_error("timed out after " + std::to_string(limit.count() / 1000) + " s");
}

} // namespace

QCoro::Task<CanvasRasterResult> renderCanvasWithin(std::chrono::milliseconds limit, TemplatePayload payload, int dpi,
                                                   std::optional<double> targetLength, bool rotate90, double bottomPad,
                                                   double leftMargin, double rightMargin, double topPad, double paperWidth)
{
    auto state = std::make_shared<RenderState>();
    detach(runRender(state,
                     TemplateCanvasRenderer::render(std::move(payload), dpi, targetLength, rotate90, bottomPad, leftMargin,
                                                    rightMargin, topPad, paperWidth)));
    if (!state->finished)
        co_await qCoro(&state->completion, &RenderCompletion::done, limit);
    if (!state->finished)
        throw timedOut(limit);
    if (state->error)
        std::rethrow_exception(state->error);
    co_return std::move(*state->result);
}

} // namespace qv
