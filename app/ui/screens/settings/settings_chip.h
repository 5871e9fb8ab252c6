#pragma once

#include "ui/screens/settings/settings_icons.h"

#include <QAbstractButton>
#include <QColor>

class QVariantAnimation;

namespace qv {

// How a settings chip looks; selected it is tinted with its accent.
struct ChipLook
{
    QColor accent;              // fill, outline and (with accentIcon) icon colour when selected
    double fillAlpha = 0.18;    // of the accent, selected
    double outlineAlpha = 0.55; // of the accent, selected
    QColor selectedText;        // text colour when selected
    double pt = 12.5;
    int selectedWeight = 700;
    int weight = 500;
    int animMs = 140;
    double radius = -1;         // -1: fully rounded ends
    bool trailingCheck = false; // a check-circle after the text while selected
};

// A selectable chip: an optional leading flag text or icon, the text, and for the language
// chips a trailing check while selected. Its look animates between the two states. The owner
// decides what selected means; a click only emits clicked.
class SettingsChip : public QAbstractButton
{
    Q_OBJECT

public:
    SettingsChip(const QString &text, ChipLook look, QWidget *parent = nullptr);

    void setLeadText(const QString &text, double pt);
    void setLeadIcon(IconPaint icon, int px);
    void setSelected(bool on);
    bool isSelected() const { return m_selected; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double progress() const;
    QFont textFont(bool selected) const;

    ChipLook m_look;
    QString m_lead;
    double m_leadPt = 0;
    IconPaint m_leadIcon;
    int m_leadPx = 0;
    bool m_selected = false;
    QVariantAnimation *m_anim;
};

} // namespace qv
