#include "ui/design/qv_combo_box.h"

#include <QWheelEvent>

namespace qv {

QvComboBox::QvComboBox(QWidget *parent) : QComboBox(parent) { setFocusPolicy(Qt::StrongFocus); }

void QvComboBox::wheelEvent(QWheelEvent *event)
{
    // The open list takes the wheel itself; over the closed box it belongs to the page.
    event->ignore();
}

} // namespace qv
