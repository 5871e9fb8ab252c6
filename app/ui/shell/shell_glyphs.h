#pragma once

#include "ui/shell/line_icons.h"

#include <QColor>
#include <QPainter>
#include <QWidget>

namespace qv {

// Icons of the update prompts, the status bar and the notification bell, drawn like the
// line icons (the ones those already have are drawn by them).
enum class Glyph {
    systemUpdate,
    download,
    cloudOff,
    verified,
    wifi,
    wrench,
    car,
    sync,
    cloudDown,
    printer,
    bell,
    bellFilled,
    bellOff,
    history,
    arrowRight,
    trash,
    close,
    circle,
    checkCircleFilled,
};

void paintGlyph(QPainter &p, Glyph glyph, const QRectF &box, const QColor &color);

// A fixed-size widget that paints one glyph.
class GlyphView : public QWidget
{
    Q_OBJECT

public:
    GlyphView(Glyph glyph, const QColor &color, int px, QWidget *parent = nullptr);
    void setGlyph(Glyph glyph, const QColor &color);
    Glyph glyph() const { return m_glyph; }
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Glyph m_glyph;
    QColor m_color;
};

} // namespace qv
