#pragma once

#include <QComboBox>

namespace qv {

// A drop-down that changes only by an explicit choice (a click in its list, or the keyboard
// while it has focus). A wheel turned over it while it is closed changes nothing and goes on
// to what holds it, so a scrolling page scrolls on; the wheel never gives it focus. Use it for
// every drop-down on a page that scrolls.
class QvComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit QvComboBox(QWidget *parent = nullptr);

protected:
    void wheelEvent(QWheelEvent *event) override;
};

} // namespace qv
