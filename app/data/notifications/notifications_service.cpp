/*
 * Turns platform payloads into notifications, keeps the newest in a list for the interface, writes
 * them to the local table, and raises a sound and a desktop notification for new ones. An arrival
 * passes through fromPayload, a duplicate check, publish, store and signalNew, and a server pull
 * feeds its rows through the same path. Ids whose insert failed wait in m_unstored until
 * hydrateFromCache stores them and merges the table into the list. Changes reach the list first
 * and the table second, and table failures are swallowed, so the interface keeps working while the
 * database is closed.
 */
#include "data/notifications/notifications_service.h"

#include "data/network/quorvel_api.h"
#include "data/notifications/notif_store.h"
#include "platform/audio_player.h"
#include "platform/desktop_notifier.h"
#include "sp_util.h"
#include "utils/clock.h"
#include "utils/console.h"
#include "utils/detach.h"
#include "utils/json_reader.h"
#include "utils/json_text_form.h"
#include "utils/shown_text.h"

#include <QJsonArray>
#include <QPointer>
#include <QUuid>

#include <algorithm>

namespace qv {

namespace {

// The first of the keys holding a non-null value, as text.
std::optional<QString> firstText(const QJsonObject &o, std::initializer_list<const char *> keys)
{
    // The order of the keys is their priority: with "id" null and "notification_id" set, the
    // second one is taken.
    for (const char *key : keys)
        if (auto text = jsonTextForm(o.value(QLatin1String(key)), JsonNumbers::wholeAsInteger))
            return text;
    return std::nullopt;
}

// Runs detached, so no caller could catch an exception: a throw, a refusal and a missing player
// all end in the same console line.
QCoro::Task<void> playSound(SoundPlayer *player)
{
    bool ok = false;
    if (player) {
        try {
            ok = co_await player->play(QUrl(QString::fromLatin1(NotificationsService::kSoundAsset)));
        } catch (...) {
            ok = false;
        }
    }
    if (!ok)
        consoleLine(u"notif"_qs, u"sound playback failed"_qs);
}

// Title and body are taken by value because the task is detached and may outlive the notification
// they came from.
QCoro::Task<void> showDesktop(QString title, QString body)
{
    DesktopNotifier *notifier = DesktopNotifier::current();
    if (!notifier)
        co_return;
    try {
        DesktopNotification n;
        // A fresh identifier per call keeps one desktop notification from being taken for another.
        n.identifier = QUuid::createUuid().toString(QUuid::WithoutBraces);
        n.title = title;
        n.body = body;
        n.silent = false;
        co_await notifier->show(n);
    } catch (...) {
        // A desktop notification that cannot be shown is not worth a message.
    }
}

QCoro::Task<void> deleteOnPlatform(QuorvelApi *api, qint64 id)
{
    if (!api)
        co_return;
    try {
        co_await api->loadDeleteData(u"/user/notifications/"_qs + QString::number(id));
    } catch (...) {
        // The platform keeps it; the local copy is gone either way.
    }
}

// Microseconds since the epoch, strictly increasing within the process so that two payloads
// without id never share one.
qint64 substituteMicros()
{
    static qint64 last = 0;
    // The clock gives milliseconds, so two calls within one would both give, say, 5000; the second
    // gets 5001 instead. A clock set back also continues from last.
    last = qMax(last + 1, Clock::instance().nowUtc().toMSecsSinceEpoch() * 1000);
    return last;
}

// Keeps the order of what remains; ids that are not in the list are ignored.
QList<QvNotification> without(const QList<QvNotification> &list, const QSet<QString> &ids)
{
    QList<QvNotification> out;
    out.reserve(list.size());
    for (const QvNotification &n : list)
        if (!ids.contains(n.id))
            out.append(n);
    return out;
}

} // namespace

NotificationsService::NotificationsService(QuorvelApi *api, QObject *parent)
    : QObject(parent)
    , m_api(api)
    , m_soundEnabled(SpUtil::getBool(soundSetting.name(), soundSetting.defaultValue))
    , m_osEnabled(SpUtil::getBool(osSetting.name(), osSetting.defaultValue))
{
    // Without an audio player m_player stays null, which playSound reports as a failed playback.
    if (AudioPlayer *audio = AudioPlayer::current())
        m_player = audio->createPlayer();
}

// Defined here, where SoundPlayer is a complete type: the header only declares it, and unique_ptr
// needs the full type to delete it.
NotificationsService::~NotificationsService() = default;

int NotificationsService::unreadCount() const
{
    // Counted anew at each call, over at most kMaxItems entries, so there is no separate counter
    // to keep in step with the list.
    return int(std::count_if(m_items.cbegin(), m_items.cend(), [](const QvNotification &n) { return !n.read; }));
}

QvNotification NotificationsService::fromPayload(const QJsonObject &payload)
{
    QvNotification n;
    if (auto id = firstText(payload, {"id", "notification_id", "uuid"})) {
        n.id = *id;
        n.platformId = true;
    } else {
        // A local substitute that can never be taken for a platform id.
        n.id = u"local-"_qs + QString::number(substituteMicros());
        n.platformId = false;
    }
    const QJsonValue data = payload.value(u"data"_qs);
    // Anything but an object becomes an empty one, so the lookups in n.data below simply find
    // nothing and fall through.
    n.data = data.isObject() ? data.toObject() : QJsonObject();
    // The type prefers "data" over the payload, while title and body prefer the payload over
    // "data". With "type" as "a" outside and "b" inside "data", the result is "b"; with titles "a"
    // and "b" placed the same way, it is "a".
    n.type = boundedText(firstText(n.data, {"type"}).value_or(firstText(payload, {"type"}).value_or(u"general"_qs)),
                         kShortTextChars);
    // Title and body are kept as far as the bell, the history and the desktop show them.
    n.title = boundedText(firstText(payload, {"title"}).value_or(firstText(n.data, {"title"}).value_or(u"Notificação"_qs)),
                          kNameTextChars);
    n.body = boundedText(firstText(payload, {"body", "message"}).value_or(firstText(n.data, {"body"}).value_or(QString())),
                         kBodyTextChars);
    // The time of receipt, not one from the payload: rows pulled from the server carry the time of
    // the pull.
    n.ts = Clock::instance().now();
    n.read = false;
    return n;
}

// The one place that replaces m_items. It expects the newest first, since it cuts from the end: of
// 201 items the last is dropped from memory, while its stored row stays in the table. The signal
// goes out even when nothing changed.
void NotificationsService::publish(QList<QvNotification> items)
{
    if (items.size() > kMaxItems)
        items.resize(kMaxItems);
    m_items = std::move(items);
    Q_EMIT itemsChanged();
}

void NotificationsService::store(const QvNotification &n)
{
    // insert throws while the table is closed; the id is then remembered so that hydrateFromCache
    // can try again.
    try {
        notif_store::insert(n);
        m_unstored.remove(n.id);
    } catch (const std::exception &) {
        m_unstored.insert(n.id);
    }
}

void NotificationsService::signalNew(const QvNotification &n)
{
    // Only the signals stop after close(); ingest still lists and stores what arrives.
    if (m_closed)
        return;
    if (m_soundEnabled)
        detach(playSound(m_player.get()));
    if (m_osEnabled)
        detach(showDesktop(n.title, n.body));
}

// Has no wait of its own, so it runs from the duplicate check to the signal without returning to
// the event loop.
QCoro::Task<void> NotificationsService::ingest(QJsonObject payload)
{
    const QvNotification n = fromPayload(payload);
    for (const QvNotification &held : std::as_const(m_items))
        if (held.id == n.id)
            co_return;
    // Already in the table (older than the list holds): neither stored nor signalled again.
    try {
        // A closed table or a failed lookup counts as "not there": the notification goes on as
        // new, and store then notes it as unstored if the insert fails as well.
        if (notif_store::isOpen() && notif_store::containsSid(n.id))
            co_return;
    } catch (const std::exception &) {}
    QList<QvNotification> next;
    next.reserve(m_items.size() + 1);
    next.append(n);
    next.append(m_items);
    // Published before it is stored, so the notification is shown even when the insert fails.
    publish(std::move(next));
    store(n);
    signalNew(n);
}

QCoro::Task<void> NotificationsService::pullRecentFromServer()
{
    // The service may be destroyed during a wait; self turns null then, and no member may be
    // touched after that.
    QPointer<NotificationsService> self(this);
    try {
        if (!m_api)
            co_return;
        const QString text = co_await m_api->loadGetData(u"/user/notifications/recent?limit=50"_qs);
        if (!self)
            co_return;
        const auto reply = json::parseObject(text.toUtf8());
        if (!reply)
            co_return;
        const QJsonValue status = reply->value(u"status"_qs);
        // The status is accepted as the number 200 or the text "200"; any other reply ends the
        // pull without a change.
        if (!(status == QJsonValue(200) || status == QJsonValue(u"200"_qs)))
            co_return;
        const auto data = json::optObject(*reply, u"data"_qs);
        if (!data)
            co_return;
        const auto rows = json::optArray(*data, u"rows"_qs);
        if (!rows)
            co_return;
        // Each new row goes to the front of the list, so new rows A, B, C of the reply end up as
        // C, B, A.
        for (const QJsonValue &entry : *rows) {
            if (!entry.isObject())
                continue;
            const QJsonObject row = entry.toObject();
            const std::optional<QString> id = jsonTextForm(row.value(u"id"_qs), JsonNumbers::wholeAsInteger);
            // "alert_type" goes in first and the row's own "data" after it, so a "type" in "data"
            // wins: "alert_type" x with "data" type y gives y.
            QJsonObject extra;
            const QJsonValue alert = row.value(u"alert_type"_qs);
            extra.insert(u"type"_qs, alert.isUndefined() || alert.isNull() ? QJsonValue(u"general"_qs) : alert);
            const QJsonValue rowData = row.value(u"data"_qs);
            if (rowData.isObject()) {
                const QJsonObject d = rowData.toObject();
                for (auto it = d.begin(); it != d.end(); ++it)
                    extra.insert(it.key(), it.value());
            }
            QJsonObject payload;
            // A row without id passes null on, which makes fromPayload create a local substitute.
            payload.insert(u"id"_qs, id ? QJsonValue(*id) : QJsonValue());
            const QJsonValue title = row.value(u"title"_qs);
            const QJsonValue message = row.value(u"message"_qs);
            payload.insert(u"title"_qs, title.isUndefined() || title.isNull() ? QJsonValue(QString()) : title);
            payload.insert(u"message"_qs, message.isUndefined() || message.isNull() ? QJsonValue(QString()) : message);
            payload.insert(u"data"_qs, extra);
            co_await ingest(payload);
            if (!self)
                co_return;
            // Marked after ingest, which adds notifications as unread. This also reaches rows that
            // ingest skipped as already held, so something read elsewhere becomes read here.
            const QJsonValue readAt = row.value(u"read_at"_qs);
            if (id && !readAt.isUndefined() && !readAt.isNull())
                markAsRead(*id);
        }
    } catch (...) {
        // The rows handled so far stay; the rest waits for the next pull.
    }
}

QCoro::Task<void> NotificationsService::hydrateFromCache()
{
    // Done once until resetForSignOut; a failed attempt leaves m_hydrated false, so the next call
    // tries again.
    if (m_hydrated)
        co_return;
    QList<QvNotification> rows;
    try {
        // Notifications that arrived while the table was closed are stored first, so the
        // hydrated list keeps them.
        for (auto it = m_items.crbegin(); it != m_items.crend(); ++it) {
            // The list runs newest first, so this backward walk inserts the oldest first, in the
            // order of arrival.
            if (!m_unstored.contains(it->id))
                continue;
            if (!notif_store::containsSid(it->id))
                notif_store::insert(*it);
            // Dropped only after the insert: if one throws, that id and those still to come stay
            // marked for the next attempt.
            m_unstored.remove(it->id);
        }
        rows = notif_store::newest(kMaxItems);
    } catch (const std::exception &) {
        co_return;
    }
    QSet<QString> ids;
    for (const QvNotification &n : std::as_const(rows))
        ids.insert(n.id);
    for (const QvNotification &n : std::as_const(m_items))
        if (!ids.contains(n.id))
            rows.append(n); // could not be stored: keep it in memory
    // The kept items were appended at the end and have to move to their place by time, or publish
    // could cut a recent one. Being stable, the sort leaves items of equal time in their order.
    std::stable_sort(rows.begin(), rows.end(), [](const QvNotification &a, const QvNotification &b) { return a.ts > b.ts; });
    publish(std::move(rows));
    m_hydrated = true;
}

// The update of the table does not depend on the list: a row too old to be in memory is still
// marked there.
void NotificationsService::markAsRead(QString id)
{
    QList<QvNotification> next = m_items;
    for (QvNotification &n : next)
        if (n.id == id)
            n = n.withRead(true);
    publish(std::move(next));
    try {
        notif_store::setRead(id);
    } catch (const std::exception &) {}
}

void NotificationsService::markAllAsRead()
{
    // Works on a copy, so m_items changes in one step, inside publish.
    QList<QvNotification> next = m_items;
    for (QvNotification &n : next)
        if (!n.read)
            n = n.withRead(true);
    publish(std::move(next));
    try {
        notif_store::markAllRead();
    } catch (const std::exception &) {}
}

void NotificationsService::removeOneLocal(QString id)
{
    publish(without(m_items, {id}));
    // Keeps m_unstored limited to ids that are still in the list.
    m_unstored.remove(id);
    try {
        notif_store::deleteSid(id);
    } catch (const std::exception &) {}
}

void NotificationsService::deleteOne(QString id)
{
    // Only an id the platform gave names a notification there; substitutes stay local.
    bool fromPlatform = true;
    // Has to run before removeOneLocal, which takes the item and its platformId out of the list.
    // An id that is not in the list leaves the flag true, so the whole-number test below decides
    // alone.
    for (const QvNotification &n : std::as_const(m_items))
        if (n.id == id)
            fromPlatform = fromPlatform && n.platformId;
    removeOneLocal(id);
    // Text such as "local-5000" is no whole number, so a substitute fails this test as well.
    const auto number = json::parseWholeNumber(id);
    if (fromPlatform && number)
        detach(deleteOnPlatform(m_api, *number));
}

// Deletes on this side only; unlike deleteOne it sends nothing to the platform.
QCoro::Task<void> NotificationsService::deleteByIds(QStringList ids)
{
    if (ids.isEmpty())
        co_return;
    const QSet<QString> set(ids.cbegin(), ids.cend());
    publish(without(m_items, set));
    for (const QString &id : std::as_const(ids))
        m_unstored.remove(id);
    try {
        if (notif_store::isOpen())
            notif_store::deleteByIds(ids);
    } catch (const std::exception &) {}
}

// Empties the list and the table alike, whereas resetForSignOut leaves the table as it is.
void NotificationsService::clear()
{
    publish({});
    m_unstored.clear();
    try {
        notif_store::deleteAll();
    } catch (const std::exception &) {}
}

void NotificationsService::resetForSignOut()
{
    m_unstored.clear();
    // Reset before publish, so a slot that reads hydrated() on itemsChanged already sees false.
    m_hydrated = false;
    publish({});
}

// An empty page may mean no more rows, a closed table or a failed statement; the caller cannot
// tell them apart.
QCoro::Task<QList<QvNotification>> NotificationsService::historyPage(std::optional<QDateTime> before)
{
    try {
        if (!notif_store::isOpen())
            co_return {};
        co_return notif_store::newest(kHistoryPage, before);
    } catch (const std::exception &) {
        co_return {};
    }
}

QCoro::Task<QList<QvNotification>> NotificationsService::historyPageAfter(std::optional<QvNotification> last)
{
    try {
        if (!notif_store::isOpen())
            co_return {};
        // The whole row is handed over because the cut needs both its ts and its rowId.
        co_return notif_store::historyPage(kHistoryPage, last);
    } catch (const std::exception &) {
        co_return {};
    }
}

QCoro::Task<int> NotificationsService::historyCount()
{
    try {
        if (!notif_store::isOpen())
            co_return 0;
        // Counts the stored rows, which can be far more than the list holds.
        co_return int(notif_store::count());
    } catch (const std::exception &) {
        co_return 0;
    }
}

} // namespace qv
