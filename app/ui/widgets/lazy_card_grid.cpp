/*
 * Lays out a given number of equal tiles on a canvas inside the scroll area and creates each tile
 * when its rectangle first touches the viewport. Resetting, resizing and scrolling all lead to
 * place(), which recomputes the geometry from the viewport's width and the scroll bar's value. A
 * subclass supplies the tiles through buildTile and fills the grid with resetTiles.
 */
#include "ui/widgets/lazy_card_grid.h"

#include <QScrollBar>

#include <algorithm>

namespace qv {

int LazyCardGrid::columnsFor(int width, int tileWidth) { return std::clamp(width / tileWidth, 1, 5); }

LazyCardGrid::LazyCardGrid(int tileWidth, int tileHeight, QWidget *parent)
    : QScrollArea(parent)
    , m_tileWidth(tileWidth)
    , m_tileHeight(tileHeight)
    , m_canvas(new QWidget)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(false);
    setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_canvas->setObjectName(QStringLiteral("qv_grid_canvas"));
    m_canvas->setStyleSheet(QStringLiteral("#qv_grid_canvas { background: transparent; }"));
    setWidget(m_canvas);
    viewport()->setAutoFillBackground(false);
    m_canvas->setAutoFillBackground(false);
}

int LazyCardGrid::columns() const { return columnsFor(viewport()->width(), m_tileWidth); }

QList<QWidget *> LazyCardGrid::builtTiles() const
{
    // The hash has no order of its own, so the indexes are sorted first.
    QList<int> keys = m_tiles.keys();
    std::sort(keys.begin(), keys.end());
    QList<QWidget *> out;
    for (int k : keys)
        out.append(m_tiles.value(k));
    return out;
}

void LazyCardGrid::resetTiles(int count)
{
    qDeleteAll(m_tiles);
    m_tiles.clear();
    m_count = count;
    // Moving the bar can run scrollContentsBy and so place() at once; the map must already be
    // empty and m_count new, or deleted tiles would be used.
    verticalScrollBar()->setValue(0);
    place();
}

void LazyCardGrid::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    place();
}

void LazyCardGrid::scrollContentsBy(int dx, int dy)
{
    QScrollArea::scrollContentsBy(dx, dy);
    place();
}

void LazyCardGrid::place()
{
    const int width = viewport()->width();
    const int cols = columnsFor(width, m_tileWidth);
    // The gaps come off before dividing, so the tiles fill the row: width 1000 at nominal 300
    // gives 3 columns of (1000 - 32) / 3 = 322.
    const int tileW = std::max(1, (width - (cols - 1) * kGap) / cols);
    // Rounds up to count a part-filled last line: 7 tiles in 3 columns give 9 / 3 = 3.
    const int lines = (m_count + cols - 1) / cols;
    const int pitch = m_tileHeight + kGap;
    m_canvas->resize(width, std::max(0, lines * pitch - kGap));
    const int top = verticalScrollBar()->value();
    const int bottom = top + viewport()->height();
    for (int i = 0; i < m_count; ++i) {
        const QRect r((i % cols) * (tileW + kGap), (i / cols) * pitch, tileW, m_tileHeight);
        const bool inView = r.bottom() >= top && r.top() <= bottom;
        QWidget *tile = m_tiles.value(i);
        if (!tile && inView) {
            tile = buildTile(i, m_canvas);
            m_tiles.insert(i, tile);
            // A child added to a parent that is already visible stays hidden until it is shown.
            tile->show();
        }
        if (tile)
            tile->setGeometry(r);
    }
}

} // namespace qv
