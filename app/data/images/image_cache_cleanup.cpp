// The cleanup run of the photo cache: files that no local row names any more are deleted,
// in batches off the event loop, with Stop and a sign-out honoured between batches.
#include "data/data_errors.h"
#include "data/images/image_cache_service.h"
#include "data/images/photo_fetch.h"
#include "data/images/photo_layout.h"
#include "data/local/local_db.h"
#include "data/local/sqlite_connection.h"
#include "data/sync/sync_service.h"
#include "di/get_it.h"
#include "utils/console.h"
#include "utils/off_thread.h"
#include "utils/sign_in_session.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QSet>

namespace qv {

namespace {

const QString kStock = QStringLiteral("stock");
const QString kVehicle = QStringLiteral("vehicle");

void log(const QString &message) { consoleLine(QStringLiteral("imgcache"), message); }

} // namespace

QCoro::Task<int> ImageCacheService::runCleanup(bool requestedBySync)
{
    if (m_running)
        co_return 0;
    m_running = true;
    m_idle = std::make_shared<Completion>();
    m_cancelRequested = false;
    publish(ImageCacheProgress{QStringLiteral("cleanup"), 0, 0, std::nullopt, false});
    QPointer<ImageCacheService> self(this);
    const quint64 session = SignInSession::current();
    const int removed = co_await cleanupBody(requestedBySync, session);
    if (self && SignInSession::isCurrent(session))
        releaseBusy();
    co_return removed;
}

QCoro::Task<int> ImageCacheService::cleanupBody(bool requestedBySync, quint64 session)
{
    QPointer<ImageCacheService> self(this);
    auto ended = [&self, session] { return !self || !SignInSession::isCurrent(session); };
    int removed = 0;
    try {
        const bool ready = co_await localCopyReady();
        if (ended())
            co_return removed;
        bool refuse = !ready;
        if (ready && !requestedBySync) {
            // A copy being filled, or one whose last full run did not finish, lacks rows:
            // their photos would look orphaned.
            SyncService *sync = getIt().find<SyncService>();
            refuse = (sync && sync->isSyncRunning())
                || LocalDb::instance().meta(QStringLiteral("pending_full_sync")) == QStringLiteral("1");
        }
        if (refuse) {
            ImageCacheProgress refused = m_progress.copyWith(QStringLiteral("done"), std::nullopt, unavailableText);
            refused.failed = true;
            publish(refused);
            co_return removed;
        }
        const QString folder = getFolder();
        // The live names, the count of entries and the files of both subfolders, all gathered
        // off the event loop (a folder may hold a great many files).
        struct Walk
        {
            QSet<QString> live;
            int total = 0;
            QStringList files; // "stock/…", then "vehicle/…"
        };
        std::function<Walk()> collect = [folder] {
            Walk walk;
            for (const QString &sub : {kStock, kVehicle}) {
                const QDir dir(folder + u'/' + sub);
                if (!dir.exists())
                    continue;
                walk.total += int(dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size());
                for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
                    walk.files.append(sub + u'/' + name);
            }
            if (walk.files.isEmpty())
                return walk; // nothing to keep: the copy's rows are not read
            // Only the names of files that are there are kept, the rows stepped one at a
            // time: the walk's memory follows the photos on disk, not the size of the yard
            // (a whole table read at once stayed with the allocator after it was let go).
            const QSet<QString> present(walk.files.cbegin(), walk.files.cend());
            // Held for the walk: a sign-out meanwhile closes the handle (later reads fail) but
            // cannot free it under this worker.
            const std::shared_ptr<LocalDb> held = LocalDb::instance().shared_from_this();
            LocalDb &db = *held;
            const struct
            {
                const char *sql;
                QString kind;
            } sources[] = {
                {"SELECT sid, img, imgs FROM qv_l_stk", kStock},
                {"SELECT vid, img, imgs FROM qv_l_veh", kVehicle},
            };
            for (const auto &source : sources) {
                db.forEachRow(QString::fromLatin1(source.sql), {}, [&](const SqliteRow &row) {
                    const qint64 id = row.integer(0);
                    const QStringList list = PhotoLayout::parseImageList(QString::fromUtf8(row.bytes(2)),
                                                                         QString::fromUtf8(row.bytes(1)).trimmed());
                    for (int p = 1; p <= list.size(); ++p) {
                        QString name = PhotoLayout::relativeName(source.kind, id, p, list.at(p - 1));
                        if (present.contains(name))
                            walk.live.insert(std::move(name));
                    }
                });
            }
            return walk;
        };
        Walk walked = co_await offThread<Walk>(std::move(collect));
        auto walk = std::make_shared<const Walk>(std::move(walked));
        if (ended())
            co_return removed;
        const int total = walk->total;
        publish(ImageCacheProgress{QStringLiteral("cleanup"), 0, total, std::nullopt, false});
        const qsizetype count = walk->files.size();
        int processed = 0;
        for (qsizetype from = 0; from < count; from += cleanupBatch) {
            if (from > 0) {
                // A batch that ended before it was awaited does not give the event loop a turn:
                // one is taken here, so a Stop (an event) is seen before the next batch starts.
                const std::chrono::milliseconds turn{0};
                co_await QCoro::sleepFor(turn);
                if (ended())
                    co_return removed;
            }
            if (m_cancelRequested)
                break;
            const qsizetype to = std::min<qsizetype>(count, from + cleanupBatch);
            const QSet<QString> inFlight = PhotoFetch::pathsInFlight();
            // Each file is checked against the signed-in period before it goes: a sign-out
            // stops the batch where it is.
            std::function<int()> batch = [walk, from, to, folder, inFlight, session] {
                int gone = 0;
                for (qsizetype i = from; i < to && SignInSession::isCurrent(session); ++i) {
                    const QString &name = walk->files.at(i);
                    const QString path = folder + u'/' + name;
                    QString photo = path;
                    if (photo.endsWith(QStringLiteral(".part")))
                        photo.chop(5);
                    if (!walk->live.contains(name) && !inFlight.contains(photo) && QFile::remove(path))
                        ++gone;
                }
                return gone;
            };
            const int gone = co_await offThread<int>(std::move(batch));
            if (ended())
                co_return removed;
            removed += gone;
            const int before = processed;
            processed += int(to - from);
            // At most once a batch: when it passed a twentieth file, and at the last.
            if (processed / 20 != before / 20 || processed == total)
                publish(m_progress.copyWith(std::nullopt, processed));
        }
        publish(ImageCacheProgress{QStringLiteral("done"), removed, total, std::nullopt, false});
    } catch (...) {
        const QString text = failureText(std::current_exception());
        log(QStringLiteral("runCleanup EXCEPTION: ") + text);
        if (!ended()) {
            ImageCacheProgress stopped = m_progress.copyWith(QStringLiteral("done"), std::nullopt, text);
            stopped.failed = true;
            publish(stopped);
        }
    }
    co_return removed;
}

} // namespace qv
