#include "ui/design/qv_icon_tile.h"

#include <QPainter>

namespace qv {

QvIconTile::QvIconTile(QvIconPaint icon, const Look &look, QWidget *parent)
    : QWidget(parent)
    , m_icon(std::move(icon))
    , m_look(look)
{
    setFixedSize(look.side, look.side);
}

void QvIconTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_look.fill);
    p.drawRoundedRect(QRectF(rect()), m_look.radius, m_look.radius);
    if (m_icon)
        m_icon(p, m_look.iconBox, m_look.iconColor);
}

} // namespace qv
