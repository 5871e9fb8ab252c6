// The three phases of a synchronisation run: parts, vehicles and the reconcile.
#include "data/data_errors.h"
#include "data/local/deferred_indexes.h"
#include "data/local/local_db.h"
#include "data/local/parts_repo.h"
#include "data/local/read_worker.h"
#include "data/local/search_indexes.h"
#include "data/local/vehicles_repo.h"
#include "data/network/quorvel_api.h"
#include "data/network/reply_envelope.h"
#include "data/sync/sync_service.h"
#include "utils/clock.h"
#include "utils/console.h"
#include "utils/json_reader.h"
#include "utils/off_thread.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>
#include <memory>

namespace qv {

namespace {

void log(const QString &message) { consoleLine(QStringLiteral("sync"), message); }

QString utcNowIso() { return Clock::instance().nowUtc().toString(Qt::ISODateWithMs); }

// Writes on the handle in a transaction of a worker thread. After an index build or a large
// page a commit may checkpoint the write-ahead log those filled, which the event loop would
// feel for hundreds of milliseconds.
QCoro::Task<void> writeOffLoop(const std::function<void(LocalDb &)> &write)
{
    LocalDb *db = &LocalDb::instance(); // kept alive by the transaction until it ends
    const std::function<void()> body = [db, write] { write(*db); };
    return db->transactionOffThread(body);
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

EncodedRows encodeRows(const QJsonArray &items, const SyncTable &table)
{
    EncodedRows rows;
    // Texts take about as many bytes as the reply had characters for them.
    rows.values.reserve(items.size() * table.columns.size(), items.size() * 1024);
    for (const QJsonValue &item : items)
        appendRow(rows, table, item.toObject());
    return rows;
}

// One page's reply, read off the event loop while the next page is asked for and the page
// before is written. Its rows are converted for binding afterwards, also while the page before
// is written.
struct DecodedPage
{
    QJsonArray items;                // every one an object; taken by the conversion
    qsizetype count = 0;             // the items' number
    std::optional<double> announced; // "total" as sent
    qint64 total = 0;                // announced, or the page's own count
    QList<qint64> keys;              // the items' integer keys, in order
    bool hasMore = false;
    std::optional<QString> newestChange; // the largest text "u_at"
    bool changeNotText = false;          // some "u_at" is neither a text nor null
};

DecodedPage decodePage(const QString &text, const QString &failure, const SyncTable &table)
{
    const QJsonObject data = dataObject(acceptedReply(text, failure));
    const QJsonValue itemsValue = data.value(QStringLiteral("items"));
    if (!itemsValue.isArray())
        throw DataException(QStringLiteral("\"items\" is not a list"));
    DecodedPage out;
    out.items = itemsValue.toArray();
    const QJsonArray &items = out.items;
    out.count = items.size();
    out.announced = json::optNumber(data, QStringLiteral("total"));
    out.total = out.announced ? qint64(std::trunc(*out.announced)) : qint64(items.size());
    out.hasMore = data.value(QStringLiteral("has_more")) == QJsonValue(true);
    const QString changed = QStringLiteral("u_at");
    for (const QJsonValue &value : items) {
        if (!value.isObject())
            throw DataException(QStringLiteral("\"items\" holds a value that is not an object"));
        const QJsonObject item = value.toObject();
        const QJsonValue key = item.value(table.key);
        if (json::isInteger(key))
            out.keys.append(key.toInteger());
        const QJsonValue u = item.value(changed);
        if (u.isString()) {
            if (!out.newestChange || u.toString() > *out.newestChange)
                out.newestChange = u.toString();
        } else if (!u.isNull() && !u.isUndefined()) {
            out.changeNotText = true;
        }
    }
    return out;
}

// Writes a page's rows once converted, in one transaction on a worker (a page of a large table
// takes milliseconds), or fails as its conversion did (a value the statement would refuse).
QCoro::Task<void> writePage(const SyncTable *table, QCoro::Task<EncodedRows> converting)
{
    const auto rows = std::make_shared<const EncodedRows>(co_await std::move(converting));
    LocalDb &db = LocalDb::instance();
    const std::function<void()> write = [&db, table, rows] { upsertEncoded(db, *table, *rows); };
    co_await db.transactionOffThread(write);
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

QCoro::Task<std::optional<QString>> SyncService::runPartsSync(bool full, Session session)
{
    static const Phase phase{true,
                             QStringLiteral("/sync/parts"),
                             QStringLiteral("parts_cursor"),
                             QStringLiteral("parts_last_sync_at"),
                             QStringLiteral("parts"),
                             QStringLiteral("Sync failed"),
                             QStringLiteral("/sync/parts response (first 300 chars): "),
                             SyncTable::parts()};
    co_return co_await runPhase(phase, full, session);
}

QCoro::Task<std::optional<QString>> SyncService::runVehiclesSync(bool full, Session session)
{
    static const Phase phase{false,
                             QStringLiteral("/sync/vehicles"),
                             QStringLiteral("vehicles_cursor"),
                             QStringLiteral("vehicles_last_sync_at"),
                             QStringLiteral("vehicles"),
                             QStringLiteral("Vehicles sync failed"),
                             QStringLiteral("/sync/vehicles response (first 300): "),
                             SyncTable::vehicles()};
    co_return co_await runPhase(phase, full, session);
}

QCoro::Task<std::optional<QString>> SyncService::runPhase(const Phase &phase, bool full, Session session)
{
    session.check();
    if (phase.parts) {
        const bool ready = co_await ensureReady();
        session.check();
        if (!ready)
            throw DataException(QStringLiteral("Local cache not ready"));
    }
    std::optional<QString> since;
    {
        LocalDb &db = LocalDb::instance();
        if (phase.parts && m_userCompany && !copyCompany()) {
            db.setMeta(QString::fromLatin1(companyMetaKey), *m_userCompany);
            m_copyCompany = m_userCompany;
        }
        if (!full)
            since = db.meta(phase.cursorKey);
    }
    if (phase.parts)
        publish({.running = true, .phase = phase.name, .fetched = 0, .total = 0, .clearError = true});
    else
        publish({.running = true, .phase = phase.name, .fetched = 0, .total = 0});

    // A full run into an empty table (the first synchronisation, a rebuild) fills it without
    // its indexes and builds them once after its last page. Indexes a build before left set
    // aside are built at the same point.
    if (full) {
        LocalDb &db = LocalDb::instance();
        const QString empty = QStringLiteral("SELECT NOT EXISTS (SELECT 1 FROM ") + phase.table.table + QLatin1Char(')');
        if (db.select(empty).first().value(0).toLongLong() == 1) {
            const QString &table = phase.table.table;
            db.transaction([&db, &table] { DeferredIndexes::setAside(db, table); });
            // Each page written empties the searches' cache (they read the table again after
            // it), so a large one only holds memory while the table fills; the index build
            // gives it back its size.
            ReadWorker::setCacheKiB(ReadWorker::buildingCacheKiB);
        }
    }
    std::exception_ptr failure;
    try {
        co_return co_await runPasses(phase, since, session);
    } catch (...) {
        failure = std::current_exception();
    }
    // A failed phase leaves the indexes built all the same; a run of an ended session leaves
    // them to the next opening, which builds what is set aside.
    if (session.current()) {
        try {
            const QStringList tables{phase.table.table};
            co_await buildIndexes(tables, session);
        } catch (...) {
            log(QStringLiteral("could not build the indexes of %1: %2")
                    .arg(phase.table.table, failureText(std::current_exception())));
        }
    }
    std::rethrow_exception(failure);
}

QCoro::Task<void> SyncService::buildIndexes(QStringList tables, Session session)
{
    session.check();
    QList<QPair<QString, QStringList>> work;
    for (const QString &table : tables) {
        const QStringList pending = DeferredIndexes::pending(LocalDb::instance(), table);
        if (!pending.isEmpty())
            work.append({table, pending + SearchIndexes::createStatements(table)});
    }
    if (work.isEmpty())
        co_return;
    // The screens show the rows stored from the start: never a count of the paging before,
    // nor none while a table without its indexes is counted.
    SearchPreparation starting = co_await knownCounts(session);
    session.check();
    starting.active = true;
    setPreparation(starting);
    // What is not known yet is counted while the indexes are built.
    std::optional<QCoro::Task<void>> counting;
    if (!starting.parts || !starting.vehicles)
        counting.emplace(countForPreparation(session));
    std::exception_ptr failure;
    try {
        for (const auto &[table, statements] : work) {
            // One index a transaction, on a connection of its own: the handle's reads go on.
            co_await LocalDb::instance().executeSortingOffThread(statements);
            session.check();
            const QString built = table;
            const std::function<void(LocalDb &)> forget = [built](LocalDb &db) { DeferredIndexes::done(db, built); };
            co_await writeOffLoop(forget);
            session.check();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (counting) {
        QCoro::Task<void> counted = std::move(*counting);
        co_await std::move(counted);
    }
    if (session.current())
        setPreparation({});
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<SearchPreparation> SyncService::knownCounts(Session session)
{
    SearchPreparation known;
    LocalDb &db = LocalDb::instance();
    const QString parts = SyncTable::parts().table, vehicles = SyncTable::vehicles().table;
    known.parts = DeferredIndexes::storedRows(db, parts);
    known.vehicles = DeferredIndexes::storedRows(db, vehicles);
    // A table with its indexes is counted over the smallest of them: quickly.
    QStringList quick;
    if (!known.parts && DeferredIndexes::pending(db, parts).isEmpty())
        quick << parts;
    if (!known.vehicles && DeferredIndexes::pending(db, vehicles).isEmpty())
        quick << vehicles;
    if (quick.isEmpty())
        co_return known;
    try {
        const std::function<QList<qint64>()> work = [db = db.shared_from_this(), quick] { return db->countApart(quick); };
        const QList<qint64> counted = co_await offThread(work);
        session.check();
        for (qsizetype i = 0; i < quick.size(); ++i)
            (quick.at(i) == parts ? known.parts : known.vehicles) = counted.at(i);
    } catch (const SyncSessionEnded &) {
        throw;
    } catch (...) {
        log(QStringLiteral("could not count the local copy: ") + failureText(std::current_exception()));
    }
    co_return known;
}

QCoro::Task<void> SyncService::countForPreparation(Session session)
{
    try {
        // Not on the event loop, not behind the screens' searches on the read worker (slow on
        // tables whose indexes are being built), and not under the handle's lock (which the
        // event loop may want meanwhile): on a connection of its own, on a worker thread.
        const std::function<QList<qint64>()> work = [db = LocalDb::instance().shared_from_this()] {
            return db->countApart({SyncTable::parts().table, SyncTable::vehicles().table});
        };
        const QList<qint64> counted = co_await offThread(work);
        const qint64 parts = counted.at(0);
        const qint64 vehicles = counted.at(1);
        if (!session.current() || !m_preparation.active)
            co_return;
        setPreparation({.active = true, .parts = parts, .vehicles = vehicles});
    } catch (...) {
        if (session.current())
            log(QStringLiteral("could not count the local copy: ") + failureText(std::current_exception()));
    }
}

void SyncService::setPreparation(const SearchPreparation &preparation)
{
    m_preparation = preparation;
    Q_EMIT preparationChanged();
}

QCoro::Task<std::optional<QString>> SyncService::runPasses(const Phase &phase, std::optional<QString> since, Session session)
{
    // The indexes set aside are built before the phase reports its end. A build that fails
    // costs no rows: the phase ends as it would, the indexes stay set aside, and its failure
    // is answered for the run to show.
    auto buildSetAside = [&]() -> QCoro::Task<std::optional<QString>> {
        try {
            const QStringList tables{phase.table.table};
            co_await buildIndexes(tables, session);
        } catch (const SyncSessionEnded &) {
            throw;
        } catch (...) {
            const QString text = failureText(std::current_exception());
            session.check();
            log(QStringLiteral("could not build the indexes of %1: %2").arg(phase.table.table, text));
            const QString told = indexBuildFailureText(std::current_exception());
            co_return told;
        }
        co_return std::nullopt;
    };
    // Pages are numbered over rows sorted by their change time: a row that changes while the
    // phase pages moves to the end, and the row at the next page's boundary is never sent.
    // Such a pass is repeated from the same "since" (upserts do not mind a row twice).
    for (int repeat = 0;; ++repeat) {
        const Pass pass = co_await runPass(phase, since, session);
        if (!pass.shift) {
            const std::optional<QString> unbuilt = co_await buildSetAside();
            const std::function<void(LocalDb &)> record = [endKey = phase.endKey, cursorKey = phase.cursorKey,
                                                           endedAt = utcNowIso(), cursor = pass.cursor](LocalDb &db) {
                db.setMeta(endKey, endedAt);
                if (cursor)
                    db.setMeta(cursorKey, *cursor);
            };
            co_await writeOffLoop(record);
            session.check();
            publish({.running = false, .phase = QStringLiteral("idle"), .lastSyncAt = Clock::instance().now()});
            co_return unbuilt;
        }
        if (repeat == shiftRepeats) {
            // The rows written stay; the cursor and the end time stay where they were, so the
            // next run asks again from the same place.
            const SyncRowsMoving error(QStringLiteral("The platform's rows kept moving while %1 was paging (%2); "
                                                      "the next run asks again")
                                           .arg(phase.path, *pass.shift));
            const std::optional<QString> unbuilt = co_await buildSetAside();
            session.check();
            log(QStringLiteral("%1: %2").arg(phase.name, error.text()));
            publish({.running = false,
                     .phase = QStringLiteral("idle"),
                     .lastError = syncFailureText(std::make_exception_ptr(error))});
            co_return unbuilt;
        }
        log(QStringLiteral("rows moved on the platform while paging %1 (%2) — asking again from since=%3 (repeat %4 of %5)")
                .arg(phase.path, *pass.shift, since.value_or(QStringLiteral("null")))
                .arg(repeat + 1)
                .arg(shiftRepeats));
        publish({.running = true, .phase = phase.name, .fetched = 0, .total = 0});
    }
}

QCoro::Task<SyncService::Pass> SyncService::runPass(const Phase &phase, std::optional<QString> since, Session session)
{
    Pass pass;
    pass.cursor = since;
    qint64 fetched = 0;
    std::optional<qint64> firstTotal; // as the first page announced it
    int maxPages = 0;                 // 0: no bound (the first page announced no total)
    qint64 received = 0;              // rows of the pages read before this one
    QSet<qint64> seen;
    // The next page is asked for while a page is read and written, so the platform and the
    // workers work at the same time.
    auto ask = [this, &phase, &since](int page) {
        log(QStringLiteral("POST %1 page=%2 since=%3").arg(phase.path).arg(page).arg(since.value_or(QStringLiteral("null"))));
        QJsonObject body{{QStringLiteral("page"), page}, {QStringLiteral("limit"), pageLimit}};
        if (since)
            body.insert(QStringLiteral("since"), *since);
        const QString path = phase.path;
        return m_api->loadPostData(path, body);
    };
    // A request still under way when the pass ends early (a failure, or a page that ended it
    // after all) runs on by itself; its answer is dropped.
    std::optional<QCoro::Task<QString>> next;
    // The page before, being written while this one is asked for, read and converted. The
    // pages are written one after the other, in order; the pass never ends with one under way
    // (a conversion left when it ends early runs on by itself).
    std::optional<QCoro::Task<void>> storing;
    std::optional<DecodedPage> stored; // what the page being written brought
    // A page's end once its rows are in the copy.
    auto pageStored = [&](const DecodedPage &decoded) {
        if (decoded.changeNotText)
            throw DataException(QStringLiteral("\"u_at\" is not a text"));
        if (decoded.newestChange && (!pass.cursor || *decoded.newestChange > *pass.cursor))
            pass.cursor = decoded.newestChange;
        fetched += decoded.count;
        publish({.running = true, .phase = phase.name, .fetched = fetched, .total = decoded.total});
    };
    std::exception_ptr failure;
    try {
        for (int page = 1;; ++page) {
            // A platform (or a proxy replaying a page) that announces more pages for ever.
            if (maxPages > 0 && page > maxPages)
                throw DataException(QStringLiteral("The platform kept announcing more rows: %1 pages asked for a total of %2")
                                        .arg(page - 1)
                                        .arg(*firstTotal));
            if (!next)
                next.emplace(ask(page));
            QCoro::Task<QString> request = std::move(*next);
            next.reset();
            const QString text = co_await std::move(request);
            // A run of a session that ended touches nothing more; the handle is fetched again
            // after every wait, as a sign-out may have closed the copy meanwhile.
            session.check();
            log(phase.logPrefix + (text.size() > 300 ? text.left(300) : text));
            // Past the first page the total it announced says whether another follows even if
            // this one is full: that one is asked for at once, before this one is read.
            if (firstTotal && received + pageLimit < *firstTotal && page + 1 <= maxPages)
                next.emplace(ask(page + 1));

            // Reading a page of a large table takes milliseconds: on a worker.
            const SyncTable *table = &phase.table;
            const QString failureText = phase.failure;
            const std::function<DecodedPage()> decode = [text, failureText, table] {
                return decodePage(text, failureText, *table);
            };
            DecodedPage decoded = co_await offThread(decode);
            session.check();
            received += decoded.count;

            if (page == 1 && decoded.announced) {
                firstTotal = decoded.total;
                maxPages = int(std::min<qint64>((std::max<qint64>(decoded.total, 0) + pageLimit - 1) / pageLimit + 2, INT_MAX));
            } else if (decoded.announced && firstTotal && decoded.total != *firstTotal && !pass.shift) {
                pass.shift = QStringLiteral("total %1 on page 1, %2 on page %3").arg(*firstTotal).arg(decoded.total).arg(page);
            }
            for (const qint64 id : std::as_const(decoded.keys)) {
                if (seen.contains(id)) {
                    if (!pass.shift)
                        pass.shift = QStringLiteral("%1 %2 sent twice").arg(phase.table.key).arg(id);
                } else {
                    seen.insert(id);
                }
            }
            // Asked only when this page leads to it: not after the last page, a page that fails
            // the pass or one that ends it to be asked again, nor past the pages the total allows.
            const bool leadsOn = decoded.hasMore && decoded.count > 0 && !pass.shift && !decoded.changeNotText
                && !(maxPages > 0 && page + 1 > maxPages);
            if (leadsOn && !next)
                next.emplace(ask(page + 1));

            // Converted while the page before is written; written after it.
            std::optional<QCoro::Task<EncodedRows>> converting;
            if (decoded.count > 0) {
                // The items go with the work, so they are let go on the worker.
                converting.emplace(offThread(std::function<EncodedRows()>(
                    [items = std::move(decoded.items), table] { return encodeRows(items, *table); })));
            }

            // The page before ends first.
            if (storing) {
                QCoro::Task<void> before = std::move(*storing);
                storing.reset();
                co_await std::move(before);
                session.check();
                pageStored(*stored);
                stored.reset();
            }
            if (converting)
                storing.emplace(writePage(table, std::move(*converting)));
            if (leadsOn) {
                stored = std::move(decoded);
                continue;
            }
            // The pass ends with this page (or asks the bound above to fail it).
            if (storing) {
                QCoro::Task<void> last = std::move(*storing);
                storing.reset();
                co_await std::move(last);
                session.check();
            }
            pageStored(decoded);
            if (pass.shift)
                break; // asked again at once: the rest of this pass may skip rows too
            if (!decoded.hasMore)
                break;
            if (decoded.count == 0)
                throw DataException(QStringLiteral("The platform announced more rows on an empty page (page %1)").arg(page));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (storing) {
        // A failure while a page was being written: that page's own failure comes first, as
        // it happened before.
        QCoro::Task<void> last = std::move(*storing);
        storing.reset();
        try {
            co_await std::move(last);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return pass;
}

QCoro::Task<bool> SyncService::runReconcile(Session session)
{
    const bool ready = co_await ensureReady();
    session.check();
    if (!ready)
        co_return false;
    publish({.running = true, .phase = QStringLiteral("reconcile"), .fetched = 0, .total = 0});
    const QString parts = QStringLiteral("parts"), partsTable = QStringLiteral("qv_l_stk"), sid = QStringLiteral("sid");
    const QString vehicles = QStringLiteral("vehicles"), vehiclesTable = QStringLiteral("qv_l_veh"), vid = QStringLiteral("vid");
    qint64 removed = co_await reconcile(parts, partsTable, sid, session);
    removed += co_await reconcile(vehicles, vehiclesTable, vid, session);
    const std::function<void(LocalDb &)> record = [at = utcNowIso(), removed](LocalDb &db) {
        db.setMeta(QStringLiteral("reconcile_last_at"), at);
        db.setMeta(QStringLiteral("reconcile_last_removed"), QString::number(removed));
    };
    co_await writeOffLoop(record);
    session.check();
    publish({.running = false, .phase = QStringLiteral("idle"), .lastSyncAt = Clock::instance().now()});
    co_return true;
}

QCoro::Task<qint64> SyncService::reconcile(QString kind, QString table, QString key, Session session)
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
    session.check();
    if (ids.isEmpty())
        co_return 0;
    qint64 count = 0;
    const qsizetype n = ids.size();
    // Every chunk's request is known from the start: the next one is under way while one is
    // answered and handled (a request left when a chunk fails runs on by itself, its answer
    // dropped).
    auto ask = [this, &ids, &kind, n](qsizetype from) {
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
        return m_api->loadPostData(path, body);
    };
    std::optional<QCoro::Task<QString>> next;
    next.emplace(ask(0));
    for (qsizetype from = 0; from < n; from += reconcileChunk) {
        QCoro::Task<QString> request = std::move(*next);
        next.reset();
        if (from + reconcileChunk < n)
            next.emplace(ask(from + reconcileChunk));
        const QString text = co_await std::move(request);
        session.check();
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
        const QString sql = QStringLiteral("DELETE FROM ") + table + QStringLiteral(" WHERE ") + key + QStringLiteral(" IN (")
            + marks.join(QLatin1Char(',')) + QLatin1Char(')');
        const std::function<void(LocalDb &)> remove = [sql, params](LocalDb &db) { db.execute(sql, params); };
        co_await writeOffLoop(remove);
        session.check();
        count += missing.size();
    }
    co_return count;
}

} // namespace qv
