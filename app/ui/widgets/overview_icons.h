#pragma once

#include <QColor>
#include <QWidget>

class QPainter;

namespace qv {

// Small icons of the templates, history and statistics screens that the shared sets lack.
enum class OverviewIcon { exclamation, checkCircleFilled, layers, calendar, pieChart, printer, barChart, documents };

void paintOverviewIcon(QPainter &p, OverviewIcon icon, const QRectF &box, const QColor &color);

class OverviewIconView : public QWidget
{
    Q_OBJECT

public:
    OverviewIconView(OverviewIcon icon, const QColor &color, int px, QWidget *parent = nullptr);
    OverviewIcon icon() const { return m_icon; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    OverviewIcon m_icon;
    QColor m_color;
};

} // namespace qv
