#include "data/export/export_service.h"

#include "data/export/export_files.h"
#include "data/local/local_db.h"
#include "data/local/read_worker.h"
#include "data/sync/sync_service.h"
#include "platform/app_directories.h"
#include "sp_util.h"
#include "utils/clock.h"
#include "utils/console.h"
#include "utils/detach.h"
#include "utils/off_thread.h"
#include "utils/preference_keys.h"
#include "utils/shared_pref_utils.h"
#include "utils/url_launch.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>

namespace qv {

namespace {

QString freshHiddenName(const QString &purpose, const QString &name)
{
    return QStringLiteral(".qv-%1-%2-%3").arg(purpose, name).arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

constexpr const char *stagingPurpose = "staging";
constexpr const char *replacedPurpose = "replaced";

// Removes the hidden folders a run makes on its way (".qv-staging-" or ".qv-replaced-", an
// export folder's name and eight hex digits) that an interrupted run left in folder. Nothing
// else is touched: other names, files and links stay. Answers how many went.
int removeLeftOvers(const QString &folder)
{
    // Anchored on the whole name: a bare "$" would also match before a final newline.
    const QRegularExpression ours(
        QRegularExpression::anchoredPattern(QStringLiteral("\\.qv-(%1|%2)-%3\\d{4}-\\d{2}-\\d{2}-\\d{4}-[0-9a-f]{8}")
                                                .arg(QLatin1String(stagingPurpose), QLatin1String(replacedPurpose),
                                                     QRegularExpression::escape(QLatin1String(ExportService::folderPrefix)))));
    int removed = 0;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink() || !entry.isDir() || !ours.match(entry.fileName()).hasMatch())
            continue;
        if (QDir(entry.absoluteFilePath()).removeRecursively())
            ++removed;
    }
    return removed;
}

QString sameFolderKey(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// Puts the finished staging folder in place as the export folder, replacing an export folder
// of the same minute. A link or a file under that name is not an export and is left alone.
void moveIntoPlace(const QString &staging, const QString &target)
{
    const QFileInfo existing(target);
    QDir parent = existing.dir();
    const QString name = existing.fileName();
    if (existing.isSymLink() || (existing.exists() && !existing.isDir()))
        throw ExportFileError(QStringLiteral("Cannot replace an entry that is not an export folder, path = '%1'").arg(target));
    if (existing.exists()) {
        const QString old = parent.filePath(freshHiddenName(QLatin1String(replacedPurpose), name));
        if (!QDir().rename(target, old))
            throw ExportFileError(QStringLiteral("Cannot rename directory, path = '%1'").arg(target));
        if (!QDir().rename(staging, target)) {
            QDir().rename(old, target);
            throw ExportFileError(QStringLiteral("Cannot rename directory, path = '%1'").arg(staging));
        }
        QDir(old).removeRecursively();
        return;
    }
    if (!QDir().rename(staging, target))
        throw ExportFileError(QStringLiteral("Cannot rename directory, path = '%1'").arg(staging));
}

qint64 dirSize(const QString &path)
{
    qint64 sum = 0;
    QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        sum += it.fileInfo().size();
    }
    return sum;
}

} // namespace

ExportService::ExportService(SyncService *sync, QObject *parent) : QObject(parent), m_sync(sync)
{
    qRegisterMetaType<ExportProgress>();
    m_timer.setInterval(schedulerIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { detach(tickScheduler()); });
}

ExportService::~ExportService() = default;

void ExportService::publish(const ExportProgress &p)
{
    m_progress = p;
    Q_EMIT progressChanged(m_progress);
}

void ExportService::setRunning(bool on)
{
    if (m_running == on)
        return;
    m_running = on;
    Q_EMIT runningChanged(on);
}

QCoro::Task<ExportSummary> ExportService::run(QString folder)
{
    if (m_running)
        throw StateError(QStringLiteral("Export already in progress"));
    setRunning(true);
    // Cleared however the run ends: a failed step, a failed folder lookup, a closed store.
    struct ClearRunning
    {
        QPointer<ExportService> service;
        ~ClearRunning()
        {
            if (service)
                service->setRunning(false);
        }
    } clearRunning{this};
    const QDateTime started = Clock::instance().now();
    QString staging;
    ExportSummary summary;
    try {
        (void)LocalDb::instance(); // not open: fails before anything is made
        const QString stored = SpUtil::getString(prefs::appLocale.name(), prefs::appLocale.defaultValue);
        const exportfiles::Vocabulary *vocabulary = &exportfiles::vocabulary(stored.isEmpty() ? QStringLiteral("pt") : stored);
        const QString name = QString::fromLatin1(folderPrefix) + started.toString(QStringLiteral("yyyy-MM-dd-HHmm"));
        if (!QDir().mkpath(folder))
            throw ExportFileError(QStringLiteral("Cannot create directory, path = '%1'").arg(folder));
        // What an earlier run left when the application ended in the middle of it.
        const std::function<int()> sweep = [folder] { return removeLeftOvers(folder); };
        co_await offThread(sweep);
        // Written under a name that is no export's, and renamed into place once complete.
        staging = QDir(folder).filePath(freshHiddenName(QLatin1String(stagingPurpose), name));
        if (!QDir().mkdir(staging)) {
            const QString failed = staging;
            staging.clear();
            throw ExportFileError(QStringLiteral("Cannot create directory, path = '%1'").arg(failed));
        }

        publish(ExportProgress{QStringLiteral("parts"), 0, 0, std::nullopt});
        const exportfiles::ProgressFn progress = [this](const QString &phase, qint64 done, qint64 total) {
            QMetaObject::invokeMethod(
                this,
                [this, phase, done, total] {
                    publish(ExportProgress{phase, done, total, std::nullopt});
                },
                Qt::QueuedConnection);
        };
        const QString into = staging;
        const std::function<exportfiles::TableCounts(const ReadWorker::Session &)> job =
            [into, vocabulary, progress](const ReadWorker::Session &session) {
                return exportfiles::writeTables(session, into, *vocabulary, progress);
            };
        const exportfiles::TableCounts counts = co_await ReadWorker::session<exportfiles::TableCounts>(job);
        // Progress posted from the worker reaches the listeners before anything that follows.
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);

        exportfiles::ManifestData manifest;
        manifest.exportedAt = Clock::instance().now();
        manifest.startedAt = started;
        manifest.language = stored;
        manifest.parts = counts.parts;
        manifest.vehicles = counts.vehicles;
        exportfiles::writeWholeFile(staging, exportfiles::manifestFile, exportfiles::manifestText(manifest));
        exportfiles::writeWholeFile(staging, exportfiles::readmeFile, exportfiles::readmeText(*vocabulary));

        const QString target = QDir(folder).filePath(name);
        moveIntoPlace(staging, target);
        staging.clear();
        summary = ExportSummary{target, counts.parts, counts.vehicles};
    } catch (...) {
        // Progress the worker posted before it stopped reaches the listeners before the failure.
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        if (!staging.isEmpty())
            QDir(staging).removeRecursively();
        throw;
    }

    // Retention is about the configured folder: a one-off folder keeps every export. A failure
    // here (the configured folder cannot be looked up, a folder cannot be deleted) leaves the
    // export as it is.
    try {
        if (sameFolderKey(folder) == sameFolderKey(getCurrentFolder())) {
            const int keep = getKeepCount();
            const int pruned = co_await pruneHistory(folder, keep);
            if (pruned > 0)
                consoleLine(QStringLiteral("export"),
                            QStringLiteral("pruned %1 older folder(s) (keep=%2)").arg(pruned).arg(keep));
        }
    } catch (...) {}
    // "done" once retention has run: a history reloaded on it lists what is left on disk.
    publish(
        ExportProgress{QStringLiteral("done"), summary.parts + summary.vehicles, summary.parts + summary.vehicles, summary.path});
    co_return summary;
}

QCoro::Task<int> ExportService::pruneHistory(QString folder, int keep)
{
    const std::function<int()> work = [folder, keep] {
        const QList<ExportRecord> records = listHistoryNow(folder);
        if (keep >= records.size())
            return 0;
        int deleted = 0;
        for (qsizetype i = keep; i < records.size(); ++i) {
            const QFileInfo info(records.at(i).path);
            if (!info.exists() || info.isSymLink() || !info.isDir())
                continue;
            if (QDir(records.at(i).path).removeRecursively())
                ++deleted;
        }
        return deleted;
    };
    co_return co_await offThread(work);
}

QCoro::Task<void> ExportService::startScheduler()
{
    m_timer.stop();
    detach(tickScheduler());
    m_timer.start();
    co_return;
}

QCoro::Task<void> ExportService::tickScheduler()
{
    QPointer<ExportService> self(this);
    try {
        const ExportSchedule schedule = getSchedule();
        if (!schedule.enabled || m_running || !schedule.dueNow())
            co_return;
        // The export is of the copy as this session opened it, and only of a whole one: a
        // closed copy fails the tick (it is not opened from here), and one that a
        // synchronisation is still filling waits; either way the next tick tries again.
        if (!LocalDb::isOpen())
            throw StateError(QStringLiteral("LocalDb not initialised — call LocalDb.open(key) first"));
        if (m_sync && !copyIsWhole()) {
            consoleLine(QStringLiteral("export"), QStringLiteral("schedule waits: the local copy is being synchronised"));
            co_return;
        }
        consoleLine(QStringLiteral("export"), QStringLiteral("schedule fired (freq=%1)").arg(frequencyName(schedule.frequency)));
        const QString folder = getCurrentFolder();
        co_await run(folder);
        if (!self)
            co_return;
        markRanNow();
    } catch (...) {
        consoleLine(QStringLiteral("export"), QStringLiteral("schedule tick failed: ") + failureText(std::current_exception()));
    }
}

bool ExportService::copyIsWhole() const
{
    if (!m_sync->isCopySettled())
        return false;
    // A first synchronisation that did not reach its end left it partial.
    return LocalDb::instance().meta(QStringLiteral("vehicles_last_sync_at")).has_value();
}

void ExportService::markRanNow() { lastRunSetting.set(exportfiles::isoUtc(Clock::instance().nowUtc())); }

QString ExportService::defaultExportFolder()
{
    return AppDirectories::current().documents() + QStringLiteral("/DA Vezuvedi/Exports");
}

QString ExportService::getCurrentFolder()
{
    QString folder = folderSetting.get();
    if (folder.isEmpty())
        folder = defaultExportFolder();
    if (QFileInfo(folder).isDir() || QDir().mkpath(folder))
        return folder;
    const QString fallback = defaultExportFolder();
    if (!QFileInfo(fallback).isDir() && !QDir().mkpath(fallback))
        throw ExportFileError(QStringLiteral("Cannot create directory, path = '%1'").arg(fallback));
    return fallback;
}

void ExportService::setCurrentFolder(const std::optional<QString> &folder)
{
    if (folder && !folder->isEmpty())
        folderSetting.set(*folder);
    else
        folderSetting.remove();
}

bool ExportService::isExportEnabled() { return enabledSetting.get(); }

void ExportService::setExportEnabled(bool on) { enabledSetting.set(on); }

int ExportService::getKeepCount() { return std::clamp(keepSetting.get(), minKeep, maxKeep); }

void ExportService::setKeepCount(int keep) { keepSetting.set(std::clamp(keep, minKeep, maxKeep)); }

ExportSchedule ExportService::getSchedule()
{
    ExportSchedule s;
    s.enabled = scheduleEnabledSetting.get();
    s.frequency = frequencyFromName(scheduleFreqSetting.get());
    s.hour = std::clamp(scheduleHourSetting.get(), 0, 23);
    s.minute = std::clamp(scheduleMinuteSetting.get(), 0, 59);
    s.weekday = std::clamp(scheduleWeekdaySetting.get(), 1, 7);
    s.dayOfMonth = std::clamp(scheduleDomSetting.get(), 1, 28);
    s.lastRunAt = exportfiles::parseIso(lastRunSetting.get());
    return s;
}

void ExportService::setSchedule(const ExportSchedule &s)
{
    scheduleEnabledSetting.set(s.enabled);
    scheduleFreqSetting.set(frequencyName(s.frequency));
    scheduleHourSetting.set(s.hour);
    scheduleMinuteSetting.set(s.minute);
    scheduleWeekdaySetting.set(s.weekday);
    scheduleDomSetting.set(s.dayOfMonth);
}

QList<ExportRecord> ExportService::listHistoryNow(const QString &folder)
{
    QList<ExportRecord> records;
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists())
        return records;
    const QFileInfoList entries = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        // A link named like an export is none: never listed, sized or deleted.
        if (entry.isSymLink() || !entry.isDir() || !entry.fileName().startsWith(QLatin1String(folderPrefix)))
            continue;
        ExportRecord r;
        r.path = entry.absoluteFilePath();
        r.name = entry.fileName();
        r.exportedAt = entry.lastModified();
        QFile manifest(QDir(r.path).filePath(QString::fromLatin1(exportfiles::manifestFile)));
        if (manifest.open(QIODevice::ReadOnly)) {
            const QJsonDocument doc = QJsonDocument::fromJson(manifest.read(1 << 20));
            if (doc.isObject()) {
                const QJsonObject o = doc.object();
                const QJsonValue parts = o.value(QLatin1String("counts")).toObject().value(QLatin1String("parts"));
                if (parts.isDouble())
                    r.parts = qint64(std::trunc(parts.toDouble()));
                const QJsonValue at = o.value(QLatin1String("exported_at"));
                if (at.isString())
                    if (const auto t = exportfiles::parseIso(at.toString()))
                        r.exportedAt = t->toLocalTime();
            }
        }
        r.sizeBytes = dirSize(r.path);
        records << r;
    }
    std::stable_sort(records.begin(), records.end(),
                     [](const ExportRecord &a, const ExportRecord &b) { return a.exportedAt > b.exportedAt; });
    return records;
}

QCoro::Task<QList<ExportRecord>> ExportService::listHistory(QString folder)
{
    const std::function<QList<ExportRecord>()> work = [folder] { return listHistoryNow(folder); };
    co_return co_await offThread(work);
}

bool ExportService::openFolder(const QString &folder) { return openLocalFolder(folder); }

} // namespace qv
