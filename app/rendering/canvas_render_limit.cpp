#include "rendering/canvas_render_limit.h"

#include "rendering/render_failures.h"
#include "rendering/render_scope.h"
#include "rendering/render_wait.h"
#include "rendering/template_canvas_renderer.h"
#include "utils/completion.h"
#include "utils/console.h"
#include "utils/detach.h"

#include <QTimer>

#include <exception>
#include <memory>
#include <stdexcept>

namespace qv {

namespace {

struct RenderState
{
    std::optional<CanvasRasterResult> result;
    std::exception_ptr error;
    Completion done;
};

QCoro::Task<> runRender(std::shared_ptr<RenderState> state, QCoro::Task<CanvasRasterResult> task)
{
    try {
        state->result = co_await std::move(task);
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done.complete();
}

} // namespace

QCoro::Task<CanvasRasterResult> renderCanvasWithin(std::chrono::milliseconds limit, TemplatePayload payload, int dpi,
                                                   std::optional<double> targetLength, bool rotate90, double bottomPad,
                                                   double leftMargin, double rightMargin, double topPad, double paperWidth)
{
    // A label past an output limit before, drawn the same way, passes it again.
    const QString arguments = QStringList{QString::number(dpi),
                                          targetLength ? QString::number(*targetLength, 'g', 17) : u"-"_qs,
                                          rotate90 ? u"turned"_qs : u"upright"_qs,
                                          QString::number(bottomPad, 'g', 17),
                                          QString::number(leftMargin, 'g', 17),
                                          QString::number(rightMargin, 'g', 17),
                                          QString::number(topPad, 'g', 17),
                                          QString::number(paperWidth, 'g', 17)}
                                  .join(u' ');
    const QByteArray key = RenderFailures::keyOf(u"bitmap"_qs, arguments, payload);
    if (const std::optional<QString> known = RenderFailures::known(key)) {
        consoleLine(u"tcr"_qs, u"not drawn again, it failed before: "_qs + *known);
        throw RenderLimitReached(known->toStdString());
    }
    auto state = std::make_shared<RenderState>();
    const auto stop = std::make_shared<RenderStop>(limit);
    detach(runRender(state,
                     TemplateCanvasRenderer::render(std::move(payload), dpi, targetLength, rotate90, bottomPad, leftMargin,
                                                    rightMargin, topPad, paperWidth, stop)));
    co_await waitForRender(stop, &state->done);
    // This may run inside the queued delivery of `done`: the flag must not be deleted from its
    // own slot, so the state lives on until the event loop's next turn.
    QTimer::singleShot(0, [keep = state] {});
    if (!state->done.isDone()) {
        // Not held against the label: a busy machine may have slowed it.
        stop->cancel(); // the drawing gives up its work at its next check
        throw stop->timedOut();
    }
    if (state->error) {
        try {
            std::rethrow_exception(state->error);
        } catch (const RenderTimedOut &) {
            throw; // the drawing reached its stop itself: not held against the label either
        } catch (const RenderLimitReached &e) {
            RenderFailures::remember(key, QString::fromUtf8(e.what()));
            throw;
        }
    }
    co_return std::move(*state->result);
}

} // namespace qv
