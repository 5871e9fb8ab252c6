#include "ui/design/qv_switch.h"

#include "ui/design/qv_colors.h"

#include <QPainter>
#include <QVariantAnimation>

namespace qv {

QvSwitch::QvSwitch(bool checked, QWidget *parent) : QAbstractButton(parent), m_anim(new QVariantAnimation(this))
{
    setCheckable(true);
    setChecked(checked);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_anim->setDuration(140);
    m_anim->setStartValue(checked ? 1.0 : 0.0);
    m_anim->setEndValue(checked ? 1.0 : 0.0);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

double QvSwitch::thumbPosition() const
{
    if (m_anim->state() == QAbstractAnimation::Running)
        return m_anim->currentValue().toDouble();
    return isChecked() ? 1.0 : 0.0;
}

void QvSwitch::checkStateSet()
{
    // Set from code: jump there without animating.
    m_anim->stop();
    m_anim->setStartValue(isChecked() ? 1.0 : 0.0);
    m_anim->setEndValue(isChecked() ? 1.0 : 0.0);
    update();
}

void QvSwitch::nextCheckState()
{
    const double from = thumbPosition();
    QAbstractButton::nextCheckState();
    m_anim->stop();
    m_anim->setStartValue(from);
    m_anim->setEndValue(isChecked() ? 1.0 : 0.0);
    m_anim->start();
}

void QvSwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double t = thumbPosition();
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const QColor off = QvColors::withAlpha(Qt::white, 0.14);
    const QColor on = QvColors::primary;
    QColor fill;
    fill.setRgbF(off.redF() + (on.redF() - off.redF()) * t, off.greenF() + (on.greenF() - off.greenF()) * t,
                 off.blueF() + (on.blueF() - off.blueF()) * t, off.alphaF() + (on.alphaF() - off.alphaF()) * t);
    if (!isEnabled())
        fill.setAlphaF(fill.alphaF() * 0.5);
    p.setPen(QPen(QvColors::hairline, 1));
    p.setBrush(fill);
    const double r = track.height() / 2;
    p.drawRoundedRect(track, r, r);
    const double d = track.height() - 4;
    const double x = track.left() + 2 + (track.width() - 4 - d) * t;
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? QColor(0xF7, 0xFF, 0xEE) : QColor(0xE2, 0xE8, 0xF0));
    p.drawEllipse(QRectF(x, track.top() + 2, d, d));
    if (hasFocus()) {
        p.setPen(QPen(QvColors::withAlpha(QvColors::primary, 0.6), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r + 1, r + 1);
    }
}

} // namespace qv
