#pragma once

#include <QAbstractButton>

#include <functional>

class QPainter;

namespace qv {

// The icons of the photo and video viewers.
enum class MediaIcon { close, chevronLeft, chevronRight, play, pause, volumeUp, volumeOff, error, playCircle };

void paintMediaIcon(QPainter &p, MediaIcon icon, const QRectF &box, const QColor &color);

// A circular button, black at 45 %, s + 16 across, with its icon (s) in white; a tap runs the
// action. It never takes the keyboard focus, so the viewer keeps its keys.
class RoundIcon : public QAbstractButton
{
    Q_OBJECT

public:
    RoundIcon(MediaIcon icon, std::function<void()> action, int size, QWidget *parent = nullptr);
    MediaIcon icon() const { return m_icon; }
    void setIcon(MediaIcon icon);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    MediaIcon m_icon;
    int m_size;
};

// A flat icon button of the video controls (white icon, no background, no focus).
class FlatIconButton : public QAbstractButton
{
    Q_OBJECT

public:
    FlatIconButton(MediaIcon icon, int size, QWidget *parent = nullptr);
    MediaIcon icon() const { return m_icon; }
    void setIcon(MediaIcon icon);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    MediaIcon m_icon;
    int m_size;
};

} // namespace qv
