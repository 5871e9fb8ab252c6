#include "ui/shell/shell_toolbar.h"

#include "i18n/app_translations.h"
#include "ui/design/ai_logo.h"
#include "ui/design/qv_wordmark.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace qv {

ShellToolbarIcon::ShellToolbarIcon(LineIcon icon, std::function<void(QWidget *)> action, QWidget *parent)
    : QWidget(parent)
    , m_icon(icon)
    , m_action(std::move(action))
    , m_hover(new QVariantAnimation(this))
{
    setFixedSize(28, 28);
    setCursor(Qt::PointingHandCursor);
    m_hover->setDuration(150);
    m_hover->setStartValue(0.0);
    m_hover->setEndValue(1.0);
    connect(m_hover, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void ShellToolbarIcon::click()
{
    if (m_action)
        m_action(this);
}

void ShellToolbarIcon::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double t = m_hover->state() == QAbstractAnimation::Running ? m_hover->currentValue().toDouble()
                                                                     : (m_hovered ? 1.0 : 0.0);
    if (t > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, int(20 * t)));
        p.drawRoundedRect(QRectF(rect()), 7, 7);
    }
    paintLineIcon(p, m_icon, QRectF(6, 6, 16, 16), QColor(0xCB, 0xD5, 0xE1));
}

void ShellToolbarIcon::enterEvent(QEnterEvent *)
{
    m_hovered = true;
    m_hover->setDirection(QAbstractAnimation::Forward);
    m_hover->start();
}

void ShellToolbarIcon::leaveEvent(QEvent *)
{
    m_hovered = false;
    m_hover->setDirection(QAbstractAnimation::Backward);
    m_hover->start();
}

void ShellToolbarIcon::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        click();
}

ShellToolbar::ShellToolbar(std::function<void(QWidget *)> refresh, std::function<void()> toggleSidebar, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("qv_toolbar"));
    setFixedHeight(48);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 12, 0);
    row->setSpacing(0);
    row->addSpacing(84);
    row->addWidget(new AiLogo(26, std::nullopt, this));
    row->addSpacing(10);
    row->addWidget(new QvWordmark(18, this));
    row->addStretch(1);
    m_refresh = new ShellToolbarIcon(LineIcon::refresh, std::move(refresh), this);
    row->addWidget(m_refresh);
    row->addSpacing(4);
    m_bellSlot = new QWidget(this);
    auto *bell = new QHBoxLayout(m_bellSlot);
    bell->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_bellSlot);
    row->addSpacing(4);
    m_sidebar = new ShellToolbarIcon(
        LineIcon::sidebar,
        [toggleSidebar = std::move(toggleSidebar)](QWidget *) {
            if (toggleSidebar)
                toggleSidebar();
        },
        this);
    row->addWidget(m_sidebar);
    onLanguageChanged(this, [this] {
        m_refresh->setToolTip(trKey(QStringLiteral("home.refresh")));
        m_sidebar->setToolTip(trKey(QStringLiteral("menu.view.toggle_sidebar")));
    });
}

} // namespace qv
