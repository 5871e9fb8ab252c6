// B-export: a full export run (both CSV files, manifest, README) of 200,000 parts and 50,000
// vehicles through ExportService, beside the `sqlcipher` shell writing the same SELECTs to
// files in `.mode csv` with `.separator ;` on the same database file. Prints both times and
// their ratio, the run's peak memory growth and the longest stall of the event loop.
//
//   bench_export [parts=200000] [vehicles=50000]   (QV_BENCH_DIR keeps the database)
// Memory security is the same for ours and the shell: the figures of a run with it on stand beside
// those of a run with it off (a child run of this program, first); QV_BENCH_MEMSEC_OFF measures the
// "off" one alone.
#include "bench_support.h"
#include "data/export/export_service.h"
#include "data/local/local_db.h"
#include "data/local/read_worker.h"
#include "data/sync/sync_row_mapping.h"
#include "inventory_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <functional>

using namespace qv;

namespace {

const QString kKey = QStringLiteral("bench-export-key");

using bench::wait;

// Builds one vehicle as the JSON object that rowValues turns into a row. The index alone fixes
// vid, tag and vin, so they differ from row to row: i = 1 gives vid 5002, tag "V0005002" and "VF1"
// followed by 7919 padded to 14 digits. The product is taken in 64 bits because it would pass the
// range of int from an index of about 271,000.
QJsonObject makeVehicle(int i, bench::Rng &r)
{
    static const QList<QStringList> cars{{"Renault", "Clio", "1.5 dCi"},    {"Peugeot", "308", "1.6 HDi"},
                                         {"Volkswagen", "Golf", "1.9 TDI"}, {"BMW", "320", "2.0d"},
                                         {"Fiat", "Punto", "1.3 Multijet"}, {"Citroën", "C3", "1.4 HDi"}};
    static const QStringList colours{"Branco", "Preto", "Cinzento", "Azul", "Vermelho"};
    const QStringList &car = r.pick(cars);
    return QJsonObject{
        {"vid", 5001 + i},
        {"tag", QStringLiteral("V%1").arg(5001 + i, 7, 10, QLatin1Char('0'))},
        {"plate", QStringLiteral("%1-%2-%3").arg(r.range(10, 99)).arg(QChar(u'A' + r.range(0, 25))).arg(r.range(10, 99))},
        {"vin", QStringLiteral("VF1%1").arg(uint64_t(i) * 7919ULL, 14, 10, QLatin1Char('0'))},
        {"mk", car.at(0)},
        {"md", car.at(1)},
        {"vr", car.at(2)},
        {"yr", r.range(1998, 2023)},
        {"kms", QString::number(r.range(20000, 350000))},
        {"col", r.pick(colours)},
        {"fl", r.chance(0.6) ? "Diesel" : "Gasolina"},
        {"inv_lbl", "Inventariado"},
        {"dep_lbl", r.chance(0.5) ? "Despoluído" : "Por despoluir"},
        {"dis_lbl", "Em desmantelamento"},
        {"loc", QStringLiteral("Parque %1").arg(r.range(1, 4))},
        {"c_at", "2024-03-01T10:00:00.000Z"},
        {"u_at", "2025-01-01T00:00:00.000Z"}};
}

// Reads one number from this process's status file. The field is matched as a line prefix and must
// include its colon: "VmRSS:   1234 kB" gives 1234. The answer is -1 when the file cannot be
// opened or has no such line.
qint64 procKiB(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').first().toLongLong();
    return -1;
}

// CPU time used by the calling thread alone; only the difference between two calls on the same
// thread tells something.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

QByteArray loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
}

// Wall time of one shell process from its start to its exit, so launching it and opening the
// database count too. The script goes in through standard input.
double shellSeconds(const QString &db, const QString &script)
{
    QProcess shell;
    QElapsedTimer t;
    t.start();
    shell.start(QStandardPaths::findExecutable(QStringLiteral("sqlcipher")), {QStringLiteral("-batch"), db});
    shell.write(script.toUtf8());
    // The end of input is what lets the shell finish; the wait below has no time limit.
    shell.closeWriteChannel();
    shell.waitForFinished(-1);
    const double s = t.nsecsElapsed() / 1e9;
    const QByteArray err = shell.readAllStandardError();
    if (!err.isEmpty())
        std::fprintf(stderr, "shell: %s\n", err.constData());
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    const int parts = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 200000;
    const int vehicles = argc > 2 ? QString::fromLatin1(argv[2]).toInt() : 50000;
    // Holds the database when QV_BENCH_DIR is unset, and is deleted with its content when main
    // returns.
    QTemporaryDir tmp;
    const QByteArray dir = qgetenv("QV_BENCH_DIR").isEmpty() ? tmp.path().toUtf8() : qgetenv("QV_BENCH_DIR");
    // Qt takes its data location from this variable on Linux, so it is set before the database
    // path is first asked for.
    qputenv("XDG_DATA_HOME", dir);
    QCoreApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("qv-bench-export"));

    // This run comes before the database is opened here, and its figures are kept for the second
    // column of the table.
    const std::optional<bench::Figures> off = bench::figuresWithMemorySecurityOff(QString::fromUtf8(dir));
    bench::useMemorySecurity();
    LocalDb &db = *wait(LocalDb::open(kKey));
    const auto have = [&](const char *t) {
        return db.select(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(t))).first().value(0).toLongLong();
    };
    // A kept database is used again when both row counts match; if either differs, both tables are
    // emptied and filled anew.
    if (have("qv_l_stk") != parts || have("qv_l_veh") != vehicles) {
        std::printf("filling %d parts and %d vehicles ...\n", parts, vehicles);
        db.execute(QStringLiteral("DELETE FROM qv_l_stk"));
        db.execute(QStringLiteral("DELETE FROM qv_l_veh"));
        // The fixed seed makes a refill with the same counts draw the same data.
        bench::Rng r(11);
        for (const auto &[table, count] : {std::pair{&SyncTable::parts(), parts}, std::pair{&SyncTable::vehicles(), vehicles}}) {
            const QString sql = table->upsertSql();
            // Rows go in 500 to a transaction, which spares a commit for each row. The last batch
            // is cut to what is left: a count of 1200 gives 500, 500 and 200.
            for (int from = 0; from < count; from += 500) {
                db.transaction([&] {
                    for (int i = from; i < std::min(count, from + 500); ++i)
                        db.execute(sql,
                                   rowValues(*table, table == &SyncTable::parts() ? bench::makePart(i, r) : makeVehicle(i, r)));
                });
            }
        }
        // Moves the filling's write-ahead log into the database file and empties it, so neither
        // reader has to work through that log.
        db.execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    ReadWorker::configure(&db, LocalDb::databasePath(), kKey);
    // Warm the worker's connection and the page cache the same way for both readers.
    wait(ReadWorker::run<int>(
        [](const ReadWorker::Select &s) { return int(s(QStringLiteral("SELECT COUNT(*) FROM sqlite_master"), {}).size()); }));

    const QString outDir = QString::fromUtf8(dir) + QStringLiteral("/out");
    QDir(outDir).removeRecursively();
    // Both folders must exist beforehand, since the shell's .output creates a file but not its
    // directory.
    QDir().mkpath(outDir + QStringLiteral("/ours"));
    QDir().mkpath(outDir + QStringLiteral("/shell"));

    // The shell: the same SELECTs into files; its key derivation timed apart and taken off.
    const QString head =
        QStringLiteral("PRAGMA key = '%1';\n%2SELECT count(*) FROM sqlite_master;\n").arg(kKey, bench::memorySecurityPragma());
    const QString body = QStringLiteral(
                             ".mode csv\n.separator ;\n.headers on\n"
                             ".output %1/shell/pecas.csv\nSELECT * FROM qv_l_stk ORDER BY sid ASC;\n"
                             ".output %1/shell/viaturas.csv\nSELECT * FROM qv_l_veh ORDER BY vid ASC;\n.output stdout\n")
                             .arg(outDir);
    // The time is thrown away: this run only brings the file into the system's cache before the
    // timed rounds.
    shellSeconds(LocalDb::databasePath(), head + body); // warm-up
    double shellBest = 1e9, baseBest = 1e9, oursBest = 1e9;
    qint64 growthKiB = 0;
    qint64 longestStallMs = 0;
    QString longestStallWhere;
    ExportService service;
    for (int round = 0; round < 3; ++round) {
        // The head alone costs the process start, the key derivation and a small query that makes
        // the shell really use the key. It is measured in each round so that it can be taken off
        // the full run.
        baseBest = std::min(baseBest, shellSeconds(LocalDb::databasePath(), head));
        shellBest = std::min(shellBest, shellSeconds(LocalDb::databasePath(), head + body));

        // Ours, with the event loop watched by a 5 ms timer.
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        // On Linux, writing 5 here resets the peak resident size (VmHWM) to the present one.
        // Otherwise the peak of the filling or of an earlier round would count as growth of this
        // one.
        if (clear.open(QIODevice::WriteOnly)) {
            clear.write("5");
            clear.close();
        }
        const qint64 rssBefore = procKiB("VmRSS:");
        QElapsedTimer gap;
        gap.start();
        qint64 stall = 0;
        QString stallPhase;
        QTimer watch;
        // On a free event loop the gap between two ticks is about 5 ms; a gap of 40 ms means that
        // the loop could not run the timer for that long. The interval itself is part of the
        // figure.
        watch.setInterval(5);
        QElapsedTimer t;
        double cpuMark = threadCpuMs();
        QObject::connect(&watch, &QTimer::timeout, [&] {
            const qint64 g = gap.restart();
            const double cpu = threadCpuMs();
            if (g > stall) {
                stall = g;
                // How much of the gap the event loop's thread itself was busy: the rest it
                // spent waiting for a core of the (shared) machine.
                stallPhase = QStringLiteral("%1 %2/%3 at %4 ms, thread busy %5 ms of it")
                                 .arg(service.progress().phase)
                                 .arg(service.progress().done)
                                 .arg(service.progress().total)
                                 .arg(t.elapsed())
                                 .arg(cpu - cpuMark, 0, 'f', 1);
            }
            // Moved on at each tick, not just at a new longest gap, so the busy time covers the
            // same span as the gap it is printed with.
            cpuMark = cpu;
        });
        watch.start();
        t.start();
        // The export and the watch timer share this wait: ticks arrive only while the event loop
        // runs.
        const ExportSummary s = wait(service.run(outDir + QStringLiteral("/ours")));
        const double secs = t.nsecsElapsed() / 1e9;
        watch.stop();
        oursBest = std::min(oursBest, secs);
        growthKiB = std::max(growthKiB, procKiB("VmHWM:") - rssBefore);
        // Has to come before the maximum is raised on the next line; afterwards the comparison
        // could not be true and the place would stay empty.
        if (stall > longestStallMs)
            longestStallWhere = stallPhase;
        longestStallMs = std::max(longestStallMs, stall);
        if (round == 0 && !bench::isMemorySecurityOffChild())
            std::printf("ours wrote %lld parts, %lld vehicles into %s\n", s.parts, s.vehicles, qPrintable(s.path));
        // Each round's files go once they are measured, so the rounds do not pile up on the disk.
        QDir(s.path).removeRecursively();
    }
    bench::Figures mine;
    mine.set(QStringLiteral("ours"), oursBest);
    // What is left is the time for the queries and the CSV: 1.300 s for the full run less 0.250 s
    // for opening gives 1.050 s. Each is the best of its own three, so they may come from
    // different rounds.
    mine.set(QStringLiteral("shell"), shellBest - baseBest);
    mine.set(QStringLiteral("shell.run"), shellBest);
    mine.set(QStringLiteral("shell.open"), baseBest);
    mine.set(QStringLiteral("growth.kib"), double(growthKiB));
    mine.set(QStringLiteral("stall.ms"), double(longestStallMs));
    mine.set(QStringLiteral("stall.where"), longestStallWhere);
    bench::noteReportedMemorySecurity(mine, db, LocalDb::databasePath(), kKey);
    // The worker was configured with this database, so it is let go before the database closes.
    ReadWorker::reset();
    wait([]() -> QCoro::Task<int> {
        co_await LocalDb::close();
        co_return 0;
    }());
    // The child run hands its figures over and stops here; the table is printed by the run that
    // started it.
    if (bench::isMemorySecurityOffChild()) {
        mine.report();
        return 0;
    }

    const QList<bench::MemorySecurityRun> both = bench::memorySecurityRuns(mine, off);
    // One line of figures, a column per run.
    const auto row = [&both](const char *label, const std::function<QString(const bench::Figures &)> &cell) {
        std::printf("  %-33s", label);
        for (const bench::MemorySecurityRun &run : both)
            std::printf(" %22s", qPrintable(cell(run.figures)));
        std::printf("\n");
    };
    const auto seconds = [](const QString &name) {
        return [name](const bench::Figures &f) { return QStringLiteral("%1 s").arg(f.number(name), 0, 'f', 3); };
    };
    std::printf("B-export %d parts + %d vehicles (best of 3)\n", parts, vehicles);
    bench::printMemorySecurity(both);
    std::printf("  %-33s", "");
    for (const bench::MemorySecurityRun &run : both)
        std::printf(" %22s", qPrintable(run.label));
    std::printf("\n");
    row("ours (ExportService.run):", seconds(QStringLiteral("ours")));
    row("sqlcipher shell (.mode csv ;):", seconds(QStringLiteral("shell")));
    row("  run less opening with the key:", [](const bench::Figures &f) {
        return QStringLiteral("%1 - %2 s")
            .arg(f.number(QStringLiteral("shell.run")), 0, 'f', 3)
            .arg(f.number(QStringLiteral("shell.open")), 0, 'f', 3);
    });
    // Below 1 the export service is faster: 0.840 s against 1.050 s gives 0.80. The shell's side
    // is already without its opening time.
    row("ratio ours / shell:", [](const bench::Figures &f) {
        return QString::number(f.number(QStringLiteral("ours")) / f.number(QStringLiteral("shell")), 'f', 2);
    });
    row("peak RSS growth during our run:", [](const bench::Figures &f) {
        return QStringLiteral("%1 MB").arg(f.number(QStringLiteral("growth.kib")) / 1024.0, 0, 'f', 1);
    });
    row("longest event-loop stall:",
        [](const bench::Figures &f) { return QStringLiteral("%1 ms").arg(f.number(QStringLiteral("stall.ms"))); });
    for (const bench::MemorySecurityRun &run : both)
        std::printf("    %s: %s\n", qPrintable(run.label), qPrintable(run.figures.text(QStringLiteral("stall.where"))));
    // A high load hints that other work competed for the cores, which helps in judging the stalls
    // above.
    std::printf("  load average at the end:          %s\n", qPrintable(QString::fromLatin1(loadAverage())));
    return 0;
}
