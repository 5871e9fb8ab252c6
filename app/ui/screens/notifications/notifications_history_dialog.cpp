/*
 * Shows a paged list of stored notifications in a modal dialog, where rows can be opened, or
 * selected by a long press and deleted. A coroutine reads the total count, then pages are loaded
 * one at a time: each page is appended to the item list, becomes one block of self-painted rows,
 * and may ask for the next page while the end of the list is near the view. User actions change
 * the shared item, row and selection lists, and one redraw step then derives the visibility of
 * every part from them. That step also signals a new content height, which a limiter on the dialog
 * turns into the card's height. The coroutines hold a guarded pointer to the widget and test it
 * after each wait on the service, because the dialog may be closed in between.
 */
#include "ui/screens/notifications/notifications_history_dialog.h"

#include "data/notifications/notifications_service.h"
#include "di/controllers.h"
#include "di/get_it.h"
#include "i18n/app_translations.h"
#include "ui/design/qv_label.h"
#include "ui/dialogs/qv_dialog.h"
#include "ui/progress_view.h"
#include "ui/shell/app_shell_controller.h"
#include "ui/shell/notif_bell.h"
#include "ui/shell/shell_glyphs.h"
#include "utils/detach.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace qv {

namespace {

const QColor kAccent(0x81, 0xBB, 0x42);
const QColor kGrey(0x94, 0xA3, 0xB8);

// The color text is put unchanged into the style sheet, so it has to be written in a form a style
// sheet reads, such as #EF4444.
QPushButton *textButton(const QString &text, const QString &color, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setFlat(true);
    b->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-size: 13px; font-weight: 600; border: none;"
                                    " padding: 6px 10px; background: transparent; border-radius: 8px; }"
                                    " QPushButton:hover { background: rgba(255,255,255,18); }")
                         .arg(color));
    return b;
}

// Draws at twice the asked size and marks the pixmap with a ratio of 2, so the glyph is still
// placed in px units: for 14, a 28 x 28 pixmap painted in a 14 x 14 square.
QIcon glyphIcon(Glyph glyph, const QColor &color, int px)
{
    QPixmap pm(px * 2, px * 2);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paintGlyph(p, glyph, QRectF(0, 0, px, px), color);
    return QIcon(pm);
}

QWidget *hairline(QWidget *parent)
{
    auto *line = new QWidget(parent);
    // Has the style sheet's background drawn for this otherwise empty widget, which is all there
    // is to see of the line.
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QStringLiteral("background: rgba(255,255,255,20);"));
    line->setFixedHeight(1);
    return line;
}

} // namespace

// ---------------------------------------------------------------- row

namespace {
// Left padding, the 18 px mark and the gap after it: 42. The paint code places the mark at x = 14
// with the same 18 px, so these numbers have to change together.
constexpr int kRowTextLeft = 14 + 18 + 10;
constexpr int kTimeWidth = 110;
// Room for title and body between the mark and the time column: 720 - 42 - 14 - 12 - 110 - 14 =
// 528 px. It depends on the fixed dialog width and not on the row's real width, so text can be
// elided once, before the row has any geometry.
int rowTextWidth() { return NotificationsHistoryDialog::kWidth - kRowTextLeft - 14 - 12 - kTimeWidth - 14; }
QFont pixelFont(double px, int weight)
{
    QFont f;
    // Pixel sizes are whole numbers, so fractions are rounded: 9.5 becomes 10.
    f.setPixelSize(qRound(px));
    f.setWeight(QFont::Weight(weight));
    return f;
}
} // namespace

// Works out everything that painting needs up front: fonts, elided texts, the time text and the
// row's fixed height. The row keeps its own copy of the notification, so its read or unread look
// stays as it was when the row was built.
NotificationHistoryRow::NotificationHistoryRow(const QvNotification &n, std::function<void()> click,
                                               std::function<void()> longPress, QWidget *parent)
    : QWidget(parent)
    , m_n(n)
    , m_click(std::move(click))
    , m_longPress(std::move(longPress))
    , m_press(new QTimer(this))
{
    setObjectName(QStringLiteral("qv_history_row"));
    setCursor(Qt::PointingHandCursor);
    m_press->setSingleShot(true);
    m_press->setInterval(kLongPressMs);
    // The timer running out is what makes a press long. The action therefore runs while the button
    // is still down, and the release that follows finds the timer stopped and is not taken as a
    // click.
    connect(m_press, &QTimer::timeout, this, [this] {
        m_pressed = false;
        this->longPress();
    });
    m_titleFont = pixelFont(13, n.read ? 500 : 700);
    m_bodyFont = pixelFont(12, 400);
    m_timeFont = pixelFont(11, 500);
    m_typeFont = pixelFont(9.5, 500);
    m_title = elideToLines(n.title, m_titleFont, rowTextWidth(), 2);
    m_body = n.body.isEmpty() ? QString() : elideToLines(n.body, m_bodyFont, rowTextWidth(), 4);
    m_time = n.ts.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    const QFontMetrics tm(m_titleFont), bm(m_bodyFont), ym(m_typeFont);
    // The elided text carries its line breaks, so the number of newlines plus one is the number of
    // lines; a title with one break takes two line spacings. An empty title still gets one line.
    m_titleH = tm.lineSpacing() * std::max(1, int(m_title.count(QLatin1Char('\n'))) + 1);
    m_bodyH = m_body.isEmpty() ? 0 : 3 + bm.lineSpacing() * (int(m_body.count(QLatin1Char('\n'))) + 1);
    const int typeH = n.type.isEmpty() ? 0 : 4 + ym.height() + 4;
    // Has to add up the same gaps that paintEvent() steps through: 10 above, title, body with its
    // 3 px gap, type box, 10 below and 1 for the separator. With a 16 px title line, no body and
    // no type, the row is 10 + 16 + 10 + 1 = 37 px high.
    m_height = 10 + m_titleH + m_bodyH + typeH + 10 + 1;
    setFixedHeight(m_height);
}

void NotificationHistoryRow::setSelection(bool selected, bool selectionMode)
{
    // The dialog calls this for every row on each change of the selection, so rows whose look
    // stays the same must not be repainted.
    if (selected == m_selected && selectionMode == m_selectionMode)
        return;
    m_selected = selected;
    m_selectionMode = selectionMode;
    update();
}

void NotificationHistoryRow::click()
{
    if (m_click)
        m_click();
}

void NotificationHistoryRow::longPress()
{
    if (m_longPress)
        m_longPress();
}

bool NotificationHistoryRow::event(QEvent *event)
{
    // The row paints everything itself with its own fonts and colours: nothing a style (or a
    // style sheet above it) would set in polishing is used, and polishing thousands of rows
    // under a style sheet is most of a page's cost.
    if (event->type() == QEvent::Polish) {
        // The base handler that would set this flag is skipped, so it is set here to mark the
        // polishing as done.
        setAttribute(Qt::WA_WState_Polished);
        return true;
    }
    return QWidget::event(event);
}

// Paints from the values stored by the constructor, moving y down by the same steps that were
// summed into the row's height. A gap changed here without changing it there would cut off the row
// or leave a hole.
void NotificationHistoryRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Selection wins over the unread tint, so a selected unread row shows the accent background
    // only.
    if (m_selected)
        p.fillRect(rect(), QColor(0x81, 0xBB, 0x42, 26));
    else if (!m_n.read)
        p.fillRect(rect(), QColor(255, 255, 255, 10));
    p.fillRect(QRect(0, height() - 1, width(), 1), QColor(255, 255, 255, 20));

    // Leading mark.
    if (m_selectionMode) {
        paintGlyph(p, m_selected ? Glyph::checkCircleFilled : Glyph::circle, QRectF(14, 10, 18, 18),
                   m_selected ? kAccent : kGrey);
    } else if (m_n.read) {
        p.setPen(QPen(QColor(255, 255, 255, 60), 1));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(19.5, 15.5, 7, 7));
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(kAccent);
        p.drawEllipse(QRectF(19, 15, 8, 8));
    }

    const int left = kRowTextLeft;
    const int textW = rowTextWidth();
    int y = 10;
    p.setFont(m_titleFont);
    p.setPen(QColor(0xF1, 0xF5, 0xF9));
    p.drawText(QRect(left, y, textW, m_titleH), Qt::AlignLeft | Qt::AlignTop, m_title);
    p.setFont(m_timeFont);
    p.setPen(QColor(0x64, 0x74, 0x8B));
    p.drawText(QRect(width() - 14 - kTimeWidth, y, kTimeWidth, QFontMetrics(m_timeFont).height()), Qt::AlignRight | Qt::AlignTop,
               m_time);
    y += m_titleH;
    if (!m_body.isEmpty()) {
        y += 3;
        p.setFont(m_bodyFont);
        p.setPen(kGrey);
        // m_bodyH includes the 3 px gap above the body, which y has already passed, so it is taken
        // off both here and in the next step.
        p.drawText(QRect(left, y, textW, m_bodyH - 3), Qt::AlignLeft | Qt::AlignTop, m_body);
        y += m_bodyH - 3;
    }
    if (!m_n.type.isEmpty()) {
        y += 4;
        const QFontMetrics ym(m_typeFont);
        // The box is 2 px higher than the font, while the constructor reserved 4 px below the
        // text, which leaves 2 px spare under the box.
        const QRectF box(left, y, ym.horizontalAdvance(m_n.type) + 10, ym.height() + 2);
        p.setPen(QPen(QColor(255, 255, 255, 26), 1));
        p.setBrush(Qt::NoBrush);
        // Moving the edges in by half a pixel puts the 1 px antialiased outline on whole pixels,
        // so it stays thin.
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        p.setFont(m_typeFont);
        p.setPen(kGrey);
        p.drawText(box, Qt::AlignCenter, m_n.type);
    }
}

void NotificationHistoryRow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        m_press->start();
    }
}

void NotificationHistoryRow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Has to be read before the timer is stopped below. A timer still running means that the press
    // was shorter than kLongPressMs; one that has run out means that the long press action was
    // already taken.
    const bool wasClick = m_pressed && m_press->isActive();
    m_press->stop();
    m_pressed = false;
    // A press that is dragged off the row and released elsewhere does nothing.
    if (wasClick && rect().contains(event->position().toPoint()))
        click();
}

// ---------------------------------------------------------------- list

// The scrolled content: pages of rows stacked by hand, one block per page, with the spinner
// under the last. Adding a page places that block alone: the blocks above keep their
// geometry, so a page's cost does not grow with the rows already shown (a layout over all
// blocks would set every block's geometry again on each page).
class NotificationHistoryList : public QWidget
{
public:
    // Takes the spinner over as a child, so it scrolls with the rows and is deleted with the list.
    explicit NotificationHistoryList(QWidget *spinner) : m_spinner(spinner)
    {
        spinner->setParent(this);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    }

    void addBlock(QWidget *block)
    {
        if (block->parentWidget() != this)
            block->setParent(this);
        const int h = block->sizeHint().height();
        // The new block starts where the stack ended: with 3000 px of rows already there, it is
        // put at y = 3000 and m_height then grows by its height.
        block->setGeometry(0, m_height, width(), h);
        m_blocks << block;
        m_height += h;
        // A child added to a parent that is already on screen stays hidden until it is shown,
        // which is the case for later pages.
        block->show();
        placeSpinner();
    }

    // Stacks every block again (after rows were removed from them).
    void relayout()
    {
        m_height = 0;
        for (QWidget *block : std::as_const(m_blocks)) {
            const int h = block->sizeHint().height();
            block->setGeometry(0, m_height, width(), h);
            m_height += h;
        }
        placeSpinner();
    }

    // Puts the spinner (shown or hidden) under the last block.
    void placeSpinner()
    {
        const int h = spinnerHeight();
        if (h > 0)
            m_spinner->setGeometry(0, m_height, width(), h);
        // Announces new geometry only when the total really changed, through either the spinner or
        // the blocks, so repeated calls from redraw() cost no layout pass. Both remembered values
        // start at -1, which makes the first call announce.
        if (h != m_spinnerH) {
            m_spinnerH = h;
            updateGeometry();
        } else if (m_height != m_laidOut) {
            updateGeometry();
        }
        m_laidOut = m_height;
    }

    QSize sizeHint() const override { return QSize(100, m_height + m_spinnerH); }
    // The full stack height is given as a minimum too: the resizable scroll area would otherwise
    // be free to squeeze the list into the viewport, and there would be nothing to scroll.
    QSize minimumSizeHint() const override { return QSize(0, m_height + m_spinnerH); }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // Heights come from the blocks' own hints and do not depend on the width, so only a new
        // width has to be passed on, and no block has to move.
        if (event->size().width() == event->oldSize().width())
            return;
        for (QWidget *block : std::as_const(m_blocks))
            block->resize(width(), block->height());
        if (m_spinnerH > 0)
            m_spinner->resize(width(), m_spinnerH);
    }

private:
    // isHidden() looks at the spinner's own state and not at its ancestors', so the height is
    // right even before the dialog or the scroll area is shown.
    int spinnerHeight() const { return m_spinner->isHidden() ? 0 : m_spinner->sizeHint().height(); }

    QWidget *m_spinner;
    QList<QWidget *> m_blocks;
    int m_height = 0;
    int m_spinnerH = -1;
    int m_laidOut = -1;
};

// ---------------------------------------------------------------- dialog

NotificationsHistoryDialog::NotificationsHistoryDialog(QWidget *parent)
    : QWidget(parent)
    , m_service(getIt().find<NotificationsService>())
{
    setObjectName(QStringLiteral("qv_notif_history"));
    setFixedWidth(kWidth);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 14, 8, 12);
    header->setSpacing(0);
    header->addWidget(new GlyphView(Glyph::bell, kAccent, 16, this));
    header->addSpacing(8);
    header->addWidget(plainLabel(trKey(QStringLiteral("notif.history.title")), 15, 700, QStringLiteral("#F1F5F9"), this));
    header->addStretch(1);
    m_selectedCount = plainLabel(QString(), 12, 600, QStringLiteral("#CBD5E1"), this);
    m_selectedCount->setObjectName(QStringLiteral("qv_history_selected"));
    header->addWidget(m_selectedCount);
    header->addSpacing(8);
    m_delete = textButton(trKey(QStringLiteral("notif.history.delete")), QStringLiteral("#EF4444"), this);
    m_delete->setObjectName(QStringLiteral("qv_history_delete"));
    m_delete->setIcon(glyphIcon(Glyph::trash, QColor(0xEF, 0x44, 0x44), 14));
    header->addWidget(m_delete);
    m_cancel = textButton(trKey(QStringLiteral("common.cancel")), QStringLiteral("#CBD5E1"), this);
    m_cancel->setObjectName(QStringLiteral("qv_history_cancel"));
    header->addWidget(m_cancel);
    m_close = new QPushButton(this);
    m_close->setObjectName(QStringLiteral("qv_history_close"));
    m_close->setFlat(true);
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setFixedSize(32, 32);
    m_close->setIcon(glyphIcon(Glyph::close, kGrey, 14));
    m_close->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; border-radius: 8px; }"
                                          " QPushButton:hover { background: rgba(255,255,255,18); }"));
    header->addWidget(m_close);
    connect(m_delete, &QPushButton::clicked, this, &NotificationsHistoryDialog::deleteSelected);
    connect(m_cancel, &QPushButton::clicked, this, &NotificationsHistoryDialog::clearSelection);
    connect(m_close, &QPushButton::clicked, this, &NotificationsHistoryDialog::closeRequested);
    col->addLayout(header);
    col->addWidget(hairline(this));

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("qv_history_scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_spinner = new QWidget;
    m_spinner->setObjectName(QStringLiteral("qv_history_spinner"));
    auto *sp = new QHBoxLayout(m_spinner);
    sp->setContentsMargins(0, 16, 0, 16);
    sp->addWidget(new ProgressView(m_spinner, 18, 2, kAccent), 0, Qt::AlignCenter);
    m_list = new NotificationHistoryList(m_spinner);
    m_list->setAutoFillBackground(false);
    m_list->placeSpinner();
    m_scroll->setWidget(m_list);
    m_scroll->viewport()->setAutoFillBackground(false);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &NotificationsHistoryDialog::onScroll);
    // The range changes without the value changing when rows are added or the view is resized, and
    // the end of the list may then be in reach without any scrolling.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, &NotificationsHistoryDialog::onScroll);
    col->addWidget(m_scroll, 1);

    m_empty = new QWidget(this);
    m_empty->setObjectName(QStringLiteral("qv_history_empty"));
    auto *ec = new QVBoxLayout(m_empty);
    ec->setContentsMargins(56, 56, 56, 56);
    ec->setSpacing(0);
    // Icon and text together in the middle, 10 px apart, whatever height the box is given.
    ec->addStretch(1);
    ec->addWidget(new GlyphView(Glyph::bellOff, kGrey, 36, m_empty), 0, Qt::AlignHCenter);
    ec->addSpacing(10);
    auto *emptyText = plainLabel(trKey(QStringLiteral("notif.history.empty")), 13, 500, QStringLiteral("#94A3B8"), m_empty);
    ec->addWidget(emptyText, 0, Qt::AlignHCenter);
    ec->addStretch(1);
    col->addWidget(m_empty);

    m_footer = new QWidget(this);
    m_footer->setObjectName(QStringLiteral("qv_history_footer"));
    auto *fc = new QVBoxLayout(m_footer);
    fc->setContentsMargins(0, 0, 0, 0);
    fc->setSpacing(0);
    fc->addWidget(hairline(m_footer));
    auto *fr = new QHBoxLayout;
    fr->setContentsMargins(14, 8, 14, 8);
    m_footerCount = plainLabel(QString(), 11.5, 500, QStringLiteral("#94A3B8"), m_footer);
    m_footerEnd = plainLabel(trKey(QStringLiteral("notif.history.loaded_all")), 11.5, 500, QStringLiteral("#64748B"), m_footer);
    fr->addWidget(m_footerCount);
    fr->addStretch(1);
    fr->addWidget(m_footerEnd);
    fc->addLayout(fr);
    col->addWidget(m_footer);

    // Needs all the widgets built above. With no items and nothing loading it shows the empty box,
    // which stays until the first page is being loaded, or for good if there is no service.
    redraw();
    detach(bootstrap(QPointer<NotificationsHistoryDialog>(this)));
}

NotificationsHistoryDialog::~NotificationsHistoryDialog()
{
    // Ends a question that is still open, since the selection it asks about goes away with this
    // widget.
    if (QvDialog *confirm = confirmation())
        confirm->done(-1);
}

// The guarded pointer becomes null when the confirmation is deleted, and the cast passes null on,
// so null means that there is none.
QvDialog *NotificationsHistoryDialog::confirmation() const { return qobject_cast<QvDialog *>(m_confirm.data()); }

QString NotificationsHistoryDialog::footerCountText() const { return m_footerCount->text(); }
// isVisible() also depends on the ancestors, so the text is empty while the footer or the whole
// dialog is hidden, even if the end was reached.
QString NotificationsHistoryDialog::footerEndText() const { return m_footerEnd->isVisible() ? m_footerEnd->text() : QString(); }

// Static, with the widget passed as a guarded pointer that is kept in the coroutine's frame; a
// member coroutine would go on with a dangling this if the dialog were closed during a wait. The
// total is read once here, and after that only deletions made in this dialog change it.
QCoro::Task<void> NotificationsHistoryDialog::bootstrap(QPointer<NotificationsHistoryDialog> self)
{
    if (!self->m_service)
        co_return;
    QPointer<NotificationsService> service = self->m_service;
    const int total = co_await service->historyCount();
    if (!self)
        co_return;
    self->m_total = total;
    self->redraw();
    co_await loadNext(self);
}

QCoro::Task<void> NotificationsHistoryDialog::loadNext(QPointer<NotificationsHistoryDialog> self)
{
    // One page at a time: scrolling, resizing and the deferred check can all ask for a page while
    // one is under way, and a second read from the same last item would add the same rows twice.
    if (!self || self->m_loading || self->m_reachedEnd || !self->m_service)
        co_return;
    // Set before redraw(), which then shows the list with its spinner in place of the empty box.
    // Layout changes caused by redraw() can also lead back here through onScroll() and must find
    // the flag set.
    self->m_loading = true;
    self->redraw();
    QPointer<NotificationsService> service = self->m_service;
    std::optional<QvNotification> last;
    // The position is the last item held, not a row count, so deleted rows do not shift it: after
    // 3 of 50 rows are deleted, the next page still follows the last one left. Without items, the
    // empty optional asks for the first page.
    if (!self->m_items.isEmpty())
        last = self->m_items.constLast();
    const QList<QvNotification> page = co_await service->historyPageAfter(last);
    if (!self)
        co_return; // closed meanwhile: the page is dropped
    self->m_items.append(page);
    self->appendRows(page);
    // A page that is not full is the last one. With pages of 50, 120 entries end on the third page
    // with 20 rows, while exactly 100 take a third, empty read before the end is known.
    self->m_reachedEnd = page.size() < NotificationsService::kHistoryPage;
    self->m_loading = false;
    self->redraw();
    self->checkLoad();
}

// Builds one row per notification and keeps m_rows in the same order as m_items. The rows' actions
// hold a guarded pointer to the dialog and their own copy of the data, so they do not depend on
// the page list, which is gone after loading.
void NotificationsHistoryDialog::appendRows(const QList<QvNotification> &page)
{
    if (page.isEmpty())
        return;
    QPointer<NotificationsHistoryDialog> self = this;
    // Each page in a block of its own: a new page lays out its own rows, not all the others.
    auto *block = new QWidget(m_list);
    block->setObjectName(QStringLiteral("qv_history_page"));
    auto *rows = new QVBoxLayout(block);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (const QvNotification &n : page) {
        const QString id = n.id;
        auto *row = new NotificationHistoryRow(
            n,
            [self, n] {
                if (!self)
                    return;
                // Decided at the time of the click: while anything is selected a click extends or
                // reduces the selection, otherwise it opens the notification.
                if (!self->m_selected.isEmpty())
                    self->toggleSelect(n.id);
                else
                    self->open(n);
            },
            [self, id] {
                if (self)
                    self->toggleSelect(id);
            },
            block);
        // A page that arrives in selection mode has to show check circles at once, like the rows
        // above it.
        row->setSelection(m_selected.contains(id), !m_selected.isEmpty());
        rows->addWidget(row);
        m_rows << row;
    }
    m_list->addBlock(block);
}

void NotificationsHistoryDialog::onScroll()
{
    if (!m_scroll->widget() || !m_scroll->isVisible())
        return;
    // The furthest offset from the rows the list holds now (the scroll bar's range may still
    // be catching up with rows just added or removed).
    const int content = m_list->sizeHint().height();
    const int maxOffset = std::max(0, content - m_scroll->viewport()->height());
    // With 3000 px of content in a 600 px view the furthest offset is 2400, so loading starts at
    // 2200. Content shorter than the view gives 0 - 200, which any offset meets, so a list that is
    // too short keeps loading until it fills the view or ends.
    if (m_scroll->verticalScrollBar()->value() >= maxOffset - kLoadAheadPx)
        detach(loadNext(QPointer<NotificationsHistoryDialog>(this)));
}

void NotificationsHistoryDialog::checkLoad()
{
    if (m_loading || m_reachedEnd)
        return;
    // Once the new rows are laid out: a list that does not fill the view (or a view scrolled
    // near its end) loads the next page at once.
    QPointer<NotificationsHistoryDialog> self = this;
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->onScroll();
    });
}

// Selection mode is nothing more than a non-empty selection: the first id added turns it on and
// the last one removed turns it off. Every row is told, because the mode changes the mark of
// unselected rows too.
void NotificationsHistoryDialog::toggleSelect(const QString &id)
{
    if (m_selected.contains(id))
        m_selected.removeAll(id);
    else
        m_selected.append(id);
    const bool mode = !m_selected.isEmpty();
    for (NotificationHistoryRow *row : std::as_const(m_rows))
        row->setSelection(m_selected.contains(row->notification().id), mode);
    redraw();
}

void NotificationsHistoryDialog::clearSelection()
{
    m_selected.clear();
    for (NotificationHistoryRow *row : std::as_const(m_rows))
        row->setSelection(false, false);
    redraw();
}

void NotificationsHistoryDialog::deleteSelected()
{
    // While a confirmation exists, further clicks on delete are ignored, so questions do not pile
    // up.
    if (m_selected.isEmpty() || m_confirm)
        return;
    const int n = int(m_selected.size());
    auto *confirm = new QvDialog(trKey(QStringLiteral("notif.history.delete_title")));
    confirm->setObjectName(QStringLiteral("qv_history_delete_confirm"));
    confirm->addMessage(trParams(QStringLiteral("notif.history.delete_q"), {{QStringLiteral("n"), QString::number(n)}}));
    const int no = confirm->addAction(trKey(QStringLiteral("common.cancel")));
    const int yes = confirm->addAction(trKey(QStringLiteral("notif.history.delete")), QColor(0xEF, 0x44, 0x44));
    Q_UNUSED(no);
    m_confirm = confirm;
    QPointer<NotificationsHistoryDialog> self = this;
    connect(confirm, &QvDialog::finished, this, [self, yes](int result) {
        if (!self || result != yes)
            return;
        // The ids are read when the answer comes and handed over by value, so the coroutine keeps
        // its own list even if the selection changes while the store is working.
        detach(removeSelected(self, self->m_selected));
    });
    confirm->open(this);
}

// Deletes from the store first and touches the lists only after that wait, then brings items,
// rows, geometry, total and selection in line, in that order.
QCoro::Task<void> NotificationsHistoryDialog::removeSelected(QPointer<NotificationsHistoryDialog> self, QStringList ids)
{
    if (!self->m_service)
        co_return;
    QPointer<NotificationsService> service = self->m_service;
    co_await service->deleteByIds(ids);
    if (!self)
        co_return;
    const QSet<QString> gone(ids.cbegin(), ids.cend());
    self->m_items.erase(
        std::remove_if(self->m_items.begin(), self->m_items.end(), [&](const QvNotification &n) { return gone.contains(n.id); }),
        self->m_items.end());
    for (auto it = self->m_rows.begin(); it != self->m_rows.end();) {
        if (gone.contains((*it)->notification().id)) {
            (*it)->deleteLater();
            (*it)->hide();
            // m_rows holds plain pointers, so the row has to leave the list before its deferred
            // deletion takes place.
            it = self->m_rows.erase(it);
        } else {
            ++it;
        }
    }
    self->m_list->relayout();
    Q_EMIT self->contentHeightChanged();
    self->m_total = std::max(0, self->m_total - int(ids.size()));
    // Also redraws, so it comes after the new total is set; the footer would otherwise show the
    // old one.
    self->clearSelection();
    // The shorter list may now end near or inside the view without the user having scrolled.
    self->checkLoad();
}

void NotificationsHistoryDialog::open(const QvNotification &n)
{
    if (m_service)
        m_service->markAsRead(n.id);
    // Worked out before the close request, because closing may take down this widget and the row
    // that n belongs to; nothing after the signal uses either of them.
    const QvTab tab = notificationTab(n.type);
    Q_EMIT closeRequested();
    if (auto *shell = Controllers::instance().find<AppShellController>())
        shell->select(tab);
}

// Derives the visibility of every part from the current state, so it has to be called after each
// change to the items, the selection, the total or the loading flags.
void NotificationsHistoryDialog::redraw()
{
    const bool mode = !m_selected.isEmpty();
    m_selectedCount->setVisible(mode);
    m_delete->setVisible(mode);
    m_cancel->setVisible(mode);
    if (mode)
        m_selectedCount->setText(
            trParams(QStringLiteral("notif.history.selected"), {{QStringLiteral("n"), QString::number(m_selected.size())}}));
    // Loading counts as having a list, since the spinner sits inside the scroll area and would be
    // hidden along with it.
    const bool list = !m_items.isEmpty() || m_loading;
    m_scroll->setVisible(list);
    m_empty->setVisible(!list);
    m_spinner->setVisible(!m_reachedEnd);
    // Has to follow the spinner's visibility change, which decides how much height is reserved for
    // it.
    m_list->placeSpinner();
    m_footer->setVisible(m_total > 0);
    m_footerCount->setText(QString::number(m_items.size()) + QLatin1Char(' ') + trKey(QStringLiteral("notif.history.of"))
                           + QLatin1Char(' ') + QString::number(m_total));
    m_footerEnd->setVisible(m_reachedEnd);
    // As high as the content, within the room the dialog gives.
    updateGeometry();
    Q_EMIT contentHeightChanged();
}

int NotificationsHistoryDialog::contentHeight() const
{
    int h = 0;
    for (int i = 0; i < layout()->count(); ++i) {
        QLayoutItem *item = layout()->itemAt(i);
        if (QWidget *w = item->widget()) {
            if (w->isHidden())
                continue;
            // The scroll area's own hint does not give the height of all its content, so the list
            // is asked instead. Hidden parts are skipped by their own flag, which also works
            // before the dialog is on screen.
            h += w == m_scroll ? m_list->sizeHint().height() : w->sizeHint().height();
        } else {
            h += item->sizeHint().height();
        }
    }
    const QMargins m = layout()->contentsMargins();
    return h + m.top() + m.bottom();
}

void NotificationsHistoryDialog::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A higher view can bring the end of the list within reach without any scrolling.
    onScroll();
}

QvDialog *openNotificationsHistoryDialog(QWidget *anchor)
{
    auto *dialog = new QvDialog(QString(), nullptr, 14);
    dialog->setObjectName(QStringLiteral("qv_notif_history_dialog"));
    dialog->setBarrierOpacity(0.87);
    dialog->setTitleVisible(false);
    QWidget *card = dialog->card();
    card->setMaximumWidth(NotificationsHistoryDialog::kWidth + 2);
    // Two pixels more than the content, for the 1 px margin set on each side below.
    card->setFixedWidth(NotificationsHistoryDialog::kWidth + 2);
    if (auto *cardLayout = qobject_cast<QBoxLayout *>(card->layout())) {
        cardLayout->setContentsMargins(1, 1, 1, 1);
        cardLayout->setSpacing(0);
    }
    auto *history = new NotificationsHistoryDialog;
    dialog->contentLayout()->addWidget(history);
    QObject::connect(history, &NotificationsHistoryDialog::closeRequested, dialog, [dialog] { dialog->done(-1); });

    // As high as its content, at most 86 % of the window's height.
    class HeightLimit : public QObject
    {
    public:
        HeightLimit(QvDialog *d, QWidget *card, NotificationsHistoryDialog *history)
            : QObject(d)
            , m_dialog(d)
            , m_card(card)
            , m_history(history)
        {}
        void apply()
        {
            const QMargins m = m_card->layout() ? m_card->layout()->contentsMargins() : QMargins();
            const int wanted = m_history->contentHeight() + m.top() + m.bottom();
            // In a dialog 1000 px high the limit is 860: content that needs 402 gets 402, content
            // that needs 3000 gets 860, and the scroll area takes up the difference while header
            // and footer keep their height.
            m_card->setFixedHeight(std::max(1, std::min(int(m_dialog->height() * 0.86), wanted)));
        }
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (o == m_dialog && (e->type() == QEvent::Resize || e->type() == QEvent::Show))
                apply();
            // Only watches: returning false lets the dialog handle its resize and show events as
            // usual.
            return false;
        }

    private:
        QvDialog *m_dialog;
        QWidget *m_card;
        NotificationsHistoryDialog *m_history;
    };
    // Owned by the dialog through its QObject parent, so it lives as long as the dialog it
    // measures.
    auto *limit = new HeightLimit(dialog, card, history);
    dialog->installEventFilter(limit);
    QObject::connect(history, &NotificationsHistoryDialog::contentHeightChanged, limit, [limit] { limit->apply(); });
    dialog->open(anchor);
    // The history's constructor sent its first height signal before the connection above was made,
    // so the height is also set here once.
    limit->apply();
    return dialog;
}

} // namespace qv
