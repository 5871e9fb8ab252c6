#pragma once

#include <QDoubleSpinBox>
#include <QSpinBox>

namespace qv {

// Spin boxes that change only by typing, their arrow buttons or the arrow keys: a wheel turned
// over them changes nothing and goes on to what holds them, so a scrolling page scrolls on; the
// wheel never gives them focus. Use them for every spin box on a page that scrolls.
class QvSpinBox : public QSpinBox
{
    Q_OBJECT

public:
    explicit QvSpinBox(QWidget *parent = nullptr);

protected:
    void wheelEvent(QWheelEvent *event) override;
};

class QvDoubleSpinBox : public QDoubleSpinBox
{
    Q_OBJECT

public:
    explicit QvDoubleSpinBox(QWidget *parent = nullptr);

protected:
    void wheelEvent(QWheelEvent *event) override;
};

} // namespace qv
