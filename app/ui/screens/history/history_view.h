#pragma once

#include "services/print_history.h"
#include "ui/design/qv_page_frame.h"
#include "ui/dialogs/qv_dialog.h"
#include "ui/screens/history/history_list.h"

#include <QCoroTask>
#include <QDateTime>
#include <QPointer>

class QScrollArea;

namespace qv {

class HistoryRow;
class PdfPreviewDialog;
class QvGhostButton;
class SlideHolder;

// The print-history screen: the attempts the local history keeps, newest first, with their
// stored previews, and clearing the history after a confirmation. It reads the history when
// built and on refresh.
class HistoryView : public QvPageFrame
{
    Q_OBJECT

public:
    explicit HistoryView(QWidget *parent = nullptr);

    QList<PrintHistoryEntry> items() const { return m_items; }
    // The rows on screen now (only those exist; see HistoryList), in list order.
    QList<HistoryRow *> rows() const;
    QList<SlideHolder *> rowHolders() const;
    HistoryList *list() const { return m_list; }
    bool showsEmptyState() const;
    QvGhostButton *refreshButton() const { return m_refresh; }
    QvGhostButton *clearButton() const { return m_clear; }
    QScrollArea *scrollArea() const { return m_scroll; }
    QvDialog *clearDialog() const { return m_clearDialog; }

    void refresh();
    // Asks for confirmation; on yes clears the history (and its previews) and refreshes.
    void startClear();
    // Opens the stored preview of entry, or tells the operator why it cannot.
    QCoro::Task<void> openPreview(PrintHistoryEntry entry);

private:
    bool stillShown() const;
    void rebuild();
    void onClearAnswer(int result);

    QvGhostButton *m_refresh;
    QvGhostButton *m_clear;
    QScrollArea *m_scroll;
    QWidget *m_body = nullptr;
    QList<PrintHistoryEntry> m_items;
    QPointer<HistoryList> m_list;
    QPointer<QvDialog> m_clearDialog;
};

} // namespace qv
