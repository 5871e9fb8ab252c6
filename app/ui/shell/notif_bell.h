#pragma once

#include "data/notifications/qv_notification.h"
#include "ui/shell/qv_tab.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;
class QVariantAnimation;

namespace qv {

class NotificationsService;
class QvKeyedList;

// The tab that deals with a notification of this type (exact, case-sensitive comparison):
// sales and orders and tasks go to the print queue, invoices to the templates, parts to the
// parts search, anything else to the dashboard.
QvTab notificationTab(const QString &type);

// The first lines of text that fit width in font, the last one cut with an ellipsis.
QString elideToLines(const QString &text, const QFont &font, int width, int maxLines);

// One notification in the bell's panel: dot, title, body, age and a delete button.
class NotifRow : public QWidget
{
    Q_OBJECT

public:
    NotifRow(const QvNotification &n, std::function<void()> open, std::function<void()> remove, QWidget *parent = nullptr);
    const QvNotification &notification() const { return m_n; }
    QPushButton *deleteButton() const { return m_delete; }
    void click();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QvNotification m_n;
    std::function<void()> m_open;
    QPushButton *m_delete;
};

// The drop-down of the bell: header with "Marcar lidas" and "Limpar", the rows (or the empty
// text), and the link to the full history.
class NotifPanel : public QWidget
{
    Q_OBJECT

public:
    struct Actions
    {
        std::function<void(const QvNotification &)> open;
        std::function<void()> markAllRead;
        std::function<void()> clear;
        std::function<void()> openHistory;
        std::function<void(const QvNotification &)> remove;
    };
    static constexpr int kWidth = 360;
    static constexpr int kMaxHeight = 480;

    NotifPanel(const QList<QvNotification> &items, Actions actions, QWidget *parent = nullptr);

    // Shows items in place: the list keeps what the operator was looking at.
    void setItems(const QList<QvNotification> &items);

    QPushButton *markReadButton() const { return m_markRead; }
    QPushButton *clearButton() const { return m_clear; }
    QWidget *historyLink() const { return m_history; }
    // The empty text while the list is empty, else none.
    QLabel *emptyText() const { return m_rows.isEmpty() ? m_emptyText : nullptr; }
    QList<NotifRow *> rows() const { return m_rows; }
    QvKeyedList *list() const { return m_list; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Actions m_actions;
    QPushButton *m_markRead;
    QPushButton *m_clear;
    QWidget *m_history;
    QWidget *m_emptyBox;
    QLabel *m_emptyText;
    QvKeyedList *m_list;
    QList<NotifRow *> m_rows;
    // The height of the header's second line (its buttons, when they do not fit beside the
    // title), else 0.
    int m_headerExtra = 0;
};

// The bell in the toolbar: filled and green with a red badge while notifications are unread;
// a click opens (or closes) the panel on a layer over the whole window.
class NotifBell : public QWidget
{
    Q_OBJECT

public:
    explicit NotifBell(QWidget *parent = nullptr);
    ~NotifBell() override;

    int unread() const;
    // The badge's text ("" when nothing is unread, "99+" from 100).
    QString badgeText() const;
    bool isFilled() const { return unread() > 0; }
    bool isOpen() const { return m_layer != nullptr; }
    NotifPanel *panel() const;
    // The layer over the window that holds the panel (its empty part closes it on a click).
    QWidget *layer() const { return m_layer; }
    void toggle();

    // Opens the full history over anchor's window (installed by the history dialog).
    static void setHistoryOpener(std::function<void(QWidget *anchor)> open);

    QSize sizeHint() const override { return QSize(40, 28); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void onItemsChanged();
    void rebuildPanel();
    void close();

    QPointer<NotificationsService> m_service;
    QPointer<QWidget> m_layer;
    bool m_hovered = false;
    QVariantAnimation *m_highlight;
};

} // namespace qv
