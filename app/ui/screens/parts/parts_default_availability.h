#pragma once

#include <QCoroTask>
#include <QList>

namespace qv {

// The default availability filter of the parts search ("parts_default_availability": codes in
// ascending order joined with ","; absent means "1"). Codes outside 1..4 and pieces that are
// not numbers are skipped; nothing left gives {1}. Order of first appearance, no repeats.
QList<int> readDefaultAvailability();
// Stores codes sorted ascending and joined with ",".
QCoro::Task<void> writeDefaultAvailability(QList<int> codes);
// The parsing rule on its own.
QList<int> parseAvailability(const QString &stored);

} // namespace qv
