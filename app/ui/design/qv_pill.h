#pragma once

#include "ui/design/qv_icons.h"

#include <QColor>
#include <QWidget>

#include <optional>

namespace qv {

enum class QvPillTone { neutral, green, purple, warning, danger };

struct QvToneColors
{
    QColor fill; // the pill's fill
    QColor text; // pill text and icon
    QColor dot;  // QvStatusDot colour
};
QvToneColors qvToneColors(QvPillTone tone);

// A label chip: pill-shaped, filled with the tone's fill, a 0.5-pixel border in the tone's text
// colour at 30 %, inner margin 10 x 4; the optional icon (12) and a gap of 4, then the label
// (11, weight 700, spacing 0.3). As narrow as its content.
class QvPill : public QWidget
{
    Q_OBJECT

public:
    explicit QvPill(const QString &label, QvPillTone tone = QvPillTone::neutral, std::optional<QvIconKind> icon = std::nullopt,
                    QWidget *parent = nullptr);

    void setLabel(const QString &label);
    QString label() const { return m_label; }
    void setTone(QvPillTone tone);
    QvPillTone tone() const { return m_tone; }
    bool hasIcon() const { return m_icon.has_value(); }

    // An elidable pill may be narrower than its label: the label then ends with "…" and the
    // whole label is its tool tip (plain text). Others are always as wide as their label.
    void setElidable(bool on);
    bool isElided() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Where the label starts (10 without an icon, 10 + 12 + 4 with one).
    int labelOffset() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QString shownLabel() const;
    void updateToolTip();

    QString m_label;
    QvPillTone m_tone;
    std::optional<QvIconKind> m_icon;
    bool m_elidable = false;
};

} // namespace qv
