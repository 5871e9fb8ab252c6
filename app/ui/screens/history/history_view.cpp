/*
 * Shows the stored print attempts as a scrolling list, or a notice when there are none, and lets
 * the operator refresh, clear and preview them. PrintHistory::load() fills m_items and rebuild()
 * turns that into the widget inside m_scroll; the constructor and refresh() share this path.
 * Clearing goes from the confirmation dialog through onClearAnswer() to a coroutine that ends in
 * refresh(). A preview is read from disk on a worker and shown once the result is back on the
 * view. Callbacks that may outlive the view hold a QPointer to it and test it before use.
 */
#include "ui/screens/history/history_view.h"

#include "i18n/app_translations.h"
#include "ui/design/ai_logo.h"
#include "ui/design/glass_panel.h"
#include "ui/design/qv_buttons.h"
#include "ui/design/qv_centred.h"
#include "ui/design/qv_colors.h"
#include "ui/design/qv_label.h"
#include "ui/design/qv_page_scroll.h"
#include "ui/design/qv_theme.h"
#include "ui/dialogs/qv_dialog.h"
#include "ui/screens/history/history_format.h"
#include "ui/screens/history/history_list.h"
#include "ui/screens/history/history_row.h"
#include "ui/screens/history/pdf_preview_dialog.h"
#include "ui/widgets/slide_in.h"
#include "utils/clock.h"
#include "utils/console.h"
#include "utils/detach.h"
#include "utils/off_thread.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace qv {

namespace {

QWidget *emptyState()
{
    QWidget *box = qvEmptyState(u"Ainda sem impressões"_qs,
                                u"Sempre que imprimires uma etiqueta a partir da fila, vai aparecer aqui o registo."_qs);
    // showsEmptyState() recognises the notice by this object name, so both must change together.
    box->setObjectName(u"qv_history_empty"_qs);
    return box;
}

// What reading a stored preview gave.
struct PreviewRead
{
    // Starts as missing, so the reader can return early for a path that is absent or not a file.
    enum Kind { missing, unreadable, read } kind = missing;
    QByteArray bytes;
};

} // namespace

HistoryView::HistoryView(QWidget *parent) : QvPageFrame(trKey(u"nav.history"_qs), QString(), parent)
{
    setObjectName(u"qv_history_view"_qs);
    // The callbacks capture this guarded pointer instead of this, which would dangle if the view
    // were destroyed first.
    QPointer<HistoryView> self(this);
    m_refresh = new QvGhostButton(
        trKey(u"home.refresh"_qs),
        [self] {
            if (self)
                self->refresh();
        },
        QvIconKind::refresh, this);
    m_clear = new QvGhostButton(
        u"Limpar"_qs,
        [self] {
            if (self)
                self->startClear();
        },
        QvIconKind::trash, this);
    m_clear->setObjectName(u"qv_history_clear"_qs);
    addAction(m_refresh);
    addAction(m_clear);

    m_scroll = qvPageScroll();
    setChild(m_scroll);
    // rebuild() uses m_scroll, m_clear and m_items, so it comes last.
    m_items = PrintHistory::load();
    rebuild();
}

bool HistoryView::stillShown() const { return isVisible(); }

bool HistoryView::showsEmptyState() const { return m_body && m_body->objectName() == u"qv_history_empty"; }

void HistoryView::refresh()
{
    m_items = PrintHistory::load();
    rebuild();
}

// Replaces the body to match m_items. m_list stays null while the history is empty, which makes
// rows() and rowHolders() return empty lists.
void HistoryView::rebuild()
{
    setSubtitle(history::subtitle(int(m_items.size())));
    m_clear->setVisible(!m_items.isEmpty());
    m_list = nullptr;
    if (m_items.isEmpty()) {
        m_body = emptyState();
        m_scroll->setWidget(m_body);
        // QScrollArea::setWidget() turns background filling on, so it is switched off after that
        // call, not before.
        m_body->setAutoFillBackground(false);
        return;
    }
    QPointer<HistoryView> self(this);
    m_list = new HistoryList(m_scroll, m_items, Clock::instance().now(), [self](const PrintHistoryEntry &entry) {
        if (self)
            detach(self->openPreview(entry));
    });
    m_body = m_list;
    m_scroll->setWidget(m_body); // deletes the previous body
    m_body->setAutoFillBackground(false);
}

QList<HistoryRow *> HistoryView::rows() const { return m_list ? m_list->rows() : QList<HistoryRow *>(); }
QList<SlideHolder *> HistoryView::rowHolders() const { return m_list ? m_list->holders() : QList<SlideHolder *>(); }

void HistoryView::startClear()
{
    // One confirmation at a time: a second request while the dialog exists does nothing.
    if (m_clearDialog)
        return;
    auto *dialog = new QvDialog(u"Limpar histórico?"_qs, nullptr, 16);
    dialog->setCardColor(QColor(0x16, 0x24, 0x32));
    dialog->addMessage(
        u"Esta acção apaga todos os registos locais. Os trabalhos já impressos na impressora não são afectados."_qs);
    dialog->addAction(u"Cancelar"_qs, QvColors::textMuted);
    dialog->addFilledAction(u"Limpar"_qs, QvColors::danger);
    m_clearDialog = dialog;
    QPointer<HistoryView> self(this);
    connect(dialog, &QvDialog::finished, dialog, [self](int result) {
        if (self)
            self->onClearAnswer(result);
    });
    dialog->open(this);
}

void HistoryView::onClearAnswer(int result)
{
    // Cleared first so that startClear() can ask again. Only result 1 goes on to delete the
    // history.
    m_clearDialog = nullptr;
    if (result != 1)
        return;
    QPointer<HistoryView> self(this);
    // The guarded pointer is passed as a parameter because parameters are copied into the
    // coroutine's frame. A capture would live in the temporary lambda, which is gone once the
    // first suspension returns here.
    detach([](QPointer<HistoryView> self) -> QCoro::Task<void> {
        try {
            co_await PrintHistory::clear();
        } catch (const std::exception &e) {
            consoleLine(u"history"_qs, u"clear failed: "_qs + QString::fromUtf8(e.what()));
        }
        // Also runs after a failed clear, so the list shows what is really still stored.
        if (self)
            self->refresh();
    }(self));
}

// Takes the entry by value: the coroutine outlasts the click, and a refresh meanwhile may replace
// the list it came from.
QCoro::Task<void> HistoryView::openPreview(PrintHistoryEntry entry)
{
    if (!entry.pdfPath)
        co_return;
    QPointer<HistoryView> self(this);
    const QString path = *entry.pdfPath;
    // Only a regular file is read (never a folder, device or pipe), off the event loop.
    std::function<PreviewRead()> work = [path] {
        PreviewRead r;
        const QFileInfo info(path);
        if (!info.exists() || !info.isFile())
            return r;
        QFile file(path);
        // Set before opening, so a file that exists but cannot be opened is reported as
        // unreadable, not missing.
        r.kind = PreviewRead::unreadable;
        if (!file.open(QIODevice::ReadOnly))
            return r;
        r.bytes = file.readAll();
        r.kind = PreviewRead::read;
        return r;
    };
    PreviewRead read = co_await offThread<PreviewRead>(std::move(work));
    // The view may have been destroyed or hidden during the read; no dialog is shown then.
    if (!self || !self->stillShown())
        co_return;
    const QString title = u"Pré-visualização indisponível"_qs;
    if (read.kind == PreviewRead::missing) {
        showErrorDialog(self, title, u"O ficheiro PDF já não existe em disco."_qs);
        co_return;
    }
    // An empty file reads without error but fails opens(), so it gets the damaged-file message
    // too. The check also meets the precondition of the dialog's constructor.
    if (read.kind == PreviewRead::unreadable || !PdfPreviewDialog::opens(read.bytes)) {
        showErrorDialog(self, title, u"O ficheiro PDF não pôde ser aberto: está danificado ou incompleto."_qs);
        co_return;
    }
    auto *dialog = new PdfPreviewDialog(entry.name, read.bytes);
    dialog->open(self);
}

} // namespace qv
