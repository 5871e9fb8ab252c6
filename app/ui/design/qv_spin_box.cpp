#include "ui/design/qv_spin_box.h"

#include <QWheelEvent>

namespace qv {

QvSpinBox::QvSpinBox(QWidget *parent) : QSpinBox(parent) { setFocusPolicy(Qt::StrongFocus); }

void QvSpinBox::wheelEvent(QWheelEvent *event) { event->ignore(); }

QvDoubleSpinBox::QvDoubleSpinBox(QWidget *parent) : QDoubleSpinBox(parent) { setFocusPolicy(Qt::StrongFocus); }

void QvDoubleSpinBox::wheelEvent(QWheelEvent *event) { event->ignore(); }

} // namespace qv
