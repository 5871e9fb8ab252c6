#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace qv {

// A circular indeterminate progress spinner (#84C043 unless told otherwise). It turns while
// shown and stops when hidden.
class ProgressView : public QWidget
{
    Q_OBJECT

public:
    explicit ProgressView(QWidget *parent = nullptr, int diameter = 36, double stroke = 4,
                          QColor color = QColor(0x84, 0xC0, 0x43));

    QSize sizeHint() const override { return QSize(m_diameter, m_diameter); }
    bool isSpinning() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_diameter;
    double m_stroke;
    QColor m_color;
    QVariantAnimation *m_spin;
};

} // namespace qv
