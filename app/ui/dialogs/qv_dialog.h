#pragma once

#include <QColor>
#include <QIcon>
#include <QPointer>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace qv {

class Navigator;

// A modal alert drawn inside the window: a barrier (black at 54 %) over the whole navigator,
// above every route, with a centred card holding a title row, the content and the actions.
// It never blocks the event loop: open() shows it and returns; finished(result) reports how it
// closed (the index of the action pressed, or -1 when dismissed by the barrier or Escape).
class QvDialog : public QWidget
{
    Q_OBJECT

public:
    // The title is cut like a name (boundedText) should a caller pass a longer one.
    explicit QvDialog(const QString &title, QWidget *titleIcon = nullptr, double radius = 28);

    // The content column (the caller adds its widgets).
    QVBoxLayout *contentLayout() const { return m_content; }
    // A text as content, scrolling when long; a very long one is cut with "…" (shownText).
    QLabel *addMessage(const QString &text);
    // Adds an action button; returns its index. color: the text colour (#81BB42 by default,
    // #EF4444 for a confirming red button).
    int addAction(const QString &label, QColor color = QColor(0x81, 0xBB, 0x42));
    // Adds a filled action button (white text and icon on fill), for the confirming action.
    int addFilledAction(const QString &label, const QColor &fill, const QIcon &icon = QIcon());
    // The card's colour (#1B2A3A unless a dialog names its own).
    void setCardColor(const QColor &color);
    QColor cardColor() const;
    QString titleText() const;
    void setTitleText(const QString &title);
    // The text of the first message (empty without one); setMessage changes it, or adds one.
    QString messageText() const;
    void setMessage(const QString &text);
    QStringList actionLabels() const;
    void setBarrierDismissible(bool on) { m_barrierDismissible = on; }
    // How dark the barrier is (0.54 unless set).
    void setBarrierOpacity(double opacity) { m_barrierOpacity = opacity; }
    double barrierOpacity() const { return m_barrierOpacity; }
    // The card, for dialogs that size or lay it out themselves.
    QWidget *card() const { return m_card; }
    // Hides the title row's text (for a dialog without a title).
    void setTitleVisible(bool visible);

    // Shows the dialog over the navigator holding anchor (or the root navigator).
    void open(QWidget *anchor = nullptr);
    // Closes it with result (as pressing action result does).
    void done(int result);
    bool isOpen() const { return m_open; }

    // The dialogs currently open over navigator, oldest first.
    static QList<QvDialog *> openDialogs(Navigator *navigator = nullptr);

Q_SIGNALS:
    void finished(int result);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *m_card;
    QLabel *m_title;
    QVBoxLayout *m_content;
    QHBoxLayout *m_actions;
    QLabel *m_message = nullptr;
    QList<QWidget *> m_actionButtons;
    bool m_barrierDismissible = true;
    double m_barrierOpacity = 0.54;
    bool m_open = false;
};

// The plain error dialog: title, the message (scrolling when long) and one "common.ok".
QvDialog *showErrorDialog(QWidget *anchor, const QString &title, const QString &message);

} // namespace qv
