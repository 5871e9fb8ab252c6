/*
 * Builds the dashboard page once inside a scroll area and afterwards changes only the three time
 * labels. The constructor stacks header, cards, counters and greeting in one column, starts the
 * timer and draws the first texts. From then on each timeout runs tick, which stores the time in
 * m_now and has draw write the labels from it. A click on a card goes to the shell controller,
 * looked up at that moment. The counters refresh themselves in StatsPanel.
 */
#include "ui/screens/dashboard/dashboard_view.h"

#include "di/controllers.h"
#include "ui/design/qv_label.h"
#include "ui/screens/dashboard/dashboard_cells.h"
#include "ui/screens/dashboard/dashboard_format.h"
#include "ui/screens/dashboard/stats_panel.h"
#include "ui/shell/app_shell_controller.h"
#include "ui/shell/flow_layout.h"
#include "ui/widgets/fade_in.h"
#include "utils/clock.h"

#include <QLabel>
#include <QPainter>
#include <QRadialGradient>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace qv {

namespace {

// One entry of the card table. The label is held as UTF-8 bytes and decoded when its card is made.
struct FeatureSpec
{
    const char *label;
    LineIcon icon;
    QColor accent;
    QvTab tab;
};

} // namespace

DashboardView::DashboardView(QWidget *parent) : QWidget(parent), m_now(Clock::instance().now()), m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("qv_dashboard"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area and its page stay transparent so that the orbs of paintEvent show behind the
    // content.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    outer->addWidget(scroll);

    auto *page = new QWidget;
    page->setAttribute(Qt::WA_TranslucentBackground);
    auto *pageRow = new QHBoxLayout(page);
    pageRow->setContentsMargins(40, 40, 40, 40);
    auto *content = new QWidget(page);
    content->setMaximumWidth(1200);
    // Top alignment keeps the column at its own height when the window is taller.
    pageRow->addWidget(content, 1, Qt::AlignTop);
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto *header = new QWidget(content);
    auto *headerCol = new QVBoxLayout(header);
    headerCol->setContentsMargins(0, 0, 0, 0);
    headerCol->setSpacing(0);
    m_clock = plainLabel(QString(), 84, QFont::Bold, QStringLiteral("#F1F5F9"), header);
    m_date = plainLabel(QString(), 16, QFont::Normal, QStringLiteral("#94A3B8"), header);
    headerCol->addWidget(m_clock);
    headerCol->addWidget(m_date);
    col->addWidget(header);
    col->addSpacing(48);

    auto *grid = new QWidget(content);
    auto *flow = new FlowLayout(grid, 24, 24);
    static const FeatureSpec specs[] = {
        {"Etiquetas", LineIcon::tag, QColor(0xEC, 0x6D, 0x2A), QvTab::queue},
        {"Peças", LineIcon::wrench, QColor(0x81, 0xBB, 0x42), QvTab::parts},
        {"Viaturas", LineIcon::car, QColor(0x06, 0xB6, 0xD4), QvTab::vehicles},
        {"Backups", LineIcon::cloudDown, QColor(0x3B, 0x82, 0xF6), QvTab::backups},
        {"Configurações", LineIcon::sliders, QColor(0x8B, 0x5C, 0xF6), QvTab::settings},
    };
    for (const FeatureSpec &spec : specs) {
        // Copied so that the lambda holds the tab itself and not a reference to the loop variable.
        const QvTab tab = spec.tab;
        auto *card = new FeatureCard(
            spec.icon, QString::fromUtf8(spec.label), spec.accent,
            [tab] {
                // Without a registered shell controller the click does nothing.
                if (auto *shell = Controllers::instance().find<AppShellController>())
                    shell->select(tab);
            },
            grid);
        flow->addWidget(card);
        m_cards.append(card);
    }
    col->addWidget(grid);
    col->addSpacing(24);
    m_stats = new StatsPanel(content);
    col->addWidget(m_stats);
    col->addSpacing(24);
    m_greeting = plainLabel(QString(), 14, QFont::Normal, QStringLiteral("#94A3B8"), content);
    col->addWidget(m_greeting);
    col->addSpacing(4);
    col->addWidget(plainLabel(QStringLiteral("Selecciona uma funcionalidade para começar."), 14, QFont::Medium,
                              QStringLiteral("#CBD5E1"), content));
    col->addStretch(1);
    // The scroll area takes ownership of the page, which was made without a parent; Qt wants the
    // page's layout in place before this call.
    scroll->setWidget(page);

    fadeIn(header, 0, 350);
    fadeIn(grid, 120, 320);
    fadeIn(m_stats, 220, 360);

    // The clock shows no seconds, so two ticks a minute are enough: a new minute appears about 30
    // seconds late at worst.
    m_timer->setInterval(kClockMs);
    connect(m_timer, &QTimer::timeout, this, &DashboardView::tick);
    m_timer->start();
    // The first timeout comes only after a full interval, so the labels, still empty, are filled
    // here.
    draw();
}

void DashboardView::tick()
{
    // One reading serves all three labels, so clock, date and greeting cannot disagree around
    // midnight.
    m_now = Clock::instance().now();
    draw();
}

void DashboardView::draw()
{
    m_clock->setText(dashboard::clockText(m_now));
    m_date->setText(dashboard::humanDate(m_now));
    m_greeting->setText(dashboard::greeting(m_now));
}

void DashboardView::paintEvent(QPaintEvent *)
{
    // Two soft orbs behind the content: green at the top left, violet at the bottom right.
    QPainter p(this);
    // The radius follows the width but stops at 200 px: a width of 1000 gives 300, a width of 500
    // gives 200. The colour fades to alpha 0 at the rim and the gradient continues with that last
    // colour, so filling the whole rect leaves no edge.
    QRadialGradient green(QPointF(width() * 0.1, height() * 0.1), std::max(200.0, width() * 0.3));
    green.setColorAt(0, QColor(0x81, 0xBB, 0x42, 40));
    green.setColorAt(1, QColor(0x81, 0xBB, 0x42, 0));
    p.fillRect(rect(), green);
    QRadialGradient violet(QPointF(width() * 0.9, height() * 0.9), std::max(220.0, width() * 0.35));
    violet.setColorAt(0, QColor(0x8B, 0x5C, 0xF6, 40));
    violet.setColorAt(1, QColor(0x8B, 0x5C, 0xF6, 0));
    p.fillRect(rect(), violet);
}

} // namespace qv
