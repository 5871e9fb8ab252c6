#include "data/local/parts_search_plan.h"

#include "data/local/parts_sql.h"
#include "data/local/repo_support.h"
#include "data/local/row_decoders.h"

namespace qv {

PartsSearchPlan PartsSearchPlan::specified(const PartsQuery &q)
{
    return {parts_sql::searchCount(q), parts_sql::searchRows(q), parts_sql::countByState(q)};
}

PartsSearchPlan PartsSearchPlan::forSearch(const PartsQuery &q)
{
    return specified(q);
}

PartsSearchResult PartsSearchPlan::run(const ReadWorker::Select &select) const
{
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
    return groupedCounts(select(byState.sql, byState.params), {1, 2, 3, 4});
}

} // namespace qv
