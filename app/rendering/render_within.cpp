#include "rendering/render_within.h"

#include "rendering/render_failures.h"
#include "rendering/render_scope.h"
#include "rendering/render_wait.h"
#include "rendering/template_renderer.h"
#include "utils/completion.h"
#include "utils/console.h"
#include "utils/detach.h"
#include "utils/off_thread.h"

#include <QStringList>
#include <QTimer>

#include <exception>
#include <memory>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// The task's result, or nothing when it did not finish within the render's limit, counted
// from when a worker started it; its failure is rethrown.
template<typename T>
QCoro::Task<std::optional<T>> withTimeLimit(QCoro::Task<T> task, std::shared_ptr<RenderStop> stop)
{
    struct State
    {
        Completion done;
        std::optional<T> value;
        std::exception_ptr error;
    };
    auto state = std::make_shared<State>();
    detach([](QCoro::Task<T> t, std::shared_ptr<State> s) -> QCoro::Task<void> {
        try {
            s->value = co_await std::move(t);
        } catch (...) {
            s->error = std::current_exception();
        }
        s->done.complete();
    }(std::move(task), state));
    co_await waitForRender(stop, &state->done);
    // This may run inside the queued delivery of `done`: the flag must not be deleted from its
    // own slot, so the state lives on until the event loop's next turn.
    QTimer::singleShot(0, [keep = state] {});
    if (state->error)
        std::rethrow_exception(state->error);
    co_return state->value;
}

QString num(std::optional<double> v) { return v ? QString::number(*v, 'g', 17) : u"-"_s; }

// Runs the render started with stop, under the label's key. A label past one of its output
// limits is remembered, so a retry fails at once; a time-out depends on how busy the machine
// was, so it is told in the application's words and forgotten: the next try renders again.
template<typename T>
QCoro::Task<T> bounded(QString path, QByteArray key, std::shared_ptr<RenderStop> stop, QCoro::Task<T> task)
{
    try {
        std::optional<T> value = co_await withTimeLimit(std::move(task), stop);
        if (!value) {
            stop->cancel(); // the drawing gives up its work at its next check
            throw stop->timedOut();
        }
        co_return std::move(*value);
    } catch (const RenderTimedOut &e) {
        consoleLine(u"tpm"_s, path + u" render "_s + QString::fromUtf8(e.what()));
        throw RenderTimedOut(renderTimedOutMessage(path, stop->limit()).toStdString());
    } catch (const RenderLimitReached &e) {
        RenderFailures::remember(key, QString::fromUtf8(e.what()));
        throw;
    }
}

void throwIfKnown(const QString &path, const QByteArray &key)
{
    if (const std::optional<QString> known = RenderFailures::known(key)) {
        consoleLine(u"tpm"_s, path + u" not rendered again, it failed before: "_s + *known);
        throw RenderLimitReached(known->toStdString());
    }
}

} // namespace

QString renderTimedOutMessage(const QString &path, std::chrono::milliseconds limit)
{
    const qint64 ms = limit.count();
    const QString took = ms >= 1000 && ms % 1000 == 0 ? QString::number(ms / 1000) + u" s"_s : QString::number(ms) + u" ms"_s;
    return u"A etiqueta não ficou pronta em %1 (%2) e não foi impressa; volta a ser tentada na próxima impressão."_s.arg(took,
                                                                                                                         path);
}

QCoro::Task<QByteArray> renderPdfWithin(std::chrono::milliseconds limit, TemplatePayload payload,
                                        std::optional<double> targetHeightMm, std::optional<double> targetWidthMm, bool rotate90,
                                        double bottomMarginMm, double topMarginMm, std::optional<PageMargins> printable,
                                        std::optional<DeviceResolution> driverResolution)
{
    const QString margins = printable
        ? QStringList{num(printable->left), num(printable->top), num(printable->right), num(printable->bottom)}.join(u'/')
        : u"-"_s;
    const QString resolution = driverResolution ? num(driverResolution->xDpi) + u"x"_s + num(driverResolution->yDpi) : u"-"_s;
    const QString arguments = QStringList{num(targetHeightMm), num(targetWidthMm), rotate90 ? u"turned"_s : u"upright"_s,
                                          num(bottomMarginMm), num(topMarginMm),   margins,
                                          resolution}
                                  .join(u' ');
    const QByteArray key = RenderFailures::keyOf(u"pdf"_s, arguments, payload);
    throwIfKnown(u"PDF"_s, key);
    const auto stop = std::make_shared<RenderStop>(limit);
    co_return co_await bounded<QByteArray>(u"PDF"_s, key, stop,
                                           TemplateRenderer::renderPdf(std::move(payload), targetHeightMm, targetWidthMm,
                                                                       rotate90, bottomMarginMm, topMarginMm, printable,
                                                                       driverResolution, stop));
}

QCoro::Task<QByteArray> renderZplWithin(std::chrono::milliseconds limit, TemplatePayload payload)
{
    const QByteArray key = RenderFailures::keyOf(u"zpl"_s, QString(), payload);
    throwIfKnown(u"ZPL"_s, key);
    const auto stop = std::make_shared<RenderStop>(limit);
    const std::function<QByteArray()> work = [payload = std::move(payload), stop]() {
        RenderScope scope(stop);
        const QByteArray bytes = TemplateRenderer::renderZpl(payload).toUtf8();
        if (bytes.size() > TemplateRenderer::kMaxZplBytes)
            throw RenderLimitReached(TemplateRenderer::zplTooLargeMessage().toStdString());
        return bytes;
    };
    co_return co_await bounded<QByteArray>(u"ZPL"_s, key, stop, offThread(WorkPool::label, work));
}

} // namespace qv
