#pragma once

#include "ui/shell/line_icons.h"

#include <QWidget>

#include <functional>

class QLabel;
class QVariantAnimation;

namespace qv {

// An availability chip: icon, label and a count badge; tinted with its colour while selected.
class StateChip : public QWidget
{
    Q_OBJECT

public:
    StateChip(int code, LineIcon icon, const QColor &color, std::function<void(int)> onClick, QWidget *parent = nullptr);
    void set(const QString &label, qint64 count, bool selected);
    // A switch chip shows no count bubble.
    void setCountShown(bool on);
    bool isSelected() const { return m_selected; }
    // How far the frame is tinted with the chip's colour: 0 neutral, 1 selected. A change of
    // selection on a shown chip moves it over 140 ms.
    double tint() const { return m_tint; }
    static constexpr int kTintMs = 140;
    QString text() const;
    int code() const { return m_code; }
    void click();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int m_code;
    QColor m_color;
    std::function<void(int)> m_onClick;
    LineIconView *m_icon;
    QLabel *m_label;
    QLabel *m_count;
    bool m_selected = false;
    bool m_everSet = false;
    double m_tint = 0;
    QVariantAnimation *m_tintAnim = nullptr;
};

// An active-filter chip: its text and a close button.
QWidget *makeActiveChip(const QString &text, std::function<void()> onClose, QWidget *parent = nullptr);

} // namespace qv
