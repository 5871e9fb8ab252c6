#pragma once

#include "data/images/image_cache_progress.h"
#include "utils/completion.h"
#include "utils/preference_keys.h"
#include "utils/setting.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

namespace qv {

struct ImageCacheStats
{
    int files = 0;
    qint64 bytes = 0;
    int stockUrls = 0;
    int vehicleUrls = 0;
    int stockFiles = 0;
    int vehicleFiles = 0;
    double coverage = 0;
};

// Keeps the photos of parts and vehicles as files under a folder of the user's, so the
// inventory screens show them offline: the preferences, the file layout, the statistics, the
// image-source retry timer, and the download and cleanup runs (one at a time, cancellable,
// progress published as an ImageCacheProgress value).
class ImageCacheService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qv::ImageCacheProgress progress READ progress NOTIFY progressChanged)

public:
    static inline const Setting<bool> &enabledSetting = prefs::imageCacheEnabled;
    static inline const Setting<bool> &autoSyncSetting = prefs::imageCacheAutoSync;
    static inline const Setting<QString> &folderSetting = prefs::imageCacheFolder;
    static constexpr int retryPeriodMs = 900 * 1000;
    static constexpr int defaultLanes = 8;
    // Files a cleanup examines and deletes in one step off the event loop; Stop and a sign-out
    // take effect between steps.
    static constexpr int cleanupBatch = 200;
    static inline const QString unavailableText = QStringLiteral("Cache local indisponível. Sincroniza primeiro em Backups.");

    explicit ImageCacheService(QObject *parent = nullptr);
    ~ImageCacheService() override;

    static bool isEnabled() { return enabledSetting.get(); }
    static void setEnabled(bool on) { enabledSetting.set(on); }
    static bool isAutoSyncEnabled() { return autoSyncSetting.get(); }
    static void setAutoSyncEnabled(bool on) { autoSyncSetting.set(on); }
    // The cache folder, created when missing (the default one when the stored one cannot be).
    static QString getFolder();
    // A non-empty folder is stored; an empty one returns to the default folder.
    static void setFolder(const QString &folder);
    static QString defaultFolder();
    // The cached file of a photo, when the cache is on and the file has a length above 0.
    static std::optional<QString> localPathFor(qint64 ownerId, const QString &kind, int index, const QString &src);

    QCoro::Task<void> bootstrap();
    QCoro::Task<void> startRetryTimer();
    void stopRetryTimer();
    bool isRetryTimerActive() const { return m_retryTimer != nullptr; }

    QCoro::Task<ImageCacheStats> stats();
    QCoro::Task<int> deleteAll();

    ImageCacheProgress progress() const { return m_progress; }
    bool isRunning() const { return m_running; }
    bool isCancelRequested() const { return m_cancelRequested; }

    // After a synchronisation: a download when the cache and its automatic download are on
    // and no run is active. The started run holds the busy flag when this returns.
    QCoro::Task<void> kickAfterSync();
    QCoro::Task<void> runDownload(bool forceResolve = false);
    // requestedBySync: the synchronisation asks after a full run it has just finished, so a
    // run in progress or a pending full synchronisation does not refuse it.
    QCoro::Task<int> runCleanup(bool requestedBySync = false);
    void cancel() { m_cancelRequested = true; }
    // Completes when no run holds the cache.
    QCoro::Task<void> whenIdle();
    // At sign-out: ends the signed-in period of the photo work. A run, a sweep of the image
    // sources or a photo fetch of it stops at its next wait and writes nothing more (no file,
    // no row, no request with the next operator's token); the busy flag is free at once for
    // the next operator's runs, and the published progress starts again idle. Completes once
    // no photo write of the ended period is still under way.
    QCoro::Task<void> closeForSignOut();

    // Test and benchmark seam: how many photos a download fetches at once (8 by default).
    void setDownloadLanes(int lanes) { m_lanes = std::max(1, lanes); }

Q_SIGNALS:
    void progressChanged(const qv::ImageCacheProgress &progress);

private:
    struct DownloadTask
    {
        QString url;
        QString path;
        QString kind;
        qint64 ownerId = 0;
        QString seq;
        QStringList staleVariants; // other files of the same position found at collection
        QString resolvedUrl;       // the copy's address when the source was resolved at collection
    };
    enum class Outcome { ok, skipped, failed };
    struct RunState;

    void publish(const ImageCacheProgress &value);
    void releaseBusy();
    QCoro::Task<bool> localCopyReady();
    QCoro::Task<void> downloadBody(bool forceResolve, quint64 session);
    QCoro::Task<void> lane(std::shared_ptr<RunState> run);
    QCoro::Task<Outcome> downloadOne(DownloadTask task, std::shared_ptr<RunState> run);
    QCoro::Task<int> cleanupBody(bool requestedBySync, quint64 session);
    QCoro::Task<void> retryTick();

    ImageCacheProgress m_progress;
    bool m_running = false;
    bool m_cancelRequested = false;
    QTimer *m_retryTimer = nullptr;
    std::shared_ptr<Completion> m_idle;
    int m_lanes = defaultLanes;
};

} // namespace qv
