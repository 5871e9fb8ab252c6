#pragma once

#include "data/local/parts_sql.h"
#include "data/local/vehicles_types.h"

namespace qv::vehicles_sql {

std::optional<QString> tagMode(const VehiclesQuery &q);
// Base clauses 1 to 8. The text tests are written plain ("LOWER(col) LIKE ?") or fused into
// qv_lower_like (same answers; the read worker's connection has the function).
using parts_sql::TextForm;
SqlClauses baseFilters(const VehiclesQuery &q, TextForm form = TextForm::plain);

SqlStatement searchCount(const VehiclesQuery &q, TextForm form = TextForm::plain);
SqlStatement searchRows(const VehiclesQuery &q, TextForm form = TextForm::plain);
// One grouped count per facet, in the order "inv", "dep", "dis".
QList<QPair<QString, SqlStatement>> countByState(const VehiclesQuery &q, TextForm form = TextForm::plain);

SqlStatement suggestColumn(const QString &column, const std::optional<QString> &text, const parts_sql::Equalities &equalities);
SqlStatement suggestVariants(const std::optional<QString> &text, const std::optional<QString> &make, const QStringList &models);

} // namespace qv::vehicles_sql
