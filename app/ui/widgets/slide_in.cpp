/*
 * Positions a single child by hand, so a vertical offset survives the passes of the layout around
 * it. Offset changes and resizes go through placeContent, which adds the stored offset to the
 * subclass's extraOffset. slideFadeIn drives an opacity effect and that offset from one value
 * running from 0 to 1, then removes the effect and sets the offset to zero.
 */
#include "ui/widgets/slide_in.h"

#include <QGraphicsOpacityEffect>
#include <QLayout>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVariantAnimation>

#include <cmath>

namespace qv {

SlideHolder::SlideHolder(QWidget *content, QWidget *parent, int margin) : QWidget(parent), m_content(content), m_margin(margin)
{
    content->setParent(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Read once, at construction; a later change in the content does not reach the policy.
    policy.setHeightForWidth(content->hasHeightForWidth());
    setSizePolicy(policy);
}

void SlideHolder::setOffset(double offset)
{
    if (offset == m_offset)
        return;
    m_offset = offset;
    placeContent();
}

QSize SlideHolder::sizeHint() const { return m_content->sizeHint() + QSize(2 * m_margin, 2 * m_margin); }
QSize SlideHolder::minimumSizeHint() const { return m_content->minimumSizeHint() + QSize(2 * m_margin, 2 * m_margin); }
bool SlideHolder::hasHeightForWidth() const { return m_content->hasHeightForWidth(); }
// The content loses the margin on both sides: at width 300 and margin 10 it is asked for its
// height at 280, and 20 is added.
int SlideHolder::heightForWidth(int width) const { return m_content->heightForWidth(width - 2 * m_margin) + 2 * m_margin; }

QRect SlideHolder::contentRect() const { return rect().adjusted(m_margin, m_margin, -m_margin, -m_margin); }

void SlideHolder::placeContent()
{
    // Widgets sit on whole pixels, so the sum is rounded: 2.4 gives 2 and 2.5 gives 3.
    const int dy = int(std::lround(m_offset + extraOffset()));
    m_content->setGeometry(contentRect().translated(0, dy));
}

void SlideHolder::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeContent();
}

void SlideHolder::slideFadeIn(int delayMs, int durationMs, double fraction)
{
    m_entranceDone = false;
    auto *effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(0.0);
    setGraphicsEffect(effect);
    auto *anim = new QVariantAnimation(this);
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    anim->setDuration(durationMs);
    anim->setEasingCurve(QEasingCurve::OutCubic);
    // setGraphicsEffect deletes the effect it replaces, so the animation holds a guarded pointer.
    QPointer<QGraphicsOpacityEffect> fx(effect);
    auto apply = [this, fx](double t) {
        if (fx)
            fx->setOpacity(t);
        // The size hint stands in while the height is 0. At height 200 and fraction 0.04 the
        // offset is 8 at the start and 4 at t = 0.5.
        const double h = height() > 0 ? height() : sizeHint().height();
        setOffset(m_entranceFraction * h * (1.0 - t));
    };
    m_entranceFraction = fraction;
    // Puts the content in its lowered, transparent start state now, so it does not appear in place
    // during the delay. The fraction must be set first, since apply reads it.
    apply(0.0);
    connect(anim, &QVariantAnimation::valueChanged, this, [apply](const QVariant &v) { apply(v.toDouble()); });
    connect(anim, &QVariantAnimation::finished, this, [this, anim] {
        setOffset(0);
        setGraphicsEffect(nullptr); // plain painting from now on
        m_entranceDone = true;
        anim->deleteLater();
    });
    // With anim as the context, a holder destroyed during the delay takes the pending start with
    // it.
    QTimer::singleShot(delayMs, anim, [anim] { anim->start(); });
}

} // namespace qv
