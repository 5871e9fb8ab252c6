#pragma once

#include "data/local/parts_types.h"
#include "ui/widgets/lazy_card_grid.h"

#include <functional>

namespace qv {

class PartCard;

// The results of the parts search as a grid of cards: width / 320 columns (1 to 5), 16 apart,
// every card 310 high, built only when they come into view.
class PartResultsGrid : public LazyCardGrid
{
    Q_OBJECT

public:
    static constexpr int kTileWidth = 320;

    explicit PartResultsGrid(QWidget *parent = nullptr);

    void setRows(const QList<PartRow> &rows);
    const QList<PartRow> &rows() const { return m_rows; }
    // The cards built so far, by row index.
    QList<PartCard *> builtCards() const;
    std::function<void(const PartRow &)> onOpen;

protected:
    QWidget *buildTile(int index, QWidget *canvas) override;

private:
    QList<PartRow> m_rows;
};

} // namespace qv
