#pragma once

#include <QColor>
#include <QRectF>
#include <QWidget>

#include <functional>

class QPainter;

namespace qv {

// Paints an icon into box in color (paintLineIcon, paintOverviewIcon and the like).
using QvIconPaint = std::function<void(QPainter &, const QRectF &box, const QColor &color)>;

// A rounded square of fixed size tinted with a colour, with an icon painted inside it: the tile
// of a queue card's or a history row's kind, of a statistics figure, of a settings switch row,
// beside a search screen's title. It shows nothing else and takes no input of its own.
class QvIconTile : public QWidget
{
    Q_OBJECT

public:
    struct Look
    {
        int side = 40;     // width and height
        qreal radius = 10; // of the corners
        QColor fill;       // the tint, its opacity included
        QRectF iconBox;    // where the icon is painted, in the tile's coordinates
        QColor iconColor;
    };

    QvIconTile(QvIconPaint icon, const Look &look, QWidget *parent = nullptr);

    const Look &look() const { return m_look; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QvIconPaint m_icon;
    Look m_look;
};

} // namespace qv
