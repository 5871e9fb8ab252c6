#include "ui/design/qv_field_row.h"

#include <QLineEdit>

#include <algorithm>

namespace qv {

QvFieldRowLayout::QvFieldRowLayout(QWidget *parent, int spacing) : QLayout(parent), m_gap(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

QvFieldRowLayout::~QvFieldRowLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

QSize QvFieldRowLayout::sizeHint() const
{
    int h = 0;
    for (QLayoutItem *item : m_items)
        h = std::max(h, item->sizeHint().height());
    return {searchRoom() + fixedWidth(), h};
}

QSize QvFieldRowLayout::minimumSize() const
{
    QSize s;
    for (qsizetype i = 1; i < m_items.size(); ++i)
        s = s.expandedTo(m_items[i]->minimumSize());
    return s;
}

void QvFieldRowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    place(rect, true);
}

bool QvFieldRowLayout::firstOnOwnLine(int width) const { return width < searchRoom() + fixedWidth(); }

int QvFieldRowLayout::searchRoom() const
{
    int room = kSearchRoom;
    if (auto *field = m_items.isEmpty() ? nullptr : qobject_cast<QLineEdit *>(m_items.first()->widget()))
        room = std::max(room, field->fontMetrics().horizontalAdvance(field->placeholderText()) + kFieldChrome);
    return room;
}

// The others' widths, each with the gap before it.
int QvFieldRowLayout::fixedWidth() const
{
    int fixed = 0;
    for (qsizetype i = 1; i < m_items.size(); ++i)
        fixed += m_gap + m_items[i]->sizeHint().width();
    return fixed;
}

int QvFieldRowLayout::place(const QRect &rect, bool apply) const
{
    if (m_items.isEmpty())
        return 0;
    const int width = rect.width();
    const int fixed = fixedWidth();
    QLayoutItem *first = m_items.first();
    const int firstH = first->sizeHint().height();
    int x = rect.x(), y = rect.y(), line = firstH;
    if (firstOnOwnLine(width)) {
        if (apply)
            first->setGeometry(QRect(x, y, width, firstH));
        y += firstH + m_gap;
        line = 0;
    } else {
        if (apply)
            first->setGeometry(QRect(x, y, width - fixed, firstH));
        x += width - fixed + m_gap;
    }
    for (qsizetype i = 1; i < m_items.size(); ++i) {
        const QSize hint = m_items[i]->sizeHint();
        if (x > rect.x() && x + hint.width() > rect.x() + width) {
            x = rect.x();
            y += line + m_gap;
            line = 0;
        }
        if (apply)
            m_items[i]->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + m_gap;
        line = std::max(line, hint.height());
    }
    return y + line - rect.y();
}

} // namespace qv
