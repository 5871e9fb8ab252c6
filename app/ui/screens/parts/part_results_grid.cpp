/*
 * Holds the search's part rows and turns one into a PartCard whenever LazyCardGrid asks for that
 * tile.
 */
#include "ui/screens/parts/part_results_grid.h"

#include "ui/screens/parts/part_card.h"

namespace qv {

PartResultsGrid::PartResultsGrid(QWidget *parent) : LazyCardGrid(kTileWidth, PartCard::kHeight, parent)
{
    setObjectName(QStringLiteral("qv_parts_grid"));
}

void PartResultsGrid::setRows(const QList<PartRow> &rows)
{
    // The rows go in before the reset, since buildTile reads m_rows by index for the tiles made
    // afterwards.
    m_rows = rows;
    resetTiles(int(m_rows.size()));
}

QList<PartCard *> PartResultsGrid::builtCards() const
{
    QList<PartCard *> out;
    for (QWidget *tile : builtTiles())
        out.append(static_cast<PartCard *>(tile));
    return out;
}

QWidget *PartResultsGrid::buildTile(int index, QWidget *canvas)
{
    // onOpen is looked up at the click, so it may be set after cards exist or stay empty.
    return new PartCard(
        m_rows[index],
        [this](const PartRow &row) {
            if (onOpen)
                onOpen(row);
        },
        canvas);
}

} // namespace qv
