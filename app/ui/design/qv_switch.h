#pragma once

#include <QAbstractButton>

class QVariantAnimation;

namespace qv {

// An on/off switch: a pill-shaped track (green #81BB42 when on, white 14 % when off) with a
// round thumb that slides to the right when on (white; green-tinted white with the green
// thumb option), animated over 140 ms. Only a click or Space changes it and emits clicked /
// toggled; setChecked from code emits toggled but never clicked, so a view fills it from the
// preferences without writing anything.
class QvSwitch : public QAbstractButton
{
    Q_OBJECT

public:
    explicit QvSwitch(bool checked = false, QWidget *parent = nullptr);

    QSize sizeHint() const override { return {40, 22}; }
    QSize minimumSizeHint() const override { return sizeHint(); }
    // Position of the thumb from 0 (off) to 1 (on), as drawn now.
    double thumbPosition() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }
    void checkStateSet() override;
    void nextCheckState() override;

private:
    QVariantAnimation *m_anim;
};

} // namespace qv
