#include "rendering/canvas_render_limit.h"

#include "rendering/render_completion.h"
#include "rendering/render_failures.h"
#include "rendering/render_scope.h"
#include "rendering/template_canvas_renderer.h"
#include "utils/console.h"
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

} // namespace

QCoro::Task<CanvasRasterResult> renderCanvasWithin(std::chrono::milliseconds limit, TemplatePayload payload, int dpi,
                                                   std::optional<double> targetLength, bool rotate90, double bottomPad,
                                                   double leftMargin, double rightMargin, double topPad, double paperWidth)
{
    // A label that passed a limit before, drawn the same way, passes it again.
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
    if (!state->finished)
        co_await qCoro(&state->completion, &RenderCompletion::done, limit);
    if (!state->finished) {
        stop->cancel(); // the drawing gives up its work at its next check
        RenderFailures::remember(key, QString::fromUtf8(stop->timedOut().what()));
        throw stop->timedOut();
    }
    if (state->error) {
        try {
            std::rethrow_exception(state->error);
        } catch (const RenderLimitReached &e) {
            RenderFailures::remember(key, QString::fromUtf8(e.what()));
            throw;
        }
    }
    co_return std::move(*state->result);
}

} // namespace qv
