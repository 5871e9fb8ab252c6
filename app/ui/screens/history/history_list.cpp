/*
 * Takes the full height of the list at once but fills in only the rows near the viewport. Showing,
 * resizing and scrolling all lead to updateRows, which drops the holders outside the visible range
 * and makes the missing ones; m_live maps each entry index to its holder.
 */
#include "ui/screens/history/history_list.h"

#include "ui/screens/history/history_row.h"
#include "ui/widgets/slide_in.h"

#include <QScrollArea>
#include <QScrollBar>

namespace qv {

HistoryList::HistoryList(QScrollArea *scroll, const QList<PrintHistoryEntry> &entries, const QDateTime &now,
                         OpenPreview openPreview)
    : m_scroll(scroll)
    , m_entries(entries)
    , m_now(now)
    , m_openPreview(std::move(openPreview))
{
    setObjectName(u"qv_history_rows"_qs);
    if (!m_entries.isEmpty()) {
        // Every row has the height of the first (the same pieces on two lines of text).
        HistoryRow sample(m_entries.first(), m_now, {});
        m_rowHeight = sample.sizeHint().height();
    }
    const int n = int(m_entries.size());
    // No gap follows the last row: three rows of 64 px need 3 * 72 - 8 + 16 = 224 px.
    setMinimumHeight(n > 0 ? n * (m_rowHeight + kGap) - kGap + kBottom : 0);
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { updateRows(); });
}

QList<HistoryRow *> HistoryList::rows() const
{
    QList<HistoryRow *> out;
    // QMap iterates by ascending key, which gives list order. The cast holds because updateRows
    // puts only a HistoryRow into a holder.
    for (SlideHolder *h : m_live)
        out << static_cast<HistoryRow *>(h->content());
    return out;
}

QList<SlideHolder *> HistoryList::holders() const { return m_live.values(); }

void HistoryList::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    for (auto it = m_live.begin(); it != m_live.end(); ++it)
        it.value()->setGeometry(0, rowTop(it.key()), width(), m_rowHeight);
    updateRows();
}

void HistoryList::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateRows();
    // Set after the first fill, so rows made later appear without the fade.
    m_firstShown = true;
}

void HistoryList::updateRows()
{
    if (m_entries.isEmpty() || !isVisible())
        return;
    // The part of the list inside the viewport, one row more either side.
    const int top = -y();
    const int viewport = std::max(m_scroll->viewport()->height(), 1);
    const int step = m_rowHeight + kGap;
    // With a step of 72, a top of 720 and a viewport of 360, rows 9 to 16 are kept.
    const int first = std::max(0, top / step - 1);
    const int last = std::min<int>(m_entries.size() - 1, (top + viewport) / step + 1);
    for (auto it = m_live.begin(); it != m_live.end();) {
        if (it.key() < first || it.key() > last) {
            // Deferred, so a row still handling an event is not destroyed under it.
            it.value()->deleteLater();
            it = m_live.erase(it);
        } else {
            ++it;
        }
    }
    for (int i = first; i <= last; ++i) {
        if (m_live.contains(i))
            continue;
        const PrintHistoryEntry entry = m_entries[i];
        const OpenPreview open = m_openPreview;
        auto *row = new HistoryRow(entry, m_now, [open, entry] {
            if (open)
                open(entry);
        });
        auto *holder = new SlideHolder(row, this);
        holder->setGeometry(0, rowTop(i), width(), m_rowHeight);
        if (!m_firstShown)
            holder->slideFadeIn(20 * i, 200);
        holder->show();
        m_live.insert(i, holder);
    }
}

} // namespace qv
