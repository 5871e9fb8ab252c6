#pragma once

#include "services/print_history.h"

#include <QDateTime>
#include <QWidget>

#include <functional>

namespace qv {

class ElidedLabel;
class QvPill;

// A small round button showing one icon, with a tooltip; runs its action on click.
class IconButton : public QWidget
{
    Q_OBJECT

public:
    IconButton(int icon, const QColor &color, const QString &tooltip, std::function<void()> action, QWidget *parent = nullptr);
    void trigger();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int m_icon; // a QvIconKind
    QColor m_color;
    std::function<void()> m_action;
    bool m_hovered = false;
};

// One print attempt of the history: kind tile, name and pills, reference and time (and the
// error of a failed attempt), status pill and, with a stored preview, the eye button.
class HistoryRow : public QWidget
{
    Q_OBJECT

public:
    HistoryRow(const PrintHistoryEntry &entry, const QDateTime &now, std::function<void()> openPreview,
               QWidget *parent = nullptr);

    const PrintHistoryEntry &entry() const { return m_entry; }
    QString nameText() const;
    QString secondLine() const; // reference and time as shown
    // The red error text, if shown.
    QString errorText() const;
    QStringList pillTexts() const;
    IconButton *previewButton() const { return m_eye; }

private:
    PrintHistoryEntry m_entry;
    IconButton *m_eye = nullptr;
    ElidedLabel *m_name = nullptr;
    ElidedLabel *m_error = nullptr;
};

} // namespace qv
