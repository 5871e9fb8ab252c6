#pragma once

#include "data/local/parts_sql.h"
#include "data/local/vehicles_types.h"

namespace qv::vehicles_sql {

std::optional<QString> tagMode(const VehiclesQuery &q);
// Base clauses 1 to 8.
SqlClauses baseFilters(const VehiclesQuery &q);

SqlStatement searchCount(const VehiclesQuery &q);
SqlStatement searchRows(const VehiclesQuery &q);
// One grouped count per facet, in the order "inv", "dep", "dis".
QList<QPair<QString, SqlStatement>> countByState(const VehiclesQuery &q);

SqlStatement suggestColumn(const QString &column, const std::optional<QString> &text,
                           const parts_sql::Equalities &equalities);
SqlStatement suggestVariants(const std::optional<QString> &text, const std::optional<QString> &make,
                             const QStringList &models);

} // namespace qv::vehicles_sql
