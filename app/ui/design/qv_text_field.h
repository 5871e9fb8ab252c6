#pragma once

#include "ui/design/qv_icons.h"

#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QToolButton;

namespace qv {

// A text field of the sign-in look: white 4 % fill, corners of 12, inner margin 14, an
// 18-pixel leading icon in #94A3B8, text 14 / 500 / #F1F5F9; border 1 pixel white 10 %, 1.3
// pixels #81BB42 while focused, 1 pixel #EF4444 while it shows an error (the error text is
// shown under it).
class QvTextField : public QWidget
{
    Q_OBJECT

public:
    explicit QvTextField(std::optional<QvIconKind> leadingIcon = std::nullopt, QWidget *parent = nullptr);

    QLineEdit *edit() const { return m_edit; }
    QString text() const;
    void setText(const QString &text);
    void setHint(const QString &hint);
    // Shows error under the field (an empty text clears it).
    void setError(const QString &error);
    QString error() const;
    // A trailing icon button (the password's show / hide toggle).
    QToolButton *addTrailingButton(QvIconKind icon);
    void setTrailingIcon(QvIconKind icon);
    bool hasFocusedEdit() const;

Q_SIGNALS:
    void submitted();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Box;
    Box *m_box;
    QLineEdit *m_edit;
    QLabel *m_error;
    QToolButton *m_trailing = nullptr;
};

} // namespace qv
