#pragma once

#include "data/local/parts_types.h"
#include "ui/shell/line_icons.h"

#include <QColor>
#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QListWidget;
class QToolButton;

namespace qv {

class FlowLayout;

// One suggestion: the value chosen (and shown) and an optional second line.
struct AutoOption
{
    QString value;
    QString subtitle;
};

// A source's answer as options: plain values, or (variant, its model) pairs shown with the
// model as subtitle.
QCoro::Task<QList<AutoOption>> optionsOf(QCoro::Task<QStringList> task);
QCoro::Task<QList<AutoOption>> optionsOf(QCoro::Task<QList<ModelVariant>> task);

// A filter text box with suggestions from an asynchronous source.
//  - single: holds one value (onPick); with strict, Enter takes the first suggestion.
//  - multi: holds a set shown as removable pills under the box (onAdd, onRemove); Enter adds
//    the first suggestion not chosen yet and empties the box.
//  - subtitle: as a strict single field; each suggestion has a second line.
// Down and Up move the highlight through the suggestions shown (Down with none shown asks for
// them) and Enter then takes the highlighted one; the text typed stays as it is.
class AutoField : public QWidget
{
    Q_OBJECT

public:
    enum class Kind { single, multi, subtitle };
    using Source = std::function<QCoro::Task<QList<AutoOption>>(QString)>;

    AutoField(Kind kind, int width, LineIcon icon, const QString &label, Source suggest, QWidget *parent = nullptr);

    void setStrict(bool on) { m_strict = on; }
    // The screen's accent: the focused outline and the pills (the parts screen's green by
    // default).
    void setAccent(const QColor &accent);
    QColor accent() const { return m_accent; }
    void setEnabledField(bool on);
    bool isFieldEnabled() const { return m_enabled; }
    // The current value (single, subtitle) or values (multi), as the screen holds them.
    void setValue(const std::optional<QString> &value);
    void setValues(const QStringList &values);
    std::optional<QString> value() const { return m_value; }
    QStringList values() const { return m_values; }

    std::function<void(std::optional<QString>)> onPick;
    std::function<void(QString)> onAdd;
    std::function<void(QString)> onRemove;

    QLineEdit *box() const { return m_box; }
    QStringList shownOptions() const;
    bool panelShown() const;
    // The suggestion Down and Up have moved to (Enter takes it), or -1.
    int highlightedRow() const;
    QStringList pillTexts() const;
    // Operator actions (as the keyboard and the mouse do them).
    void typeText(const QString &text);
    QCoro::Task<void> submit();
    void pickRow(int row);
    void clearButton();
    void removePill(const QString &value);
    // Rule 6: a box without focus shows its value.
    void followValue();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QCoro::Task<void> ask(QString text);
    void showOptions(const QList<AutoOption> &options);
    void hidePanel();
    void moveHighlight(int step);
    void rebuildPills();
    void refreshClear();

    Kind m_kind;
    int m_width;
    QString m_label;
    Source m_suggest;
    bool m_strict = false;
    QColor m_accent{0x81, 0xBB, 0x42};
    bool m_ownAccent = false;
    bool m_enabled = true;
    std::optional<QString> m_value;
    QStringList m_values;
    QLineEdit *m_box;
    QToolButton *m_clear;
    QListWidget *m_panel;
    QList<AutoOption> m_options;
    QWidget *m_pills = nullptr;
    FlowLayout *m_pillLayout = nullptr;
};

} // namespace qv
