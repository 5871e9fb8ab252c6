#pragma once

#include "model/label_list_data.h"

#include <QDateTime>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QVariantAnimation;

namespace qv {

class GlassPanel;
class QvGhostButton;
class QvPill;

// One queued label: selection ring, kind tile, name with its kind pill, plate, internal id and
// age, and its own print button. A click anywhere but the button runs the tap action.
class LabelCard : public QWidget
{
    Q_OBJECT

public:
    static const QColor kPartAccent;
    static const QColor kVehicleAccent;

    LabelCard(const LabelListData &item, const QDateTime &now, std::function<void()> onTap, std::function<void()> onPrint,
              QWidget *parent = nullptr);

    void setSelected(bool on);
    bool isSelected() const { return m_selected; }
    QString nameText() const;
    QString idText() const;
    QString ageText() const;
    // The plate chip's text, empty when no chip is shown.
    QString plateText() const;
    QString kindText() const;
    // Marks a label that may have printed before a restart ("pode já ter sido impressa").
    void setMayHavePrinted(bool on);
    // The mark's text, empty when the card shows none.
    QString mayHavePrintedText() const;
    QvGhostButton *printButton() const { return m_print; }
    void tap();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QColor m_accent;
    bool m_selected = false;
    std::function<void()> m_onTap;
    QString m_name;
    QLabel *m_nameLabel;
    int m_nameRoom = -1; // the width the name was last cut for
    QLabel *m_plate = nullptr;
    QLabel *m_id;
    QLabel *m_age;
    QvPill *m_pill;
    QvPill *m_held = nullptr;
    QHBoxLayout *m_first;
    QvGhostButton *m_print;
    QVariantAnimation *m_look;
};

} // namespace qv
