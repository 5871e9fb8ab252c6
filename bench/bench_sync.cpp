// B-sync: a full synchronisation of 200,000 parts and 50,000 vehicles from the sample
// platform over loopback, end to end through SyncService; then the network part alone (the
// same pages fetched one after the other by a small client of the bench's own) and the
// database part alone: our upserts of the same rows, one transaction per 200, into a fresh
// file, ending with the schema a synchronisation keeps, search indexes included (the tables'
// indexes built after the last page, as a first synchronisation does), beside the same
// upserts run by the `sqlcipher` shell on a fresh file with the same schema and key, once in
// the same way and once keeping every index up to date row by row. Prints rows per second, the ratios, and the
// longest stall of the user-interface thread.
//
//   bench_sync [parts=200000] [vehicles=50000]
// QV_BENCH_SHELL=0 leaves out the shell's runs (minutes), QV_BENCH_SHELL_KEPT=0 only the one
// that keeps every index row by row.
// The preference and secure stores are in-memory stand-ins here (a benchmark has no keychain).
#include "bench_support.h"
#include "data/local/deferred_indexes.h"
#include "data/local/local_db.h"
#include "data/local/read_worker.h"
#include "data/local/search_indexes.h"
#include "data/network/dio_client.h"
#include "data/network/http_client_factory.h"
#include "data/network/quorvel_api.h"
#include "data/sync/sync_key_provider.h"
#include "data/sync/sync_row_mapping.h"
#include "data/sync/sync_service.h"
#include "platform/preferences.h"
#include "platform/secure_storage.h"
#include "sp_util.h"

#include <QCoreApplication>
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

double runShell(const QString &path, const QString &key, const QString &scriptPath)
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
    Q_UNUSED(key);
    return secs;
}

} // namespace

int main(int argc, char **argv)
{
    const int parts = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 200000;
    const int vehicles = argc > 2 ? QString::fromLatin1(argv[2]).toInt() : 50000;
    QTemporaryDir tmp;
    qputenv("XDG_DATA_HOME", (tmp.path() + QStringLiteral("/data")).toUtf8());
    qputenv("QT_LOGGING_RULES", "qv.http.debug=false");
    QCoreApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("qv-bench"));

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
    QElapsedTimer total;
    total.start();
    gap.start();
    ticker.start();
    const bool ready = wait(sync.ensureReady());
    const qint64 readinessStallMs = stallMs; // opening derives the key from the passphrase
    stallMs = 0;
    wait(sync.syncParts(false)); // joins the full run that readiness started
    ticker.stop();
    const double endToEnd = total.nsecsElapsed() / 1e9;
    LocalDb &db = LocalDb::instance();
    const qint64 gotParts = db.select(QStringLiteral("SELECT COUNT(*) FROM qv_l_stk")).first().value(0).toLongLong();
    const qint64 gotVehicles = db.select(QStringLiteral("SELECT COUNT(*) FROM qv_l_veh")).first().value(0).toLongLong();
    const QString key = wait(keys.getOrFetchKey());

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

    // 3. The database part alone: those pages written by our upsert path into a fresh file;
    //    the same rows as a script for the shell.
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
    QElapsedTimer ours;
    ours.start();
    // As a first synchronisation fills an empty copy: the indexes set aside, the pages, then
    // the indexes built.
    SearchIndexes::ensure(fresh);
    for (const QString &table : {SyncTable::parts().table, SyncTable::vehicles().table})
        fresh.transaction([&] { DeferredIndexes::setAside(fresh, table); });
    for (const auto &[table, items] : pages)
        fresh.transaction([&] { upsertItems(fresh, *table, items); });
    const double oursPagesSecs = ours.nsecsElapsed() / 1e9;
    for (const QString &table : {SyncTable::parts().table, SyncTable::vehicles().table}) {
        fresh.executeSorting(DeferredIndexes::pending(fresh, table));
        DeferredIndexes::done(fresh, table);
    }
    const double oursSecs = ours.nsecsElapsed() / 1e9;
    // Every index of the two tables, as the file ends.
    QStringList indexNames, createIndexes;
    for (const auto &row : fresh.select(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name "
                                                       "IN ('qv_l_stk', 'qv_l_veh') AND sql IS NOT NULL"))) {
        indexNames << row.value(0).toString();
        createIndexes << row.value(1).toString();
    }
    wait(LocalDb::close());

    // The shell: a fresh file with the same schema (opened and migrated by LocalDb, then
    // emptied), the same key, memory security on as the application has it, one transaction
    // per 200 rows.
    const QString dbPath = LocalDb::databasePath();
    const QString scriptPath = tmp.path() + QStringLiteral("/upserts.sql");
    {
        QFile f(scriptPath);
        f.open(QIODevice::WriteOnly);
        const QString head =
            QStringLiteral(
                ".bail on\nPRAGMA key = '%1';\nPRAGMA cipher_memory_security = ON;\nSELECT count(*) FROM sqlite_master;\n")
                .arg(key);
        f.write(head.toUtf8());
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
        base.write(QStringLiteral(
                       ".bail on\nPRAGMA key = '%1';\nPRAGMA cipher_memory_security = ON;\nSELECT count(*) FROM sqlite_master;\n")
                       .arg(key)
                       .toUtf8());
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
    // Long (minutes): QV_BENCH_SHELL=0 leaves the shell out, QV_BENCH_SHELL_KEPT=0 the run
    // that keeps every index row by row.
    const bool withShell = qgetenv("QV_BENCH_SHELL") != "0";
    double baseline = 0, shellSecs = 0;
    if (withShell) {
        emptyFile(false);
        baseline = runShell(dbPath, key, tmp.path() + QStringLiteral("/baseline.sql"));
        shellSecs = runShell(dbPath, key, tmp.path() + QStringLiteral("/deferred.sql")) - baseline;
    }
    double shellKeptSecs = 0;
    if (withShell && qgetenv("QV_BENCH_SHELL_KEPT") != "0") {
        emptyFile(true);
        shellKeptSecs = runShell(dbPath, key, scriptPath) - baseline;
    }

    platform.node.kill();
    platform.node.waitForFinished();
    std::printf("B-sync: %d parts and %d vehicles from the sample platform (ready: %s, stored %lld + %lld)\n", parts, vehicles,
                ready ? "yes" : "no", gotParts, gotVehicles);
    std::printf("end to end (SyncService, HTTP + JSON + database): %.1f s, %.0f rows/s\n", endToEnd,
                (gotParts + gotVehicles) / endToEnd);
    const qint64 synced = gotParts + gotVehicles;
    std::printf("network part alone (the same pages, one after the other): %.1f s, %.0f rows/s\n", networkSecs,
                rows / networkSecs);
    std::printf("end to end / network alone (rows/s): %.2f\n", (synced / endToEnd) / (rows / networkSecs));
    std::printf("database part alone, ours (indexes built after the last page): %lld rows in %.2f s, %.0f rows/s\n", rows,
                oursSecs, rows / oursSecs);
    std::printf("  of which the pages %.2f s, building the indexes %.2f s\n", oursPagesSecs, oursSecs - oursPagesSecs);
    if (withShell)
        std::printf("database part alone, shell (the same):                        %lld rows in %.2f s, %.0f rows/s\n", rows,
                    shellSecs, rows / shellSecs);
    if (shellKeptSecs > 0) {
        std::printf("database part alone, shell (indexes kept row by row):         %lld rows in %.2f s, %.0f rows/s\n", rows,
                    shellKeptSecs, rows / shellKeptSecs);
        std::printf("ours / shell (the same): %.2f, ours / shell (kept row by row): %.2f\n", shellSecs / oursSecs,
                    shellKeptSecs / oursSecs);
    } else if (withShell) {
        std::printf("ours / shell (the same): %.2f\n", shellSecs / oursSecs);
    }
    std::printf("longest user-interface stall: %lld ms while opening (key derivation), %lld ms during the pages and reconcile\n",
                readinessStallMs, stallMs);
    for (auto it = longStalls.cbegin(); it != longStalls.cend(); ++it)
        std::printf("  stalls over 50 ms: %s × %d\n", qPrintable(it.key()), it.value());
    return 0;
}
