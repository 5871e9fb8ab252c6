#pragma once

#include <QColor>
#include <QIcon>
#include <QPainter>
#include <QWidget>

namespace qv::detail {

// The few line icons of the detail cards that the shared set lacks.
enum class DetailIcon { openInNew, warning, help, flask };

void paintDetailIcon(QPainter &p, DetailIcon icon, const QRectF &box, const QColor &color);
// The icon as a QIcon of size px.
QIcon detailIcon(DetailIcon icon, const QColor &color, int px);

// A fixed-size widget that paints one of them.
class DetailIconView : public QWidget
{
    Q_OBJECT

public:
    DetailIconView(DetailIcon icon, const QColor &color, int px, QWidget *parent = nullptr);
    DetailIcon icon() const { return m_icon; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    DetailIcon m_icon;
    QColor m_color;
};

} // namespace qv::detail
