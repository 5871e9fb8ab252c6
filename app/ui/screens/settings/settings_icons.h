#pragma once

#include "ui/shell/line_icons.h"

#include <QColor>
#include <QPainter>
#include <QWidget>

#include <functional>

namespace qv {

// Draws one icon into a box in a colour.
using IconPaint = std::function<void(QPainter &, const QRectF &, const QColor &)>;

// The settings screen's own line icons, in the style of LineIcon.
enum class SettingsIcon { globe, ruler, network, speaker, windowTab, route, info, printOff, label };

void paintSettingsIcon(QPainter &p, SettingsIcon icon, const QRectF &box, const QColor &color);
IconPaint iconPaint(LineIcon icon);
IconPaint iconPaint(SettingsIcon icon);

// A fixed-size widget that paints one icon.
class PaintedIcon : public QWidget
{
    Q_OBJECT

public:
    PaintedIcon(IconPaint paint, const QColor &color, int px, QWidget *parent = nullptr);
    void setColor(const QColor &color);
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    IconPaint m_paint;
    QColor m_color;
};

} // namespace qv
