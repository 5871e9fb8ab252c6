#pragma once

#include "services/print_history.h"
#include "ui/design/qv_page_frame.h"
#include "ui/screens/stats/stats_compute.h"

class QScrollArea;

namespace qv {

class BreakdownCard;
class DailyBarsChart;
class QvGhostButton;
class ResponsiveRow;

// The statistics screen: key figures, the last 14 days as stacked bars and the breakdowns by
// entity type and by template, all from one reading of the local print history (when built
// and on refresh).
class StatsView : public QvPageFrame
{
    Q_OBJECT

public:
    explicit StatsView(QWidget *parent = nullptr);

    QList<PrintHistoryEntry> entries() const { return m_all; }
    stats::Figures figures() const { return m_figures; }
    bool showsEmptyState() const;
    QvGhostButton *refreshButton() const { return m_refresh; }
    // Label and value text of each key figure, in order.
    QList<QPair<QString, QString>> kpiTexts() const;
    ResponsiveRow *kpiStrip() const { return m_strip; }
    ResponsiveRow *breakdownPair() const { return m_pair; }
    DailyBarsChart *chart() const { return m_chart; }
    BreakdownCard *byTypeCard() const { return m_byType; }
    BreakdownCard *byTemplateCard() const { return m_byTemplate; }

    void refresh();

private:
    void rebuild();

    QvGhostButton *m_refresh;
    QScrollArea *m_scroll;
    QWidget *m_body = nullptr;
    QList<PrintHistoryEntry> m_all;
    stats::Figures m_figures;
    QList<QPair<QString, QString>> m_kpis;
    ResponsiveRow *m_strip = nullptr;
    ResponsiveRow *m_pair = nullptr;
    DailyBarsChart *m_chart = nullptr;
    BreakdownCard *m_byType = nullptr;
    BreakdownCard *m_byTemplate = nullptr;
};

} // namespace qv
