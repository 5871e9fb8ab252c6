#include "data/images/image_cache_service.h"

#include "data/data_errors.h"
#include "data/images/photo_fetch.h"
#include "data/images/photo_layout.h"
#include "data/images/wasabi_resolver.h"
#include "data/local/local_db.h"
#include "data/sync/sync_service.h"
#include "di/get_it.h"
#include "platform/app_directories.h"
#include "utils/console.h"
#include "utils/detach.h"
#include "utils/off_thread.h"
#include "utils/sign_in_session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <vector>

namespace qv {

namespace {

const QString kStock = QStringLiteral("stock");
const QString kVehicle = QStringLiteral("vehicle");

void log(const QString &message) { consoleLine(QStringLiteral("imgcache"), message); }

// The files directly in folder/sub (not ".part" when skipParts).
QFileInfoList filesIn(const QString &folder, const QString &sub)
{
    const QDir dir(folder + u'/' + sub);
    if (!dir.exists())
        return {};
    return dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

int photoCount(const QString &table)
{
    int count = 0;
    const ResultSet rows = LocalDb::instance().select(
        QStringLiteral("SELECT img, imgs FROM %1 WHERE imgs IS NOT NULL OR img IS NOT NULL").arg(table));
    for (const ResultSet::Row &row : rows)
        count += int(PhotoLayout::parseImageList(row.value(1).toString(), row.value(0).toString()).size());
    return count;
}

// Deletes the ".part" files of both subfolders that no fetch is writing; answers how many.
int sweepOrphanParts(const QString &folder, const QSet<QString> &inFlight)
{
    int swept = 0;
    for (const QString &sub : {kStock, kVehicle}) {
        for (const QFileInfo &info : filesIn(folder, sub)) {
            QString path = info.filePath();
            if (!path.endsWith(QStringLiteral(".part")))
                continue;
            path.chop(5);
            if (!inFlight.contains(path) && QFile::remove(info.filePath()))
                ++swept;
        }
    }
    return swept;
}

QString problemText(PhotoWriteProblem problem)
{
    switch (problem) {
    case PhotoWriteProblem::diskFull:
        return QStringLiteral("disk full");
    case PhotoWriteProblem::notWritable:
        return QStringLiteral("folder not writable");
    case PhotoWriteProblem::other:
        return QStringLiteral("write error");
    case PhotoWriteProblem::none:
        break;
    }
    return QString();
}

QString messageFor(int waiting, int fail)
{
    if (waiting > 0 && fail > 0)
        return QString::number(waiting) + QStringLiteral(" em espera · ") + QString::number(fail) + QStringLiteral(" falhadas");
    if (fail > 0)
        return QString::number(fail) + QStringLiteral(" falhadas até agora");
    if (waiting > 0)
        return QString::number(waiting) + QStringLiteral(" a aguardar conversão");
    return QString();
}

} // namespace

struct ImageCacheService::RunState
{
    quint64 session = 0;
    std::vector<DownloadTask> tasks;
    int n = 0;
    int next = 0;
    int i = 0;
    int ok = 0;
    int waiting = 0;
    int fail = 0;
    bool cancelLogged = false;
    PhotoWriteProblem writeProblem = PhotoWriteProblem::none;
};

ImageCacheService::ImageCacheService(QObject *parent) : QObject(parent) { qRegisterMetaType<ImageCacheProgress>(); }

ImageCacheService::~ImageCacheService() = default;

// ---------------------------------------------------------------- settings and layout

QString ImageCacheService::defaultFolder()
{
    return AppDirectories::current().documents() + QStringLiteral("/DA Vezuvedi/Images");
}

QString ImageCacheService::getFolder()
{
    QString folder = folderSetting.get();
    if (folder.isEmpty())
        folder = defaultFolder();
    if (QDir(folder).exists())
        return folder;
    if (QDir().mkpath(folder))
        return folder;
    const QString fallback = defaultFolder();
    if (!QDir().mkpath(fallback))
        throw StateError(QStringLiteral("cannot create the photo folder ") + fallback);
    return fallback;
}

void ImageCacheService::setFolder(const QString &folder)
{
    if (folder.isEmpty())
        folderSetting.remove();
    else
        folderSetting.set(folder);
}

std::optional<QString> ImageCacheService::localPathFor(qint64 ownerId, const QString &kind, int index, const QString &src)
{
    if (!isEnabled())
        return std::nullopt;
    const QString path = getFolder() + u'/' + PhotoLayout::relativeName(kind, ownerId, index, src);
    const QFileInfo info(path);
    if (info.isFile() && info.size() > 0)
        return path;
    return std::nullopt;
}

// ---------------------------------------------------------------- stats, delete, timer

QCoro::Task<ImageCacheStats> ImageCacheService::stats()
{
    const QString folder = getFolder();
    std::function<ImageCacheStats()> work = [folder] {
        ImageCacheStats s;
        for (const QString &sub : {kStock, kVehicle}) {
            for (const QFileInfo &info : filesIn(folder, sub)) {
                if (info.filePath().endsWith(QStringLiteral(".part")))
                    continue;
                s.bytes += info.size();
                ++s.files;
                (sub == kStock ? s.stockFiles : s.vehicleFiles) += 1;
            }
        }
        if (LocalDb::isOpen()) {
            try {
                s.stockUrls = photoCount(QStringLiteral("qv_l_stk"));
                s.vehicleUrls = photoCount(QStringLiteral("qv_l_veh"));
            } catch (const StateError &) { // closed meanwhile
                s.stockUrls = s.vehicleUrls = 0;
            }
        }
        const int urls = s.stockUrls + s.vehicleUrls;
        s.coverage = urls == 0 ? 0.0 : std::clamp(double(s.files) / urls, 0.0, 1.0);
        return s;
    };
    co_return co_await offThread<ImageCacheStats>(std::move(work));
}

QCoro::Task<int> ImageCacheService::deleteAll()
{
    const QString folder = getFolder();
    std::function<int()> work = [folder] {
        int removed = 0;
        for (const QString &sub : {kStock, kVehicle})
            for (const QFileInfo &info : filesIn(folder, sub))
                if (QFile::remove(info.filePath()))
                    ++removed;
        return removed;
    };
    co_return co_await offThread<int>(std::move(work));
}

QCoro::Task<void> ImageCacheService::bootstrap()
{
    if (isEnabled())
        co_await startRetryTimer();
}

QCoro::Task<void> ImageCacheService::startRetryTimer()
{
    if (m_retryTimer || !isEnabled())
        co_return;
    m_retryTimer = new QTimer(this);
    m_retryTimer->setInterval(retryPeriodMs);
    connect(m_retryTimer, &QTimer::timeout, this, [this] { detach(retryTick()); });
    m_retryTimer->start();
}

void ImageCacheService::stopRetryTimer()
{
    delete m_retryTimer;
    m_retryTimer = nullptr;
}

QCoro::Task<void> ImageCacheService::retryTick()
{
    QPointer<ImageCacheService> self(this);
    const quint64 session = SignInSession::current();
    try {
        const int count = co_await WasabiResolver::instance().processPendingRetries();
        if (count > 0 && self && SignInSession::isCurrent(session)) {
            log(QStringLiteral("retry timer resolved ") + QString::number(count)
                + QStringLiteral(" new URLs — kicking download to fetch them"));
            co_await runDownload(false);
        }
    } catch (...) {
        log(QStringLiteral("retry timer iteration failed: ") + failureText(std::current_exception()));
    }
}

// ---------------------------------------------------------------- runs

void ImageCacheService::publish(const ImageCacheProgress &value)
{
    m_progress = value;
    Q_EMIT progressChanged(m_progress);
}

void ImageCacheService::releaseBusy()
{
    m_running = false;
    if (std::shared_ptr<Completion> idle = std::move(m_idle))
        idle->complete();
}

QCoro::Task<void> ImageCacheService::whenIdle()
{
    if (!m_running || !m_idle)
        co_return;
    std::shared_ptr<Completion> idle = m_idle;
    co_await idle->wait();
}

QCoro::Task<void> ImageCacheService::closeForSignOut()
{
    // Everything of the ended period sees it at once; its run lets go of the cache here and
    // never again (it stops at its next wait, publishing nothing).
    SignInSession::end();
    WasabiResolver::instance().abortAsks();
    m_cancelRequested = true;
    if (m_running) {
        log(QStringLiteral("signed out: the photo run in progress stops"));
        releaseBusy();
    }
    publish(ImageCacheProgress());
    std::function<bool()> drain = [] {
        SignInSession::waitForWriters();
        return true;
    };
    co_await offThread<bool>(std::move(drain));
}

QCoro::Task<bool> ImageCacheService::localCopyReady()
{
    if (!LocalDb::isOpen()) {
        if (SyncService *sync = getIt().find<SyncService>()) {
            log(QStringLiteral("LocalDb not open yet — calling ensureReady()"));
            co_await sync->ensureReady();
        }
    }
    co_return LocalDb::isOpen();
}

QCoro::Task<void> ImageCacheService::kickAfterSync()
{
    if (!isEnabled() || !isAutoSyncEnabled() || m_running)
        co_return;
    detach(runDownload(false));
}

QCoro::Task<void> ImageCacheService::runDownload(bool forceResolve)
{
    if (m_running)
        co_return;
    m_running = true;
    m_idle = std::make_shared<Completion>();
    m_cancelRequested = false;
    publish(ImageCacheProgress{QStringLiteral("download"), 0, 0, std::nullopt, false});
    QPointer<ImageCacheService> self(this);
    const quint64 session = SignInSession::current();
    co_await downloadBody(forceResolve, session);
    // After a sign-out the flag was released then and may be the next operator's run's now.
    if (self && SignInSession::isCurrent(session))
        releaseBusy();
}

QCoro::Task<void> ImageCacheService::downloadBody(bool forceResolve, quint64 session)
{
    QPointer<ImageCacheService> self(this);
    // After every wait: the service still exists and the signed-in period is still the one
    // the run started in; otherwise the run ends without a word.
    auto ended = [&self, session] { return !self || !SignInSession::isCurrent(session); };
    try {
        const bool ready = co_await localCopyReady();
        if (ended())
            co_return;
        if (!ready) {
            ImageCacheProgress refused = m_progress.copyWith(QStringLiteral("done"), std::nullopt, unavailableText);
            refused.failed = true;
            publish(refused);
            co_return;
        }
        const QString folder = getFolder();
        log(QStringLiteral("runDownload START folder=") + folder);
        QDir().mkpath(folder + u'/' + kStock);
        QDir().mkpath(folder + u'/' + kVehicle);

        const QSet<QString> inFlight = PhotoFetch::pathsInFlight();
        std::function<int()> sweep = [folder, inFlight] { return sweepOrphanParts(folder, inFlight); };
        const int swept = co_await offThread<int>(std::move(sweep));
        if (ended())
            co_return;
        if (swept > 0)
            log(QStringLiteral("swept ") + QString::number(swept) + QStringLiteral(" orphan .part files"));

        if (forceResolve) {
            log(QStringLiteral("forceResolve: re-attempting all pending entries"));
            publish(ImageCacheProgress{QStringLiteral("resolving"), 0, 0, std::nullopt, false});
            std::function<void(int, int)> onProgress = [self, session](int d, int t) {
                if (self && SignInSession::isCurrent(session))
                    self->publish(ImageCacheProgress{QStringLiteral("resolving"), d, t, std::nullopt, false});
            };
            std::function<bool()> isCancelled = [self] { return !self || self->m_cancelRequested; };
            const int maxBatch = 1000;
            const bool force = true;
            const int count = co_await WasabiResolver::instance().processPendingRetries(maxBatch, force, onProgress, isCancelled);
            if (ended())
                co_return;
            log(QStringLiteral("forceResolve: ") + QString::number(count) + QStringLiteral(" newly resolved"));
        }

        struct Collected
        {
            std::vector<DownloadTask> tasks;
            int total = 0, onDisk = 0, failedSkipped = 0;
        };
        std::function<Collected()> collect = [folder] {
            Collected c;
            QSet<QString> failedSources;
            // Sources resolved already: read here once rather than one query per photo on the
            // event loop (the other states still go through the resolver).
            QHash<QString, QString> resolved;
            // Held for the walk: a sign-out meanwhile closes the handle (later reads fail) but
            // cannot free it under this worker.
            const std::shared_ptr<LocalDb> held = LocalDb::instance().shared_from_this();
            LocalDb &db = *held;
            for (const ResultSet::Row &row : db.select(QStringLiteral(
                     "SELECT src_url, state, wasabi_url FROM qv_l_wasabi WHERE state IN ('failed', 'resolved')"))) {
                if (row.value(1).toString() == u"failed")
                    failedSources.insert(row.value(0).toString());
                else
                    resolved.insert(row.value(0).toString(), row.value(2).toString());
            }
            const struct
            {
                const char *sql;
                QString kind;
            } sources[] = {
                {"SELECT sid, img, imgs FROM qv_l_stk WHERE (imgs IS NOT NULL AND imgs <> '[]') OR (img IS NOT NULL "
                 "AND img <> '')",
                 kStock},
                {"SELECT vid, img, imgs FROM qv_l_veh WHERE (imgs IS NOT NULL AND imgs <> '[]') OR (img IS NOT NULL "
                 "AND img <> '')",
                 kVehicle},
            };
            for (const auto &source : sources) {
                // The folder is listed once: the files of each position ("17-001."), for
                // the sweep of variants with another extension.
                QHash<QString, QStringList> byPosition;
                QSet<QString> present;
                for (const QFileInfo &info : filesIn(folder, source.kind)) {
                    const QString name = info.fileName();
                    if (info.size() > 0)
                        present.insert(name);
                    if (name.endsWith(QStringLiteral(".part")))
                        continue;
                    const qsizetype dot = name.indexOf(u'.');
                    if (dot > 0)
                        byPosition[name.left(dot + 1)].append(info.filePath());
                }
                for (const ResultSet::Row &row : db.select(QString::fromLatin1(source.sql))) {
                    const qint64 id = row.value(0).toLongLong();
                    const QStringList list = PhotoLayout::parseImageList(row.value(2).toString(),
                                                                         row.value(1).toString().trimmed());
                    for (int p = 1; p <= list.size(); ++p) {
                        const QString &url = list.at(p - 1);
                        ++c.total;
                        if (failedSources.contains(url)) {
                            ++c.failedSkipped;
                            continue;
                        }
                        const QString relative = PhotoLayout::relativeName(source.kind, id, p, url);
                        const QString path = folder + u'/' + relative;
                        if (present.contains(relative.mid(source.kind.size() + 1))) {
                            ++c.onDisk;
                            continue;
                        }
                        const QString position = QString::number(id) + u'-' + PhotoLayout::seq(p) + u'.';
                        QStringList stale;
                        for (const QString &other : byPosition.value(position))
                            if (other != path)
                                stale.append(other);
                        c.tasks.push_back(
                            DownloadTask{url, path, source.kind, id, PhotoLayout::seq(p), stale, resolved.value(url)});
                    }
                }
            }
            return c;
        };
        Collected collected = co_await offThread<Collected>(std::move(collect));
        if (ended())
            co_return;
        log(QStringLiteral("collect: total_urls=") + QString::number(collected.total) + QStringLiteral(" skipped_on_disk=")
            + QString::number(collected.onDisk) + QStringLiteral(" skipped_failed=") + QString::number(collected.failedSkipped)
            + QStringLiteral(" queued=") + QString::number(collected.tasks.size()));
        auto run = std::make_shared<RunState>();
        run->session = session;
        run->tasks = std::move(collected.tasks);
        run->n = int(run->tasks.size());
        log(QStringLiteral("tasks collected: ") + QString::number(run->n) + QStringLiteral(" new files to fetch"));
        if (run->n > 0)
            log(QStringLiteral("sample url: ") + run->tasks.front().url);
        publish(ImageCacheProgress{QStringLiteral("download"), 0, run->n, std::nullopt, false});

        std::vector<QCoro::Task<void>> lanes;
        for (int l = 0; l < std::min(m_lanes, std::max(run->n, 1)); ++l)
            lanes.push_back(lane(run));
        for (auto &l : lanes)
            co_await std::move(l);
        if (ended()) {
            log(QStringLiteral("runDownload stopped by a sign-out at ") + QString::number(run->i) + u'/'
                + QString::number(run->n));
            co_return;
        }
        log(QStringLiteral("runDownload END done=") + QString::number(run->i) + QStringLiteral(" ok=") + QString::number(run->ok)
            + QStringLiteral(" waiting=") + QString::number(run->waiting) + QStringLiteral(" fail=") + QString::number(run->fail)
            + QStringLiteral(" cancelled=") + (m_cancelRequested ? QStringLiteral("true") : QStringLiteral("false")));
        ImageCacheProgress last = m_progress;
        last.phase = QStringLiteral("done");
        last.done = run->i;
        last.total = run->n;
        publish(last);
    } catch (...) {
        const QString text = failureText(std::current_exception());
        log(QStringLiteral("runDownload EXCEPTION: ") + text);
        log(QStringLiteral("stack: ImageCacheService::runDownload"));
        if (!ended()) {
            ImageCacheProgress stopped = m_progress.copyWith(QStringLiteral("done"), std::nullopt, text);
            stopped.failed = true;
            publish(stopped);
        }
    }
}

QCoro::Task<void> ImageCacheService::lane(std::shared_ptr<RunState> run)
{
    QPointer<ImageCacheService> self(this);
    while (self && SignInSession::isCurrent(run->session)) {
        if (m_cancelRequested) {
            if (!run->cancelLogged) {
                run->cancelLogged = true;
                log(QStringLiteral("cancel requested at ") + QString::number(run->i) + u'/' + QString::number(run->n));
            }
            co_return;
        }
        if (run->next >= run->n)
            co_return;
        const DownloadTask task = run->tasks[run->next++];
        const Outcome outcome = co_await downloadOne(task, run);
        if (!self || !SignInSession::isCurrent(run->session))
            co_return;
        switch (outcome) {
        case Outcome::failed:
            log(QStringLiteral("FAIL ") + task.url + QStringLiteral(" → ") + task.path);
            ++run->fail;
            break;
        case Outcome::skipped:
            ++run->waiting;
            break;
        case Outcome::ok:
            ++run->ok;
            break;
        }
        ++run->i;
        if (run->i % 5 == 0 || run->i == run->n) {
            const QString message = messageFor(run->waiting, run->fail);
            ImageCacheProgress next = m_progress.copyWith(std::nullopt, run->i,
                                                          message.isEmpty() ? std::nullopt : std::optional<QString>(message));
            next.writeProblem = run->writeProblem;
            publish(next);
        }
    }
}

QCoro::Task<ImageCacheService::Outcome> ImageCacheService::downloadOne(DownloadTask task, std::shared_ptr<RunState> run)
{
    ImgResolved answer;
    if (!task.resolvedUrl.isEmpty()) {
        answer = ImgResolved{task.resolvedUrl, ImgResolveState::resolved, std::nullopt};
    } else {
        try {
            answer = co_await WasabiResolver::instance().resolve(task.kind, task.ownerId, task.url);
        } catch (...) {
            log(QStringLiteral("resolver failed (") + task.url + QStringLiteral("): ") + failureText(std::current_exception()));
            co_return Outcome::failed;
        }
    }
    if (!SignInSession::isCurrent(run->session))
        co_return Outcome::failed; // the run stops; nothing is fetched for a signed-out operator
    if (answer.state == ImgResolveState::failed)
        co_return Outcome::failed;
    if (answer.state == ImgResolveState::pending)
        co_return Outcome::skipped;
    log(QStringLiteral("fetch ") + imgResolveStateName(answer.state) + QStringLiteral(": ") + answer.url);

    const QString path = task.path;
    const QStringList stale = task.staleVariants;
    std::function<void()> sweepStale = [stale] {
        for (const QString &p : stale)
            if (QFile::remove(p))
                log(QStringLiteral("swept stale variant ") + p);
    };
    const QString url = answer.url;
    if (stale.isEmpty())
        sweepStale = nullptr; // nothing to sweep: the move happens with the write, off the event loop
    const PhotoFetch::Outcome fetched = co_await PhotoFetch::fetchTo(url, path, sweepStale);
    if (!SignInSession::isCurrent(run->session))
        co_return Outcome::failed;
    switch (fetched.result) {
    case PhotoFetch::Result::ok:
        co_return Outcome::ok;
    case PhotoFetch::Result::status:
    case PhotoFetch::Result::notFetchable:
        if (answer.state == ImgResolveState::fallback) {
            const QString src = task.url;
            co_await WasabiResolver::instance().markSrcFailed(src);
        }
        co_return Outcome::failed;
    case PhotoFetch::Result::failed:
        if (fetched.problem != PhotoWriteProblem::none && run->writeProblem == PhotoWriteProblem::none) {
            // Said once per run: the photos that follow would only repeat it.
            run->writeProblem = fetched.problem;
            log(QStringLiteral("cannot store photos in ") + QFileInfo(path).absolutePath() + QStringLiteral(": ")
                + problemText(fetched.problem));
        }
        break;
    }
    co_return Outcome::failed;
}

} // namespace qv
