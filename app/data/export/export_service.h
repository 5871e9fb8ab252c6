#pragma once

#include "data/export/export_types.h"
#include "utils/preference_keys.h"
#include "utils/setting.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QTimer>

#include <optional>

namespace qv {

class SyncService;

// Writes readable copies of the local inventory (CSV files with a manifest and a README) into
// dated "qv-export-YYYY-MM-DD-HHmm" folders, keeps the newest N of them, and runs exports on a
// schedule. One instance lives for the process; the folder, retention and schedule operations
// are static and read the preferences afresh on every call.
class ExportService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qv::ExportProgress progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)

public:
    static inline const Setting<QString> &folderSetting = prefs::exportFolder;
    static inline const Setting<bool> &enabledSetting = prefs::exportEnabled;
    static inline const Setting<int> &keepSetting = prefs::exportKeep;
    static inline const Setting<QString> &lastRunSetting = prefs::exportLastRun;
    static inline const Setting<bool> &scheduleEnabledSetting = prefs::exportScheduleEnabled;
    static inline const Setting<QString> &scheduleFreqSetting = prefs::exportScheduleFreq;
    static inline const Setting<int> &scheduleHourSetting = prefs::exportScheduleHour;
    static inline const Setting<int> &scheduleMinuteSetting = prefs::exportScheduleMinute;
    static inline const Setting<int> &scheduleWeekdaySetting = prefs::exportScheduleWeekday;
    static inline const Setting<int> &scheduleDomSetting = prefs::exportScheduleDom;

    static constexpr int minKeep = 1;
    static constexpr int maxKeep = 30;
    static constexpr int schedulerIntervalMs = 60000;
    static constexpr const char *folderPrefix = "qv-export-";

    // sync (when given) tells whether a synchronisation is filling the copy.
    explicit ExportService(SyncService *sync = nullptr, QObject *parent = nullptr);
    ~ExportService() override;

    ExportProgress progress() const { return m_progress; }
    bool running() const { return m_running; }

    // Exports into a new folder inside folder. Fails with "Export already in progress" while a
    // run is going on, with the local store's error when it is not open (creating nothing), with
    // ReadWorker::Closed when a sign-out closes the store meanwhile (within a batch of rows), and
    // with the failing step's error otherwise; a failed run leaves no export folder behind.
    // Before writing it removes what interrupted runs left in folder; "done" is published once
    // retention has run, so a history read on it lists what is left on disk.
    QCoro::Task<ExportSummary> run(QString folder);

    // Deletes the export folders of folder beyond the newest keep; answers how many went.
    static QCoro::Task<int> pruneHistory(QString folder, int keep);

    // A tick now, then one every 60 s.
    QCoro::Task<void> startScheduler();
    bool isSchedulerArmed() const { return m_timer.isActive(); }
    // At shut-down: no further tick starts (one under way ends on its own).
    void close() { m_timer.stop(); }
    int schedulerIntervalMsNow() const { return m_timer.interval(); }
    // One scheduler tick (what the timer runs); never fails.
    QCoro::Task<void> tickScheduler();

    static QString getCurrentFolder();
    static void setCurrentFolder(const std::optional<QString> &folder);
    static QString defaultExportFolder();
    static bool isExportEnabled();
    static void setExportEnabled(bool on);
    static int getKeepCount();
    static void setKeepCount(int keep);
    static ExportSchedule getSchedule();
    static void setSchedule(const ExportSchedule &s);
    // The export folders directly in folder, newest first.
    static QCoro::Task<QList<ExportRecord>> listHistory(QString folder);
    static QList<ExportRecord> listHistoryNow(const QString &folder);
    // Hands an existing folder to the file manager; false when missing or refused.
    static bool openFolder(const QString &folder);

Q_SIGNALS:
    void progressChanged(const qv::ExportProgress &progress);
    void runningChanged(bool running);

private:
    void publish(const ExportProgress &p);
    void setRunning(bool on);
    void markRanNow();
    // The open copy is settled and was filled by a synchronisation that ended.
    bool copyIsWhole() const;

    SyncService *m_sync;
    ExportProgress m_progress;
    bool m_running = false;
    QTimer m_timer;
};

} // namespace qv
