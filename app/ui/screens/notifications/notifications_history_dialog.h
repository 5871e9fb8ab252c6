#pragma once

#include "data/notifications/qv_notification.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace qv {

class NotificationsService;
class QvDialog;
class GlyphView;
class NotificationHistoryList;

// One stored notification in the history: mark (dot, or check circle in selection mode),
// title and time, body, type. A click or a long press (500 ms) runs the given actions. The
// row paints itself (no child widgets), so thousands of them stay cheap to lay out.
class NotificationHistoryRow : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kLongPressMs = 500;

    NotificationHistoryRow(const QvNotification &n, std::function<void()> click, std::function<void()> longPress,
                           QWidget *parent = nullptr);
    const QvNotification &notification() const { return m_n; }
    void setSelection(bool selected, bool selectionMode);
    bool isSelected() const { return m_selected; }
    bool showsCheckMark() const { return m_selectionMode; }
    void click();
    void longPress();
    QString timeText() const { return m_time; }
    QString titleText() const { return m_title; }
    QString bodyText() const { return m_body; }

    QSize sizeHint() const override { return QSize(100, m_height); }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QvNotification m_n;
    std::function<void()> m_click;
    std::function<void()> m_longPress;
    QString m_title; // elided to 2 lines
    QString m_body;  // elided to 4 lines
    QString m_time;
    QFont m_titleFont, m_bodyFont, m_timeFont, m_typeFont;
    int m_titleH = 0, m_bodyH = 0, m_height = 0;
    QTimer *m_press;
    bool m_pressed = false;
    bool m_selected = false;
    bool m_selectionMode = false;
};

// Every notification kept in the local store, 50 at a time as the operator scrolls: select
// rows by a long press and delete them after a confirmation, or open one to go to its screen.
// It lives inside a QvDialog over an 87 % barrier (openNotificationsHistoryDialog).
class NotificationsHistoryDialog : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWidth = 720;
    static constexpr int kLoadAheadPx = 200;

    explicit NotificationsHistoryDialog(QWidget *parent = nullptr);
    ~NotificationsHistoryDialog() override;

    const QList<QvNotification> &items() const { return m_items; }
    QStringList selectedIds() const { return m_selected; }
    bool isLoading() const { return m_loading; }
    bool reachedEnd() const { return m_reachedEnd; }
    int total() const { return m_total; }
    QList<NotificationHistoryRow *> rows() const { return m_rows; }
    QWidget *spinnerRow() const { return m_spinner; }
    QWidget *emptyState() const { return m_empty; }
    QWidget *footer() const { return m_footer; }
    QString footerCountText() const;
    QString footerEndText() const;
    QLabel *selectedCount() const { return m_selectedCount; }
    QPushButton *deleteButton() const { return m_delete; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *closeButton() const { return m_close; }
    QScrollArea *scrollArea() const { return m_scroll; }
    // The confirmation open now, if any.
    QvDialog *confirmation() const;

    void toggleSelect(const QString &id);
    void clearSelection();
    void deleteSelected();

    // The height the dialog's column needs for what it shows now (the whole list, not the part
    // of it in view).
    int contentHeight() const;

Q_SIGNALS:
    // The dialog asks to be closed.
    void closeRequested();
    // What the column shows changed its height.
    void contentHeightChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    static QCoro::Task<void> bootstrap(QPointer<NotificationsHistoryDialog> self);
    static QCoro::Task<void> loadNext(QPointer<NotificationsHistoryDialog> self);
    static QCoro::Task<void> removeSelected(QPointer<NotificationsHistoryDialog> self, QStringList ids);
    void onScroll();
    // Loads the next page when the end of the list is in reach (also when nothing scrolls).
    void checkLoad();
    void appendRows(const QList<QvNotification> &page);
    void open(const QvNotification &n);
    void redraw();

    QPointer<NotificationsService> m_service;
    QList<QvNotification> m_items;
    QStringList m_selected;
    bool m_loading = false;
    bool m_reachedEnd = false;
    int m_total = 0;

    QLabel *m_selectedCount;
    QPushButton *m_delete;
    QPushButton *m_cancel;
    QPushButton *m_close;
    QScrollArea *m_scroll;
    NotificationHistoryList *m_list;
    QList<NotificationHistoryRow *> m_rows;
    QWidget *m_spinner;
    QWidget *m_empty;
    QWidget *m_footer;
    QLabel *m_footerCount;
    QLabel *m_footerEnd;
    QPointer<QWidget> m_confirm;
};

// Shows the history in a modal dialog over anchor's navigator (87 % black barrier; a click
// on the barrier closes it).
QvDialog *openNotificationsHistoryDialog(QWidget *anchor);

} // namespace qv
