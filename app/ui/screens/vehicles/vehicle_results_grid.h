#pragma once

#include "data/local/vehicles_types.h"
#include "ui/widgets/lazy_card_grid.h"

#include <functional>

namespace qv {

class VehicleCard;

// The results of the vehicles search as a grid of cards: width / 360 columns (1 to 5), 16
// apart, every card 264 high, built only when they come into view.
class VehicleResultsGrid : public LazyCardGrid
{
    Q_OBJECT

public:
    static constexpr int kTileWidth = 360;

    explicit VehicleResultsGrid(QWidget *parent = nullptr);

    void setRows(const QList<VehicleRow> &rows);
    const QList<VehicleRow> &rows() const { return m_rows; }
    QList<VehicleCard *> builtCards() const;
    std::function<void(const VehicleRow &)> onOpen;

protected:
    QWidget *buildTile(int index, QWidget *canvas) override;

private:
    QList<VehicleRow> m_rows;
};

} // namespace qv
