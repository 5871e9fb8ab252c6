// The three phases of a synchronisation run: parts, vehicles and the reconcile.
#include "data/data_errors.h"
#include "data/local/local_db.h"
#include "data/local/read_worker.h"
#include "data/network/quorvel_api.h"
#include "data/network/reply_envelope.h"
#include "data/sync/sync_service.h"
#include "utils/clock.h"
#include "utils/console.h"
#include "utils/json_reader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>
#include <climits>
#include <cmath>

namespace qv {

namespace {

void log(const QString &message) { consoleLine(QStringLiteral("sync"), message); }

QString utcNowIso() { return Clock::instance().nowUtc().toString(Qt::ISODateWithMs); }

// The reply as a JSON object whose envelope says success; else a plain error with the
// server's message or the fallback.
QJsonObject acceptedReply(const QString &text, const QString &fallback)
{
    const std::optional<QJsonObject> reply = json::parseObject(text.toUtf8());
    if (!reply)
        throw DataException(QStringLiteral("The platform's reply is not a JSON object"));
    if (!ReplyEnvelope::isSuccess(*reply)) {
        const QString message = ReplyEnvelope::message(*reply);
        throw DataException(message.isEmpty() ? fallback : message);
    }
    return *reply;
}

QJsonObject dataObject(const QJsonObject &reply)
{
    const QJsonValue data = reply.value(QStringLiteral("data"));
    if (!data.isObject())
        throw DataException(QStringLiteral("The platform's reply has no \"data\" object"));
    return data.toObject();
}

} // namespace

struct SyncService::Phase
{
    bool parts;
    QString path, cursorKey, endKey, name, failure, logPrefix;
    const SyncTable &table;
};

// What one pass over a phase's pages brought.
struct SyncService::Pass
{
    std::optional<QString> cursor;
    // Why the pages may have skipped a row (the platform's rows moved while paging); nothing
    // for a clean pass.
    std::optional<QString> shift;
};

QCoro::Task<void> SyncService::runPartsSync(bool full, quint64 session)
{
    static const Phase phase{true,
                             QStringLiteral("/sync/parts"),
                             QStringLiteral("parts_cursor"),
                             QStringLiteral("parts_last_sync_at"),
                             QStringLiteral("parts"),
                             QStringLiteral("Sync failed"),
                             QStringLiteral("/sync/parts response (first 300 chars): "),
                             SyncTable::parts()};
    co_await runPhase(phase, full, session);
}

QCoro::Task<void> SyncService::runVehiclesSync(bool full, quint64 session)
{
    static const Phase phase{false,
                             QStringLiteral("/sync/vehicles"),
                             QStringLiteral("vehicles_cursor"),
                             QStringLiteral("vehicles_last_sync_at"),
                             QStringLiteral("vehicles"),
                             QStringLiteral("Vehicles sync failed"),
                             QStringLiteral("/sync/vehicles response (first 300): "),
                             SyncTable::vehicles()};
    co_await runPhase(phase, full, session);
}

QCoro::Task<void> SyncService::runPhase(const Phase &phase, bool full, quint64 session)
{
    checkSession(session);
    if (phase.parts) {
        const bool ready = co_await ensureReady();
        checkSession(session);
        if (!ready)
            throw DataException(QStringLiteral("Local cache not ready"));
    }
    std::optional<QString> since;
    {
        LocalDb &db = LocalDb::instance();
        if (phase.parts && m_userCompany && !db.meta(QString::fromLatin1(companyMetaKey)))
            db.setMeta(QString::fromLatin1(companyMetaKey), *m_userCompany);
        if (!full)
            since = db.meta(phase.cursorKey);
    }
    if (phase.parts)
        publish({.running = true, .phase = phase.name, .fetched = 0, .total = 0, .clearError = true});
    else
        publish({.running = true, .phase = phase.name, .fetched = 0, .total = 0});

    // Pages are numbered over rows sorted by their change time: a row that changes while the
    // phase pages moves to the end, and the row at the next page's boundary is never sent.
    // Such a pass is repeated from the same "since" (upserts do not mind a row twice).
    for (int repeat = 0;; ++repeat) {
        const Pass pass = co_await runPass(phase, since, session);
        if (!pass.shift) {
            LocalDb &db = LocalDb::instance();
            db.setMeta(phase.endKey, utcNowIso());
            if (pass.cursor)
                db.setMeta(phase.cursorKey, *pass.cursor);
            publish({.running = false, .phase = QStringLiteral("idle"), .lastSyncAt = Clock::instance().now()});
            co_return;
        }
        if (repeat == shiftRepeats) {
            // The rows written stay; the cursor and the end time stay where they were, so the
            // next run asks again from the same place.
            const DataException error(QStringLiteral("The platform's rows kept moving while %1 was paging (%2); "
                                                     "the next run asks again")
                                          .arg(phase.path, *pass.shift));
            log(QStringLiteral("%1: %2").arg(phase.name, error.text()));
            publish({.running = false, .phase = QStringLiteral("idle"), .lastError = error.text()});
            co_return;
        }
        log(QStringLiteral("rows moved on the platform while paging %1 (%2) — asking again from since=%3 (repeat %4 of %5)")
                .arg(phase.path, *pass.shift, since.value_or(QStringLiteral("null")))
                .arg(repeat + 1)
                .arg(shiftRepeats));
        publish({.running = true, .phase = phase.name, .fetched = 0, .total = 0});
    }
}

QCoro::Task<SyncService::Pass> SyncService::runPass(const Phase &phase, std::optional<QString> since, quint64 session)
{
    Pass pass;
    pass.cursor = since;
    qint64 fetched = 0;
    std::optional<qint64> firstTotal; // as the first page announced it
    int maxPages = 0;                 // 0: no bound (the first page announced no total)
    QSet<qint64> seen;
    for (int page = 1;; ++page) {
        // A platform (or a proxy replaying a page) that announces more pages for ever.
        if (maxPages > 0 && page > maxPages)
            throw DataException(QStringLiteral("The platform kept announcing more rows: %1 pages asked for a total of %2")
                                    .arg(page - 1)
                                    .arg(*firstTotal));
        log(QStringLiteral("POST %1 page=%2 since=%3").arg(phase.path).arg(page).arg(since.value_or(QStringLiteral("null"))));
        QJsonObject body{{QStringLiteral("page"), page}, {QStringLiteral("limit"), pageLimit}};
        if (since)
            body.insert(QStringLiteral("since"), *since);
        const QString text = co_await m_api->loadPostData(phase.path, body);
        // A run of a session that ended touches nothing more; the handle is fetched again
        // after every wait, as a sign-out may have closed the copy meanwhile.
        checkSession(session);
        LocalDb &db = LocalDb::instance();
        log(phase.logPrefix + (text.size() > 300 ? text.left(300) : text));

        const QJsonObject data = dataObject(acceptedReply(text, phase.failure));
        const QJsonValue itemsValue = data.value(QStringLiteral("items"));
        if (!itemsValue.isArray())
            throw DataException(QStringLiteral("\"items\" is not a list"));
        const QJsonArray items = itemsValue.toArray();
        for (const QJsonValue &item : items) {
            if (!item.isObject())
                throw DataException(QStringLiteral("\"items\" holds a value that is not an object"));
        }
        const std::optional<double> announced = json::optNumber(data, QStringLiteral("total"));
        const qint64 total = announced ? qint64(std::trunc(*announced)) : qint64(items.size());
        const bool hasMore = data.value(QStringLiteral("has_more")) == QJsonValue(true);

        if (page == 1 && announced) {
            firstTotal = total;
            maxPages = int(std::min<qint64>((std::max<qint64>(total, 0) + pageLimit - 1) / pageLimit + 2, INT_MAX));
        } else if (announced && firstTotal && total != *firstTotal && !pass.shift) {
            pass.shift = QStringLiteral("total %1 on page 1, %2 on page %3").arg(*firstTotal).arg(total).arg(page);
        }
        for (const QJsonValue &item : items) {
            const QJsonValue key = item.toObject().value(phase.table.key);
            if (!json::isInteger(key))
                continue;
            const qint64 id = key.toInteger();
            if (seen.contains(id)) {
                if (!pass.shift)
                    pass.shift = QStringLiteral("%1 %2 sent twice").arg(phase.table.key).arg(id);
            } else {
                seen.insert(id);
            }
        }

        if (!items.isEmpty()) {
            // Written on a worker: a page of a large table takes tens of milliseconds.
            const SyncTable *table = &phase.table;
            const std::function<void()> write = [&db, table, items] { upsertItems(db, *table, items); };
            co_await db.transactionOffThread(write);
            checkSession(session);
        }
        for (const QJsonValue &item : items) {
            const QJsonValue u = item.toObject().value(QStringLiteral("u_at"));
            if (u.isString()) {
                if (!pass.cursor || u.toString() > *pass.cursor)
                    pass.cursor = u.toString();
            } else if (!u.isNull() && !u.isUndefined()) {
                throw DataException(QStringLiteral("\"u_at\" is not a text"));
            }
        }
        fetched += items.size();
        publish({.running = true, .phase = phase.name, .fetched = fetched, .total = total});
        if (pass.shift)
            co_return pass; // asked again at once: the rest of this pass may skip rows too
        if (!hasMore)
            break;
        if (items.isEmpty())
            throw DataException(QStringLiteral("The platform announced more rows on an empty page (page %1)").arg(page));
    }
    co_return pass;
}

QCoro::Task<bool> SyncService::runReconcile(quint64 session)
{
    const bool ready = co_await ensureReady();
    checkSession(session);
    if (!ready)
        co_return false;
    publish({.running = true, .phase = QStringLiteral("reconcile"), .fetched = 0, .total = 0});
    const QString parts = QStringLiteral("parts"), partsTable = QStringLiteral("qv_l_stk"), sid = QStringLiteral("sid");
    const QString vehicles = QStringLiteral("vehicles"), vehiclesTable = QStringLiteral("qv_l_veh"), vid = QStringLiteral("vid");
    qint64 removed = co_await reconcile(parts, partsTable, sid, session);
    removed += co_await reconcile(vehicles, vehiclesTable, vid, session);
    LocalDb &db = LocalDb::instance();
    db.setMeta(QStringLiteral("reconcile_last_at"), utcNowIso());
    db.setMeta(QStringLiteral("reconcile_last_removed"), QString::number(removed));
    publish({.running = false, .phase = QStringLiteral("idle"), .lastSyncAt = Clock::instance().now()});
    co_return true;
}

QCoro::Task<qint64> SyncService::reconcile(QString kind, QString table, QString key, quint64 session)
{
    // Every identifier, read off the user-interface thread when the read worker is set up.
    const QString select = QStringLiteral("SELECT ") + key + QStringLiteral(" FROM ") + table;
    const std::function<QList<qint64>(const ReadWorker::Select &)> job = [select](const ReadWorker::Select &run) {
        QList<qint64> out;
        const ResultSet rows = run(select, {});
        out.reserve(rows.size());
        for (const ResultSet::Row &row : rows)
            out << row.value(0).toLongLong();
        return out;
    };
    const QList<qint64> ids = co_await ReadWorker::run<QList<qint64>>(job);
    checkSession(session);
    if (ids.isEmpty())
        co_return 0;
    qint64 count = 0;
    const qsizetype n = ids.size();
    for (qsizetype from = 0; from < n; from += reconcileChunk) {
        const qsizetype size = std::min<qsizetype>(reconcileChunk, n - from);
        log(QStringLiteral("POST /sync/reconcile kind=%1 chunk=%2 (%3-%4 of %5)")
                .arg(kind)
                .arg(size)
                .arg(from + 1)
                .arg(from + size)
                .arg(n));
        QJsonArray chunk;
        for (qsizetype i = from; i < from + size; ++i)
            chunk.append(ids.at(i));
        const QString path = QStringLiteral("/sync/reconcile");
        const QJsonObject body{{QStringLiteral("kind"), kind}, {QStringLiteral("ids"), chunk}};
        const QString text = co_await m_api->loadPostData(path, body);
        checkSession(session);
        const QJsonObject data = dataObject(acceptedReply(text, QStringLiteral("Reconcile failed")));
        const QJsonValue missingValue = data.value(QStringLiteral("missing"));
        if (!missingValue.isArray())
            throw DataException(QStringLiteral("\"missing\" is not a list"));
        const QJsonArray missing = missingValue.toArray();
        if (missing.isEmpty())
            continue;
        QStringList marks;
        QVariantList params;
        for (const QJsonValue &id : missing) {
            if (!json::isInteger(id))
                throw DataException(QStringLiteral("\"missing\" holds a value that is not an identifier"));
            marks << QStringLiteral("?");
            params << qint64(id.toInteger());
        }
        log(QStringLiteral("reconcile %1: deleting %2 tombstoned rows locally").arg(kind).arg(missing.size()));
        LocalDb &db = LocalDb::instance();
        db.transaction([&] {
            db.execute(QStringLiteral("DELETE FROM ") + table + QStringLiteral(" WHERE ") + key + QStringLiteral(" IN (")
                           + marks.join(QLatin1Char(',')) + QLatin1Char(')'),
                       params);
        });
        count += missing.size();
    }
    co_return count;
}

} // namespace qv
