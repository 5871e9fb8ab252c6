#include "rendering/render_scope.h"

#include "utils/work_pools.h"

namespace qv {

namespace {

constexpr std::chrono::milliseconds kDefaultLimit(20000);
std::atomic<qint64> g_limitMs{kDefaultLimit.count()};

thread_local RenderScope *t_current = nullptr;

} // namespace

std::chrono::milliseconds RenderLimit::time() { return std::chrono::milliseconds(g_limitMs.load()); }

void RenderLimit::setTimeForTests(std::chrono::milliseconds limit)
{
    g_limitMs.store(limit.count() > 0 ? limit.count() : kDefaultLimit.count());
}

RenderStop::RenderStop(std::chrono::milliseconds limit) : m_limit(limit) { m_start.start(); }

void RenderStop::start()
{
    if (m_started.load(std::memory_order_acquire))
        return;
    m_deadline.store((std::chrono::steady_clock::now() + m_limit).time_since_epoch().count(), std::memory_order_relaxed);
    if (!m_started.exchange(true, std::memory_order_acq_rel))
        m_start.finish();
}

std::chrono::steady_clock::time_point RenderStop::deadline() const
{
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(m_deadline.load(std::memory_order_relaxed)));
}

bool RenderStop::reached() const
{
    return m_cancelled.load(std::memory_order_relaxed) || WorkPools::stopping()
        || (started() && std::chrono::steady_clock::now() >= deadline());
}

RenderTimedOut RenderStop::timedOut() const
{
    const qint64 ms = m_limit.count();
    // Whole seconds as people read them; a limit below one second (tests) in milliseconds.
    return RenderTimedOut(ms >= 1000 && ms % 1000 == 0 ? "timed out after " + std::to_string(ms / 1000) + " s"
                                                       : "timed out after " + std::to_string(ms) + " ms");
}

RenderScope::RenderScope(std::shared_ptr<RenderStop> stop) : m_stop(std::move(stop)), m_outer(t_current)
{
    t_current = this;
    if (m_stop)
        m_stop->start();
}

RenderScope::~RenderScope() { t_current = m_outer; }

void RenderScope::check()
{
    const RenderScope *scope = t_current;
    if (scope && scope->m_stop && scope->m_stop->reached())
        throw scope->m_stop->timedOut();
}

void RenderScope::setBudget(qint64 bytes, std::function<QString(qint64)> tooLarge)
{
    m_budget = bytes;
    m_tooLarge = std::move(tooLarge);
}

void RenderScope::spend(qint64 bytes)
{
    RenderScope *scope = t_current;
    if (!scope)
        return;
    scope->m_spent += bytes;
    if (scope->m_budget >= 0 && scope->m_spent > scope->m_budget)
        throw RenderLimitReached(scope->m_tooLarge ? scope->m_tooLarge(scope->m_spent).toStdString() : "output too large");
}

std::shared_ptr<const void> RenderScope::onceErased(const QString &key, const std::function<std::shared_ptr<const void>()> &make)
{
    RenderScope *scope = t_current;
    if (!scope)
        return make();
    if (const auto it = scope->m_made.constFind(key); it != scope->m_made.constEnd())
        return it.value();
    if (const auto it = scope->m_rejected.constFind(key); it != scope->m_rejected.constEnd())
        throw std::invalid_argument(it.value().toStdString());
    try {
        std::shared_ptr<const void> made = make();
        scope->m_made.insert(key, made);
        return made;
    } catch (const std::invalid_argument &e) {
        scope->m_rejected.insert(key, QString::fromUtf8(e.what()));
        throw;
    }
}

std::shared_ptr<const EncodedBarcode> RenderScope::barcode(BarcodeKind kind, const QString &value)
{
    const QString key = u"barcode:"_qs + QString::number(int(kind)) + u':' + value;
    return once<EncodedBarcode>(key, [&] { return encodeBarcode(kind, value); });
}

} // namespace qv
