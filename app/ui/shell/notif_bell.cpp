#include "ui/shell/notif_bell.h"

#include "data/notifications/notifications_service.h"
#include "di/controllers.h"
#include "di/get_it.h"
#include "i18n/app_translations.h"
#include "route/navigator.h"
#include "ui/design/elided_label.h"
#include "ui/design/qv_keyed_list.h"
#include "ui/design/qv_label.h"
#include "ui/design/qv_theme.h"
#include "ui/shell/app_shell_controller.h"
#include "ui/shell/shell_glyphs.h"
#include "ui/shell/status_bar.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace qv {

namespace {

const QColor kAccent(0x81, 0xBB, 0x42);
const QColor kBellGreen(0x9F, 0xD0, 0x5A);
const QColor kBadgeRed(0xEF, 0x44, 0x44);
const QColor kGrey(0x94, 0xA3, 0xB8);

std::function<void(QWidget *)> &historyOpener()
{
    static std::function<void(QWidget *)> open;
    return open;
}

QWidget *hairline(QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QStringLiteral("background: rgba(255,255,255,20);"));
    line->setFixedHeight(1);
    return line;
}

QPushButton *smallTextButton(const QString &text, const QString &color, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setFlat(true);
    b->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-size: 11.5px; font-weight: 600; border: none;"
                                    " padding: 4px 8px; background: transparent; border-radius: 6px; }"
                                    " QPushButton:hover { background: rgba(255,255,255,18); }"
                                    " QPushButton:disabled { color: rgba(148,163,184,90); }")
                         .arg(color));
    return b;
}

// The clickable footer line of the panel.
class FooterLink : public QWidget
{
public:
    FooterLink(std::function<void()> action, QWidget *parent) : QWidget(parent), m_action(std::move(action))
    {
        setObjectName(QStringLiteral("qv_notif_history_link"));
        setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(14, 10, 14, 10);
        row->setSpacing(8);
        row->addWidget(new GlyphView(Glyph::history, kGrey, 14, this));
        m_text = plainLabel(trKey(QStringLiteral("notif.history.view_all")), 12, 500, QStringLiteral("#CBD5E1"), this);
        row->addWidget(m_text);
        row->addStretch(1);
        row->addWidget(new GlyphView(Glyph::arrowRight, kGrey, 14, this));
    }
    QString text() const { return m_text->text(); }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_action)
            m_action();
    }

private:
    std::function<void()> m_action;
    QLabel *m_text;
};

// The layer over the window: transparent, closing the panel on a click outside it or on
// Escape. It holds the keyboard focus while open (the panel's buttons pass it round among
// themselves), and the window's shortcuts around the bell work from inside it.
class NotifLayer : public QWidget
{
public:
    NotifLayer(NotifBell *bell) : m_bell(bell)
    {
        setObjectName(QStringLiteral("qv_notif_layer"));
        setFocusPolicy(Qt::ClickFocus);
        for (QWidget *w = bell; w; w = w->parentWidget())
            for (QAction *a : w->actions())
                if (a->shortcutContext() == Qt::WidgetWithChildrenShortcut)
                    addAction(a);
    }
    void setPanel(NotifPanel *panel)
    {
        delete m_panel;
        m_panel = panel;
        panel->setParent(this);
        place();
        panel->show();
    }
    NotifPanel *panel() const { return m_panel; }
    void place()
    {
        if (!m_panel)
            return;
        const bool onScreen = m_bell && m_bell->isVisible();
        m_panel->setVisible(onScreen);
        if (!onScreen)
            return;
        const QPoint bell = m_bell->mapTo(window(), QPoint(0, 0)) - mapTo(window(), QPoint(0, 0));
        const int h = std::min(NotifPanel::kMaxHeight, m_panel->sizeHint().height());
        m_panel->setGeometry(bell.x() - 320, bell.y() + 38, NotifPanel::kWidth, h);
    }

protected:
    void resizeEvent(QResizeEvent *) override { place(); }
    void mousePressEvent(QMouseEvent *event) override
    {
        event->accept();
        if (m_bell && !(m_panel && m_panel->geometry().contains(event->position().toPoint())))
            m_bell->toggle();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape && m_bell) {
            event->accept();
            m_bell->toggle();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    // Tab, and Qt moving the focus away from a button that is disabled or hidden, go round the
    // panel's own buttons; with none of them able to take it the layer keeps it.
    bool focusNextPrevChild(bool next) override
    {
        // Going away (closing hides it first): the focus leaves as Qt moves it.
        if (!isVisible())
            return QWidget::focusNextPrevChild(next);
        QWidget *start = QApplication::focusWidget();
        if (!start || !isAncestorOf(start))
            start = this;
        QWidget *target = this;
        for (QWidget *w = next ? start->nextInFocusChain() : start->previousInFocusChain(); w && w != start;
             w = next ? w->nextInFocusChain() : w->previousInFocusChain()) {
            if (isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled()) {
                target = w;
                break;
            }
        }
        target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }

private:
    QPointer<NotifBell> m_bell;
    QPointer<NotifPanel> m_panel;
};

} // namespace

QvTab notificationTab(const QString &type)
{
    if (type == u"sales" || type == u"order")
        return QvTab::queue;
    if (type == u"moloni_documents" || type == u"invoice")
        return QvTab::templates;
    if (type == u"parts" || type == u"part_inventory")
        return QvTab::parts;
    if (type == u"task" || type == u"tasks")
        return QvTab::queue;
    return QvTab::home;
}

QString elideToLines(const QString &text, const QFont &font, int width, int maxLines)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList lines;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (int(lines.size()) == maxLines - 1) {
            const QString rest = text.mid(line.textStart()).simplified();
            lines << QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines.join(QLatin1Char('\n'));
}

NotifRow::NotifRow(const QvNotification &n, std::function<void()> open, std::function<void()> remove, QWidget *parent)
    : QWidget(parent)
    , m_n(n)
    , m_open(std::move(open))
{
    setObjectName(QStringLiteral("qv_notif_row"));
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(0);
    auto *dotColumn = new QVBoxLayout;
    dotColumn->setContentsMargins(0, 5, 0, 0);
    auto *dot = new QWidget(this);
    dot->setObjectName(QStringLiteral("qv_notif_dot"));
    dot->setFixedSize(8, 8);
    dot->setStyleSheet(
        n.read ? QStringLiteral("border: 1px solid rgba(255,255,255,60); border-radius: 4px; background: transparent;")
               : QStringLiteral("border: none; border-radius: 4px; background: #81BB42;"));
    dot->setAttribute(Qt::WA_StyledBackground);
    dotColumn->addWidget(dot);
    dotColumn->addStretch(1);
    row->addLayout(dotColumn);
    row->addSpacing(8);

    const int textWidth = NotifPanel::kWidth - 24 - 16 - 32;
    auto *col = new QVBoxLayout;
    col->setSpacing(0);
    auto *title = plainLabel(QString(), 12.5, n.read ? 500 : 700, QStringLiteral("#F1F5F9"), this);
    title->setObjectName(QStringLiteral("qv_notif_title"));
    title->setText(elideToLines(n.title, title->font(), textWidth, 2));
    col->addWidget(title);
    if (!n.body.isEmpty()) {
        col->addSpacing(2);
        auto *body = plainLabel(QString(), 11.5, 400, QStringLiteral("#94A3B8"), this);
        body->setObjectName(QStringLiteral("qv_notif_body"));
        body->setText(elideToLines(n.body, body->font(), textWidth, 3));
        col->addWidget(body);
    }
    col->addSpacing(4);
    auto *age = plainLabel(humanLast(n.ts), 10.5, 400, QStringLiteral("#64748B"), this);
    age->setObjectName(QStringLiteral("qv_notif_age"));
    col->addWidget(age);
    row->addLayout(col, 1);

    m_delete = new QPushButton(this);
    m_delete->setObjectName(QStringLiteral("qv_notif_delete"));
    m_delete->setToolTip(QStringLiteral("Apagar"));
    m_delete->setCursor(Qt::PointingHandCursor);
    m_delete->setFixedSize(28, 28);
    m_delete->setFlat(true);
    QPixmap icon(28, 28);
    icon.setDevicePixelRatio(2);
    icon.fill(Qt::transparent);
    {
        QPainter p(&icon);
        paintGlyph(p, Glyph::trash, QRectF(0, 0, 14, 14), kGrey);
    }
    m_delete->setIcon(QIcon(icon));
    m_delete->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; border-radius: 6px; }"
                                           " QPushButton:hover { background: rgba(255,255,255,18); }"));
    connect(m_delete, &QPushButton::clicked, this, [remove = std::move(remove)] {
        if (remove)
            remove();
    });
    row->addWidget(m_delete, 0, Qt::AlignTop);
}

void NotifRow::click()
{
    if (m_open)
        m_open();
}

void NotifRow::paintEvent(QPaintEvent *)
{
    if (!m_n.read)
        QPainter(this).fillRect(rect(), QColor(255, 255, 255, 10));
}

void NotifRow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        click();
}

NotifPanel::NotifPanel(const QList<QvNotification> &items, Actions actions, QWidget *parent)
    : QWidget(parent)
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("qv_notif_panel"));
    setFixedWidth(kWidth);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(1, 1, 1, 1);
    col->setSpacing(0);

    auto *header = new QVBoxLayout;
    header->setContentsMargins(14, 12, 8, 8);
    header->setSpacing(4);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    titleRow->addWidget(new GlyphView(Glyph::bell, QColor(0xCB, 0xD5, 0xE1), 14, this));
    auto *title = new ElidedLabel(trKey(QStringLiteral("notif.dropdown.title")), this);
    title->setObjectName(QStringLiteral("qv_notif_panel_title"));
    title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    QvTextStyle{13, 700, 0, std::nullopt, QColor(0xF1, 0xF5, 0xF9)}.applyTo(title);
    titleRow->addWidget(title, 1);
    m_markRead = smallTextButton(trKey(QStringLiteral("notif.dropdown.mark_read")), QStringLiteral("#9FD05A"), this);
    m_markRead->setObjectName(QStringLiteral("qv_notif_mark_read"));
    m_clear = smallTextButton(trKey(QStringLiteral("notif.dropdown.clear")), QStringLiteral("#EF4444"), this);
    m_clear->setObjectName(QStringLiteral("qv_notif_clear"));
    for (QPushButton *b : {m_markRead, m_clear})
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_markRead, &QPushButton::clicked, this, [this] {
        // A copy: the action may close (and delete) this panel while it runs.
        if (const auto action = m_actions.markAllRead)
            action();
    });
    connect(m_clear, &QPushButton::clicked, this, [this] {
        // A copy: the action may close (and delete) this panel while it runs.
        if (const auto action = m_actions.clear)
            action();
    });
    // The buttons stand beside the title while the three fit the panel's width (their texts
    // are long in some languages); else they go on a line of their own under it, at the right,
    // and the title keeps its whole text.
    title->ensurePolished();
    const QMargins pad = header->contentsMargins();
    const int room = kWidth - 2 - pad.left() - pad.right();
    const int oneLine = 14 + titleRow->spacing() + title->sizeHint().width() + titleRow->spacing()
        + m_markRead->sizeHint().width() + titleRow->spacing() + m_clear->sizeHint().width();
    header->addLayout(titleRow);
    QHBoxLayout *buttons = titleRow;
    if (oneLine > room) {
        buttons = new QHBoxLayout;
        buttons->setSpacing(titleRow->spacing());
        buttons->addStretch(1);
        header->addLayout(buttons);
        m_headerExtra = header->spacing() + std::max(m_markRead->sizeHint().height(), m_clear->sizeHint().height());
    }
    buttons->addWidget(m_markRead);
    buttons->addWidget(m_clear);
    col->addLayout(header);
    col->addWidget(hairline(this));

    m_emptyBox = new QWidget(this);
    auto *ec = new QVBoxLayout(m_emptyBox);
    ec->setContentsMargins(28, 28, 28, 28);
    ec->setSpacing(8);
    ec->addWidget(new GlyphView(Glyph::bellOff, kGrey, 32, m_emptyBox), 0, Qt::AlignHCenter);
    m_emptyText = plainLabel(trKey(QStringLiteral("notif.dropdown.empty")), 12, 500, QStringLiteral("#94A3B8"), m_emptyBox);
    m_emptyText->setObjectName(QStringLiteral("qv_notif_empty"));
    ec->addWidget(m_emptyText, 0, Qt::AlignHCenter);
    col->addWidget(m_emptyBox);

    m_list = new QvKeyedList(this);
    m_list->setObjectName(QStringLiteral("qv_notif_scroll"));
    m_list->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    col->addWidget(m_list, 1);

    col->addWidget(hairline(this));
    m_history = new FooterLink(
        [this] {
            if (const auto action = m_actions.openHistory)
                action();
        },
        this);
    col->addWidget(m_history);
    setItems(items);
}

void NotifPanel::setItems(const QList<QvNotification> &items)
{
    bool anyUnread = false;
    for (const QvNotification &n : items)
        anyUnread = anyUnread || !n.read;
    m_markRead->setEnabled(anyUnread);
    m_clear->setEnabled(!items.isEmpty());
    m_emptyBox->setVisible(items.isEmpty());
    m_list->setVisible(!items.isEmpty());

    QList<QvKeyedList::Row> rows;
    m_rows.clear();
    for (const QvNotification &n : items) {
        auto *row = new NotifRow(
            n,
            [this, n] {
                if (const auto action = m_actions.open)
                    action(n);
            },
            [this, n] {
                if (const auto action = m_actions.remove)
                    action(n);
            });
        m_rows << row;
        rows.append({n.id, row});
    }
    // As tall as the rows, within the panel's limit.
    const int fixed = 12 + 8 + 28 + m_headerExtra + 3 + 40;
    int content = 0;
    for (NotifRow *row : m_rows)
        content += row->sizeHint().height() + 1;
    m_list->setMinimumHeight(std::min(std::max(0, content - 1), kMaxHeight - fixed));
    m_list->setMaximumHeight(m_list->minimumHeight());
    layout()->activate();
    m_list->setRows(rows);
    updateGeometry();
}

void NotifPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 255, 255, 26), 1));
    p.setBrush(QColor(0x16, 0x24, 0x32));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

NotifBell::NotifBell(QWidget *parent)
    : QWidget(parent)
    , m_service(getIt().find<NotificationsService>())
    , m_highlight(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("qv_notif_bell"));
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Notificações"));
    m_highlight->setDuration(150);
    m_highlight->setStartValue(0.0);
    m_highlight->setEndValue(1.0);
    connect(m_highlight, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    if (m_service)
        connect(m_service, &NotificationsService::itemsChanged, this, &NotifBell::onItemsChanged);
}

NotifBell::~NotifBell()
{
    if (m_layer) {
        if (Navigator *nav = Navigator::of(m_layer))
            nav->removeOverlay(m_layer);
        else
            delete m_layer;
    }
}

int NotifBell::unread() const { return m_service ? m_service->unreadCount() : 0; }

QString NotifBell::badgeText() const
{
    const int n = unread();
    if (n <= 0)
        return QString();
    return n >= 100 ? QStringLiteral("99+") : QString::number(n);
}

NotifPanel *NotifBell::panel() const { return m_layer ? static_cast<NotifLayer *>(m_layer.data())->panel() : nullptr; }

void NotifBell::setHistoryOpener(std::function<void(QWidget *)> open) { historyOpener() = std::move(open); }

void NotifBell::toggle()
{
    if (m_layer) {
        close();
        return;
    }
    Navigator *nav = Navigator::of(this);
    if (!nav)
        nav = Navigator::root();
    if (!nav)
        return;
    auto *layer = new NotifLayer(this);
    m_layer = layer;
    nav->insertOverlay(layer);
    rebuildPanel();
    // As a menu does: Escape closes it at once (closing gives the focus back where it was).
    layer->setFocus(Qt::PopupFocusReason);
    m_highlight->setDirection(QAbstractAnimation::Forward);
    m_highlight->start();
    update();
}

void NotifBell::close()
{
    if (!m_layer)
        return;
    QWidget *layer = m_layer;
    m_layer = nullptr;
    if (Navigator *nav = Navigator::of(layer))
        nav->removeOverlay(layer);
    else
        layer->deleteLater();
    if (!m_hovered) {
        m_highlight->setDirection(QAbstractAnimation::Backward);
        m_highlight->start();
    }
    update();
}

void NotifBell::rebuildPanel()
{
    auto *layer = static_cast<NotifLayer *>(m_layer.data());
    if (!layer || !m_service)
        return;
    QPointer<NotifBell> self = this;
    NotifPanel::Actions a;
    a.open = [self](const QvNotification &n) {
        if (!self || !self->m_service)
            return;
        const QvTab tab = notificationTab(n.type);
        self->m_service->markAsRead(n.id);
        self->close();
        if (auto *shell = Controllers::instance().find<AppShellController>())
            shell->select(tab);
    };
    a.markAllRead = [self] {
        if (self && self->m_service)
            self->m_service->markAllAsRead();
    };
    a.clear = [self] {
        if (!self || !self->m_service)
            return;
        self->m_service->clear();
        self->close();
    };
    a.openHistory = [self] {
        if (!self)
            return;
        QPointer<QWidget> anchor = self->window();
        self->close();
        if (historyOpener() && anchor)
            historyOpener()(self);
    };
    a.remove = [self](const QvNotification &n) {
        if (self && self->m_service)
            self->m_service->deleteOne(n.id);
    };
    layer->setPanel(new NotifPanel(m_service->items(), a));
}

void NotifBell::onItemsChanged()
{
    update();
    // The open panel shows the new list in place (its list keeps its scroll position), after
    // the handler that changed it returns.
    if (m_layer)
        QMetaObject::invokeMethod(
            this,
            [this] {
                auto *layer = static_cast<NotifLayer *>(m_layer.data());
                if (!layer || !layer->panel() || !m_service)
                    return;
                layer->panel()->setItems(m_service->items());
                layer->place();
            },
            Qt::QueuedConnection);
}

void NotifBell::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double t = m_highlight->state() == QAbstractAnimation::Running ? m_highlight->currentValue().toDouble()
                                                                         : ((m_hovered || isOpen()) ? 1.0 : 0.0);
    if (t > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, int(20 * t)));
        p.drawRoundedRect(QRectF(0, 0, 28, 28), 7, 7);
    }
    const QRectF icon(6, 6, 16, 16);
    const int n = unread();
    paintGlyph(p, n > 0 ? Glyph::bellFilled : Glyph::bell, icon, n > 0 ? kBellGreen : kGrey);
    if (n > 0) {
        QFont f = font();
        f.setPixelSize(10);
        f.setBold(true);
        const QString text = badgeText();
        const int w = std::max(16, QFontMetrics(f).horizontalAdvance(text) + 8);
        const QRectF badge(icon.right() + 6 - w, icon.top() - 4, w, 16);
        p.setPen(Qt::NoPen);
        p.setBrush(kBadgeRed);
        p.drawRoundedRect(badge, 8, 8);
        p.setPen(Qt::white);
        p.setFont(f);
        p.drawText(badge, Qt::AlignCenter, text);
    }
}

void NotifBell::enterEvent(QEnterEvent *)
{
    m_hovered = true;
    m_highlight->setDirection(QAbstractAnimation::Forward);
    m_highlight->start();
}

void NotifBell::leaveEvent(QEvent *)
{
    m_hovered = false;
    if (!isOpen()) {
        m_highlight->setDirection(QAbstractAnimation::Backward);
        m_highlight->start();
    }
}

void NotifBell::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && QRect(0, 0, 28, 28).contains(event->position().toPoint()))
        toggle();
}

void NotifBell::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (m_layer)
        static_cast<NotifLayer *>(m_layer.data())->place();
}

void NotifBell::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_layer)
        static_cast<NotifLayer *>(m_layer.data())->place();
}

} // namespace qv
