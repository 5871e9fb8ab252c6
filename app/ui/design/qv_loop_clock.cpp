#include "ui/design/qv_loop_clock.h"

#include "utils/clock.h"

#include <QEvent>
#include <QTimer>
#include <QVarLengthArray>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {
// A frame due this close to a tick comes with it (a timer may fire a little early or late).
constexpr qint64 kSameTickMs = 2;

qint64 timersNow() { return Clock::instance().steadyMs(); }

// Whether any of the widget lies inside each of its parents up to its window (not scrolled
// away, nor clipped off). The widgets over it are not looked at: that costs a walk of the
// whole window's tree, many times a second.
bool inView(const QWidget *widget)
{
    QRect r = widget->rect();
    for (const QWidget *w = widget; !w->isWindow() && w->parentWidget(); w = w->parentWidget()) {
        r = r.translated(w->pos()) & w->parentWidget()->rect();
        if (r.isEmpty())
            return false;
    }
    return true;
}
} // namespace

struct QvLoopClock::Shared
{
    QvLoopClock *clocks = nullptr;                     // every clock alive, linked (plain pointers: nothing to destroy)
    QTimer *ticker = nullptr;                          // the timer of every clock's frames
    bool ticking = false;                              // while a tick delivers its frames, the timer is set once, after the last
    QVarLengthArray<QvLoopClock *, 16> *due = nullptr; // the clocks a tick delivers frames to (one gone is taken out)
};

QvLoopClock::Shared *QvLoopClock::s_shared = nullptr;

void QvLoopClock::rearm()
{
    Shared *s = s_shared;
    if (!s || s->ticking)
        return;
    qint64 first = -1;
    for (const QvLoopClock *c = s->clocks; c; c = c->m_nextClock)
        if (c->m_scheduled && (first < 0 || c->m_due < first))
            first = c->m_due;
    const Clock &clock = Clock::instance();
    const qint64 now = clock.steadyMs();
    if (clock.callWhenMoved(s->ticker, [] { tick(false); })) {
        // Time moves by hand: the frames come as it moves, or at once when one is due already.
        if (first >= 0 && first <= now + kSameTickMs)
            s->ticker->start(0);
        else
            s->ticker->stop();
    } else if (first < 0) {
        s->ticker->stop();
    } else {
        s->ticker->start(int(std::max<qint64>(0, first - now)));
    }
}

// Every frame due now, in one go; those it schedules come at later ticks.
void QvLoopClock::tick(bool fromTimer)
{
    Shared *s = s_shared;
    if (!s || s->ticking)
        return;
    const qint64 now = timersNow();
    QVarLengthArray<QvLoopClock *, 16> due;
    for (QvLoopClock *c = s->clocks; c; c = c->m_nextClock)
        if (c->m_scheduled && c->m_due <= now + kSameTickMs) {
            c->m_scheduled = false;
            due.append(c);
        }
    s->ticking = true;
    s->due = &due;
    for (qsizetype i = 0; i < due.size(); ++i)
        if (QvLoopClock *c = due[i])
            c->frame();
    s->due = nullptr;
    s->ticking = false;
    if (!s->clocks) {
        // A frame took the last clock away. Not from inside the timer's own timeout.
        if (fromTimer)
            s->ticker->deleteLater();
        else
            delete s->ticker;
        delete s;
        s_shared = nullptr;
        return;
    }
    rearm();
}

QvLoopClock::QvLoopClock(QWidget *widget, int periodMs, std::function<double(double)> nextFrame, std::function<void()> frame)
    : QObject(widget)
    , m_widget(widget)
    , m_nextFrame(std::move(nextFrame))
    , m_onFrame(std::move(frame))
    , m_periodMs(std::max(1, periodMs))
{
    widget->installEventFilter(this);
    if (!s_shared) {
        s_shared = new Shared;
        s_shared->ticker = new QTimer;
        s_shared->ticker->setSingleShot(true);
        s_shared->ticker->setTimerType(Qt::PreciseTimer); // on the grid
        QObject::connect(s_shared->ticker, &QTimer::timeout, [] { tick(true); });
    }
    m_nextClock = s_shared->clocks;
    s_shared->clocks = this;
    if (widget->isVisible()) {
        m_shown = true;
        follow();
        settle();
    }
}

QvLoopClock::~QvLoopClock()
{
    Shared *s = s_shared;
    if (s->due)
        std::replace(s->due->begin(), s->due->end(), this, static_cast<QvLoopClock *>(nullptr));
    for (QvLoopClock **link = &s->clocks; *link; link = &(*link)->m_nextClock)
        if (*link == this) {
            *link = m_nextClock;
            break;
        }
    if (!s->clocks && !s->ticking) {
        delete s->ticker;
        delete s;
        s_shared = nullptr;
    } else if (m_scheduled) {
        rearm();
    }
}

void QvLoopClock::restart(int periodMs)
{
    m_periodMs = std::max(1, periodMs);
    m_heldMs = 0;
    m_outOfView = false;
    if (m_running) {
        m_runSince = timersNow();
        scheduleFrame();
    }
}

qint64 QvLoopClock::elapsedMs() const { return m_heldMs + (m_running ? std::max<qint64>(0, timersNow() - m_runSince) : 0); }

double QvLoopClock::phase() const
{
    if (!m_started)
        return 0.0;
    return double(elapsedMs() % m_periodMs) / m_periodMs;
}

double QvLoopClock::nextPhase() const { return double(m_nextMs % m_periodMs) / m_periodMs; }

bool QvLoopClock::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_widget) {
        // Spontaneous ones included: a window that is minimised hides its widgets with them.
        if (event->type() == QEvent::Show) {
            m_shown = true;
            follow();
            settle();
        } else if (event->type() == QEvent::Hide) {
            m_shown = false;
            settle();
        } else if (event->type() == QEvent::Paint && m_running && m_outOfView) {
            m_outOfView = false;
            scheduleFrame();
        }
    } else if (watched == m_window && event->type() == QEvent::Expose) {
        m_windowExposed = m_window->isExposed();
        settle();
    }
    return false;
}

// The window whose exposure counts is the one the widget is shown in now; a window just
// taken on counts as exposed until it says otherwise.
void QvLoopClock::follow()
{
    QWindow *window = m_widget->window()->windowHandle();
    if (window == m_window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    m_windowExposed = true;
    if (window)
        window->installEventFilter(this);
}

void QvLoopClock::settle()
{
    const bool run = m_shown && m_windowExposed && !m_widget->window()->isMinimized();
    if (run == m_running)
        return;
    if (run) {
        m_started = true;
        m_running = true;
        m_runSince = timersNow();
        scheduleFrame();
    } else {
        m_heldMs = elapsedMs();
        m_running = false;
        m_outOfView = false;
        unschedule();
    }
}

void QvLoopClock::scheduleFrame(qint64 from)
{
    const double ms = m_nextFrame ? m_nextFrame(phase()) : 0.0;
    const qint64 now = timersNow();
    // A tick that came late (a busy loop) still counts from its own time, so that the clocks
    // shown together keep their frames in step; one later than a whole tick counts from now.
    const qint64 base = from >= 0 && now - from < kFrameGridMs ? from : now;
    const qint64 wanted = base + qint64(std::ceil(std::clamp(ms, 1.0, double(kMaxFrameMs))));
    qint64 due = (wanted + kFrameGridMs - 1) / kFrameGridMs * kFrameGridMs;
    // The latest frame of another clock between half the wait and the tick: one pass for both.
    const qint64 earliest = base + (wanted - base + 1) / 2;
    for (const QvLoopClock *other = s_shared->clocks; other; other = other->m_nextClock)
        if (other != this && other->m_running && other->m_scheduled && other->m_due >= earliest && other->m_due < due)
            due = other->m_due;
    m_due = due;
    m_scheduled = true;
    m_nextMs = elapsedMs() + (due - now);
    rearm();
}

void QvLoopClock::unschedule()
{
    if (!m_scheduled)
        return;
    m_scheduled = false;
    rearm();
}

void QvLoopClock::frame()
{
    if (!inView(m_widget)) {
        m_outOfView = true;
        return;
    }
    scheduleFrame(m_due);
    if (m_onFrame)
        m_onFrame();
    else
        m_widget->update();
}

namespace {
double inOutSine(double p) { return (1 - std::cos(M_PI * p)) / 2; }
} // namespace

double sinePulse(double phase)
{
    const double e = inOutSine(phase);
    return e < 0.5 ? 2 * e : 2 - 2 * e;
}

double sinePulsePhaseAfter(double phase, double step)
{
    // The eased progress rises all along; the pulse moves by twice as much as it does.
    const double turn = phase < 0.5 ? 0.5 : 1.0;
    const double e = std::min(inOutSine(phase) + step / 2, inOutSine(turn));
    return std::min(turn, std::acos(1 - 2 * e) / M_PI);
}

} // namespace qv
