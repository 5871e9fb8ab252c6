#pragma once

#include "data/notifications/qv_notification.h"
#include "utils/preference_keys.h"
#include "utils/setting.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <memory>
#include <optional>

namespace qv {

class QuorvelApi;
class SoundPlayer;

// The operator's platform notifications: the newest 200 in memory (watched by the bell, its
// panel and the dashboard), every one received in the local table "qv_l_notif" (paged by the
// history dialog), each new one signalled by a sound and a desktop notification.
class NotificationsService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<qv::QvNotification> items READ items NOTIFY itemsChanged)
    Q_PROPERTY(int unreadCount READ unreadCount NOTIFY itemsChanged)
    Q_PROPERTY(bool soundEnabled READ soundEnabled WRITE setSoundEnabled)
    Q_PROPERTY(bool osEnabled READ osEnabled WRITE setOsEnabled)

public:
    static constexpr int kMaxItems = 200;
    static constexpr int kHistoryPage = 50;
    static inline const char *kSoundAsset = "qrc:/sounds/notify.wav";
    // The two switches' preferences, taken when the service is made.
    static inline const Setting<bool> &soundSetting = prefs::notifSound;
    static inline const Setting<bool> &osSetting = prefs::notifOs;

    explicit NotificationsService(QuorvelApi *api, QObject *parent = nullptr);
    ~NotificationsService() override;

    const QList<QvNotification> &items() const { return m_items; }
    int unreadCount() const;
    bool soundEnabled() const { return m_soundEnabled; }
    void setSoundEnabled(bool on) { m_soundEnabled = on; }
    bool osEnabled() const { return m_osEnabled; }
    void setOsEnabled(bool on) { m_osEnabled = on; }
    bool hydrated() const { return m_hydrated; }

    // Reads a payload ("id"/"notification_id"/"uuid", "title", "body"/"message", "type",
    // "data") into a notification received now.
    static QvNotification fromPayload(const QJsonObject &payload);

    QCoro::Task<void> ingest(QJsonObject payload);
    QCoro::Task<void> pullRecentFromServer();
    QCoro::Task<void> hydrateFromCache();
    // The id is taken by value: callers may pass one that lives in items().
    void markAsRead(QString id);
    void markAllAsRead();
    void deleteOne(QString id);
    void removeOneLocal(QString id);
    QCoro::Task<void> deleteByIds(QStringList ids);
    void clear();
    // At sign-out: forgets the list in memory (the stored ones stay with the local copy) and
    // loads the stored ones again at the next readiness check.
    void resetForSignOut();
    // At shut-down: what still arrives is neither sounded nor shown on the desktop.
    void close() { m_closed = true; }
    QCoro::Task<QList<QvNotification>> historyPage(std::optional<QDateTime> before = std::nullopt);
    // The history dialog's pages: the first one, or the one after the last row it shows
    // (cut on time and row number, so rows sharing a time all appear once).
    QCoro::Task<QList<QvNotification>> historyPageAfter(std::optional<QvNotification> last = std::nullopt);
    QCoro::Task<int> historyCount();

Q_SIGNALS:
    void itemsChanged();

private:
    void publish(QList<QvNotification> items);
    void signalNew(const QvNotification &n);
    // Stores n; remembers it as unstored when the table is not there.
    void store(const QvNotification &n);

    QuorvelApi *m_api;
    QList<QvNotification> m_items;
    bool m_soundEnabled;
    bool m_osEnabled;
    bool m_hydrated = false;
    bool m_closed = false;
    std::unique_ptr<SoundPlayer> m_player;
    // Notifications in the list whose insert failed (the table was not open yet).
    QSet<QString> m_unstored;
};

} // namespace qv
