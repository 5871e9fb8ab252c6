#pragma once

#include "ui/design/glass_panel.h"
#include "ui/screens/stats/stats_compute.h"
#include "ui/widgets/overview_icons.h"

#include <QWidget>

class QBoxLayout;

namespace qv {

// The stacked bars of the last 14 days (parts, vehicles, failed), with a grid and the weekday
// letters, drawn with QPainter.
class DailyBarsChart : public QWidget
{
    Q_OBJECT

public:
    explicit DailyBarsChart(QWidget *parent = nullptr);

    // Repaints only when the bins differ from the ones shown.
    void setBins(const QList<stats::DailyBin> &bins);
    QList<stats::DailyBin> bins() const { return m_bins; }
    int paintCount() const { return m_paints; }

    // Draws bins on a canvas of size.
    static void paint(QPainter &p, const QSizeF &size, const QList<stats::DailyBin> &bins);

    QSize sizeHint() const override { return QSize(600, 180); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<stats::DailyBin> m_bins;
    int m_paints = 0;
};

// Widgets in a row when the width is at least `threshold` (equally wide, rowGap apart), else
// in a column (columnGap apart).
class ResponsiveRow : public QWidget
{
    Q_OBJECT

public:
    ResponsiveRow(int threshold, int rowGap, int columnGap, QWidget *parent = nullptr);
    void addWidget(QWidget *w);
    bool isRow() const { return m_row; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void apply(int width);

    int m_threshold;
    int m_rowGap;
    int m_columnGap;
    bool m_row = true;
    QBoxLayout *m_layout;
};

// One breakdown: up to six rows of label, count and a bar of count over the sum of all counts.
class BreakdownCard : public GlassPanel
{
    Q_OBJECT

public:
    BreakdownCard(const QString &title, OverviewIcon icon, const QColor &color, const stats::Counts &counts,
                  QWidget *parent = nullptr);

    struct Row
    {
        QString label;
        int count;
        double fraction;
    };
    QList<Row> rows() const { return m_rows; }
    bool showsNoData() const { return m_rows.isEmpty(); }

private:
    QList<Row> m_rows;
};

} // namespace qv
