// B-vehicle-parts: the parts of one vehicle at 200,000 parts. Ours: PartsRepo::forVehicle on
// the worker connection (by vid along ix_stk_vid). Peer: the 1000 newest parts of the whole
// copy (the rows statement of a search over all four availabilities, newest first, limit
// 1000, as the repository's plain form writes it) in the `sqlcipher` shell on the same file
// with the same key, which the panel would then filter by vid. Prints the median warm times,
// our statement in the shell as well, how many of each vehicle's parts either way finds, and
// the longest stall of the user-interface thread while our queries ran.
//
//   bench_vehicle_parts [parts=200000] [runs=15]   (QV_BENCH_DIR keeps the database between runs)
// Memory security is on for ours and the shell alike; QV_BENCH_MEMSEC_OFF turns it off for both.
#include "bench_shell.h"
#include "bench_support.h"
#include "data/local/local_db.h"
#include "data/local/parts_repo.h"
#include "data/local/parts_search_plan.h"
#include "data/local/parts_sql.h"
#include "data/local/read_worker.h"
#include "data/local/search_indexes.h"
#include "data/sync/sync_row_mapping.h"
#include "inventory_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace qv;

namespace {

const QString kKey = QStringLiteral("bench-vehicle-parts-key");

using bench::median;
using bench::wait;

} // namespace

int main(int argc, char **argv)
{
    const int parts = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 200000;
    const int runs = argc > 2 ? QString::fromLatin1(argv[2]).toInt() : 15;
    QTemporaryDir tmp;
    bench::useBenchDataHome(tmp);
    QCoreApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("qv-bench"));

    bench::useMemorySecurity();
    LocalDb &db = *wait(LocalDb::open(kKey));
    bench::fillTable(db, SyncTable::parts(), QStringLiteral("qv_l_stk"), parts, "parts", 7, bench::makePart);
    QElapsedTimer indexTimer;
    indexTimer.start();
    SearchIndexes::ensure(db);
    const qint64 indexMs = indexTimer.elapsed();
    // The vid index alone, as a copy opened for the first time after an update builds it.
    db.execute(QStringLiteral("DROP INDEX IF EXISTS ix_stk_vid"));
    indexTimer.restart();
    SearchIndexes::ensure(db);
    const qint64 vidIndexMs = indexTimer.elapsed();
    ReadWorker::configure(&db, LocalDb::databasePath(), kKey);

    // Vehicles whose newest part is among the oldest, the middle and the newest of the copy.
    QList<qint64> vids;
    const qint64 withVid =
        db.select(QStringLiteral("SELECT COUNT(*) FROM qv_l_stk WHERE vid IS NOT NULL")).first().value(0).toLongLong();
    for (const double at : {0.001, 0.25, 0.5, 0.75, 0.9999}) {
        const ResultSet r = db.select(
            QStringLiteral("SELECT vid FROM qv_l_stk WHERE vid IS NOT NULL ORDER BY u_at LIMIT 1 OFFSET ?"),
            {qint64(withVid * at)});
        if (!r.isEmpty())
            vids << r.first().value(0).toLongLong();
    }

    // The peer: the newest 1000 of the whole copy, the same statement for every vehicle.
    PartsQuery newest;
    newest.availability = {1, 2, 3, 4};
    newest.limit = 1000;
    newest.offset = 0;
    newest.sort = PartsSort::updatedDesc;
    const SqlStatement peer{QStringLiteral("SELECT * FROM qv_l_stk WHERE avail IN (1, 2, 3, 4) ")
                                + orderClause(PartsSort::updatedDesc) + QStringLiteral(" LIMIT 1000 OFFSET 0"),
                            {}};
    const SqlStatement peerAsBuilt = PartsSearchPlan::specified(newest).rows;
    const ResultSet newestRows = db.select(peer.sql, peer.params);

    // Found: ours against every part of the vehicle on the main connection, in our order.
    bool identical = true;
    std::printf("B-vehicle-parts: %d parts, %d warm runs each (indexes at open: %lld ms; ix_stk_vid alone: %lld ms)\n", parts,
                runs, indexMs, vidIndexMs);
    std::printf("%-10s %8s %8s %14s\n", "vehicle", "parts", "ours", "the 1000 newest");
    for (const qint64 vid : vids) {
        const ResultSet truth = db.select(QStringLiteral("SELECT sid FROM qv_l_stk WHERE vid = ? ORDER BY u_at DESC NULLS LAST"),
                                          {vid});
        QList<qint64> want, got;
        for (const ResultSet::Row &row : truth)
            want << row.value(0).toLongLong();
        for (const PartRow &p : wait(PartsRepo::forVehicle(vid)))
            got << p.sid;
        int peerFound = 0;
        for (const ResultSet::Row &row : newestRows)
            peerFound += row.value(QStringLiteral("vid")).toLongLong() == vid ? 1 : 0;
        identical = identical && want == got;
        std::printf("%-10lld %8d %8d %14d\n", vid, int(want.size()), int(got.size()), peerFound);
    }

    bench::StallWatch stall;
    for (const qint64 vid : vids)
        wait(PartsRepo::forVehicle(vid)); // warm
    QList<double> ours;
    stall.start();
    for (int i = 0; i < runs; ++i)
        for (const qint64 vid : vids) {
            QElapsedTimer t;
            t.start();
            wait(PartsRepo::forVehicle(vid));
            ours << t.nsecsElapsed() / 1e9;
        }
    stall.stop();

    QList<SqlStatement> shellStatements{peer, peerAsBuilt};
    for (const qint64 vid : vids)
        shellStatements << parts_sql::forVehicle(vid, PartsRepo::kVehiclePartsLimit);
    bench::printMemorySecurity(db, LocalDb::databasePath(), kKey);
    const QList<double> shell = bench::shellMedians(LocalDb::databasePath(), kKey, shellStatements, runs);
    const QList<double> oursInShell = shell.mid(2);

    // The shell's timer counts whole milliseconds.
    std::printf("%-60s %10s\n", "", "median ms");
    std::printf("%-60s %10.2f\n", "ours: PartsRepo::forVehicle (worker connection)", median(ours) * 1000);
    std::printf("%-60s %10.0f\n", "peer: the 1000 newest, avail IN (1..4), sqlcipher shell", shell.value(0) * 1000);
    std::printf("%-60s %10.0f\n", "peer: the 1000 newest, repository's plain form, shell", shell.value(1) * 1000);
    std::printf("%-60s %10.0f\n", "our statement by vid, sqlcipher shell", median(oursInShell) * 1000);
    std::printf("ratio peer / ours: %.1fx; goal under 10 ms: %s\n", median(ours) > 0 ? shell.value(0) / median(ours) : 0.0,
                median(ours) < 0.010 ? "met" : "NOT met");
    std::printf("longest user-interface stall during our queries: %lld ms\n", stall.longestMs());
    std::printf("every part of each vehicle listed, newest first: %s\n", identical ? "yes" : "NO");
    ReadWorker::reset();
    wait([]() -> QCoro::Task<int> {
        co_await LocalDb::close();
        co_return 0;
    }());
    return identical ? 0 : 1;
}
