#include "ui/shell/shell_content_area.h"

#include "ui/shell/app_shell_controller.h"
#include "ui/shell/shell_screens.h"

#include <QPainter>
#include <QRadialGradient>
#include <QVariantAnimation>

namespace qv {

ShellContentArea::ShellContentArea(AppShellController *controller, QWidget *parent) : QWidget(parent), m_controller(controller)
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

namespace {

// A picture of the screen left, drawn over the new one while it fades out; the screens
// themselves carry no opacity effect, so the effects inside them keep working.
class FadingPicture : public QWidget
{
public:
    FadingPicture(const QPixmap &picture, QWidget *parent) : QWidget(parent), m_picture(picture)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setOpacity(double opacity)
    {
        m_opacity = opacity;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setOpacity(m_opacity);
        p.drawPixmap(0, 0, m_picture);
    }

private:
    QPixmap m_picture;
    double m_opacity = 1.0;
};

} // namespace

void ShellContentArea::showTab(QvTab tab)
{
    QWidget *leaving = m_current;
    QWidget *screen = ShellScreens::build(tab);
    screen->setParent(this);
    screen->setGeometry(rect());
    m_current = screen;
    if (leaving) {
        m_leaving.append(leaving);
        auto *picture = new FadingPicture(leaving->grab(), this);
        picture->setGeometry(rect());
        leaving->hide();
        screen->show();
        picture->show();
        picture->raise();
        auto *anim = new QVariantAnimation(picture);
        anim->setDuration(kFadeMs);
        anim->setStartValue(1.0);
        anim->setEndValue(0.0);
        anim->setEasingCurve(QEasingCurve::InCubic);
        connect(anim, &QVariantAnimation::valueChanged, picture,
                [picture](const QVariant &v) { picture->setOpacity(v.toDouble()); });
        QPointer<QWidget> old(leaving);
        connect(anim, &QVariantAnimation::finished, this, [this, old, picture] {
            picture->deleteLater();
            if (old) {
                m_leaving.removeAll(old);
                old->deleteLater();
            }
        });
        anim->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        screen->show();
    }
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
