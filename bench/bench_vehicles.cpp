// B-vehicles: a refresh of the vehicles screen (search, then the counts per state) at 50,000
// vehicles, through VehiclesRepo (worker connection) and, on the same file with the same key,
// the same statements in the `sqlcipher` shell. Prints the median warm times, the ratio, the
// longest stall of the user-interface thread while our queries ran and whether our answers
// equal the statements' own on the main connection.
//
//   bench_vehicles [vehicles=50000] [runs=9]     (QV_BENCH_DIR keeps the database between runs)
// Memory security is the same for ours and the shell: the table shows a run with it on beside a
// run with it off (a child run of this program, first); QV_BENCH_MEMSEC_OFF measures the "off"
// one alone.
#include "bench_shell.h"
#include "bench_support.h"
#include "data/local/local_db.h"
#include "data/local/read_worker.h"
#include "data/local/repo_support.h"
#include "data/local/row_decoders.h"
#include "data/local/search_indexes.h"
#include "data/local/vehicles_repo.h"
#include "data/local/vehicles_sql.h"
#include "data/sync/sync_row_mapping.h"
#include "inventory_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace qv;
using bench::Scenario;
using bench::wait;

namespace {

const QString kKey = QStringLiteral("bench-vehicles-key");

QList<SqlStatement> plain(const VehiclesQuery &q)
{
    QList<SqlStatement> out{vehicles_sql::searchCount(q), vehicles_sql::searchRows(q)};
    for (const auto &facet : vehicles_sql::countByState(q))
        out << facet.second;
    return out;
}

std::function<QCoro::Task<int>()> screenRefresh(VehiclesQuery q)
{
    return [q]() -> QCoro::Task<int> {
        const VehiclesSearchResult r = co_await VehiclesRepo::search(q);
        const VehicleStateCounts c = co_await VehiclesRepo::countByState(q);
        co_return int(r.rows.size() + c.size());
    };
}

// The screen's answer from the plain statements on the main connection.
struct Answer
{
    qint64 total = 0;
    QList<qint64> vids;
    VehicleStateCounts counts;
    bool operator==(const Answer &) const = default;
};

Answer direct(LocalDb &db, const VehiclesQuery &q)
{
    Answer a;
    const SqlStatement count = vehicles_sql::searchCount(q);
    a.total = db.select(count.sql, count.params).first().value(0).toLongLong();
    const SqlStatement rows = vehicles_sql::searchRows(q);
    for (const auto &row : db.select(rows.sql, rows.params))
        a.vids << row.value(QStringLiteral("vid")).toLongLong();
    for (const auto &[facet, st] : vehicles_sql::countByState(q)) {
        QMap<int, qint64> m{{1, 0}, {2, 0}, {3, 0}};
        for (const auto &row : db.select(st.sql, st.params)) {
            const int code = row.value(0).toInt();
            if (code >= 1 && code <= 3)
                m[code] = row.value(1).toLongLong();
        }
        a.counts.insert(facet, m);
    }
    return a;
}

Answer ours(const VehiclesQuery &q)
{
    Answer a;
    const VehiclesSearchResult r = wait(VehiclesRepo::search(q));
    a.total = r.total;
    for (const VehicleRow &row : r.rows)
        a.vids << row.vid;
    a.counts = wait(VehiclesRepo::countByState(q));
    return a;
}

} // namespace

int main(int argc, char **argv)
{
    const int vehicles = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 50000;
    const int runs = argc > 2 ? QString::fromLatin1(argv[2]).toInt() : 9;
    QTemporaryDir tmp;
    const QString dataHome = bench::useBenchDataHome(tmp);
    QCoreApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("qv-bench"));

    const std::optional<bench::Figures> off = bench::figuresWithMemorySecurityOff(dataHome);
    bench::useMemorySecurity();
    LocalDb &db = *wait(LocalDb::open(kKey));
    bench::fillTable(db, SyncTable::vehicles(), QStringLiteral("qv_l_veh"), vehicles, "vehicles", 11, bench::makeYardVehicle);
    QElapsedTimer indexTimer;
    indexTimer.start();
    SearchIndexes::ensure(db);
    const qint64 indexMs = indexTimer.elapsed();
    ReadWorker::configure(&db, LocalDb::databasePath(), kKey);

    auto opening = [] {
        VehiclesQuery q;
        q.inv = {1};
        return q;
    };
    VehiclesQuery text = opening();
    text.text = QStringLiteral("golf");
    VehiclesQuery plate = opening();
    plate.plate = QStringLiteral("AB-1");
    VehiclesQuery tag = opening();
    tag.tag = QStringLiteral("V012345");
    VehiclesQuery withParts = opening();
    withParts.withParts = true;
    const QList<QPair<QString, VehiclesQuery>> queries{
        {QStringLiteral("opening: general state {1}"), opening()},
        {QStringLiteral("free text \"golf\", {1}"), text},
        {QStringLiteral("plate \"AB-1\", {1}"), plate},
        {QStringLiteral("ID \"V012345\""), tag},
        {QStringLiteral("with parts, {1}"), withParts},
    };
    QList<Scenario> scenarios;
    for (const auto &[name, q] : queries)
        scenarios.append({name, plain(q), screenRefresh(q)});

    bool identical = true;
    for (const auto &[name, q] : queries) {
        const Answer a = direct(db, q);
        const Answer b = ours(q);
        if (!(a == b)) {
            identical = false;
            std::fprintf(stderr, "%s: answers differ (total %lld vs %lld)\n", qPrintable(name), a.total, b.total);
        }
    }

    bench::StallWatch stall;
    const QList<double> oursMedian = bench::oursMedians(scenarios, runs, stall);
    const QList<double> shell = bench::shellMedians(LocalDb::databasePath(), kKey, scenarios, runs);
    bench::Figures mine;
    bench::noteMedians(mine, oursMedian, shell);
    mine.set(QStringLiteral("identical"), identical ? 1 : 0);
    mine.set(QStringLiteral("index.ms"), double(indexMs));
    bench::noteReportedMemorySecurity(mine, db, LocalDb::databasePath(), kKey);
    ReadWorker::reset();
    wait([]() -> QCoro::Task<int> {
        co_await LocalDb::close();
        co_return 0;
    }());
    if (bench::isMemorySecurityOffChild()) {
        mine.report();
        return identical ? 0 : 1;
    }

    const QList<bench::MemorySecurityRun> both = bench::memorySecurityRuns(mine, off);
    for (const bench::MemorySecurityRun &run : both)
        identical = identical && run.figures.number(QStringLiteral("identical")) == 1;
    // The indexes are built at the first opening, the child's when it ran.
    const qint64 indexBuildMs = off ? qint64(off->number(QStringLiteral("index.ms"))) : indexMs;
    std::printf(
        "B-vehicles: %d vehicles, %d warm runs each, a screen refresh = search + countByState (index build at open: %lld ms)\n",
        vehicles, runs, indexBuildMs);
    bench::printMemorySecurity(both);
    bench::printComparison(scenarios, both, stall.longestMs(), identical);
    return identical ? 0 : 1;
}
