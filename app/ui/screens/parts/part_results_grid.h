#pragma once

#include "data/local/parts_types.h"

#include <QHash>
#include <QScrollArea>

#include <functional>

namespace qv {

class PartCard;

// The results of the parts search as a grid of cards: width / 320 columns (1 to 5), 16 apart,
// every card 310 high. Cards are built only when they come into view, so only those load
// their photo; a built card is kept while the rows stay the same.
class PartResultsGrid : public QScrollArea
{
    Q_OBJECT

public:
    static constexpr int kGap = 16;

    explicit PartResultsGrid(QWidget *parent = nullptr);

    void setRows(const QList<PartRow> &rows);
    const QList<PartRow> &rows() const { return m_rows; }
    int columns() const;
    // The cards built so far, by row index.
    QList<PartCard *> builtCards() const;
    std::function<void(const PartRow &)> onOpen;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void place();

    QWidget *m_canvas;
    QList<PartRow> m_rows;
    QHash<int, PartCard *> m_cards;
};

} // namespace qv
