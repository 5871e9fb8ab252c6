#pragma once

#include "rendering/label_barcode.h"

#include <QFuture>
#include <QHash>
#include <QPromise>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>

namespace qv {

// The time every label render may take on each print path; tests lower it.
class RenderLimit
{
public:
    static std::chrono::milliseconds time();
    // A value of 0 or below restores 20 s.
    static void setTimeForTests(std::chrono::milliseconds limit);
};

// Thrown by a render that passed one of its limits (its time, the size of its output). Past
// an output limit the same label would pass it again, so a retry need not render it; a
// time-out (RenderTimedOut) may not happen again on a less busy machine.
class RenderLimitReached : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Thrown by a render that reached its stop: "timed out after N s".
class RenderTimedOut : public RenderLimitReached
{
public:
    using RenderLimitReached::RenderLimitReached;
};

// Where one render ends at the latest: its limit after a worker started it, or earlier when
// the caller stops waiting (cancel) or the application's pools end. Shared by the caller and
// the worker that draws; the render checks it as it goes and gives up its work instead of
// running on with nobody waiting. The time spent waiting for a worker does not count.
class RenderStop
{
public:
    explicit RenderStop(std::chrono::milliseconds limit);
    // The limit runs from the first call (the worker's RenderScope makes it); a caller hears
    // of it through whenStarted().
    void start();
    bool started() const { return m_started.load(std::memory_order_acquire); }
    QFuture<void> whenStarted() const { return m_start.future(); }
    // start() + limit; only meaningful once started.
    std::chrono::steady_clock::time_point deadline() const;
    void cancel() { m_cancelled.store(true, std::memory_order_relaxed); }
    bool reached() const;
    std::chrono::milliseconds limit() const { return m_limit; }
    // The failure a render that reached its stop ends with.
    RenderTimedOut timedOut() const;

private:
    std::chrono::milliseconds m_limit;
    std::atomic<bool> m_started{false};
    std::atomic<std::chrono::steady_clock::rep> m_deadline{0};
    std::atomic<bool> m_cancelled{false};
    QPromise<void> m_start;
};

// The render under way on this thread (a worker draws one label at a time): its stop, and the
// symbols it has encoded, so identical symbols of one label are encoded once. Outside a scope
// check() does nothing and every symbol is encoded where it is drawn.
class RenderScope
{
public:
    explicit RenderScope(std::shared_ptr<RenderStop> stop);
    ~RenderScope();
    RenderScope(const RenderScope &) = delete;
    RenderScope &operator=(const RenderScope &) = delete;

    // Throws RenderTimedOut when the current render has reached its stop.
    static void check();

    // The most output the render may make (bytes, as estimated by what it draws): past it the
    // render ends with RenderLimitReached, tooLarge(the estimate) its message. Without a
    // budget, spend() only counts.
    void setBudget(qint64 bytes, std::function<QString(qint64)> tooLarge);
    static void spend(qint64 bytes);

    // encodeBarcode(kind, value), once per render; a rejected value is rejected again with the
    // same std::invalid_argument without another attempt.
    static std::shared_ptr<const EncodedBarcode> barcode(BarcodeKind kind, const QString &value);

    // make(), once per render for key; a std::invalid_argument make() threw is thrown again.
    template<typename T>
    static std::shared_ptr<const T> once(const QString &key, const std::function<T()> &make)
    {
        return std::static_pointer_cast<const T>(
            onceErased(key, [&make]() -> std::shared_ptr<const void> { return std::make_shared<const T>(make()); }));
    }

private:
    static std::shared_ptr<const void> onceErased(const QString &key, const std::function<std::shared_ptr<const void>()> &make);

    std::shared_ptr<RenderStop> m_stop;
    QHash<QString, std::shared_ptr<const void>> m_made;
    QHash<QString, QString> m_rejected;
    qint64 m_budget = -1;
    qint64 m_spent = 0;
    std::function<QString(qint64)> m_tooLarge;
    RenderScope *m_outer = nullptr;
};

} // namespace qv
