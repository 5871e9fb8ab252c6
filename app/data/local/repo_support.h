#pragma once

#include "data/local/parts_types.h"
#include "data/local/result_set.h"

#include <QMap>
#include <QStringList>

namespace qv {

// The integer "c" of the first row; 0 when there is none.
qint64 countOf(const ResultSet &rows);
// The first column of every row as text, in order.
QStringList firstColumnTexts(const ResultSet &rows);
// Rows of "vr, md" as suggestions (an empty model for none).
QList<ModelVariant> modelVariants(const ResultSet &rows);
// Fills {code: 0} for each code, then sets "c" of each row whose integer "a" is one of them.
QMap<int, qint64> groupedCounts(const ResultSet &rows, const QList<int> &codes);

} // namespace qv
