#pragma once

#include <QAbstractButton>

#include <functional>

class QPainter;

namespace qv {

// The icons of the photo and video viewers.
enum class MediaIcon { close, chevronLeft, chevronRight, play, pause, volumeUp, volumeOff, error, playCircle };

void paintMediaIcon(QPainter &p, MediaIcon icon, const QRectF &box, const QColor &color);

// A media icon button: its icon (size across) inset by pad on every side, never taking the
// keyboard focus, so the viewer keeps its keys.
class MediaIconButton : public QAbstractButton
{
    Q_OBJECT

public:
    MediaIcon icon() const { return m_icon; }
    void setIcon(MediaIcon icon);

protected:
    MediaIconButton(MediaIcon icon, int size, int pad, QWidget *parent);
    // Where the icon goes.
    QRectF iconBox() const { return QRectF(m_pad, m_pad, m_size, m_size); }

private:
    MediaIcon m_icon;
    int m_size, m_pad;
};

// A circular button, black at 45 %, s + 16 across, with its icon (s) in white; a tap runs the
// action.
class RoundIcon : public MediaIconButton
{
    Q_OBJECT

public:
    RoundIcon(MediaIcon icon, std::function<void()> action, int size, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A flat icon button of the video controls (white icon, no background), s + 12 across.
class FlatIconButton : public MediaIconButton
{
    Q_OBJECT

public:
    FlatIconButton(MediaIcon icon, int size, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace qv
