/*
 * Finds the stored copy of a photo, with one row per source address in qv_l_wasabi as the shared
 * state. resolve answers from that row while it is settled or not yet due, and otherwise goes
 * through ask, which sends the request and writes the outcome with recordResolution or recordMiss.
 * The state and due time written there decide what processPendingRetries picks up later. Since ask
 * suspends while it waits, it compares the sign-in session again after each wait, before it sends
 * or writes. The running replies are kept in a list that abortAsks walks.
 */
#include "data/images/wasabi_resolver.h"

#include "data/data_errors.h"
#include "data/local/local_db.h"
#include "data/network/http_client_factory.h"
#include "utils/app_config.h"
#include "utils/clock.h"
#include "utils/console.h"
#include "utils/shared_pref_utils.h"
#include "utils/sign_in_session.h"

#include <QCoroNetworkReply>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <algorithm>
#include <memory>
#include <vector>

namespace qv {

namespace {

void log(const QString &message) { consoleLine(QStringLiteral("imgsrc"), message); }

// The coroutine that owns a reply may be resumed from inside one of that reply's own signals,
// where a direct delete would be unsafe, so the deletion is left to the event loop.
struct DeleteLater
{
    void operator()(QObject *o) const { o->deleteLater(); }
};

// The plain client of the image-source requests, made on the event-loop thread at first use.
QNetworkAccessManager &plainClient()
{
    static QNetworkAccessManager *client = CustomHttpOverrides::createHttpClient(nullptr);
    return *client;
}

// Waits after a miss, from 15 minutes to 12 hours, indexed by the attempts counted before that
// miss.
constexpr qint64 kBackoffSecs[] = {900, 3600, 10800, 21600, 43200};

// The asks waiting for the platform (or for a free connection), so that a sign-out can end
// them at once.
QList<QPointer<QNetworkReply>> &asksInFlight()
{
    // Entries are QPointers, so one whose reply has been deleted reads as null instead of
    // dangling.
    static auto *replies = new QList<QPointer<QNetworkReply>>; // event-loop thread only
    return *replies;
}

// A present field that is not text (JSON null counts as absent).
std::optional<QString> optionalText(const QJsonObject &data, const char *name)
{
    const QJsonValue v = data.value(QLatin1String(name));
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isString())
        throw DataException(QStringLiteral("image-source field \"%1\" is not a text").arg(QLatin1String(name)));
    // A blank text comes back as a present but empty value, so callers have to test for empty as
    // well as for absent.
    return v.toString().trimmed();
}

} // namespace

// These names are not the stored ones: the table holds "fallback_src" where this gives "fallback",
// so the result can't be used to query rows.
QString imgResolveStateName(ImgResolveState state)
{
    switch (state) {
    case ImgResolveState::pending:
        return QStringLiteral("pending");
    case ImgResolveState::resolved:
        return QStringLiteral("resolved");
    case ImgResolveState::fallback:
        return QStringLiteral("fallback");
    case ImgResolveState::failed:
        return QStringLiteral("failed");
    }
    return QString();
}

WasabiResolver &WasabiResolver::instance()
{
    static WasabiResolver resolver;
    return resolver;
}

QString WasabiResolver::timeText(const QDateTime &at)
{
    // The conversion to UTC has to come first because the Z is appended by hand. Stored times are
    // compared as text in SQL and in resolve, so a change of format would break the comparison
    // with rows already written.
    return at.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + u'Z';
}

QString WasabiResolver::imageSourceUrl(const QString &apiBase)
{
    static const QString tail = QStringLiteral("/api/v1");
    QString base = apiBase;
    // A base of host/api/v1 becomes host/api/v2/sync/image-source. A base without exactly this
    // ending, such as one with a trailing slash, is kept whole and the path is added to it.
    if (base.endsWith(tail))
        base.chop(tail.size());
    return base + QStringLiteral("/api/v2/sync/image-source");
}

QCoro::Task<ImgResolved> WasabiResolver::resolve(QString kind, qint64 ownerId, QString src)
{
    if (src.isEmpty())
        co_return ImgResolved{QString(), ImgResolveState::failed, std::nullopt};
    if (!LocalDb::isOpen())
        co_return ImgResolved{src, ImgResolveState::pending, std::nullopt};
    const ResultSet rows = LocalDb::instance().select(
        QStringLiteral("SELECT wasabi_url, thumbnail, attempts, next_retry_at, state FROM qv_l_wasabi WHERE src_url = ?"), {src});
    if (!rows.isEmpty()) {
        const ResultSet::Row row = rows.first();
        // A row whose state is NULL is treated as pending and so can be asked again.
        const QString state = row.value(4).isValid() ? row.value(4).toString() : QStringLiteral("pending");
        // The three settled states return here without a request. Only a resolved row gives an
        // address other than src.
        if (state == u"resolved")
            co_return ImgResolved{row.value(0).toString(), ImgResolveState::resolved, row.value(1).toString()};
        if (state == u"fallback_src")
            co_return ImgResolved{src, ImgResolveState::fallback, std::nullopt};
        if (state == u"failed")
            co_return ImgResolved{src, ImgResolveState::failed, std::nullopt};
        const QString next = row.value(3).toString();
        // The text comparison works because both sides have the timeText format. A row due at
        // 10:15 stays pending at 10:00 without a request; an empty or NULL due time counts as due
        // now.
        if (!next.isEmpty() && next > timeText(Clock::instance().nowUtc()))
            co_return ImgResolved{src, ImgResolveState::pending, std::nullopt};
    }
    std::optional<ImgResolved> answer = co_await ask(kind, ownerId, src);
    if (answer)
        co_return *answer;
    // No answer covers a missing token, a sign-out and platform trouble alike. The caller still
    // gets the source address to use meanwhile.
    co_return ImgResolved{src, ImgResolveState::pending, std::nullopt};
}

QCoro::Task<std::optional<ImgResolved>> WasabiResolver::ask(QString kind, qint64 ownerId, QString src)
{
    // An ask belongs to the signed-in period it started in: after a sign-out it neither goes
    // out (with the next operator's token) nor writes its answer (into the next copy).
    const quint64 session = SignInSession::current();
    // Reading the token suspends, so the session is taken before it and compared after it;
    // otherwise a sign-out in between could pair this request with another operator's token.
    const QString token = co_await getToken();
    if (token.isEmpty() || !SignInSession::isCurrent(session))
        co_return std::nullopt;

    QNetworkRequest request{QUrl(imageSourceUrl(AppConfig::apiBaseUrl()))};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("auth", token.toUtf8());
    request.setRawHeader("Authorization", QByteArray("Bearer ") + token.toUtf8());
    request.setTransferTimeout(askTimeoutMs);
    // The kind "vehicle" is sent as type 2 and every other kind as 1. The id travels as a double,
    // which is exact up to 2^53.
    const QJsonObject body{{"id", double(ownerId)}, {"photo_url", src}, {"type", kind == u"vehicle" ? 2 : 1}};
    const QByteArray payload = QJsonDocument(body).toJson(QJsonDocument::Compact);

    std::unique_ptr<QNetworkReply, DeleteLater> reply(plainClient().post(request, payload));
    QNetworkReply *raw = reply.get();
    // Registered before the wait so that abortAsks can reach the reply, and taken out right after
    // it while the reply is still alive and the pointer still matches.
    asksInFlight().append(QPointer<QNetworkReply>(raw));
    // The transfer timeout restarts whenever bytes arrive, so a slow trickle could outlast it.
    // This wait, one second longer, is the limit on the whole exchange.
    co_await qCoro(raw).waitForFinished(std::chrono::milliseconds(askTimeoutMs + 1000));
    asksInFlight().removeAll(QPointer<QNetworkReply>(raw));
    // The wait only stops waiting; the transfer itself has to be ended here.
    if (!raw->isFinished())
        raw->abort();
    // This check comes before every recordMiss below, so an ask aborted by a sign-out isn't
    // written as a miss into the next operator's rows.
    if (!SignInSession::isCurrent(session)) {
        log(QStringLiteral("signed out meanwhile: answer for ") + src + QStringLiteral(" dropped"));
        co_return std::nullopt;
    }
    const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Qt also reports an error for answers such as 404, but those carry a status and go to the
    // next branch. Status 0 means that no HTTP answer arrived.
    if (raw->error() != QNetworkReply::NoError && status == 0) {
        log(QStringLiteral("network error: ") + raw->errorString());
        recordMiss(kind, ownerId, src, false);
        co_return std::nullopt;
    }
    if (status != 200) {
        log(QStringLiteral("HTTP ") + QString::number(status) + QStringLiteral(" for ") + src);
        recordMiss(kind, ownerId, src, false);
        co_return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(raw->readAll(), &parseError);
    // A body cut off after a 200 header also ends here, as an uncounted miss, because the partial
    // text doesn't parse.
    if (!doc.isObject()) {
        log(QStringLiteral("network error: FormatException: the reply is not a JSON object"));
        recordMiss(kind, ownerId, src, false);
        co_return std::nullopt;
    }
    const QJsonObject reply0 = doc.object();
    // Only a JSON true passes; a missing field, the text "true" or the number 1 is taken as a
    // miss.
    if (reply0.value(QLatin1String("success")) != QJsonValue(true)) {
        recordMiss(kind, ownerId, src, false);
        co_return std::nullopt;
    }
    const QJsonObject data = reply0.value(QLatin1String("data")).toObject();
    const bool found = data.value(QLatin1String("found")) == QJsonValue(true);
    // A field of the wrong type throws here, before anything is recorded, so the row keeps its
    // attempts and due time.
    const std::optional<QString> copy = optionalText(data, "wasabi_url");
    const std::optional<QString> thumbnail = optionalText(data, "thumbnail");
    if (found && copy && !copy->isEmpty()) {
        recordResolution(kind, ownerId, src, *copy, thumbnail.value_or(QString()));
        co_return ImgResolved{*copy, ImgResolveState::resolved, thumbnail};
    }
    // The only counted miss: the platform answered properly and named no copy. Network and HTTP
    // trouble never moves a photo towards the fallback.
    recordMiss(kind, ownerId, src, true);
    if (!LocalDb::isOpen())
        co_return ImgResolved{src, ImgResolveState::pending, std::nullopt};
    // recordMiss may just have moved the row to fallback_src, so the state is read back rather
    // than worked out a second time.
    const ResultSet rows = LocalDb::instance().select(QStringLiteral("SELECT state FROM qv_l_wasabi WHERE src_url = ?"), {src});
    const bool fallback = !rows.isEmpty() && rows.first().value(0).toString() == u"fallback_src";
    co_return ImgResolved{src, fallback ? ImgResolveState::fallback : ImgResolveState::pending, std::nullopt};
}

void WasabiResolver::abortAsks()
{
    // Works on a copy because abort emits finished, which may resume ask at once and remove its
    // entry from the list. The session must have ended before this call: an ask that resumes in a
    // session still current records a miss.
    const QList<QPointer<QNetworkReply>> replies = asksInFlight();
    for (const QPointer<QNetworkReply> &reply : replies)
        if (reply && !reply->isFinished())
            reply->abort();
}

// Inserts the row or overwrites the earlier outcome, clearing the attempts and the due time so
// that the sweep no longer selects it. A row that already exists keeps its kind and owner_id.
void WasabiResolver::recordResolution(const QString &kind, qint64 ownerId, const QString &src, const QString &url,
                                      const QString &thumbnail)
{
    if (!LocalDb::isOpen())
        return;
    const QString now = timeText(Clock::instance().nowUtc());
    LocalDb::instance().execute(
        QStringLiteral("INSERT INTO qv_l_wasabi (src_url, kind, owner_id, wasabi_url, thumbnail, attempts, "
                       "next_retry_at, last_attempt_at, resolved_at, state) VALUES (?, ?, ?, ?, ?, 0, NULL, ?, ?, "
                       "'resolved') ON CONFLICT(src_url) DO UPDATE SET wasabi_url = excluded.wasabi_url, "
                       "thumbnail = excluded.thumbnail, attempts = 0, next_retry_at = NULL, "
                       "last_attempt_at = excluded.last_attempt_at, resolved_at = excluded.resolved_at, "
                       "state = 'resolved'"),
        {src, kind, ownerId, url, thumbnail, now, now});
}

// Stores a miss and plans the next ask. Counted misses raise attempts from 0 to 5 with waits of
// 900, 3600, 10800, 21600 and 43200 seconds; the sixth exceeds maxCountedMisses and sets
// fallback_src. An uncounted miss leaves attempts alone, so with 2 attempts it waits 10800 seconds
// each time.
void WasabiResolver::recordMiss(const QString &kind, qint64 ownerId, const QString &src, bool counted)
{
    if (!LocalDb::isOpen())
        return;
    LocalDb &db = LocalDb::instance();
    const ResultSet rows = db.select(QStringLiteral("SELECT attempts FROM qv_l_wasabi WHERE src_url = ?"), {src});
    const qint64 old = rows.isEmpty() ? 0 : rows.first().value(0).toLongLong();
    const qint64 attempts = counted ? old + 1 : old;
    const QDateTime now = Clock::instance().nowUtc();
    const QString nowText = timeText(now);
    // Stays invalid for the fallback state and is then stored as NULL, since no further ask is
    // planned.
    QVariant next;
    QString state = QStringLiteral("pending");
    if (counted && attempts > maxCountedMisses) {
        state = QStringLiteral("fallback_src");
    } else {
        // The clamp matters for an uncounted miss at 5 attempts, which would otherwise index past
        // the five entries; it waits 43200 seconds.
        const qint64 delay = kBackoffSecs[std::clamp<qint64>(old, 0, 4)];
        next = timeText(now.addSecs(delay));
    }
    db.execute(QStringLiteral("INSERT INTO qv_l_wasabi (src_url, kind, owner_id, attempts, next_retry_at, "
                              "last_attempt_at, state) VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT(src_url) DO UPDATE "
                              "SET kind = excluded.kind, owner_id = excluded.owner_id, attempts = excluded.attempts, "
                              "next_retry_at = excluded.next_retry_at, last_attempt_at = excluded.last_attempt_at, "
                              "state = excluded.state"),
               {src, kind, ownerId, attempts, next, nowText, state});
}

QCoro::Task<int> WasabiResolver::processPendingRetries(int maxBatch, bool force, std::function<void(int, int)> onProgress,
                                                       std::function<bool()> isCancelled)
{
    if (!LocalDb::isOpen())
        co_return 0;
    const quint64 session = SignInSession::current();
    const QString now = timeText(Clock::instance().nowUtc());
    // The rows are read once, up front. A row that becomes due during the sweep waits for the next
    // one, and a forced sweep ignores due times but still takes the earliest first.
    const ResultSet rows = force
        ? LocalDb::instance().select(QStringLiteral("SELECT src_url, kind, owner_id FROM qv_l_wasabi WHERE state = ? "
                                                    "ORDER BY next_retry_at ASC LIMIT ?"),
                                     {QStringLiteral("pending"), maxBatch})
        : LocalDb::instance().select(QStringLiteral("SELECT src_url, kind, owner_id FROM qv_l_wasabi WHERE state = ? "
                                                    "AND next_retry_at <= ? ORDER BY next_retry_at ASC LIMIT ?"),
                                     {QStringLiteral("pending"), now, maxBatch});
    const int n = int(rows.size());
    if (n == 0) {
        if (onProgress)
            onProgress(0, 0);
        co_return 0;
    }
    QElapsedTimer clock;
    clock.start();
    log(QStringLiteral("processing ") + QString::number(n) + QStringLiteral(" pending retries"));
    if (onProgress)
        onProgress(0, n);
    int done = 0;
    int resolved = 0;
    while (done < n) {
        if (!SignInSession::isCurrent(session)) {
            // The rows are the signed-out operator's: nothing of them is asked or counted.
            log(QStringLiteral("signed out at ") + QString::number(done) + u'/' + QString::number(n)
                + QStringLiteral(": sweep stopped"));
            co_return 0;
        }
        // Cancelling takes effect between chunks: asks already running are finished and counted,
        // and the total so far is returned.
        if (isCancelled && isCancelled()) {
            log(QStringLiteral("cancel requested at ") + QString::number(done) + u'/' + QString::number(n));
            break;
        }
        // With 20 rows the chunks are 0 to 7, 8 to 15 and 16 to 19.
        const int end = std::min(n, done + chunkSize);
        std::vector<QCoro::Task<std::optional<ImgResolved>>> asks;
        for (int i = done; i < end; ++i) {
            const ResultSet::Row row = rows.at(i);
            // A QCoro task starts running when it is called, so this line already sends the asks.
            // ask takes its arguments by value, which lets it outlive the temporaries made from
            // the row.
            asks.push_back(ask(row.value(1).toString(), row.value(2).toLongLong(), row.value(0).toString()));
        }
        // Every ask of the chunk runs at once; a type error reaches the caller after the
        // chunk's other asks have ended.
        std::exception_ptr error;
        for (auto &task : asks) {
            try {
                std::optional<ImgResolved> answer = co_await std::move(task);
                if (answer && answer->state == ImgResolveState::resolved)
                    ++resolved;
            } catch (...) {
                if (!error)
                    error = std::current_exception();
            }
        }
        // done is left unchanged, so the loop condition still holds and the check at the top
        // returns 0. An error caught in this chunk is dropped with it.
        if (!SignInSession::isCurrent(session))
            continue; // stopped at the top
        // Ends the sweep with the later chunks unasked; outcomes that the other asks of this chunk
        // have recorded stay in the table.
        if (error)
            std::rethrow_exception(error);
        done = end;
        log(QStringLiteral("retry batch ") + QString::number(done) + u'/' + QString::number(n)
            + QStringLiteral(" (resolved so far: ") + QString::number(resolved) + u')');
        if (onProgress)
            onProgress(done, n);
    }
    log(QStringLiteral("retry sweep done in ") + QString::number(clock.elapsed() / 1000) + QStringLiteral("s: ")
        + QString::number(resolved) + QStringLiteral(" newly resolved"));
    co_return resolved;
}

// The failed state keeps the address out of later asks: resolve returns it as settled and the
// sweep selects pending rows only. Just the address is known here, so a new row gets the kind
// 'unknown' and owner 0, while an existing row keeps its other columns apart from the time of the
// last attempt.
QCoro::Task<void> WasabiResolver::markSrcFailed(QString src)
{
    if (!LocalDb::isOpen())
        co_return;
    const QString now = timeText(Clock::instance().nowUtc());
    LocalDb::instance().execute(
        QStringLiteral("INSERT INTO qv_l_wasabi (src_url, kind, owner_id, wasabi_url, thumbnail, attempts, "
                       "next_retry_at, last_attempt_at, resolved_at, state) VALUES (?, 'unknown', 0, NULL, NULL, 0, "
                       "NULL, ?, NULL, 'failed') ON CONFLICT(src_url) DO UPDATE SET "
                       "last_attempt_at = excluded.last_attempt_at, state = 'failed'"),
        {src, now});
}

QCoro::Task<WasabiStats> WasabiResolver::stats()
{
    WasabiStats out;
    if (!LocalDb::isOpen())
        co_return out;
    // COUNT gives one row even when nothing matches, so first() has a row to read.
    auto count = [](const char *state) {
        return int(LocalDb::instance()
                       .select(QStringLiteral("SELECT COUNT(*) c FROM qv_l_wasabi WHERE state = ?"), {QString::fromLatin1(state)})
                       .first()
                       .value(0)
                       .toLongLong());
    };
    out.resolved = count("resolved");
    out.pending = count("pending");
    out.fallback = count("fallback_src");
    out.failed = count("failed");
    // The total is the sum of the four counts, so a row with a NULL state is not in it.
    out.total = out.resolved + out.pending + out.fallback + out.failed;
    co_return out;
}

} // namespace qv
