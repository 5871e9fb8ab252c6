#pragma once

#include <QWidget>

namespace qv {

class QvLoopClock;

// A decorative orb of the given diameter: a diagonal gradient from #81BB42 to #8B5CF6 with a
// green and a purple glow and a white radial shine inside; it breathes without end (scale 0.94
// to 1.04, opacity 85 % to full, 2.2 s ease-in-out each way) while shown. The widget is twice
// the diameter so the glows have room; the orb sits in its centre. It breathes only while on
// screen, and repaints when the breath has grown it by a pixel or changed its opacity by 1/32.
class BreathingOrb : public QWidget
{
    Q_OBJECT

public:
    explicit BreathingOrb(double size, QWidget *parent = nullptr);

    double orbSize() const { return m_size; }
    bool isBreathing() const;
    // Breath phase 0..1 (0: scale 0.94 and 85 %, 1: scale 1.04 and full opacity).
    double phase() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_size;
    QvLoopClock *m_breath;
};

} // namespace qv
