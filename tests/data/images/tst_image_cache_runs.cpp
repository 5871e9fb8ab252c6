// The photo download and cleanup runs against the sample platform, with a real SQLCipher file
// and real files: outcomes and publications, cancel, failing sources, variants, ".part"
// files, portal pages, redirects, refusals and the synchronisation's kick.
#include "data/images/image_cache_service.h"
#include "data/images/photo_fetch.h"
#include "data/images/wasabi_resolver.h"
#include "data/local/local_db.h"
#include "data/sync/sync_key_provider.h"
#include "data/sync/sync_service.h"
#include "di/get_it.h"
#include "support/api_test_stack.h"
#include "support/sample_platform.h"
#include "support/small_disk.h"
#include "support/wait_for.h"
#include "utils/console.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace qv;

namespace {

QStringList &consoleLines()
{
    static QStringList lines;
    return lines;
}

void sink(const QString &line) { consoleLines() << line; }

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

qint64 fileSize(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() ? info.size() : -1;
}

struct Pub
{
    QString phase;
    int done, total;
    QString message;
    bool operator==(const Pub &o) const = default;
};

QList<Pub> pubs(const QSignalSpy &spy)
{
    QList<Pub> out;
    for (const QList<QVariant> &args : spy) {
        const auto p = args.at(0).value<ImageCacheProgress>();
        out.append(Pub{p.phase, p.done, p.total, p.lastError.value_or(QString())});
    }
    return out;
}

} // namespace

namespace QTest {
template<>
char *toString(const Pub &p)
{
    return qstrdup(qPrintable(QStringLiteral("(%1, %2, %3, %4)").arg(p.phase).arg(p.done).arg(p.total).arg(p.message)));
}
} // namespace QTest

class TestImageCacheRuns : public QObject
{
    Q_OBJECT

private:
    SamplePlatform m_platform;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ImageCacheService> m_cache;

    QString base() const { return m_platform.baseUrl(); }
    QString folder() const { return m_dir->path() + "/photos"; }
    void part(qint64 sid, const QStringList &photos)
    {
        const QString imgs = QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(photos)).toJson(QJsonDocument::Compact));
        LocalDb::instance().execute("INSERT OR REPLACE INTO qv_l_stk (sid, img, imgs) VALUES (?, ?, ?)",
                                    {sid, photos.value(0), imgs});
    }
    // The platform reports a stored copy at copy for src.
    void copyAt(const QString &src, const QString &copy)
    {
        m_platform.control("POST", "/image-source",
                           {{"photo_url", src}, {"data", QJsonObject{{"found", true}, {"wasabi_url", copy}}}});
    }
    void fallbackRow(const QString &src)
    {
        LocalDb::instance().execute("INSERT INTO qv_l_wasabi (src_url, kind, owner_id, attempts, state) "
                                    "VALUES (?, 'stock', 1, 6, 'fallback_src')",
                                    {src});
    }
    QString rowState(const QString &src)
    {
        const ResultSet r = LocalDb::instance().select("SELECT state FROM qv_l_wasabi WHERE src_url = ?", {src});
        return r.isEmpty() ? QString() : r.first().value(0).toString();
    }
    bool logged(const QString &line) const { return consoleLines().contains(line); }

private Q_SLOTS:
    void initTestCase()
    {
        setConsoleSink(&sink);
        QVERIFY(installTestPreferences());
        QVERIFY2(m_platform.start(), qPrintable(m_platform.errorString()));
        m_platform.exportEnvironment();
    }

    void init()
    {
        m_platform.reset();
        setTestToken(m_platform.operatorToken());
        qv::test::waitFor(LocalDb::destroy());
        qv::test::waitFor(LocalDb::open(QStringLiteral("photo-runs-key")));
        m_dir = std::make_unique<QTemporaryDir>();
        ImageCacheService::setEnabled(true);
        ImageCacheService::autoSyncSetting.remove();
        ImageCacheService::setFolder(folder());
        m_cache = std::make_unique<ImageCacheService>();
        m_cache->setDownloadLanes(1);
        consoleLines().clear();
    }

    void cleanup()
    {
        if (m_cache)
            QTRY_VERIFY_WITH_TIMEOUT(!m_cache->isRunning(), 30000);
        m_cache.reset();
    }

    // ok, ok, skipped, failed, ok, ok, ok: publications at the fifth and seventh photo with
    // the message of one waiting and one failed, kept by the final "done".
    void sevenOutcomes()
    {
        QStringList photos;
        for (int p = 1; p <= 7; ++p)
            photos << base() + QStringLiteral("/photos/stk/10_%1.png").arg(p * 2); // even: no copy by default
        for (int p : {0, 1, 4, 5, 6})
            copyAt(photos[p], base() + QStringLiteral("/storage/stk/10_%1.png").arg(p));
        copyAt(photos[3], base() + "/nothing/here.png"); // 404 from a resolved copy
        part(10, photos);
        QSignalSpy spy(m_cache.get(), &ImageCacheService::progressChanged);
        qv::test::waitFor(m_cache->runDownload());
        const QString message = "1 em espera · 1 falhadas";
        QCOMPARE(pubs(spy),
                 (QList<Pub>{{"download", 0, 0, ""},
                             {"download", 0, 7, ""},
                             {"download", 5, 7, message},
                             {"download", 7, 7, message},
                             {"done", 7, 7, message}}));
        QVERIFY(!m_cache->progress().failed);
        QVERIFY(logged("[imgcache] runDownload END done=7 ok=5 waiting=1 fail=1 cancelled=false"));
        QCOMPARE(rowState(photos[3]), QString("resolved")); // a failing copy stays resolved
        QVERIFY(fileSize(folder() + "/stock/10-001.png") > 0);
        QCOMPARE(fileSize(folder() + "/stock/10-003.png"), -1);
        // Photo GETs carry no token.
        for (const QJsonValue &r : m_platform.requests("/storage/stk/10_1.png"))
            QVERIFY(!r.toObject().value("headers").toObject().contains("auth"));
        // Files on disk are not fetched again; the waiting photo and the failed copy are.
        part(11, {base() + "/photos/stk/11_1.png"});
        spy.clear();
        qv::test::waitFor(m_cache->runDownload());
        QCOMPARE(pubs(spy).last(), (Pub{"done", 3, 3, message}));
        QVERIFY(logged("[imgcache] collect: total_urls=8 skipped_on_disk=5 skipped_failed=0 queued=3"));
    }

    // A cancel stops before the next photo; the next run starts with the request cleared.
    void cancelStopsBeforeNextPhoto()
    {
        QStringList photos;
        for (int p = 1; p <= 10; ++p)
            photos << base() + QStringLiteral("/photos/stk/12_%1.png").arg(2 * p - 1);
        part(12, photos);
        connect(m_cache.get(), &ImageCacheService::progressChanged, this, [this](const ImageCacheProgress &p) {
            if (p.phase == u"download" && p.done == 5)
                m_cache->cancel();
        });
        qv::test::waitFor(m_cache->runDownload());
        QCOMPARE(m_cache->progress().phase, QString("done"));
        QCOMPARE(m_cache->progress().done, 5);
        QCOMPARE(m_cache->progress().total, 10);
        QVERIFY(logged("[imgcache] runDownload END done=5 ok=5 waiting=0 fail=0 cancelled=true"));
        QVERIFY(!m_cache->progress().lastError); // all succeeded: no message
        disconnect(m_cache.get(), nullptr, this, nullptr);
        qv::test::waitFor(m_cache->runDownload());
        QCOMPARE(m_cache->progress().done, 5);
        QCOMPARE(m_cache->progress().total, 5);
    }

    // A fallback source answering 404 is marked failed and skipped afterwards; a source that
    // is no http(s) address fails with no request and is marked too.
    void failingSources()
    {
        const QString missing = base() + "/nothing/a.png";
        const QString local = "file:///etc/hostname";
        fallbackRow(missing);
        fallbackRow(local);
        part(13, {missing, local});
        qv::test::waitFor(m_cache->runDownload());
        QCOMPARE(rowState(missing), QString("failed"));
        QCOMPARE(rowState(local), QString("failed"));
        QVERIFY(logged("[imgcache] runDownload END done=2 ok=0 waiting=0 fail=2 cancelled=false"));
        qv::test::waitFor(m_cache->runDownload());
        QVERIFY(logged("[imgcache] collect: total_urls=2 skipped_on_disk=0 skipped_failed=2 queued=0"));
        QCOMPARE(m_platform.requests("/nothing/a.png").size(), 1);
    }

    // An extension change writes the new file and removes the old variant; ".part" files left
    // by an earlier run are swept first; a 0-byte file at the name is replaced.
    void variantsAndParts()
    {
        const QString jpg = base() + "/photos/stk/14_1.jpg?v=2";
        copyAt(jpg, base() + "/storage/stk/14_1.webp");
        part(14, {jpg, base() + "/photos/stk/14_3.png"});
        writeFile(folder() + "/stock/14-001.png", "old");
        writeFile(folder() + "/stock/14-002.png", ""); // 0 bytes: fetched again
        writeFile(folder() + "/stock/99-001.png.part", "half");
        qv::test::waitFor(m_cache->runDownload());
        QVERIFY(logged("[imgcache] swept 1 orphan .part files"));
        QCOMPARE(fileSize(folder() + "/stock/99-001.png.part"), -1);
        QVERIFY(fileSize(folder() + "/stock/14-001.jpg") > 0);
        QCOMPARE(fileSize(folder() + "/stock/14-001.png"), -1);
        QVERIFY(logged("[imgcache] swept stale variant " + folder() + "/stock/14-001.png"));
        QVERIFY(fileSize(folder() + "/stock/14-002.png") > 0);
    }

    // A portal page answering 200 is not kept as a photo: failed, no file, no ".part".
    void portalPageNotKept()
    {
        const QString src = base() + "/photos/stk/15_1.png";
        part(15, {src});
        m_platform.failNext("/storage/stk/15_1.png", 200, SamplePlatform::Body::html);
        qv::test::waitFor(m_cache->runDownload());
        QVERIFY(logged("[imgcache] runDownload END done=1 ok=0 waiting=0 fail=1 cancelled=false"));
        QCOMPARE(fileSize(folder() + "/stock/15-001.png"), -1);
        QCOMPARE(fileSize(folder() + "/stock/15-001.png.part"), -1);
        QCOMPARE(m_cache->progress().lastError.value_or(QString()), QString("1 falhadas até agora"));
        qv::test::waitFor(m_cache->runDownload()); // the next run fetches it
        QVERIFY(fileSize(folder() + "/stock/15-001.png") > 0);
    }

    // Redirects: same origin and across origins are followed, up to 5 hops; to file: and a
    // sixth hop are not.
    void redirects_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("hops");
        QTest::addColumn<bool>("kept");
        QTest::newRow("same origin") << "/storage/stk/16_1.png" << 1 << true;
        QTest::newRow("other origin") << "http://localhost:%1/storage/stk/16_1.png" << 1 << true;
        QTest::newRow("file") << "file:///etc/hostname" << 1 << false;
        QTest::newRow("five hops") << "http://localhost:%1/storage/stk/16_1.png" << 5 << true;
        QTest::newRow("six hops") << "/storage/stk/16_1.png" << 6 << false;
    }
    void redirects()
    {
        QFETCH(QString, target);
        QFETCH(int, hops);
        QFETCH(bool, kept);
        if (target.contains("%1"))
            target = target.arg(m_platform.port());
        for (int h = 1; h < hops; ++h)
            target = "/redirect?to=" + QString::fromLatin1(QUrl::toPercentEncoding(target));
        const QString src = base() + "/photos/stk/16_2.png";
        copyAt(src, base() + "/redirect?to=" + QString::fromLatin1(QUrl::toPercentEncoding(target)));
        part(16, {src});
        qv::test::waitFor(m_cache->runDownload());
        QCOMPARE(fileSize(folder() + "/stock/16-001.png") > 0, kept);
        QCOMPARE(fileSize(folder() + "/stock/16-001.png.part"), -1);
        QCOMPARE(m_platform.requests("/redirect").size(), qsizetype(std::min(hops, PhotoFetch::maxRedirects + 1)));
    }

    // The hop rule: http(s) only, never from https down to http.
    void redirectRule_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("http to https") << "http://a.example/p.png"
                                       << "https://b.example/p.png" << true;
        QTest::newRow("https to https") << "https://a.example/p.png"
                                        << "https://b.example/p.png" << true;
        QTest::newRow("http to http") << "http://a.example/p.png"
                                      << "http://b.example/p.png" << true;
        QTest::newRow("https to http") << "https://a.example/p.png"
                                       << "http://a.example/p.png" << false;
        QTest::newRow("https, relative") << "https://a.example/x/p.png"
                                         << "/y/p.png" << true;
        QTest::newRow("HTTPS to HTTP") << "HTTPS://a.example/p.png"
                                       << "HTTP://b.example/p.png" << false;
        QTest::newRow("file") << "http://a.example/p.png"
                              << "file:///etc/hostname" << false;
        QTest::newRow("ftp") << "http://a.example/p.png"
                             << "ftp://a.example/p.png" << false;
        QTest::newRow("data") << "http://a.example/p.png"
                              << "data:image/png;base64,AAAA" << false;
        QTest::newRow("no host") << "http://a.example/p.png"
                                 << "http:///p.png" << false;
    }
    void redirectRule()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, allowed);
        QCOMPARE(PhotoFetch::redirectAllowed(from, to), allowed);
    }

    // A copy that never answers ends failed at the time limit, leaving no ".part"; the next
    // run fetches it.
    void timeLimit()
    {
        const QString src = base() + "/photos/stk/21_1.png";
        part(21, {src});
        m_platform.delayNext("/storage/stk/21_1.png", -1);
        PhotoFetch::setTimeLimitForTests(400);
        qv::test::waitFor(m_cache->runDownload());
        PhotoFetch::setTimeLimitForTests(0);
        QVERIFY(logged("[imgcache] runDownload END done=1 ok=0 waiting=0 fail=1 cancelled=false"));
        QCOMPARE(fileSize(folder() + "/stock/21-001.png"), -1);
        QCOMPARE(fileSize(folder() + "/stock/21-001.png.part"), -1);
        // On a slow machine the limit may end the fetch before the platform has seen it; the
        // copy that never answers must not then catch the next run's fetch.
        m_platform.clearRules();
        qv::test::waitFor(m_cache->runDownload());
        QVERIFY(fileSize(folder() + "/stock/21-001.png") > 0);
    }

    // With the database closed and the passphrase unobtainable, both runs are refused with
    // the unavailable text, marked failed, and create no folder.
    void refusedWithoutLocalCopy()
    {
        ApiTestStack stack(m_platform.apiBaseUrl());
        setTestToken(QString());
        qv::test::waitFor(LocalDb::close());
        getIt().registerSingleton<SyncKeyProvider>(std::make_unique<SyncKeyProvider>(&stack.api));
        getIt().registerSingleton<SyncService>(std::make_unique<SyncService>(&stack.api, &getIt().get<SyncKeyProvider>()));
        ImageCacheService::setFolder(m_dir->path() + "/never");
        qv::test::waitFor(m_cache->runDownload());
        QCOMPARE(m_cache->progress().lastError.value_or(QString()), ImageCacheService::unavailableText);
        QVERIFY(m_cache->progress().failed);
        QCOMPARE(qv::test::waitFor(m_cache->runCleanup()), 0);
        QCOMPARE(m_cache->progress().lastError.value_or(QString()), ImageCacheService::unavailableText);
        QVERIFY(!QDir(m_dir->path() + "/never").exists());
        getIt().unregister<SyncService>();
        getIt().unregister<SyncKeyProvider>();
    }

    // The cleanup removes files no row names (".part" ones too) and keeps the others; while
    // a full synchronisation is still owed, a manual cleanup is refused.
    void cleanupRemovesOrphans()
    {
        part(17, {base() + "/photos/stk/17_1.png", base() + "/photos/stk/17_2.jpg"});
        writeFile(folder() + "/stock/17-001.png", "a");
        writeFile(folder() + "/stock/17-002.jpg", "b");
        writeFile(folder() + "/stock/17-003.png", "c");
        writeFile(folder() + "/stock/17-001.png.part", "d");
        writeFile(folder() + "/vehicle/5-001.png", "e");
        LocalDb::instance().setMeta("pending_full_sync", QStringLiteral("1"));
        QCOMPARE(qv::test::waitFor(m_cache->runCleanup()), 0);
        QCOMPARE(m_cache->progress().lastError.value_or(QString()), ImageCacheService::unavailableText);
        QVERIFY(m_cache->progress().failed);
        QCOMPARE(fileSize(folder() + "/stock/17-003.png"), 1);

        LocalDb::instance().setMeta("pending_full_sync", std::nullopt);
        QSignalSpy spy(m_cache.get(), &ImageCacheService::progressChanged);
        QCOMPARE(qv::test::waitFor(m_cache->runCleanup()), 3);
        QCOMPARE(pubs(spy),
                 (QList<Pub>{{"cleanup", 0, 0, ""}, {"cleanup", 0, 5, ""}, {"cleanup", 5, 5, ""}, {"done", 3, 5, ""}}));
        QCOMPARE(fileSize(folder() + "/stock/17-001.png"), 1);
        QCOMPARE(fileSize(folder() + "/stock/17-002.jpg"), 1);
        QCOMPARE(fileSize(folder() + "/stock/17-003.png"), -1);
        QCOMPARE(fileSize(folder() + "/vehicle/5-001.png"), -1);

        // Stats with the copy open: 2 addresses, 2 files.
        const ImageCacheStats s = qv::test::waitFor(m_cache->stats());
        QCOMPARE(s.stockUrls, 2);
        QCOMPARE(s.coverage, 1.0);
    }

    // The kick starts a download only with the cache and its automatic download on and no
    // run active; the started run holds the busy flag when the kick returns.
    void kickAfterSync()
    {
        part(18, {base() + "/photos/stk/18_1.png"});
        ImageCacheService::setAutoSyncEnabled(false);
        qv::test::waitFor(m_cache->kickAfterSync());
        QVERIFY(!m_cache->isRunning());
        ImageCacheService::setAutoSyncEnabled(true);
        ImageCacheService::setEnabled(false);
        qv::test::waitFor(m_cache->kickAfterSync());
        QVERIFY(!m_cache->isRunning());
        ImageCacheService::setEnabled(true);
        qv::test::waitFor(m_cache->kickAfterSync());
        QVERIFY(m_cache->isRunning());
        QCOMPARE(qv::test::waitFor(m_cache->runCleanup()), 0); // busy: returns at once
        qv::test::waitFor(m_cache->whenIdle());
        QVERIFY(!m_cache->isRunning());
        QVERIFY(fileSize(folder() + "/stock/18-001.png") > 0);
    }

    // A disk that fills up, or a folder that cannot be written: a photo is kept only whole
    // (no 0-byte or cut file, no ".part"), the others count as failed and the run says why;
    // once the disk is mended, the next run fetches them.
    void writeFailures_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("someFit");
        QTest::addColumn<int>("problem");
        QTest::addColumn<QString>("reason");
        QTest::newRow("disk fills up") << false << true << int(PhotoWriteProblem::diskFull) << "disk full";
        QTest::newRow("read-only folder") << true << false << int(PhotoWriteProblem::notWritable) << "folder not writable";
    }
    void writeFailures()
    {
        QFETCH(bool, readOnly);
        QFETCH(bool, someFit);
        QFETCH(int, problem);
        QFETCH(QString, reason);
        QStringList photos;
        QHash<QString, qint64> sizes; // file name → the served photo's length
        qint64 largest = 0;
        for (int p = 1; p <= 8; ++p) {
            photos << base() + QStringLiteral("/photos/stk/30_%1.png").arg(2 * p - 1);
            const auto body = qv::test::waitFor(
                PhotoFetch::fetchBytes(base() + QStringLiteral("/storage/stk/30_%1.png").arg(2 * p - 1)));
            QVERIFY(body && body->size() > 0);
            sizes.insert(QStringLiteral("30-%1.png").arg(p, 3, 10, QChar(u'0')), body->size());
            largest = std::max<qint64>(largest, body->size());
        }
        part(30, photos);
        // Room for three photos and a page more: a later one is cut short by the full disk.
        const qint64 pages = (largest + 4095) / 4096;
        qv::test::SmallDisk disk(m_dir->path() + "/small");
        if (!disk.mount((3 * pages + 1) * 4096, readOnly)) {
            if (disk.notPermitted())
                QSKIP("mounting a small file system needs root");
            QFAIL(qPrintable(disk.errorString()));
        }
        ImageCacheService::setFolder(disk.folder());
        auto onDisk = [&] {
            QMap<QString, qint64> out;
            QDirIterator it(disk.folder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QFileInfo info(it.next());
                out.insert(info.fileName(), info.size());
            }
            return out;
        };

        qv::test::waitFor(m_cache->runDownload());
        const QMap<QString, qint64> files = onDisk();
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            QCOMPARE(it.value(), sizes.value(it.key())); // whole, never cut or empty, no ".part"
        const int kept = int(files.size());
        QCOMPARE(kept > 0 && kept < 8, someFit);
        if (!someFit)
            QCOMPARE(kept, 0);
        const QString end =
            QStringLiteral("[imgcache] runDownload END done=8 ok=%1 waiting=0 fail=%2 cancelled=false").arg(kept).arg(8 - kept);
        QVERIFY2(logged(end), qPrintable(consoleLines().join(u'\n')));
        QCOMPARE(int(m_cache->progress().writeProblem), problem);
        QCOMPARE(m_cache->progress().lastError.value_or(QString()), QStringLiteral("%1 falhadas até agora").arg(8 - kept));
        QCOMPARE(consoleLines().filter(QStringLiteral(": ") + reason).size(), 1); // said once per run

        QVERIFY2(disk.remount(4 * 1024 * 1024), qPrintable(disk.errorString()));
        qv::test::waitFor(m_cache->runDownload());
        QVERIFY(
            logged(QStringLiteral("[imgcache] runDownload END done=%1 ok=%1 waiting=0 fail=0 cancelled=false").arg(8 - kept)));
        QVERIFY(m_cache->progress().writeProblem == PhotoWriteProblem::none);
        const QMap<QString, qint64> after = onDisk();
        QCOMPARE(after.size(), 8);
        for (auto it = after.cbegin(); it != after.cend(); ++it)
            QCOMPARE(it.value(), sizes.value(it.key()));
        ImageCacheService::setFolder(folder());
    }

    // A cleanup of a great many stray files keeps the event loop turning (it turns at least
    // once for every batch of files removed, counted by a timer that fires once a turn) and a
    // Stop that arrives as an event, as a click does, ends it within one batch.
    void cleanupStaysLive()
    {
        const int strays = 20000;
        QDir().mkpath(folder() + "/stock");
        for (int i = 0; i < strays; ++i) {
            QFile f(folder() + QStringLiteral("/stock/%1-001.png").arg(500000 + i));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        int doneAtStop = -1;
        connect(m_cache.get(), &ImageCacheService::progressChanged, this, [&](const ImageCacheProgress &p) {
            if (p.phase == u"cleanup" && p.done >= strays / 4 && doneAtStop < 0) {
                doneAtStop = p.done;
                QTimer::singleShot(0, m_cache.get(), [this] { m_cache->cancel(); });
            }
        });
        int turns = 0;
        QTimer turn;
        turn.setInterval(0);
        connect(&turn, &QTimer::timeout, this, [&turns] { ++turns; });
        turn.start();
        const int removed = qv::test::waitFor(m_cache->runCleanup());
        turn.stop();
        disconnect(m_cache.get(), nullptr, this, nullptr);
        QVERIFY(doneAtStop > 0);
        const int batches = (removed + ImageCacheService::cleanupBatch - 1) / ImageCacheService::cleanupBatch;
        QVERIFY2(turns >= batches,
                 qPrintable(QStringLiteral("the event loop turned %1 times for %2 batches").arg(turns).arg(batches)));
        QVERIFY2(removed <= doneAtStop + ImageCacheService::cleanupBatch,
                 qPrintable(QStringLiteral("%1 removed after a Stop at %2").arg(removed).arg(doneAtStop)));
        QCOMPARE(m_cache->progress().phase, QString("done"));
        QCOMPARE(m_cache->progress().done, removed);
        QCOMPARE(m_cache->progress().total, strays);
        QCOMPARE(QDir(folder() + "/stock").entryList(QDir::Files).size(), strays - removed);
    }

    // A view and a run of the same photo write it once: the second asker waits.
    void oneWriterPerFile()
    {
        const QString path = folder() + "/stock/19-001.png";
        const QString url = base() + "/storage/stk/19_1.png";
        m_platform.delayNext("/storage/stk/19_1.png", 300);
        auto first = PhotoFetch::fetchTo(url, path);
        QVERIFY(PhotoFetch::isInFlight(path + ".part"));
        auto second = PhotoFetch::fetchTo(url, path);
        QCOMPARE(qv::test::waitFor(std::move(second)).result, PhotoFetch::Result::ok);
        QCOMPARE(qv::test::waitFor(std::move(first)).result, PhotoFetch::Result::ok);
        QCOMPARE(m_platform.requests("/storage/stk/19_1.png").size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestImageCacheRuns)
#include "tst_image_cache_runs.moc"
