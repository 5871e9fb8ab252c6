#pragma once

#include "data/update/update_info.h"
#include "utils/preference_keys.h"
#include "utils/setting.h"
#include "utils/shared_run.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

class QNetworkAccessManager;
class QTimer;

namespace qv {

// What one check brought: the result the caller may show (the new one, or the last good one
// when this check failed) and whether this check itself succeeded.
struct UpdateCheckOutcome
{
    std::optional<UpdateInfo> info;
    bool succeeded = false;
};

// Finds out whether a newer version of the application exists: at start, every 30 minutes
// and on demand it fetches the update manifest of the release channel from the update host
// (AppConfig::updateBaseUrl(), with no headers of the platform) and publishes the result.
// It also keeps the operator's "remind me later" (24 hours, cleared at every start).
class UpdateService : public QObject
{
    Q_OBJECT

public:
    static constexpr int kPeriodSecs = 1800;
    static constexpr int kTimeoutMs = 10000;
    static constexpr int kSnoozeSecs = 86400;

    // "beta" selects the beta channel; anything else is the stable one. Nothing writes it.
    static inline const Setting<QString> &channelSetting = prefs::updateChannel;
    // End of the snooze as local ISO-8601 text without zone; absent when not snoozed.
    static inline const Setting<QString> &snoozedUntilSetting = prefs::updateSnoozedUntil;

    explicit UpdateService(QObject *parent = nullptr);
    ~UpdateService() override;

    // The result of the last successful check (nothing before the first one).
    const std::optional<UpdateInfo> &info() const { return m_info; }
    bool checking() const { return m_run.running(); }
    bool started() const { return m_timer != nullptr; }

    // Clears the snooze, starts the first check without waiting and arms the periodic one.
    // Does nothing once started.
    QCoro::Task<void> start();
    // Runs a check, or joins the one running; answers its result, or the last good info when
    // it failed.
    QCoro::Task<std::optional<UpdateInfo>> checkForUpdates();
    // The same, telling also whether the check succeeded.
    QCoro::Task<UpdateCheckOutcome> checkWithOutcome();

    UpdateChannel getChannel() const;
    QCoro::Task<void> snooze();
    bool isSnoozed() const;
    QCoro::Task<void> dismiss();

    // At shut-down: stops the periodic check and aborts a check under way; it ends without
    // publishing anything, and no later check starts.
    void close();
    bool isClosed() const { return m_closed; }

    static int _compareVersions(const QString &a, const QString &b);
    // The fetch's time limit (kTimeoutMs unless a test shortens it).
    static void setTimeLimitMs(int ms) { s_timeLimitMs = ms; }

Q_SIGNALS:
    void infoChanged();

private:
    QCoro::Task<UpdateCheckOutcome> runCheck();
    void onTick();

    QNetworkAccessManager *m_http;
    QTimer *m_timer = nullptr;
    std::optional<UpdateInfo> m_info;
    SharedRun<UpdateCheckOutcome> m_run;
    bool m_closed = false;
    static inline int s_timeLimitMs = kTimeoutMs;
};

} // namespace qv
