#include "ui/design/qv_backdrop.h"

#include "ui/design/blur.h"
#include "ui/design/qv_colors.h"

#include <QPainter>
#include <QRadialGradient>

namespace qv {

QvBackdrop::QvBackdrop(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void QvBackdrop::setOrbs(bool on)
{
    if (m_orbs == on)
        return;
    m_orbs = on;
    m_blurred = QImage();
    update();
}

void QvBackdrop::paintBackdrop(QPainter &p, const QSize &size, bool orbs)
{
    const QRectF r(QPointF(0, 0), size);
    p.fillRect(r, QvColors::bg);
    QLinearGradient diagonal(r.topLeft(), r.bottomRight());
    diagonal.setColorAt(0, QvColors::bg);
    diagonal.setColorAt(0.5, QvColors::surface);
    diagonal.setColorAt(1, QvColors::bg);
    p.fillRect(r, diagonal);
    if (!orbs)
        return;
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    auto orb = [&p](QRectF box, QColor c, double opacity) {
        QRadialGradient g(box.center(), box.width() / 2);
        g.setColorAt(0, QvColors::withAlpha(c, opacity));
        g.setColorAt(1, QvColors::withAlpha(c, 0));
        p.setBrush(g);
        p.drawEllipse(box);
    };
    orb(QRectF(-120, -180, 420, 420), QvColors::primary, 0.28);
    orb(QRectF(size.width() + 140 - 480, size.height() + 200 - 480, 480, 480), QvColors::purple, 0.30);
}

const QImage &QvBackdrop::blurred()
{
    if (m_blurred.size() != size() && !size().isEmpty()) {
        QImage img(size(), QImage::Format_ARGB32_Premultiplied);
        QPainter p(&img);
        paintBackdrop(p, size(), m_orbs);
        p.end();
        m_blurred = gaussianBlur(img, 24);
    }
    return m_blurred;
}

QvBackdrop *QvBackdrop::behind(const QWidget *widget)
{
    for (QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto *b = qobject_cast<QvBackdrop *>(w))
            return b;
    return nullptr;
}

void QvBackdrop::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintBackdrop(p, size(), m_orbs);
}

void QvBackdrop::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_blurred = QImage();
}

} // namespace qv
