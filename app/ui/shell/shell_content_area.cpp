#include "ui/shell/shell_content_area.h"

#include "ui/shell/app_shell_controller.h"
#include "ui/shell/shell_screens.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QRadialGradient>
#include <QVariantAnimation>

namespace qv {

ShellContentArea::ShellContentArea(AppShellController *controller, QWidget *parent)
    : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("qv_content"));
    if (controller)
        connect(controller, &AppShellController::tabChanged, this, &ShellContentArea::showTab);
    m_current = ShellScreens::build(controller ? controller->tab() : QvTab::home);
    m_current->setParent(this);
    m_current->setGeometry(rect());
    m_current->show();
}

QList<QWidget *> ShellContentArea::leavingScreens() const
{
    QList<QWidget *> out;
    for (const auto &w : m_leaving)
        if (w)
            out.append(w);
    return out;
}

void ShellContentArea::showTab(QvTab tab)
{
    if (m_current) {
        m_leaving.append(m_current);
        fade(m_current, false);
    }
    QWidget *screen = ShellScreens::build(tab);
    screen->setParent(this);
    screen->setGeometry(rect());
    m_current = screen;
    screen->show();
    screen->raise();
    fade(screen, true);
}

void ShellContentArea::fade(QWidget *screen, bool in)
{
    auto *effect = new QGraphicsOpacityEffect(screen);
    effect->setOpacity(in ? 0.0 : 1.0);
    screen->setGraphicsEffect(effect);
    auto *anim = new QVariantAnimation(screen);
    anim->setDuration(kFadeMs);
    anim->setStartValue(in ? 0.0 : 1.0);
    anim->setEndValue(in ? 1.0 : 0.0);
    anim->setEasingCurve(in ? QEasingCurve::OutCubic : QEasingCurve::InCubic);
    connect(anim, &QVariantAnimation::valueChanged, effect, [effect](const QVariant &v) { effect->setOpacity(v.toDouble()); });
    QPointer<QWidget> target(screen);
    connect(anim, &QVariantAnimation::finished, this, [this, target, in] {
        if (!target)
            return;
        if (in) {
            target->setGraphicsEffect(nullptr);
        } else {
            m_leaving.removeAll(target);
            target->hide();
            target->deleteLater();
        }
    });
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void ShellContentArea::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_current)
        m_current->setGeometry(rect());
    for (const auto &w : m_leaving)
        if (w)
            w->setGeometry(rect());
}

void ShellContentArea::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QLinearGradient bg(rect().topLeft(), rect().bottomRight());
    bg.setColorAt(0, QColor(0x0B, 0x12, 0x20));
    bg.setColorAt(1, QColor(0x10, 0x1A, 0x2C));
    p.fillRect(rect(), bg);
    const QPointF corner(width() - 80.0, 60.0);
    QRadialGradient glow(corner, std::max(240.0, width() * 0.35));
    glow.setColorAt(0, QColor(0x8B, 0x5C, 0xF6, 46));
    glow.setColorAt(1, QColor(0x8B, 0x5C, 0xF6, 0));
    p.fillRect(rect(), glow);
}

} // namespace qv
