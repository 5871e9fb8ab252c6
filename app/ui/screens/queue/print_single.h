#pragma once

#include "model/label_list_data.h"

#include <QCoroTask>

class QObject;

namespace qv {

class HomeController;

// Prints one label: remembers every label's selection, selects exactly the labels with the
// given id, runs the print of the selection and then gives every label still queued its
// remembered selection back (labels that arrived meanwhile stay unselected), also when the
// print fails (the failure is passed on). A controller ended meanwhile is left alone.
QCoro::Task<void> printSingle(HomeController *controller, QObject *context, LabelListData label);

} // namespace qv
