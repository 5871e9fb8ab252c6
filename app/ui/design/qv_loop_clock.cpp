#include "ui/design/qv_loop_clock.h"

#include <QDeadlineTimer>
#include <QEvent>
#include <QWidget>
#include <QWindow>

#include <cmath>

namespace qv {

namespace {
// Every clock alive, so that one can join another's frame (a plain pointer: nothing to destroy).
QvLoopClock *g_clocks = nullptr;
} // namespace

QvLoopClock::QvLoopClock(QWidget *widget, int periodMs, std::function<double(double)> nextFrame, std::function<void()> frame)
    : QObject(widget)
    , m_widget(widget)
    , m_nextFrame(std::move(nextFrame))
    , m_onFrame(std::move(frame))
    , m_periodMs(std::max(1, periodMs))
{
    m_frame.setSingleShot(true);
    m_frame.setTimerType(Qt::PreciseTimer); // on the grid
    connect(&m_frame, &QTimer::timeout, this, &QvLoopClock::frame);
    widget->installEventFilter(this);
    m_nextClock = g_clocks;
    g_clocks = this;
    if (widget->isVisible()) {
        m_shown = true;
        follow();
        settle();
    }
}

QvLoopClock::~QvLoopClock()
{
    for (QvLoopClock **link = &g_clocks; *link; link = &(*link)->m_nextClock)
        if (*link == this) {
            *link = m_nextClock;
            break;
        }
}

void QvLoopClock::restart(int periodMs)
{
    m_periodMs = std::max(1, periodMs);
    m_heldMs = 0;
    m_outOfView = false;
    if (m_running) {
        m_clock.start();
        scheduleFrame();
    }
}

qint64 QvLoopClock::elapsedMs() const { return m_heldMs + (m_running ? m_clock.elapsed() : 0); }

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
        m_clock.start();
        scheduleFrame();
    } else {
        m_heldMs += m_clock.elapsed();
        m_running = false;
        m_outOfView = false;
        m_frame.stop();
    }
}

void QvLoopClock::scheduleFrame()
{
    const double ms = m_nextFrame ? m_nextFrame(phase()) : 0.0;
    const qint64 now = QDeadlineTimer::current(Qt::PreciseTimer).deadline();
    const qint64 wanted = now + qint64(std::ceil(std::clamp(ms, 1.0, double(kMaxFrameMs))));
    qint64 due = (wanted + kFrameGridMs - 1) / kFrameGridMs * kFrameGridMs;
    // The latest frame of another clock between half the wait and the tick: one pass for both.
    const qint64 earliest = now + (wanted - now + 1) / 2;
    for (const QvLoopClock *other = g_clocks; other; other = other->m_nextClock)
        if (other != this && other->m_running && other->m_frame.isActive() && other->m_due >= earliest && other->m_due < due)
            due = other->m_due;
    m_due = due;
    m_nextMs = elapsedMs() + (due - now);
    m_frame.start(int(due - now));
}

void QvLoopClock::frame()
{
    if (m_widget->visibleRegion().isEmpty()) {
        m_outOfView = true;
        return;
    }
    scheduleFrame();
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
