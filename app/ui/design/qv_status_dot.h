#pragma once

#include "ui/design/qv_pill.h"

#include <QWidget>

namespace qv {

class QvLoopClock;

// A dot of 8 x 8 in the tone's dot colour with a glow, pulsing without end between 60 % and
// full opacity (1.4 s each way) while shown; a gap of 8; the label (12, weight 500, spacing
// 0.2, #94A3B8). As narrow as its content. It pulses only while on screen, and repaints when the
// opacity has moved by 1/32.
class QvStatusDot : public QWidget
{
    Q_OBJECT

public:
    explicit QvStatusDot(const QString &label, QvPillTone tone = QvPillTone::neutral, QWidget *parent = nullptr);

    void setLabel(const QString &label);
    QString label() const { return m_label; }
    QvPillTone tone() const { return m_tone; }
    bool isPulsing() const;
    double dotOpacity() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
    QvPillTone m_tone;
    // The dot with its glow (the glow reaches 8 pixels around its centre, 8 from the left).
    QRect dotRect() const;

    QvLoopClock *m_pulse;
};

} // namespace qv
