/*
 * Shows the print history as four figures, a 14-day chart and two rankings, or as an empty state
 * when there are no entries. The constructor and refresh load the history into m_all and call
 * rebuild, which computes everything through the stats functions and replaces the whole scrolled
 * body. The title frame and refresh button lie outside that body and survive. Member pointers to
 * body widgets are valid only until the next rebuild.
 */
#include "ui/screens/stats/stats_view.h"

#include "i18n/app_translations.h"
#include "ui/design/ai_logo.h"
#include "ui/design/glass_panel.h"
#include "ui/design/qv_buttons.h"
#include "ui/design/qv_centred.h"
#include "ui/design/qv_colors.h"
#include "ui/design/qv_icon_tile.h"
#include "ui/design/qv_label.h"
#include "ui/design/qv_page_scroll.h"
#include "ui/design/qv_theme.h"
#include "ui/screens/stats/stats_widgets.h"
#include "ui/widgets/fade_in.h"
#include "ui/widgets/overview_icons.h"
#include "utils/clock.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qv {

namespace {

const QColor kGreen(0x9F, 0xD0, 0x5A);
const QColor kPurple(0xA7, 0x8B, 0xFA);
const QColor kSky(0x38, 0xBD, 0xF8);
const QColor kAmber(0xF5, 0x9E, 0x0B);
const QColor kRed(0xEF, 0x44, 0x44);

QWidget *kpiTile(const QString &label, const QString &value, const QColor &color, OverviewIcon icon)
{
    auto *tile = new GlassPanel(nullptr, 16);
    tile->setObjectName(u"qv_stats_kpi"_qs);
    QVBoxLayout *col = tile->contentLayout();
    col->setSpacing(10);
    auto *head = new QHBoxLayout;
    head->setSpacing(10);
    // The icon box is centred in the tile: 7 + 16 + 7 = 30. The lambda copies icon because
    // painting happens after this function has returned.
    head->addWidget(
        new QvIconTile([icon](QPainter &p, const QRectF &box, const QColor &c) { paintOverviewIcon(p, icon, box, c); },
                       {30, 8, QvColors::withAlpha(color, 0.16), QRectF(7, 7, 16, 16), color}, tile));
    head->addWidget(plainLabel(label, {12, 700, 0, std::nullopt, QvColors::textMuted}, tile), 1);
    col->addLayout(head);
    QLabel *v = plainLabel(value, {28, 800, -0.5, std::nullopt, color}, tile);
    v->setObjectName(u"qv_stats_kpi_value"_qs);
    col->addWidget(v);
    return tile;
}

class LegendDot : public QWidget
{
public:
    LegendDot(const QColor &color, const QString &label, QWidget *parent) : QWidget(parent)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        auto *dot = new QWidget(this);
        dot->setFixedSize(8, 8);
        // A radius of 4 on an 8 by 8 square makes a circle.
        dot->setStyleSheet(u"background: %1; border-radius: 4px;"_qs.arg(color.name()));
        row->addWidget(dot);
        row->addWidget(plainLabel(label, {12, 600, 0, std::nullopt, QvColors::textMuted}, this));
    }
};

QWidget *emptyState()
{
    QWidget *box = qvEmptyState(u"Sem histórico de impressão"_qs,
                                u"As estatísticas aparecem aqui assim que existirem impressões registadas localmente."_qs);
    // showsEmptyState recognises this widget by its object name, so both must change together.
    box->setObjectName(u"qv_stats_empty"_qs);
    return box;
}

} // namespace

StatsView::StatsView(QWidget *parent) : QvPageFrame(trKey(u"nav.stats"_qs), QString(), parent)
{
    setObjectName(u"qv_stats_view"_qs);
    // The button belongs to the page, not to m_body, so the rebuild it triggers doesn't delete it
    // during its own click.
    m_refresh = new QvGhostButton(
        trKey(u"home.refresh"_qs), [this] { refresh(); }, QvIconKind::refresh, this);
    addAction(m_refresh);
    m_scroll = qvPageScroll();
    setChild(m_scroll);
    m_all = PrintHistory::load();
    rebuild();
}

bool StatsView::showsEmptyState() const { return m_body && m_body->objectName() == u"qv_stats_empty"; }

QList<QPair<QString, QString>> StatsView::kpiTexts() const { return m_kpis; }

void StatsView::refresh()
{
    m_all = PrintHistory::load();
    rebuild();
}

// Builds the body from m_all without reading the history again, so callers must load first.
void StatsView::rebuild()
{
    // These widgets go away with the old body. Clearing the pointers first also leaves them null
    // in the empty state, where none are created.
    m_strip = nullptr;
    m_pair = nullptr;
    m_chart = nullptr;
    m_byType = nullptr;
    m_byTemplate = nullptr;
    m_kpis.clear();
    // Read once and used for both figures and chart, so a midnight passing during the build can't
    // make them disagree about today.
    const QDateTime now = Clock::instance().now();
    m_figures = stats::computeFigures(m_all, now);
    if (m_all.isEmpty()) {
        setSubtitle(u"Ainda sem dados — imprime algumas etiquetas primeiro."_qs);
        m_body = emptyState();
        // QScrollArea takes ownership of the new widget and deletes the one it held before.
        m_scroll->setWidget(m_body);
        // Has to follow setWidget, which switches background filling on and would cover the page
        // backdrop.
        m_body->setAutoFillBackground(false);
        return;
    }
    // Counts failed attempts as well, like the total below.
    setSubtitle(QString::number(m_all.size()) + u" impressões · últimos registos"_qs);
    m_body = new QWidget;
    m_body->setObjectName(u"qv_stats_body"_qs);
    auto *col = new QVBoxLayout(m_body);
    col->setContentsMargins(0, 0, 0, 16);
    col->setSpacing(16);

    // The order matters: colors and icons below are matched to these entries by index, so a new
    // figure needs an entry in all three and a higher loop limit.
    m_kpis = {{u"Impressões totais"_qs, QString::number(m_figures.total)},
              {u"Taxa de sucesso"_qs, QString::number(m_figures.ratePercent) + u"%"_qs},
              {u"Hoje"_qs, QString::number(m_figures.today)},
              {u"7 dias"_qs, QString::number(m_figures.sevenDays)}};
    const QColor colors[4] = {kGreen, kPurple, kSky, kAmber};
    const OverviewIcon icons[4] = {OverviewIcon::printer, OverviewIcon::pieChart, OverviewIcon::calendar, OverviewIcon::barChart};
    m_strip = new ResponsiveRow(760, 16, 8);
    m_strip->setObjectName(u"qv_stats_kpis"_qs);
    for (int i = 0; i < 4; ++i)
        m_strip->addWidget(kpiTile(m_kpis[i].first, m_kpis[i].second, colors[i], icons[i]));
    col->addWidget(m_strip);

    auto *card = new GlassPanel(nullptr, 20, 16, std::nullopt, true);
    card->setObjectName(u"qv_stats_chart_card"_qs);
    card->contentLayout()->setSpacing(14);
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new OverviewIconView(OverviewIcon::barChart, QvColors::text, 16, card));
    header->addWidget(plainLabel(u"Últimos 14 dias"_qs, {14, 700, 0, std::nullopt, QvColors::text}, card));
    header->addStretch(1);
    auto *legend = new QHBoxLayout;
    legend->setSpacing(10);
    // The legend repeats the split made by computeDailySeries: parts, vehicles and failures.
    legend->addWidget(new LegendDot(kGreen, u"Peças"_qs, card));
    legend->addWidget(new LegendDot(kPurple, u"Viaturas"_qs, card));
    legend->addWidget(new LegendDot(kRed, u"Falhas"_qs, card));
    header->addLayout(legend);
    card->contentLayout()->addLayout(header);
    m_chart = new DailyBarsChart(card);
    m_chart->setBins(stats::computeDailySeries(m_all, now));
    card->contentLayout()->addWidget(m_chart);
    col->addWidget(card);
    fadeIn(card, 0, 260);

    m_pair = new ResponsiveRow(900, 16, 16);
    m_pair->setObjectName(u"qv_stats_breakdowns"_qs);
    // Both rankings count successful prints only, so each adds up to m_figures.ok rather than to
    // the total: with 50 entries and 3 failures, 47.
    m_byType = new BreakdownCard(u"Por tipo"_qs, OverviewIcon::layers, kGreen, stats::byType(m_all));
    m_byTemplate = new BreakdownCard(u"Por template"_qs, OverviewIcon::documents, kPurple, stats::byTemplate(m_all));
    m_pair->addWidget(m_byType);
    m_pair->addWidget(m_byTemplate);
    col->addWidget(m_pair);
    col->addStretch(1);
    // Done last because QScrollArea expects the widget to have its layout before it is set.
    m_scroll->setWidget(m_body);
    m_body->setAutoFillBackground(false);
}

} // namespace qv
