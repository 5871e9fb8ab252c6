#include "ui/design/qv_wordmark.h"

#include <QPainter>

namespace qv {

QvWordmark::QvWordmark(double height, QWidget *parent, const QString &asset) : QWidget(parent), m_height(height), m_image(asset)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(sizeHint());
}

QSize QvWordmark::sizeHint() const
{
    if (m_image.isNull() || m_image.height() == 0)
        return QSize(0, 0);
    return QSize(qRound(m_height * m_image.width() / m_image.height()), qRound(m_height));
}

void QvWordmark::paintEvent(QPaintEvent *)
{
    if (m_image.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(rect()), m_image);
}

} // namespace qv
