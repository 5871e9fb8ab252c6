#pragma once

#include "data/local/parts_types.h"
#include "data/local/result_set.h"
#include "data/local/vehicles_types.h"

namespace qv {

PartRow decodePartRow(const ResultSet::Row &row);
VehicleRow decodeVehicleRow(const ResultSet::Row &row);

// The JSON-column rules, exposed for the repositories' other readers.
QStringList jsonTextList(const QJsonArray &array);
QList<PartUnit> decodeUnits(const QJsonArray &array);
QList<PartReference> decodeReferences(const QJsonArray &array);

} // namespace qv
