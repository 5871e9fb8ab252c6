// B-search: the parts screen's queries at 200,000 parts, through PartsRepo (worker connection)
// and, on the same file with the same key, the statements as the repository's plain form
// writes them in the `sqlcipher` shell. Prints the median warm times, the ratio and the
// longest stall of the user-interface thread while our queries ran.
//
//   bench_search [parts=200000] [runs=9]     (QV_BENCH_DIR keeps the database between runs)
// Memory security is the same for ours and the shell: the table shows a run with it on beside a
// run with it off (a child run of this program, first); QV_BENCH_MEMSEC_OFF measures the "off"
// one alone.
#include "bench_shell.h"
#include "bench_support.h"
#include "data/local/local_db.h"
#include "data/local/parts_repo.h"
#include "data/local/parts_search_plan.h"
#include "data/local/parts_sql.h"
#include "data/local/read_worker.h"
#include "data/local/search_functions.h"
#include "data/local/search_indexes.h"
#include "data/local/sqlite_connection.h"
#include "data/sync/sync_row_mapping.h"
#include "inventory_fixture.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace qv;

namespace {

// The same key opens the database here, in the worker, in the child run and in the shell, so a
// file kept in QV_BENCH_DIR opens only while it stays unchanged. shellMedians puts it between
// single quotes as it is: keep quotes out of it.
const QString kKey = QStringLiteral("bench-search-key");

using bench::Scenario;
using bench::wait;

} // namespace

// The exit code says whether the answers agreed, not how fast they came: 0 when identical, 1 when
// not.
int main(int argc, char **argv)
{
    const int parts = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 200000;
    const int runs = argc > 2 ? QString::fromLatin1(argv[2]).toInt() : 9;
    QTemporaryDir tmp;
    // Sets the environment before a database path is looked up. tmp has to live until main ends,
    // as it deletes its folder when destroyed.
    const QString dataHome = bench::useBenchDataHome(tmp);
    QCoreApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("qv-bench"));

    // A separate diagnosis: statements timed on a directly opened connection, without worker or
    // repository. It neither fills the table nor builds indexes, so it needs QV_BENCH_DIR to hold
    // the database of an earlier run.
    if (qEnvironmentVariableIsSet("QV_BENCH_RAW")) {
        registerSearchFunctions();
        auto c = SqliteConnection::open(LocalDb::databasePath());
        c->key(kKey);
        // A negative cache_size is in KiB: 131072 / 1024 = 128 MiB.
        c->execute(QStringLiteral("PRAGMA cache_size = -131072;"));
        PartsQuery q;
        q.text = QStringLiteral("farol");
        q.availability = {1};
        const PartsSearchPlan f = PartsSearchPlan::forSearch(q);
        // Puts the fused statements where the plain ones usually stand, so p.count, p.rows and
        // p.byState below run the fused forms. The dereferences need a query for which forSearch
        // fills all three.
        const PartsSearchPlan p{*f.fusedCount, *f.fusedRows, *f.fusedByState, {}, {}, {}};
        for (int i = 0; i < 3; ++i) {
            QElapsedTimer t;
            t.start();
            c->select(p.count.sql, p.count.params);
            const qint64 a = t.elapsed();
            c->select(p.rows.sql, p.rows.params);
            const qint64 b = t.elapsed();
            c->select(p.byState.sql, p.byState.params);
            // The timer is never restarted, so each figure is a difference: readings of 40, 100
            // and 130 ms print as 40, 60 and 30.
            std::printf("raw connection: count %lld ms, rows %lld ms, byState %lld ms\n", a, b - a, t.elapsed() - b);
        }
        for (const auto form : {parts_sql::TextForm::plain, parts_sql::TextForm::fused}) {
            const SqlStatement st = parts_sql::suggestColumn(QStringLiteral("mk"), QStringLiteral("re"), 12, {}, QList<int>{1, 2},
                                                             {}, form);
            for (int i = 0; i < 3; ++i) {
                QElapsedTimer t;
                t.start();
                c->select(st.sql, st.params);
                std::printf("suggest %s: %lld ms\n", form == parts_sql::TextForm::plain ? "plain" : "fused", t.elapsed());
            }
        }
        // Comes after the other timings because it cannot be undone in this process. Without the
        // variable the loop below just repeats the count as a baseline.
        if (qEnvironmentVariableIsSet("QV_BENCH_MEMSEC_ON"))
            c->execute(QStringLiteral("PRAGMA cipher_memory_security = ON;"));
        for (int i = 0; i < 2; ++i) {
            QElapsedTimer t;
            t.start();
            c->select(p.count.sql, p.count.params);
            std::printf("after memsec: count %lld ms\n", t.elapsed());
        }
        return 0;
    }
    // Has to finish before this process opens the database, since both use the folder dataHome.
    // The child leaves the table filled, so fillTable below finds its rows and returns at once. In
    // the child itself this answers nothing, which ends the recursion.
    const std::optional<bench::Figures> off = bench::figuresWithMemorySecurityOff(dataHome);
    bench::useMemorySecurity();
    LocalDb &db = *wait(LocalDb::open(kKey));
    // The fixed seed gives the same sequence of random numbers in each fill. Only the row count is
    // checked, so after a change to makePart a kept database still holds the old rows until its
    // folder is emptied.
    bench::fillTable(db, SyncTable::parts(), QStringLiteral("qv_l_stk"), parts, "parts", 7, bench::makePart);
    QElapsedTimer indexTimer;
    indexTimer.start();
    SearchIndexes::ensure(db);
    const qint64 indexMs = indexTimer.elapsed();
    ReadWorker::configure(&db, LocalDb::databasePath(), kKey);

    auto textQuery = [] {
        PartsQuery q;
        q.text = QStringLiteral("farol");
        q.availability = {1};
        return q;
    };
    auto emptyQuery = [] { return PartsQuery(); };
    auto availQuery = [] {
        PartsQuery q;
        q.availability = {1};
        return q;
    };
    // The inner lambda holds q by value, and its coroutine reads it from the closure, which the
    // scenario's std::function keeps alive while wait() runs the task. The sum returned is not
    // used by the timing.
    auto screen = [](PartsQuery q) -> std::function<QCoro::Task<int>()> {
        return [q]() -> QCoro::Task<int> {
            const PartsSearchResult r = co_await PartsRepo::search(q);
            const QMap<int, qint64> c = co_await PartsRepo::countByState(q);
            co_return int(r.rows.size() + c.size());
        };
    };
    // Three statements whose times the shell adds up, set against one search plus one countByState
    // on our side.
    auto plain = [](const PartsQuery &q) {
        const PartsSearchPlan p = PartsSearchPlan::specified(q);
        return QList<SqlStatement>{p.count, p.rows, p.byState};
    };
    const QList<int> avail1{1};
    // The position in this list is the figure's name: the fourth scenario is "ours.3" and
    // "shell.3" in parent and child alike. One shell pass runs 3 + 3 + 3 + 1 + 1 = 11 statements,
    // so 9 runs must yield 99 timings.
    QList<Scenario> scenarios{
        {QStringLiteral("text \"farol\", availability {1}"), plain(textQuery()), screen(textQuery())},
        {QStringLiteral("empty query"), plain(emptyQuery()), screen(emptyQuery())},
        {QStringLiteral("availability {1}"), plain(availQuery()), screen(availQuery())},
        {QStringLiteral("suggestMakes(\"\", {1})"),
         {parts_sql::suggestColumn(QStringLiteral("mk"), QString(), 12, {}, avail1)},
         [avail1]() -> QCoro::Task<int> {
             const QString text;
             co_return int((co_await PartsRepo::suggestMakes(text, avail1)).size());
         }},
        {QStringLiteral("suggestMakes(\"re\", {1,2})"),
         {parts_sql::suggestColumn(QStringLiteral("mk"), QStringLiteral("re"), 12, {}, QList<int>{1, 2})},
         []() -> QCoro::Task<int> {
             // Locals of the coroutine live in its frame, so the arguments outlast the co_await.
             const QString text = QStringLiteral("re");
             const QList<int> avail{1, 2};
             co_return int((co_await PartsRepo::suggestMakes(text, avail)).size());
         }},
    };

    // Same answers as the plain statements on the main connection.
    bool identical = true;
    // Compares totals, row ids in order and the counts by state; ids 1, 2 against 2, 1 count as
    // different. The suggestions are timed but not compared.
    for (const PartsQuery &q : {textQuery(), emptyQuery(), availQuery()}) {
        const PartsSearchPlan p = PartsSearchPlan::specified(q);
        auto main = [&db](const QString &sql, const QVariantList &params) { return db.select(sql, params); };
        const PartsSearchResult a = p.run(main);
        const PartsSearchResult b = wait(PartsRepo::search(q));
        QList<qint64> sa, sb;
        for (const auto &r : a.rows)
            sa << r.sid;
        for (const auto &r : b.rows)
            sb << r.sid;
        identical = identical && a.total == b.total && sa == sb && p.countByState(main) == wait(PartsRepo::countByState(q));
    }

    // Its timer ticks only while wait() runs an event loop on this thread, so a query that blocked
    // the thread would show as a long gap. The warm-up calls are not watched.
    bench::StallWatch stall;
    const QList<double> oursMedian = bench::oursMedians(scenarios, runs, stall);
    const QList<double> shell = bench::shellMedians(LocalDb::databasePath(), kKey, scenarios, runs);
    bench::Figures mine;
    bench::noteMedians(mine, oursMedian, shell);
    mine.set(QStringLiteral("identical"), identical ? 1 : 0);
    mine.set(QStringLiteral("index.ms"), double(indexMs));
    // Queries db, so it has to come before the close below.
    bench::noteReportedMemorySecurity(mine, db, LocalDb::databasePath(), kKey);
    // The worker was configured with a pointer to db, so it is reset before the database closes.
    ReadWorker::reset();
    wait([]() -> QCoro::Task<int> {
        co_await LocalDb::close();
        co_return 0;
    }());
    // The child prints no table. The parent takes "identical" from the figures file, as it checks
    // only that the child ended normally and wrote its "done" line.
    if (bench::isMemorySecurityOffChild()) {
        mine.report();
        return identical ? 0 : 1;
    }

    // The first entry is this run. A child whose answers differed makes the parent fail too.
    const QList<bench::MemorySecurityRun> both = bench::memorySecurityRuns(mine, off);
    for (const bench::MemorySecurityRun &run : both)
        identical = identical && run.figures.number(QStringLiteral("identical")) == 1;
    // The indexes are built at the first opening, the child's when it ran.
    const qint64 indexBuildMs = off ? qint64(off->number(QStringLiteral("index.ms"))) : indexMs;
    std::printf("B-search: %d parts, %d warm runs each (index build at open: %lld ms)\n", parts, runs, indexBuildMs);
    bench::printMemorySecurity(both);
    // The stall is this run's own; the child does not pass its stall on.
    bench::printComparison(scenarios, both, stall.longestMs(), identical);
    return identical ? 0 : 1;
}
