/*
 * Builds the statements of a parts search ahead of time and runs them later through the select
 * function the caller passes in. The choice between plain and fused text waits until a statement
 * runs, because it depends on the running thread: one plan can be built on the caller's thread and
 * used inside a worker job.
 */
#include "data/local/parts_search_plan.h"

#include "data/local/parts_sql.h"
#include "data/local/repo_support.h"
#include "data/local/row_decoders.h"

namespace qv {

PartsSearchPlan PartsSearchPlan::specified(const PartsQuery &q)
{
    return {parts_sql::searchCount(q), parts_sql::searchRows(q), parts_sql::countByState(q), {}, {}, {}};
}

PartsSearchPlan PartsSearchPlan::forSearch(const PartsQuery &q)
{
    PartsSearchPlan p = specified(q);
    const auto fused = parts_sql::TextForm::fused;
    p.fusedCount = parts_sql::searchCount(q, fused);
    p.fusedRows = parts_sql::searchRows(q, fused);
    p.fusedByState = parts_sql::countByState(q, fused);
    return p;
}

namespace {

// Without a fused statement the plain one runs on either connection. The result refers into the
// plan, which must outlive it.
const SqlStatement &pick(const SqlStatement &plain, const std::optional<SqlStatement> &fused)
{
    return fused && ReadWorker::searchFunctionsAvailable() ? *fused : plain;
}

} // namespace

PartsSearchResult PartsSearchPlan::run(const ReadWorker::Select &select) const
{
    const SqlStatement &count = pick(this->count, fusedCount);
    const SqlStatement &rows = pick(this->rows, fusedRows);
    PartsSearchResult r;
    r.total = countOf(select(count.sql, count.params));
    const ResultSet set = select(rows.sql, rows.params);
    r.rows.reserve(set.size());
    for (const ResultSet::Row &row : set)
        r.rows << decodePartRow(row);
    return r;
}

QMap<int, qint64> PartsSearchPlan::countByState(const ReadWorker::Select &select) const
{
    if (fusedByState && ReadWorker::searchFunctionsAvailable()) {
        const ResultSet rows = select(fusedByState->sql, fusedByState->params);
        QMap<int, qint64> out = groupedCounts(rows, {1, 2, 3, 4});
        // The fused statement returns parts without a code as a NULL group of their own. With 5
        // parts stored as 1 and 3 without a code, the 3 is added to the 5.
        for (const ResultSet::Row &row : rows) {
            if (!row.value(QStringLiteral("a")).isValid())
                out[1] += row.value(QStringLiteral("c")).toLongLong();
        }
        return out;
    }
    return groupedCounts(select(byState.sql, byState.params), {1, 2, 3, 4});
}

} // namespace qv
