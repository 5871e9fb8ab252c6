#include "ui/shell/shell_sidebar.h"

#include "di/controllers.h"
#include "i18n/app_translations.h"
#include "printing/home_controller.h"
#include "ui/design/qv_colors.h"
#include "ui/design/qv_label.h"
#include "ui/progress_view.h"
#include "ui/shell/app_shell_controller.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace qv {

namespace {

// The shortcut hint as this platform writes it (Ctrl+1 here, the command key on macOS).
QString hintFor(const QKeySequence &keys) { return keys.toString(QKeySequence::NativeText); }

struct EntrySpec
{
    const char *section; // a new section starts with this title
    QvTab tab;
    const char *label;
    QKeySequence keys;
    LineIcon icon;
};

const QList<EntrySpec> &entrySpecs()
{
    static const QList<EntrySpec> specs{
        {"PRINCIPAL", QvTab::home, "Início", QKeySequence(Qt::CTRL | Qt::Key_1), LineIcon::grid},
        {nullptr, QvTab::queue, "Fila", QKeySequence(Qt::CTRL | Qt::Key_2), LineIcon::printer},
        {nullptr, QvTab::backups, "Backups", QKeySequence(Qt::CTRL | Qt::Key_3), LineIcon::cloudDown},
        {"INVENTÁRIO", QvTab::parts, "Peças", QKeySequence(Qt::CTRL | Qt::Key_4), LineIcon::wrench},
        {nullptr, QvTab::vehicles, "Viaturas", QKeySequence(Qt::CTRL | Qt::Key_5), LineIcon::car},
        {"ETIQUETAS", QvTab::templates, "Templates", QKeySequence(Qt::CTRL | Qt::Key_6), LineIcon::documents},
        {nullptr, QvTab::history, "Histórico", QKeySequence(Qt::CTRL | Qt::Key_7), LineIcon::clock},
        {nullptr, QvTab::stats, "Estatísticas", QKeySequence(Qt::CTRL | Qt::Key_8), LineIcon::barChart},
        {"DEFINIÇÕES", QvTab::settings, "Configurações", QKeySequence(Qt::CTRL | Qt::Key_Comma), LineIcon::sliders},
    };
    return specs;
}

} // namespace

ShellNavItem::ShellNavItem(LineIcon icon, const QString &label, const QString &hint, std::function<void()> action,
                           QWidget *parent)
    : QWidget(parent)
    , m_icon(icon)
    , m_label(label)
    , m_hint(hint)
    , m_action(std::move(action))
    , m_busyMark(new ProgressView(this, 12, 2))
    , m_tint(new QVariantAnimation(this))
{
    m_busyMark->setObjectName(QStringLiteral("qv_nav_busy"));
    m_busyMark->hide();
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(38);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 10, 0);
    row->setSpacing(10);
    m_iconView = new LineIconView(icon, QvColors::textMuted, 17, this);
    m_labelView = new PlainLabel(label, this);
    m_labelView->setMinimumWidth(0);
    m_labelView->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_hintView = new PlainLabel(hint, this);
    QFont mono(QStringLiteral("Menlo"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(10);
    m_hintView->setFont(mono);
    row->addWidget(m_iconView);
    row->addWidget(m_labelView, 1);
    row->addWidget(m_hintView);
    m_hintView->setVisible(!hint.isEmpty());
    m_tint->setDuration(140);
    m_tint->setStartValue(0.0);
    m_tint->setEndValue(1.0);
    connect(m_tint, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    restyle();
}

bool ShellNavItem::labelShown() const { return m_labelView->isVisibleTo(this); }
bool ShellNavItem::hintShown() const { return m_hintView->isVisibleTo(this); }

void ShellNavItem::setSelected(bool on)
{
    if (on == m_selected)
        return;
    m_selected = on;
    restyle();
}

void ShellNavItem::setExpanded(bool on)
{
    m_expanded = on;
    m_labelView->setVisible(on);
    m_hintView->setVisible(on && !m_hint.isEmpty());
    auto *row = static_cast<QHBoxLayout *>(layout());
    row->setContentsMargins(on ? 12 : 0, 0, on ? 10 : 0, 0);
    row->setAlignment(m_iconView, on ? Qt::Alignment() : Qt::AlignHCenter);
    placeBusyMark();
    restyle();
}

void ShellNavItem::setBusy(bool on)
{
    if (on == m_busy)
        return;
    m_busy = on;
    placeBusyMark();
    m_busyMark->setVisible(on);
}

void ShellNavItem::placeBusyMark()
{
    const int size = m_busyMark->width();
    if (m_expanded) {
        // Before the hint, or at the right margin without one.
        const int right = m_hintView->isVisibleTo(this) ? m_hintView->geometry().left() - 8 : width() - 10;
        m_busyMark->move(right - size, (height() - size) / 2);
    } else {
        // Over the top-right corner of the centred icon.
        m_busyMark->move(width() / 2 + 4, height() / 2 - 12);
    }
    m_busyMark->raise();
}

void ShellNavItem::setLabel(const QString &label)
{
    m_label = label;
    restyle();
}

void ShellNavItem::click()
{
    if (m_action)
        m_action();
}

void ShellNavItem::restyle()
{
    const QColor fg = m_selected ? QvColors::primary : QvColors::textMuted;
    m_iconView->setColor(m_selected ? QvColors::primary : (m_hovered ? QvColors::text : QvColors::textMuted));
    QFont f = m_labelView->font();
    f.setPixelSize(13);
    f.setWeight(m_selected ? QFont::DemiBold : QFont::Medium);
    m_labelView->setFont(f);
    QPalette pal = m_labelView->palette();
    pal.setColor(QPalette::WindowText, m_selected ? fg : (m_hovered ? QvColors::text : QvColors::textMuted));
    m_labelView->setPalette(pal);
    QPalette hp = m_hintView->palette();
    hp.setColor(QPalette::WindowText, QvColors::withAlpha(QvColors::textMuted, 0.7));
    m_hintView->setPalette(hp);
    m_labelView->setText(m_labelView->fontMetrics().elidedText(m_label, Qt::ElideRight, std::max(0, m_labelView->width())));
    m_tint->stop();
    m_tint->start();
    update();
}

void ShellNavItem::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double t = m_tint->currentValue().toDouble();
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_selected) {
        p.setPen(Qt::NoPen);
        p.setBrush(QvColors::withAlpha(QvColors::primary, 0.14 * t));
        p.drawRoundedRect(r, 10, 10);
        p.setBrush(QvColors::primary);
        p.drawRoundedRect(QRectF(0, 8, 2.5, height() - 16), 1.25, 1.25);
    } else if (m_hovered) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, int(10 * t)));
        p.drawRoundedRect(r, 10, 10);
    }
}

void ShellNavItem::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeBusyMark();
    m_labelView->setText(m_labelView->fontMetrics().elidedText(m_label, Qt::ElideRight, std::max(0, m_labelView->width())));
}

void ShellNavItem::enterEvent(QEnterEvent *)
{
    m_hovered = true;
    restyle();
}

void ShellNavItem::leaveEvent(QEvent *)
{
    m_hovered = false;
    restyle();
}

void ShellNavItem::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        click();
}

ShellSidebar::ShellSidebar(AppShellController *controller, std::function<void()> logout, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_widthAnim(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("qv_sidebar"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(8, 10, 8, 10);
    col->setSpacing(0);
    for (const EntrySpec &spec : entrySpecs()) {
        if (spec.section) {
            auto *gap = new QWidget(this);
            gap->setFixedHeight(14);
            col->addWidget(gap);
            m_sectionGaps.append(gap);
            auto *title = new PlainLabel(QString::fromUtf8(spec.section), this);
            QFont f = title->font();
            f.setPixelSize(10);
            f.setBold(true);
            f.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
            title->setFont(f);
            title->setStyleSheet(QStringLiteral("color: #64748B; padding-bottom: 6px; padding-left: 12px;"));
            col->addWidget(title);
            m_sections.append(title);
        } else {
            col->addSpacing(2);
        }
        const QvTab tab = spec.tab;
        auto *item = new ShellNavItem(
            spec.icon, QString::fromUtf8(spec.label), hintFor(spec.keys),
            [this, tab] {
                if (m_controller)
                    m_controller->select(tab);
            },
            this);
        col->addWidget(item);
        m_entries.append({tab, item});
    }
    col->addStretch(1);
    m_divider = new QWidget(this);
    m_divider->setFixedHeight(1);
    m_divider->setStyleSheet(QStringLiteral("background: rgba(255,255,255,26);"));
    col->addWidget(m_divider);
    m_dividerGap = new QWidget(this);
    m_dividerGap->setFixedHeight(10);
    col->addWidget(m_dividerGap);
    m_logout = new ShellNavItem(LineIcon::logout, QString(), QString(), std::move(logout), this);
    col->addWidget(m_logout);
    // The logout entry is the one translated label of the sidebar.
    onLanguageChanged(this, [this] { m_logout->setLabel(trKey(QStringLiteral("common.logout"))); });

    m_widthAnim->setDuration(200);
    m_widthAnim->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_widthAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { setFixedWidth(v.toInt()); });
    setFixedWidth(targetWidth());
    if (controller) {
        connect(controller, &AppShellController::tabChanged, this, &ShellSidebar::follow);
        connect(controller, &AppShellController::sidebarExpandedChanged, this, [this] {
            follow();
            animateWidth();
        });
    }
    m_queue = Controllers::instance().find<HomeController>();
    if (m_queue)
        connect(m_queue, &HomeController::backgroundBusyChanged, this, &ShellSidebar::followQueueWork);
    follow();
    followQueueWork();
}

void ShellSidebar::followQueueWork()
{
    if (ShellNavItem *queue = entry(QvTab::queue))
        queue->setBusy(m_queue && m_queue->backgroundBusy());
}

ShellNavItem *ShellSidebar::entry(QvTab tab) const
{
    for (const auto &[t, item] : m_entries)
        if (t == tab)
            return item;
    return nullptr;
}

int ShellSidebar::targetWidth() const
{
    return (!m_controller || m_controller->sidebarExpanded()) ? kExpandedWidth : kCollapsedWidth;
}

void ShellSidebar::follow()
{
    const bool expanded = !m_controller || m_controller->sidebarExpanded();
    const QvTab tab = m_controller ? m_controller->tab() : QvTab::home;
    for (const auto &[t, item] : m_entries) {
        item->setSelected(t == tab);
        item->setExpanded(expanded);
    }
    m_logout->setExpanded(expanded);
    for (QLabel *title : m_sections)
        title->setVisible(expanded);
    m_divider->setVisible(expanded);
    m_dividerGap->setVisible(expanded);
}

void ShellSidebar::animateWidth()
{
    m_widthAnim->stop();
    m_widthAnim->setStartValue(width());
    m_widthAnim->setEndValue(targetWidth());
    m_widthAnim->start();
}

} // namespace qv
