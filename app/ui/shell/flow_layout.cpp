#include "ui/shell/flow_layout.h"

#include <QWidget>

#include <algorithm>
#include <numeric>

namespace qv {

FlowLayout::FlowLayout(QWidget *parent, int hSpacing, int vSpacing) : QLayout(parent), m_h(hSpacing), m_v(vSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item) { m_items.append(item); }

QLayoutItem *FlowLayout::itemAt(int index) const { return index >= 0 && index < m_items.size() ? m_items[index] : nullptr; }

QLayoutItem *FlowLayout::takeAt(int index) { return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr; }

void FlowLayout::clear()
{
    while (QLayoutItem *item = takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    invalidate();
}

void FlowLayout::setMaximumLines(int lines)
{
    m_maxLines = std::max(0, lines);
    invalidate();
}

int FlowLayout::heightForWidth(int width) const { return place(QRect(0, 0, width, 0), false); }

QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const
{
    int w = 0, h = 0;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        w += item->sizeHint().width() + (w ? m_h : 0);
        h = std::max(h, item->sizeHint().height());
    }
    return {w, h};
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    place(rect, true);
}

int FlowLayout::place(const QRect &rect, bool apply) const
{
    const QMargins m = contentsMargins();
    const QRect area = rect.marginsRemoved(m);
    // The items line by line, each at its preferred size; an item wider than the whole row gets
    // the row's width when it can shrink that far (an eliding text does; a fixed one keeps its
    // width).
    struct Placed
    {
        QLayoutItem *item;
        QSize size;
    };
    QList<QList<Placed>> lines;
    int x = area.x();
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        QSize hint = item->sizeHint();
        if (hint.width() > area.width())
            hint.setWidth(std::max(area.width(), item->minimumSize().width()));
        if (lines.isEmpty() || (x + hint.width() > area.right() + 1 && x > area.x())) {
            lines.append(QList<Placed>());
            x = area.x();
        }
        lines.last().append(Placed{item, hint});
        x += hint.width() + m_h;
    }
    if (lines.isEmpty())
        return 0;
    // Past the last line allowed, the rest share that line: each keeps its preferred width
    // while the line has room and gives way down to its minimum when it has not.
    if (m_maxLines > 0 && lines.size() > m_maxLines) {
        QList<Placed> &last = lines[m_maxLines - 1];
        for (qsizetype i = m_maxLines; i < lines.size(); ++i)
            last.append(lines[i]);
        lines.resize(m_maxLines);
        QList<qsizetype> order(last.size());
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(),
                  [&](qsizetype a, qsizetype b) { return last[a].size.width() < last[b].size.width(); });
        int room = area.width() - m_h * int(last.size() - 1);
        for (qsizetype k = 0; k < order.size(); ++k) {
            Placed &p = last[order[k]];
            const int share = room / int(order.size() - k);
            p.size.setWidth(std::max(p.item->minimumSize().width(), std::min(p.size.width(), share)));
            room -= p.size.width();
        }
    }
    int y = area.y(), height = 0;
    for (const QList<Placed> &line : lines) {
        int at = area.x(), tallest = 0;
        for (const Placed &p : line) {
            if (apply)
                p.item->setGeometry(QRect(QPoint(at, y), p.size));
            at += p.size.width() + m_h;
            tallest = std::max(tallest, p.size.height());
        }
        height = y + tallest - rect.y();
        y += tallest + m_v;
    }
    return height + m.bottom();
}

} // namespace qv
