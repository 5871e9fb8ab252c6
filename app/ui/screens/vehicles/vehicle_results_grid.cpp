/*
 * Keeps the rows of a vehicle search and turns them into cards on demand, passing a tapped card's
 * row to onOpen.
 */
#include "ui/screens/vehicles/vehicle_results_grid.h"

#include "ui/screens/vehicles/vehicle_card.h"

namespace qv {

VehicleResultsGrid::VehicleResultsGrid(QWidget *parent) : LazyCardGrid(kTileWidth, VehicleCard::kHeight, parent)
{
    setObjectName(QStringLiteral("qv_vehicles_grid"));
}

void VehicleResultsGrid::setRows(const QList<VehicleRow> &rows)
{
    // The rows go in before the reset, since buildTile() indexes m_rows.
    m_rows = rows;
    resetTiles(int(m_rows.size()));
}

QList<VehicleCard *> VehicleResultsGrid::builtCards() const
{
    QList<VehicleCard *> out;
    // buildTile() returns nothing but VehicleCards, so the cast holds.
    for (QWidget *tile : builtTiles())
        out.append(static_cast<VehicleCard *>(tile));
    return out;
}

QWidget *VehicleResultsGrid::buildTile(int index, QWidget *canvas)
{
    return new VehicleCard(
        m_rows[index],
        [this](const VehicleRow &row) {
            if (onOpen)
                onOpen(row);
        },
        canvas);
}

} // namespace qv
