#pragma once

#include "data/local/parts_types.h"
#include "data/local/sql_clauses.h"

#include <QList>
#include <QPair>

namespace qv::parts_sql {

// The trimmed tag when it is the only filter of the query.
std::optional<QString> tagMode(const PartsQuery &q);

// How the free-text clauses are written: as the plain "LOWER(col) LIKE ?" tests, or fused
// into one qv_lower_like call (same answers; only on connections that have the function).
enum class TextForm { plain, fused };

// A part stored without availability counts as code 1 (as countByState and the rows read it).
// A filter on an availability set holding 1 is therefore asked in two halves, each along the
// availability indexes: the stored codes ("avail IN (...)") and the parts without one
// ("avail IS NULL"); the statements join the halves (a sum, UNION ALL, UNION).
enum class AvailabilityPart { stored, missing };
bool availabilityTakesMissing(const QList<int> &availability);

// Filter clauses 1 to 8 (withAvailability) or 2 to 8 of a query; with availability, the
// given half of its availability clause.
SqlClauses filters(const PartsQuery &q, bool withAvailability, TextForm form = TextForm::plain,
                   AvailabilityPart part = AvailabilityPart::stored);

// The statements of search (count first, then rows) and countByState.
SqlStatement searchCount(const PartsQuery &q, TextForm form = TextForm::plain);
SqlStatement searchRows(const PartsQuery &q, TextForm form = TextForm::plain);
SqlStatement countByState(const PartsQuery &q, TextForm form = TextForm::plain);

// The parts of one vehicle along ix_stk_vid, newest change first.
SqlStatement forVehicle(qint64 vid, int limit);

using Equalities = QList<QPair<QString, QString>>;
using InSets = QList<QPair<QString, QStringList>>;

// A suggestion statement of parts or vehicles: the distinct non-empty values of `column`
// (selected with `alsoSelected`) under the given filters, the text matched in `column`,
// ordered by `column` (then `alsoSelected`) and cut at `limit`.
struct Suggestion
{
    QString table;
    QString column;
    std::optional<QString> text;
    int limit = 0;
    Equalities equalities;
    InSets inSets;
    QList<int> availability;
    TextForm form = TextForm::plain;
    QString alsoSelected;
};
SqlStatement suggestion(const Suggestion &s);

// The single-column suggestion statement.
SqlStatement suggestColumn(const QString &column, const std::optional<QString> &text, int limit, const Equalities &equalities,
                           const QList<int> &availability, const InSets &inSets = {}, TextForm form = TextForm::plain);
// The makes of suggestColumn("mk", text, limit, {}, availability) for a non-empty
// availability set, the same answer read along ix_stk_avail_mk: for each code of the set (and
// the missing one when the set holds 1) a seek to each next make, so a make costs one seek per
// code however many parts carry it, and the text is tested once per make.
SqlStatement suggestMakesAlongIndex(const std::optional<QString> &text, int limit, const QList<int> &availability,
                                    TextForm form = TextForm::plain);
SqlStatement suggestVariants(const std::optional<QString> &text, const QList<int> &availability,
                             const std::optional<QString> &make, const QStringList &models);
// Nothing when the text is blank (the database is not asked).
std::optional<SqlStatement> suggestReferences(const std::optional<QString> &text, const std::optional<QString> &make,
                                              const QStringList &models, const QStringList &partNames,
                                              const std::optional<QString> &variant);

} // namespace qv::parts_sql
