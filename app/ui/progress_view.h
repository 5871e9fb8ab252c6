#pragma once

#include <QColor>
#include <QWidget>

namespace qv {

class QvLoopClock;

// A circular indeterminate progress spinner (#84C043 unless told otherwise). It turns only
// while on screen (shown, its window neither minimised nor unexposed), on the loop clock of
// the drawings, and goes on from where it stood when shown again.
class ProgressView : public QWidget
{
    Q_OBJECT

public:
    explicit ProgressView(QWidget *parent = nullptr, int diameter = 36, double stroke = 4,
                          QColor color = QColor(0x84, 0xC0, 0x43));

    QSize sizeHint() const override { return QSize(m_diameter, m_diameter); }
    bool isSpinning() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRectF arcBox() const;
    // How long the arc at phase may stand: until its faster end has moved a device pixel.
    double frameMs(double phase) const;

    int m_diameter;
    double m_stroke;
    QColor m_color;
    QvLoopClock *m_spin;
};

} // namespace qv
