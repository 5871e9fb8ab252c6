// B-sync: a full synchronisation of 200,000 parts and 50,000 vehicles from the sample
// platform over loopback, end to end through SyncService, with the process's mappings sampled
// throughout and its resident set read 30 s after the end; then the network part alone (the
// same pages fetched one after the other by a small client of the bench's own) and the
// database part alone: our writes of the same rows, one transaction per page, into a fresh
// file, ending with the schema a synchronisation keeps, search indexes included (the tables'
// indexes built after the last page, as a first synchronisation does). Beside ours:
//  - the fair peer, a small program on SQLite's C interface of the same SQLCipher (this
//    program run again as a child): PRAGMA key, the same memory security, the same upsert
//    prepared once and bound for every row, one transaction per page, the same indexes
//    created after the last page, on a fresh file with the same schema;
//  - the `sqlcipher` shell fed the same rows as literal statements, once in the same way and
//    once keeping every index up to date row by row.
// Prints rows per second, the ratios (time, ours ÷ peer), the peak mappings and resident sets
// and the longest stall of the user-interface thread.
//
//   bench_sync [parts=200000] [vehicles=50000]
// Memory security is on for ours and every peer, as the application keys its connections;
// QV_BENCH_MEMSEC_OFF turns it off for all of them.
// QV_BENCH_SHELL=0 leaves out the shell's runs (minutes), QV_BENCH_SHELL_KEPT=0 only the one
// that keeps every index row by row. QV_BENCH_SCREENS=1 has the parts screen query the copy
// (count, search, counts per state) every 500 ms during the sync, as Peças open does.
// QV_BENCH_SETTLE=<s> waits that long instead of 30 s before reading the resident set.
// The preference and secure stores are in-memory stand-ins here (a benchmark has no keychain).
#include "bench_support.h"
#include "data/images/image_cache_service.h"
#include "data/local/bound_values.h"
#include "data/local/deferred_indexes.h"
#include "data/local/local_db.h"
#include "data/local/parts_repo.h"
#include "data/local/read_worker.h"
#include "data/local/search_indexes.h"
#include "data/network/dio_client.h"
#include "data/network/http_client_factory.h"
#include "data/network/quorvel_api.h"
#include "data/sync/sync_key_provider.h"
#include "data/sync/sync_row_mapping.h"
#include "data/sync/sync_service.h"
#include "di/get_it.h"
#include "platform/preferences.h"
#include "platform/secure_storage.h"
#include "sp_util.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <sqlite3.h>
#include <string>

using namespace qv;

namespace {

using bench::httpPost;
using bench::wait;

// An SQL literal of the value as the statement would bind it.
QString literal(const QVariant &v)
{
    if (!v.isValid())
        return QStringLiteral("NULL");
    switch (v.typeId()) {
    case QMetaType::LongLong:
        return QString::number(v.toLongLong());
    case QMetaType::Double: {
        QString t = QString::number(v.toDouble(), 'g', 17);
        if (!t.contains(QLatin1Char('.')) && !t.contains(QLatin1Char('e')))
            t += QStringLiteral(".0");
        return t;
    }
    default: {
        QString s = v.toString();
        s.replace(QLatin1Char('\''), QStringLiteral("''"));
        return QLatin1Char('\'') + s + QLatin1Char('\'');
    }
    }
}

double runShell(const QString &path, const QString &scriptPath)
{
    QProcess shell;
    shell.setStandardInputFile(scriptPath);
    QElapsedTimer t;
    t.start();
    shell.start(QStandardPaths::findExecutable(QStringLiteral("sqlcipher")), {QStringLiteral("-batch"), path});
    shell.waitForFinished(-1);
    const double secs = t.nsecsElapsed() / 1e9;
    if (shell.exitCode() != 0)
        std::fprintf(stderr, "shell failed: %s\n", shell.readAllStandardError().constData());
    return secs;
}

// The parts screen while Peças is open: its count, first page and counts per state, every
// 500 ms until *stop.
QCoro::Task<int> screenQueries(const bool *stop)
{
    int rounds = 0;
    while (!*stop) {
        try {
            co_await PartsRepo::count();
            const PartsQuery query;
            co_await PartsRepo::search(query);
            co_await PartsRepo::countByState(query);
            ++rounds;
        } catch (const std::exception &e) {
            std::fprintf(stderr, "screen query failed: %s\n", e.what());
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(500));
    }
    co_return rounds;
}

// Waits ms with the event loop running.
void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The rows handed to the fair peer: the index statements, then every page as the table (0
// parts, 1 vehicles), its row count and its values, each a kind byte (BoundValues::Kind) and
// the integer, the real or the length and bytes.
void writeStatements(QDataStream &out, const QStringList &statements)
{
    out << quint32(statements.size());
    for (const QString &s : statements)
        out << s.toUtf8();
}

void writePage(QDataStream &out, quint8 table, const EncodedRows &rows)
{
    QByteArray bytes;
    for (qsizetype i = 0; i < rows.values.size(); ++i) {
        const BoundValues::Value &v = rows.values.at(i);
        bytes.append(char(v.kind));
        switch (v.kind) {
        case BoundValues::Null:
            break;
        case BoundValues::Integer:
            bytes.append(reinterpret_cast<const char *>(&v.integer), sizeof v.integer);
            break;
        case BoundValues::Real:
            bytes.append(reinterpret_cast<const char *>(&v.real), sizeof v.real);
            break;
        case BoundValues::Text:
        case BoundValues::Blob: {
            const quint32 n = quint32(v.size);
            bytes.append(reinterpret_cast<const char *>(&n), sizeof n);
            bytes.append(rows.values.bytes(v), v.size);
            break;
        }
        }
    }
    out << table << quint32(rows.count) << bytes;
}

struct PeerPage
{
    quint8 table = 0;
    quint32 rows = 0;
    QByteArray values;
};

// The fair peer (this program run with --fair-peer <database> <rows file>, the key on standard
// input, memory security "on" or "off" as the fourth argument): the rows read in first, then
// timed from the key derived to the last index built. Prints one line of figures.
int fairPeer(const char *dbPath, const char *rowsPath, bool memorySecurity)
{
    std::string key;
    std::getline(std::cin, key);
    QStringList indexes;
    QList<PeerPage> pages;
    {
        QFile f(QString::fromLocal8Bit(rowsPath));
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "fair peer: cannot read %s\n", rowsPath);
            return 1;
        }
        QDataStream in(&f);
        quint32 n = 0;
        in >> n;
        for (quint32 i = 0; i < n; ++i) {
            QByteArray s;
            in >> s;
            indexes << QString::fromUtf8(s);
        }
        while (!in.atEnd()) {
            PeerPage p;
            in >> p.table >> p.rows >> p.values;
            pages.append(std::move(p));
        }
    }
    bench::MappingSampler maps;
    bench::resetPeakRss();
    const qint64 rssBeforeKiB = bench::statusKiB("VmRSS:"); // its rows read in

    sqlite3 *db = nullptr;
    auto check = [&](int rc, const char *what) {
        if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
            std::fprintf(stderr, "fair peer: %s: %s\n", what, sqlite3_errmsg(db));
            std::exit(1);
        }
    };
    auto exec = [&](const QString &sql) { check(sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr), "exec"); };
    check(sqlite3_open_v2(dbPath, &db, SQLITE_OPEN_READWRITE, nullptr), "open");
    QString quoted = QString::fromStdString(key);
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    exec(QStringLiteral("PRAGMA key = '%1'").arg(quoted));
    if (memorySecurity)
        exec(QStringLiteral("PRAGMA cipher_memory_security = ON"));
    exec(QStringLiteral("SELECT count(*) FROM sqlite_master")); // derives the key
    exec(QStringLiteral("PRAGMA journal_mode = WAL"));
    exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    QString reported;
    {
        sqlite3_stmt *q = nullptr;
        check(sqlite3_prepare_v2(db, "PRAGMA cipher_memory_security", -1, &q, nullptr), "prepare");
        if (sqlite3_step(q) == SQLITE_ROW)
            reported = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(q, 0)));
        sqlite3_finalize(q);
    }

    QElapsedTimer t;
    t.start();
    sqlite3_stmt *upsert[2] = {nullptr, nullptr};
    const SyncTable *tables[2] = {&SyncTable::parts(), &SyncTable::vehicles()};
    for (int i = 0; i < 2; ++i) {
        const QByteArray sql = tables[i]->upsertSql().toUtf8();
        check(sqlite3_prepare_v3(db, sql.constData(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &upsert[i], nullptr),
              "prepare the upsert");
    }
    for (const PeerPage &page : std::as_const(pages)) {
        sqlite3_stmt *st = upsert[page.table];
        const int width = sqlite3_bind_parameter_count(st);
        const char *p = page.values.constData();
        check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), "begin");
        for (quint32 r = 0; r < page.rows; ++r) {
            for (int c = 1; c <= width; ++c) {
                const auto kind = BoundValues::Kind(*p++);
                switch (kind) {
                case BoundValues::Null:
                    sqlite3_bind_null(st, c);
                    break;
                case BoundValues::Integer: {
                    qint64 v;
                    std::memcpy(&v, p, sizeof v);
                    p += sizeof v;
                    sqlite3_bind_int64(st, c, v);
                    break;
                }
                case BoundValues::Real: {
                    double v;
                    std::memcpy(&v, p, sizeof v);
                    p += sizeof v;
                    sqlite3_bind_double(st, c, v);
                    break;
                }
                case BoundValues::Text:
                case BoundValues::Blob: {
                    quint32 n;
                    std::memcpy(&n, p, sizeof n);
                    p += sizeof n;
                    if (kind == BoundValues::Text)
                        sqlite3_bind_text(st, c, p, int(n), SQLITE_STATIC);
                    else
                        sqlite3_bind_blob(st, c, p, int(n), SQLITE_STATIC);
                    p += n;
                    break;
                }
                }
            }
            check(sqlite3_step(st), "step");
            sqlite3_reset(st);
        }
        check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), "commit");
    }
    const double pagesSecs = t.nsecsElapsed() / 1e9;
    const int pagesMaps = maps.takePeak();
    for (const QString &statement : std::as_const(indexes))
        exec(statement);
    const double totalSecs = t.nsecsElapsed() / 1e9;
    const int indexMaps = maps.takePeak();
    for (sqlite3_stmt *st : upsert)
        sqlite3_finalize(st);
    sqlite3_close(db);
    std::printf("peer pages=%.3f indexes=%.3f maps=%d growth=%lld memsec=%s\n", pagesSecs, totalSecs - pagesSecs,
                std::max(pagesMaps, indexMaps), bench::statusKiB("VmHWM:") - rssBeforeKiB, qPrintable(reported));
    return 0;
}

struct PeerFigures
{
    bool ran = false;
    double pages = 0, indexes = 0;
    int maps = 0;
    qint64 growthKiB = 0; // peak resident set over the one before the run
    QString memsec;
    double total() const { return pages + indexes; }
};

PeerFigures runFairPeer(const QString &dbPath, const QString &rowsPath, const QString &key)
{
    QProcess peer;
    peer.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--fair-peer"), dbPath, rowsPath,
                bench::memorySecurityOn() ? QStringLiteral("on") : QStringLiteral("off")});
    peer.write((key + QLatin1Char('\n')).toUtf8());
    peer.closeWriteChannel();
    peer.waitForFinished(-1);
    PeerFigures f;
    const QString out = QString::fromUtf8(peer.readAllStandardOutput());
    const QRegularExpression re(
        QStringLiteral("peer pages=([0-9.]+) indexes=([0-9.]+) maps=([0-9]+) growth=(-?[0-9]+) memsec=(\\S*)"));
    const auto m = re.match(out);
    if (peer.exitCode() != 0 || !m.hasMatch()) {
        std::fprintf(stderr, "the fair peer failed: %s%s\n", qPrintable(out), peer.readAllStandardError().constData());
        return f;
    }
    f.ran = true;
    f.pages = m.captured(1).toDouble();
    f.indexes = m.captured(2).toDouble();
    f.maps = m.captured(3).toInt();
    f.growthKiB = m.captured(4).toLongLong();
    f.memsec = m.captured(5);
    return f;
}

const char *met(bool ok) { return ok ? "met" : "NOT met"; }

} // namespace

int main(int argc, char **argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--fair-peer") == 0)
        return fairPeer(argv[2], argv[3], std::strcmp(argv[4], "on") == 0);
    const int parts = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 200000;
    const int vehicles = argc > 2 ? QString::fromLatin1(argv[2]).toInt() : 50000;
    const int settleSecs = qEnvironmentVariableIsSet("QV_BENCH_SETTLE") ? qEnvironmentVariableIntValue("QV_BENCH_SETTLE") : 30;
    const bool withScreens = qgetenv("QV_BENCH_SCREENS") == "1";
    QTemporaryDir tmp;
    qputenv("XDG_DATA_HOME", (tmp.path() + QStringLiteral("/data")).toUtf8());
    qputenv("QT_LOGGING_RULES", "qv.http.debug=false");
    bench::useMemorySecurity();
    QCoreApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("qv-bench"));
    bench::MappingSampler maps;

    // The sample platform.
    bench::SignedInPlatform platform;
    if (!platform.start(QStringLiteral(QV_PLATFORM_DIR "/server.js"), parts, vehicles))
        return 2;
    SyncService::autoMinutesSetting.set(0);
    const QString &api = platform.client->api;
    const QString &token = platform.token;
    QNetworkAccessManager &plain = platform.plain;
    SyncKeyProvider &keys = platform.client->keys;
    SyncService sync(&platform.client->quorvel, &keys);
    // The photo cache's service, as the application has it: after a full run its cleanup
    // walks the copy, and what that leaves counts in the resident set read afterwards.
    const std::function<void(ImageCacheService &)> stopImages = [](ImageCacheService &service) {
        service.stopRetryTimer();
        service.cancel();
    };
    getIt().registerSingleton<ImageCacheService>(std::make_unique<ImageCacheService>(), stopImages);

    // 1. End to end, with the user-interface thread's longest gap between 2 ms ticks.
    qint64 stallMs = 0;
    QElapsedTimer gap;
    QTimer ticker;
    ticker.setInterval(2);
    QMap<QString, int> longStalls; // phase → stalls over 50 ms
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 g = gap.restart();
        stallMs = std::max(stallMs, g);
        if (g > 50) {
            const SyncStatus st = sync.status();
            longStalls[st.phase() + QStringLiteral(" ") + QString::number(g / 10 * 10) + QStringLiteral("ms")]++;
            if (qEnvironmentVariableIsSet("QV_BENCH_STALLS"))
                std::fprintf(stderr, "stall %lld ms in %s at %lld\n", g, qPrintable(st.phase()), st.fetched());
        }
    });
    // Where the end-to-end time goes: each phase's pages, and each index build (the service
    // says it prepares the search meanwhile).
    QElapsedTimer total;
    QList<QPair<QString, double>> steps; // step → seconds
    QString stepName;
    double stepStart = 0;
    auto step = [&](const QString &next) {
        const double now = total.nsecsElapsed() / 1e9;
        if (!stepName.isEmpty())
            steps.append({stepName, now - stepStart});
        stepName = next;
        stepStart = now;
    };
    QString lastPhase;
    QObject::connect(&sync, &SyncService::statusChanged, [&] {
        const QString phase = sync.status().running() ? sync.status().phase() : QString();
        if (phase != lastPhase && !sync.preparation().active) {
            lastPhase = phase;
            step(phase.isEmpty() || phase == u"reconcile" ? phase : phase + QStringLiteral(" pages"));
        }
    });
    QObject::connect(&sync, &SyncService::preparationChanged, [&] {
        if (sync.preparation().active && !stepName.endsWith(u" indexes"))
            step(lastPhase + QStringLiteral(" indexes"));
    });
    const int mapsAtStart = maps.takePeak();
    maps.takeLockedPeakKiB();
    bench::resetPeakRss();
    total.start();
    gap.start();
    ticker.start();
    const bool ready = wait(sync.ensureReady());
    const qint64 readinessStallMs = stallMs; // opening derives the key from the passphrase
    stallMs = 0;
    bool stopScreens = false;
    std::optional<QCoro::Task<int>> screens;
    if (withScreens)
        screens.emplace(screenQueries(&stopScreens));
    QString syncFailure;
    try {
        wait(sync.syncParts(false)); // joins the full run that readiness started
    } catch (const std::exception &e) {
        syncFailure = QString::fromUtf8(e.what());
    }
    ticker.stop();
    step(QString());
    const double endToEnd = total.nsecsElapsed() / 1e9;
    stopScreens = true;
    const int screenRounds = screens ? wait(std::move(*screens)) : 0;
    const int syncMaps = maps.takePeak();
    const qint64 syncLockedKiB = maps.takeLockedPeakKiB();
    const qint64 rssAtEndKiB = bench::statusKiB("VmRSS:");
    LocalDb &db = LocalDb::instance();
    const qint64 gotParts = db.select(QStringLiteral("SELECT COUNT(*) FROM qv_l_stk")).first().value(0).toLongLong();
    const qint64 gotVehicles = db.select(QStringLiteral("SELECT COUNT(*) FROM qv_l_veh")).first().value(0).toLongLong();
    const qint64 gotIndexes =
        db.select(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND tbl_name IN ('qv_l_stk', "
                                 "'qv_l_veh') AND sql IS NOT NULL"))
            .first()
            .value(0)
            .toLongLong();
    const QString key = wait(keys.getOrFetchKey()).text();
    // The copy left open and idle, as the application leaves it after a first sync.
    settle(settleSecs * 1000);
    const qint64 rssAfterKiB = bench::statusKiB("VmRSS:");
    const qint64 syncHwmKiB = bench::statusKiB("VmHWM:");
    const int settleMaps = maps.takePeak();
    const QString oursMemsec = bench::reportedMemorySecurity(db);

    // 2. The network part alone: the same pages, one after the other, as bytes.
    QList<QPair<const SyncTable *, QByteArray>> replies;
    QElapsedTimer network;
    network.start();
    for (const SyncTable *t : {&SyncTable::parts(), &SyncTable::vehicles()}) {
        const QString path = t == &SyncTable::parts() ? QStringLiteral("/sync/parts") : QStringLiteral("/sync/vehicles");
        for (int page = 1;; ++page) {
            const QByteArray body = httpPost(
                plain, api + path, QJsonDocument(QJsonObject{{"page", page}, {"limit", 200}}).toJson(QJsonDocument::Compact),
                token);
            replies.append({t, body});
            // The page's end, without reading it all.
            if (!body.contains("\"has_more\":true"))
                break;
        }
    }
    const double networkSecs = network.nsecsElapsed() / 1e9;

    // 3. The database part alone: those pages written by our path into a fresh file, each
    //    converted for binding first (in a sync, a worker does that while the next page is
    //    read), then written in a transaction of its own; the same converted rows saved for
    //    the fair peer, the same rows as a script for the shell.
    QList<QPair<const SyncTable *, QJsonArray>> pages;
    for (const auto &[t, body] : replies)
        pages.append({t, QJsonDocument::fromJson(body).object()["data"].toObject()["items"].toArray()});
    replies.clear();
    qint64 rows = 0;
    for (const auto &p : pages)
        rows += p.second.size();

    ReadWorker::reset();
    wait(LocalDb::destroy());
    LocalDb &fresh = *wait(LocalDb::open(key));
    const QString rowsPath = tmp.path() + QStringLiteral("/peer-rows.bin");
    QFile rowsFile(rowsPath);
    rowsFile.open(QIODevice::WriteOnly);
    QDataStream rowsOut(&rowsFile);
    maps.takePeak();
    bench::resetPeakRss();
    const qint64 oursRssBeforeKiB = bench::statusKiB("VmRSS:"); // the pages held by the bench
    double convertSecs = 0, writeSecs = 0;
    QElapsedTimer ours;
    ours.start();
    // As a first synchronisation fills an empty copy: the indexes set aside, the pages, then
    // the indexes built.
    SearchIndexes::ensure(fresh);
    for (const QString &table : {SyncTable::parts().table, SyncTable::vehicles().table})
        fresh.transaction([&] { DeferredIndexes::setAside(fresh, table); });
    QStringList createIndexes; // what the peers build after their pages
    for (const QString &table : {SyncTable::parts().table, SyncTable::vehicles().table})
        createIndexes << DeferredIndexes::pending(fresh, table);
    const double setupSecs = ours.nsecsElapsed() / 1e9;
    double savingSecs = 0; // writing the peer's file, taken off our time
    {
        QElapsedTimer saving;
        saving.start();
        writeStatements(rowsOut, createIndexes);
        savingSecs += saving.nsecsElapsed() / 1e9;
    }
    QString oursFailure; // the first failure of our writes; the peer's file is still written
    for (const auto &[table, items] : pages) {
        QElapsedTimer step;
        step.start();
        EncodedRows encoded;
        encoded.values.reserve(items.size() * table->columns.size(), 0);
        for (const QJsonValue &item : items)
            appendRow(encoded, *table, item.toObject());
        convertSecs += step.nsecsElapsed() / 1e9;
        step.restart();
        try {
            if (oursFailure.isEmpty())
                fresh.transaction([&] { upsertEncoded(fresh, *table, encoded); });
        } catch (const std::exception &e) {
            oursFailure = QString::fromUtf8(e.what());
        }
        writeSecs += step.nsecsElapsed() / 1e9;
        step.restart();
        writePage(rowsOut, table == &SyncTable::parts() ? 0 : 1, encoded);
        savingSecs += step.nsecsElapsed() / 1e9;
    }
    const int oursPagesMaps = maps.takePeak();
    QElapsedTimer indexTimer;
    indexTimer.start();
    try {
        for (const QString &table : {SyncTable::parts().table, SyncTable::vehicles().table}) {
            if (!oursFailure.isEmpty())
                break;
            fresh.executeSorting(DeferredIndexes::pending(fresh, table));
            DeferredIndexes::done(fresh, table);
        }
    } catch (const std::exception &e) {
        oursFailure = QString::fromUtf8(e.what());
    }
    const double oursIndexSecs = indexTimer.nsecsElapsed() / 1e9;
    const double oursWallSecs = ours.nsecsElapsed() / 1e9 - savingSecs;
    const int oursIndexMaps = maps.takePeak();
    const qint64 oursGrowthKiB = bench::statusKiB("VmHWM:") - oursRssBeforeKiB;
    rowsFile.close();
    // Ours as the peer is timed: the writes and the index build, the conversion apart.
    const double oursDbSecs = setupSecs + writeSecs + oursIndexSecs;
    // Every index of the two tables, as the file ends.
    QStringList indexNames;
    for (const auto &row : fresh.select(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name "
                                                       "IN ('qv_l_stk', 'qv_l_veh') AND sql IS NOT NULL")))
        indexNames << row.value(0).toString();
    wait(LocalDb::close());

    // The peers: a fresh file with the same schema (opened and migrated by LocalDb, then
    // emptied), the same key, the same memory security.
    const QString dbPath = LocalDb::databasePath();
    const QString scriptPath = tmp.path() + QStringLiteral("/upserts.sql");
    const QString sessionHead = QStringLiteral(".bail on\nPRAGMA key = '%1';\n%2SELECT count(*) FROM sqlite_master;\n")
                                    .arg(key, bench::memorySecurityPragma());
    {
        QFile f(scriptPath);
        f.open(QIODevice::WriteOnly);
        f.write(sessionHead.toUtf8());
        for (const auto &[table, items] : pages) {
            QByteArray chunk = "BEGIN;\n";
            const QString prefix = table->upsertSql().section(QStringLiteral(" VALUES("), 0, 0);
            const QString conflict = QStringLiteral(" ON CONFLICT")
                + table->upsertSql().section(QStringLiteral(" ON CONFLICT"), 1);
            for (const QJsonValue &item : items) {
                QStringList values;
                for (const QVariant &v : rowValues(*table, item.toObject()))
                    values << literal(v);
                chunk += (prefix + QStringLiteral(" VALUES(") + values.join(QLatin1Char(',')) + QLatin1Char(')') + conflict
                          + ";\n")
                             .toUtf8();
            }
            chunk += "COMMIT;\n";
            f.write(chunk);
        }
    }
    pages.clear();
    {
        QFile deferred(tmp.path() + QStringLiteral("/deferred.sql"));
        deferred.open(QIODevice::WriteOnly);
        QFile all(scriptPath);
        all.open(QIODevice::ReadOnly);
        deferred.write(all.readAll());
        deferred.write((createIndexes.join(QStringLiteral(";\n")) + QStringLiteral(";\n")).toUtf8());
    }
    {
        QFile base(tmp.path() + QStringLiteral("/baseline.sql"));
        base.open(QIODevice::WriteOnly);
        base.write(sessionHead.toUtf8());
    }
    // Same schema, no rows; with the tables' indexes or without them.
    auto emptyFile = [&](bool withIndexes) {
        QProcess empty;
        empty.start(QStandardPaths::findExecutable(QStringLiteral("sqlcipher")), {QStringLiteral("-batch"), dbPath});
        QString sql = QStringLiteral("PRAGMA key = '%1';\nDELETE FROM qv_l_stk; DELETE FROM qv_l_veh;\n").arg(key);
        if (!withIndexes) {
            for (const QString &name : indexNames)
                sql += QStringLiteral("DROP INDEX %1;\n").arg(name);
        }
        sql += QStringLiteral("VACUUM;\n");
        empty.write(sql.toUtf8());
        empty.closeWriteChannel();
        empty.waitForFinished(-1);
    };
    emptyFile(false);
    const QString shellMemsec = bench::shellReportedMemorySecurity(dbPath, key);
    const PeerFigures peer = runFairPeer(dbPath, rowsPath, key);
    QFile::remove(rowsPath);
    const qint64 synced = gotParts + gotVehicles;
    const double mib = 1024.0;
    std::printf("B-sync: %d parts and %d vehicles from the sample platform (ready: %s, stored %lld + %lld, %lld indexes)\n",
                parts, vehicles, ready ? "yes" : "no", gotParts, gotVehicles, gotIndexes);
    if (!syncFailure.isEmpty())
        std::printf("the sync FAILED: %s\n", qPrintable(syncFailure));
    else if (const std::optional<QString> error = sync.status().lastError())
        std::printf("the sync FAILED: %s\n", qPrintable(*error));
    std::printf("memory security: %s (SQLCipher reports ours %s, the fair peer %s, the shell %s)\n", bench::memorySecurityName(),
                qPrintable(oursMemsec), qPrintable(peer.ran ? peer.memsec : QStringLiteral("-")), qPrintable(shellMemsec));
    if (withScreens)
        std::printf("the parts screen queried the copy %d times during the sync (QV_BENCH_SCREENS=1)\n", screenRounds);
    std::printf("end to end (SyncService, HTTP + JSON + database): %.1f s, %.0f rows/s\n", endToEnd, synced / endToEnd);
    {
        QStringList parts;
        for (const auto &[name, secs] : std::as_const(steps))
            parts << QStringLiteral("%1 %2 s").arg(name).arg(secs, 0, 'f', 1);
        std::printf("  inside it: %s\n", qPrintable(parts.join(QStringLiteral(", "))));
    }
    std::printf("network part alone (the same pages, one after the other): %.1f s, %.0f rows/s\n", networkSecs,
                rows / networkSecs);
    std::printf("end to end / network alone (rows/s): %.2f\n", (synced / endToEnd) / (rows / networkSecs));
    std::printf("process during the sync: peak mappings %d (%d before), RSS at the end %.0f MB, %d s later %.0f MB "
                "(mappings meanwhile up to %d), peak RSS (VmHWM) %.0f MB, peak locked (VmLck) %.0f MB\n",
                syncMaps, mapsAtStart, rssAtEndKiB / mib, settleSecs, rssAfterKiB / mib, settleMaps, syncHwmKiB / mib,
                syncLockedKiB / mib);
    std::printf("longest user-interface stall: %lld ms while opening (key derivation), %lld ms during the pages and reconcile\n",
                readinessStallMs, stallMs);
    for (auto it = longStalls.cbegin(); it != longStalls.cend(); ++it)
        std::printf("  stalls over 50 ms: %s × %d\n", qPrintable(it.key()), it.value());
    std::printf("\ndatabase part alone, %lld rows (time from the key derived to the last index built)\n", rows);
    std::printf("%-46s %9s %9s %9s %10s %9s %9s\n", "", "pages s", "indexes s", "total s", "rows/s", "mappings", "peak +MB");
    std::printf("%-46s %9.2f %9.2f %9.2f %10.0f %9d %9.0f\n", "ours (LocalDb, converted rows bound)", setupSecs + writeSecs,
                oursIndexSecs, oursDbSecs, rows / oursDbSecs, std::max(oursPagesMaps, oursIndexMaps), oursGrowthKiB / mib);
    std::printf("%-46s %9.2f %9s %9.2f\n", "  converting the pages' JSON for binding", convertSecs, "", convertSecs);
    std::printf("%-46s %9s %9s %9.2f %10.0f\n", "  ours with the conversion (one thread)", "", "", oursWallSecs,
                rows / oursWallSecs);
    if (peer.ran)
        std::printf("%-46s %9.2f %9.2f %9.2f %10.0f %9d %9.0f\n", "fair peer (C interface, prepared once, bound)", peer.pages,
                    peer.indexes, peer.total(), rows / peer.total(), peer.maps, peer.growthKiB / mib);
    std::printf("(peak +MB: the peak resident set over the one before the run, which holds the rows)\n");
    if (!oursFailure.isEmpty())
        std::printf("ours FAILED (its figures are not comparable): %s\n", qPrintable(oursFailure));
    if (peer.ran)
        std::printf("ours ÷ fair peer (time): %.2f (pages %.2f, indexes %.2f)\n", oursDbSecs / peer.total(),
                    (setupSecs + writeSecs) / peer.pages, oursIndexSecs / peer.indexes);
    std::printf("\ngoals: end to end >= 20,000 rows/s: %s; end to end >= 0.25x the network alone (rows/s): %s; database "
                "part <= 1.0x the fair peer: %s; peak mappings <= 16k: %s; peak RSS <= 450 MB: %s; RSS %d s after <= 250 MB: "
                "%s\n",
                met(synced / endToEnd >= 20000), met((synced / endToEnd) / (rows / networkSecs) >= 0.25),
                !oursFailure.isEmpty() ? "ours failed"
                    : peer.ran         ? met(oursDbSecs <= peer.total())
                                       : "no peer",
                met(std::max(syncMaps, settleMaps) <= 16384), met(syncHwmKiB <= 450 * 1024), settleSecs,
                met(rssAfterKiB <= 250 * 1024));
    std::fflush(stdout);
    platform.node.kill();
    platform.node.waitForFinished();

    // Long (minutes): QV_BENCH_SHELL=0 leaves the shell out, QV_BENCH_SHELL_KEPT=0 the run
    // that keeps every index row by row.
    if (qgetenv("QV_BENCH_SHELL") != "0") {
        emptyFile(false);
        const double baseline = runShell(dbPath, tmp.path() + QStringLiteral("/baseline.sql"));
        const double shellSecs = runShell(dbPath, tmp.path() + QStringLiteral("/deferred.sql")) - baseline;
        std::printf("\n%-46s %9s %9s %9.2f %10.0f\n", "shell, literal upserts, indexes after", "", "", shellSecs,
                    rows / shellSecs);
        std::printf("ours ÷ shell, indexes after (time): %.2f\n", oursDbSecs / shellSecs);
        std::fflush(stdout);
        if (qgetenv("QV_BENCH_SHELL_KEPT") != "0") {
            emptyFile(true);
            const double shellKeptSecs = runShell(dbPath, scriptPath) - baseline;
            std::printf("%-46s %9s %9s %9.2f %10.0f\n", "shell, literal upserts, indexes kept", "", "", shellKeptSecs,
                        rows / shellKeptSecs);
            std::printf("ours ÷ shell, indexes kept (time): %.2f\n", oursDbSecs / shellKeptSecs);
        }
    }
    getIt().reset();
    return 0;
}
