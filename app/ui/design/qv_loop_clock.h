#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;
class QWindow;

namespace qv {

// The clock of a looping drawing that a widget paints. It runs, and asks the widget for frames,
// only while the widget is shown in a window that is on screen: a hide (of the widget, of a
// parent, or of the window as it is minimised) or the window losing its exposure (unmapped,
// on another desktop) stops it where it is, and it goes on from there when shown or exposed
// again. It first runs when the widget is first shown.
//
// Frames come as often as the motion needs and no more: after each frame, nextFrame(phase)
// answers how long (in milliseconds) the picture at that phase may stand, at most a second.
// Frames fall on a grid shared by every clock of the process (a 25th of a second), so the
// drawings shown together are repainted in one pass, and never come faster than it. One timer
// serves every clock: the frames due at a tick all come in one wake-up of the event loop. A frame
// due in the second half of its wait comes with another clock's frame that falls there (a
// pass that happens anyway) rather than on a tick of its own. A frame
// updates the widget, or calls frame when given; the widget's painting reads phase().
// While none of the widget is in view (scrolled away, clipped off by a parent) no frames come:
// time runs on, and the frames go on from the widget's next paint, which its coming back into
// view brings.
class QvLoopClock : public QObject
{
    Q_OBJECT

public:
    static constexpr int kFrameGridMs = 40;
    static constexpr int kMaxFrameMs = 1000;

    QvLoopClock(QWidget *widget, int periodMs, std::function<double(double phase)> nextFrame, std::function<void()> frame = {});
    ~QvLoopClock() override;

    int periodMs() const { return m_periodMs; }
    // A new period, from phase 0.
    void restart(int periodMs);
    // Time runs and frames come.
    bool isRunning() const { return m_running; }
    // Running, but out of view: no frames until the widget is painted again.
    bool isWaitingForView() const { return m_running && m_outOfView; }
    // It ran at some time (shown once).
    bool hasStarted() const { return m_started; }
    // The loop's position, 0 to 1 (0 before it first ran).
    double phase() const;
    // Its position at the next frame, while it runs.
    double nextPhase() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Every clock of the process and the one timer that serves them: made with the first
    // clock, gone with the last.
    struct Shared;
    static Shared *s_shared;

    qint64 elapsedMs() const;
    void follow();
    void settle();
    // The next frame, counted from the tick of the last one (from) or from now.
    void scheduleFrame(qint64 from = -1);
    void unschedule();
    void frame();
    // The shared timer, set for the earliest frame due (none when none is).
    static void rearm();
    // Every frame due now, in one go (fromTimer: called by the shared timer's own timeout).
    static void tick(bool fromTimer);

    QWidget *m_widget;
    std::function<double(double)> m_nextFrame;
    std::function<void()> m_onFrame;
    int m_periodMs;
    bool m_started = false;
    bool m_running = false;
    bool m_shown = false;
    bool m_windowExposed = true;
    bool m_outOfView = false;
    qint64 m_heldMs = 0;   // time run before the clock last stopped
    qint64 m_nextMs = 0;   // time run at the next frame
    qint64 m_runSince = 0; // the clock's time when it last started running
    QPointer<QWindow> m_window;
    bool m_scheduled = false;           // a frame is due
    qint64 m_due = 0;                   // when it comes (the timers' clock)
    QvLoopClock *m_nextClock = nullptr; // the clocks of the process, linked
};

// A pulse over the loop: 0 at its start, 1 at its middle and 0 again at its end, along one
// in-out sine ease of the whole loop (as an animation from 0 through 1 back to 0 with that
// easing runs).
double sinePulse(double phase);
// The phase after phase where the pulse has moved by step, or its turn (the middle, the end)
// if that comes first.
double sinePulsePhaseAfter(double phase, double step);

} // namespace qv
