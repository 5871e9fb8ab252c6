#pragma once

#include <QImage>
#include <QWidget>

namespace qv {

// The backdrop of a full-window screen: the background colour #0B1220 under a diagonal
// gradient (#0B1220, #162432, #0B1220 from top-left to bottom-right), optionally with the two
// soft orbs of the login screen. Glass panels above it blur a cached render of it, made once
// per size (not a grab of the window on every paint).
class QvBackdrop : public QWidget
{
    Q_OBJECT

public:
    explicit QvBackdrop(QWidget *parent = nullptr);

    // The login screen's orbs: green (420 across, 120 left of and 180 above the top-left
    // corner) and purple (480 across, 140 right of and 200 below the bottom-right corner).
    void setOrbs(bool on);
    bool orbs() const { return m_orbs; }

    // Paints the backdrop of a window of size into p.
    static void paintBackdrop(QPainter &p, const QSize &size, bool orbs);
    // The backdrop blurred with sigma 24, cached until the size changes.
    const QImage &blurred();

    // The nearest backdrop behind widget (one of its ancestors), or nullptr.
    static QvBackdrop *behind(const QWidget *widget);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool m_orbs = false;
    QImage m_blurred;
};

} // namespace qv
