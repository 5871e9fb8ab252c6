#pragma once

#include "services/print_history.h"

#include <QDateTime>
#include <QMap>
#include <QWidget>

#include <functional>

class QScrollArea;

namespace qv {

class HistoryRow;
class SlideHolder;

// The rows of the history inside a scroll area, all of one height, 8 px apart and 16 px of
// room below the last. Only the rows on screen (and one either side) exist as widgets: they
// are made as they scroll into view and dropped as they leave, so a full history costs no
// more to show or scroll than a screenful. The rows on screen when the list first appears
// fade in one after the other.
class HistoryList : public QWidget
{
    Q_OBJECT

public:
    using OpenPreview = std::function<void(const PrintHistoryEntry &)>;

    HistoryList(QScrollArea *scroll, const QList<PrintHistoryEntry> &entries, const QDateTime &now, OpenPreview openPreview);

    int rowHeight() const { return m_rowHeight; }
    static constexpr int kGap = 8;
    static constexpr int kBottom = 16;
    // The rows that exist now, in list order, and their holders.
    QList<HistoryRow *> rows() const;
    QList<SlideHolder *> holders() const;
    // The top of row index inside the list.
    int rowTop(int index) const { return index * (m_rowHeight + kGap); }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void updateRows();

    QScrollArea *m_scroll;
    QList<PrintHistoryEntry> m_entries;
    QDateTime m_now;
    OpenPreview m_openPreview;
    int m_rowHeight = 64;
    QMap<int, SlideHolder *> m_live;
    bool m_firstShown = false;
};

} // namespace qv
