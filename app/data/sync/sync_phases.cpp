// The three phases of a synchronisation run: parts, vehicles and the reconcile.
#include "data/sync/sync_service.h"

#include "data/data_errors.h"
#include "data/local/local_db.h"
#include "data/local/read_worker.h"
#include "data/network/quorvel_api.h"
#include "data/network/reply_envelope.h"
#include "utils/clock.h"
#include "utils/console.h"
#include "utils/json_reader.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace qv {

namespace {

void log(const QString &message)
{
    consoleLine(QStringLiteral("sync"), message);
}

QString utcNowIso()
{
    return Clock::instance().nowUtc().toString(Qt::ISODateWithMs);
}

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

QCoro::Task<void> SyncService::runPartsSync(bool full)
{
    static const Phase phase{true,
                             QStringLiteral("/sync/parts"),
                             QStringLiteral("parts_cursor"),
                             QStringLiteral("parts_last_sync_at"),
                             QStringLiteral("parts"),
                             QStringLiteral("Sync failed"),
                             QStringLiteral("/sync/parts response (first 300 chars): "),
                             SyncTable::parts()};
    co_await runPhase(phase, full);
}

QCoro::Task<void> SyncService::runVehiclesSync(bool full)
{
    static const Phase phase{false,
                             QStringLiteral("/sync/vehicles"),
                             QStringLiteral("vehicles_cursor"),
                             QStringLiteral("vehicles_last_sync_at"),
                             QStringLiteral("vehicles"),
                             QStringLiteral("Vehicles sync failed"),
                             QStringLiteral("/sync/vehicles response (first 300): "),
                             SyncTable::vehicles()};
    co_await runPhase(phase, full);
}

QCoro::Task<void> SyncService::runPhase(const Phase &phase, bool full)
{
    if (phase.parts) {
        if (!co_await ensureReady())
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

    std::optional<QString> cursor = since;
    qint64 fetched = 0;
    for (int page = 1;; ++page) {
        log(QStringLiteral("POST %1 page=%2 since=%3").arg(phase.path).arg(page).arg(since.value_or(QStringLiteral("null"))));
        QJsonObject body{{QStringLiteral("page"), page}, {QStringLiteral("limit"), pageLimit}};
        if (since)
            body.insert(QStringLiteral("since"), *since);
        const QString text = co_await m_api->loadPostData(phase.path, body);
        // Fetched again after every wait: a sign-out may have closed the copy meanwhile, and
        // the phase then fails instead of writing into a handle that is gone.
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

        if (!items.isEmpty()) {
            // Written on a worker: a page of a large table takes tens of milliseconds.
            const SyncTable *table = &phase.table;
            const std::function<void()> write = [&db, table, items] { upsertItems(db, *table, items); };
            co_await db.transactionOffThread(write);
        }
        for (const QJsonValue &item : items) {
            const QJsonValue u = item.toObject().value(QStringLiteral("u_at"));
            if (u.isString()) {
                if (!cursor || u.toString() > *cursor)
                    cursor = u.toString();
            } else if (!u.isNull() && !u.isUndefined()) {
                throw DataException(QStringLiteral("\"u_at\" is not a text"));
            }
        }
        fetched += items.size();
        publish({.running = true, .phase = phase.name, .fetched = fetched, .total = total});
        if (!hasMore || items.isEmpty())
            break;
    }
    LocalDb &db = LocalDb::instance();
    db.setMeta(phase.endKey, utcNowIso());
    if (cursor)
        db.setMeta(phase.cursorKey, *cursor);
    publish({.running = false, .phase = QStringLiteral("idle"), .lastSyncAt = Clock::instance().now()});
}

QCoro::Task<bool> SyncService::runReconcile()
{
    if (!co_await ensureReady())
        co_return false;
    publish({.running = true, .phase = QStringLiteral("reconcile"), .fetched = 0, .total = 0});
    const QString parts = QStringLiteral("parts"), partsTable = QStringLiteral("qv_l_stk"), sid = QStringLiteral("sid");
    const QString vehicles = QStringLiteral("vehicles"), vehiclesTable = QStringLiteral("qv_l_veh"),
                  vid = QStringLiteral("vid");
    qint64 removed = co_await reconcile(parts, partsTable, sid);
    removed += co_await reconcile(vehicles, vehiclesTable, vid);
    LocalDb &db = LocalDb::instance();
    db.setMeta(QStringLiteral("reconcile_last_at"), utcNowIso());
    db.setMeta(QStringLiteral("reconcile_last_removed"), QString::number(removed));
    publish({.running = false, .phase = QStringLiteral("idle"), .lastSyncAt = Clock::instance().now()});
    co_return true;
}

QCoro::Task<qint64> SyncService::reconcile(QString kind, QString table, QString key)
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
            db.execute(QStringLiteral("DELETE FROM ") + table + QStringLiteral(" WHERE ") + key + QStringLiteral(" IN (") +
                           marks.join(QLatin1Char(',')) + QLatin1Char(')'),
                       params);
        });
        count += missing.size();
    }
    co_return count;
}

} // namespace qv
