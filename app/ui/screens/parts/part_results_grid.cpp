#include "ui/screens/parts/part_results_grid.h"

#include "ui/screens/parts/part_card.h"
#include "ui/screens/parts/parts_format.h"

#include <QScrollBar>

#include <algorithm>

namespace qv {

PartResultsGrid::PartResultsGrid(QWidget *parent) : QScrollArea(parent), m_canvas(new QWidget)
{
    setObjectName(QStringLiteral("qv_parts_grid"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(false);
    setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_canvas->setObjectName(QStringLiteral("qv_parts_canvas"));
    m_canvas->setStyleSheet(QStringLiteral("#qv_parts_canvas { background: transparent; }"));
    setWidget(m_canvas);
    viewport()->setAutoFillBackground(false);
    m_canvas->setAutoFillBackground(false);
}

void PartResultsGrid::setRows(const QList<PartRow> &rows)
{
    qDeleteAll(m_cards);
    m_cards.clear();
    m_rows = rows;
    verticalScrollBar()->setValue(0);
    place();
}

int PartResultsGrid::columns() const { return parts::gridColumns(viewport()->width()); }

QList<PartCard *> PartResultsGrid::builtCards() const
{
    QList<int> keys = m_cards.keys();
    std::sort(keys.begin(), keys.end());
    QList<PartCard *> out;
    for (int k : keys)
        out.append(m_cards.value(k));
    return out;
}

void PartResultsGrid::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    place();
}

void PartResultsGrid::scrollContentsBy(int dx, int dy)
{
    QScrollArea::scrollContentsBy(dx, dy);
    place();
}

void PartResultsGrid::place()
{
    const int width = viewport()->width();
    const int cols = parts::gridColumns(width);
    const int cardW = std::max(1, (width - (cols - 1) * kGap) / cols);
    const int lines = (int(m_rows.size()) + cols - 1) / cols;
    const int pitch = PartCard::kHeight + kGap;
    m_canvas->resize(width, std::max(0, lines * pitch - kGap));
    const int top = verticalScrollBar()->value();
    const int bottom = top + viewport()->height();
    for (int i = 0; i < m_rows.size(); ++i) {
        const int line = i / cols;
        const QRect r((i % cols) * (cardW + kGap), line * pitch, cardW, PartCard::kHeight);
        const bool inView = r.bottom() >= top && r.top() <= bottom;
        PartCard *card = m_cards.value(i);
        if (!card && inView) {
            const int index = i;
            card = new PartCard(m_rows[i], [this, index](const PartRow &row) {
                Q_UNUSED(index);
                if (onOpen)
                    onOpen(row);
            }, m_canvas);
            m_cards.insert(i, card);
            card->show();
        }
        if (card)
            card->setGeometry(r);
    }
}

} // namespace qv
