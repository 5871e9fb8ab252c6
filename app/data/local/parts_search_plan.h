#pragma once

#include "data/local/parts_types.h"
#include "data/local/read_worker.h"
#include "data/local/sql_clauses.h"

#include <QMap>

namespace qv {

// The statements of one parts search and its counts by availability, and how to run them.
// specified() is the plain form; forSearch() adds the fused form that the read worker's
// connection runs (same results: tests compare the two on one file).
struct PartsSearchPlan
{
    SqlStatement count;
    SqlStatement rows;
    SqlStatement byState;
    std::optional<SqlStatement> fusedCount, fusedRows, fusedByState;

    static PartsSearchPlan specified(const PartsQuery &q);
    static PartsSearchPlan forSearch(const PartsQuery &q);

    // The count first, then the rows, back to back.
    PartsSearchResult run(const ReadWorker::Select &select) const;
    QMap<int, qint64> countByState(const ReadWorker::Select &select) const;
};

} // namespace qv
