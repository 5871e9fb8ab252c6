#pragma once

#include <QHash>
#include <QScrollArea>

namespace qv {

// A vertically scrolling grid of equal tiles that builds a tile only when it comes into view
// (so only those load their photo); a built tile is kept until the tiles are replaced.
// Columns: the width divided by the tile's nominal width, between 1 and 5; 16 apart.
class LazyCardGrid : public QScrollArea
{
    Q_OBJECT

public:
    static constexpr int kGap = 16;
    static int columnsFor(int width, int tileWidth);

    LazyCardGrid(int tileWidth, int tileHeight, QWidget *parent = nullptr);

    int columns() const;
    int tileCount() const { return m_count; }
    // The tiles built so far, in index order.
    QList<QWidget *> builtTiles() const;

protected:
    // Drops every built tile, scrolls to the top and lays out count tiles.
    void resetTiles(int count);
    virtual QWidget *buildTile(int index, QWidget *canvas) = 0;

    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void place();

    int m_tileWidth;
    int m_tileHeight;
    int m_count = 0;
    QWidget *m_canvas;
    QHash<int, QWidget *> m_tiles;
};

} // namespace qv
