// The photo work of one signed-in operator ends with the sign-out: against the sample
// platform's two companies, with real SQLCipher files, the real synchronisation and real
// files. A download or a forced sweep of the image sources is under way when operator A
// signs out, and B of the other company signs in at once.
#include "data/images/image_cache_service.h"
#include "data/images/photo_fetch.h"
#include "data/images/photo_layout.h"
#include "data/images/wasabi_resolver.h"
#include "data/local/local_db.h"
#include "data/local/read_worker.h"
#include "data/sync/sync_key_provider.h"
#include "data/sync/sync_service.h"
#include "di/get_it.h"
#include "support/api_test_stack.h"
#include "support/sample_platform.h"
#include "support/wait_for.h"
#include "utils/console.h"
#include "utils/shared_pref_utils.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace qv;

namespace {

QStringList &consoleLines()
{
    static QStringList lines;
    return lines;
}

void sink(const QString &line) { consoleLines() << line; }

void signIn(const QString &token, int userId, const QString &company)
{
    setTestToken(token);
    const LoginModel user = LoginModel::fromJson(
        QJsonObject{{"status", 200}, {"data", QJsonObject{{"id", userId}, {"company_id", company}}}});
    qv::test::waitFor(setUser(user));
}

// Every photo address the local copy lists, with the photo files they are stored as.
struct Photos
{
    QStringList urls; // in the order a download run takes them
    QSet<QString> files;
};

Photos photosOfCopy()
{
    Photos out;
    const struct
    {
        const char *sql;
        QString kind;
    } sources[] = {{"SELECT sid, img, imgs FROM qv_l_stk WHERE (imgs IS NOT NULL AND imgs <> '[]') OR (img IS NOT NULL AND "
                    "img <> '')",
                    "stock"},
                   {"SELECT vid, img, imgs FROM qv_l_veh WHERE (imgs IS NOT NULL AND imgs <> '[]') OR (img IS NOT NULL AND "
                    "img <> '')",
                    "vehicle"}};
    for (const auto &source : sources) {
        for (const ResultSet::Row &row : LocalDb::instance().select(QString::fromLatin1(source.sql))) {
            const QStringList list = PhotoLayout::parseImageList(row.value(2).toString(), row.value(1).toString().trimmed());
            for (int p = 1; p <= list.size(); ++p) {
                out.urls << list.at(p - 1);
                out.files.insert(PhotoLayout::relativeName(source.kind, row.value(0).toLongLong(), p, list.at(p - 1)));
            }
        }
    }
    return out;
}

} // namespace

class TestPhotoSessions : public QObject
{
    Q_OBJECT

    SamplePlatform m_platform;
    std::unique_ptr<ApiTestStack> m_stack;
    std::unique_ptr<QTemporaryDir> m_dir;
    ImageCacheService *m_images = nullptr;
    SyncService *m_sync = nullptr;
    QString m_tokenA, m_tokenB;

    QString folder() const { return m_dir->path() + "/photos"; }
    void waitSyncIdle() { QTRY_VERIFY_WITH_TIMEOUT(!m_sync->isSyncRunning(), 60000); }
    void waitPhotosIdle() { QTRY_VERIFY_WITH_TIMEOUT(!m_images->isRunning(), 60000); }
    QJsonArray requests(const QString &path) { return m_platform.requests(path); }
    // The photo files under the folder ("stock/…", "vehicle/…"), ".part" ones included.
    QStringList filesOnDisk() const
    {
        QStringList out;
        QDirIterator it(folder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << QDir(folder()).relativeFilePath(it.next());
        return out;
    }
    int logged(const QString &prefix) const
    {
        int n = 0;
        for (const QString &line : consoleLines())
            n += line.startsWith(prefix) ? 1 : 0;
        return n;
    }

private Q_SLOTS:
    void initTestCase()
    {
        setConsoleSink(&sink);
        QVERIFY(installTestPreferences());
        QVERIFY2(m_platform.start(), qPrintable(m_platform.errorString()));
        m_platform.exportEnvironment();
        m_stack = std::make_unique<ApiTestStack>(m_platform.apiBaseUrl());
        for (const QJsonValue &a : m_platform.accounts()) {
            if (a["email"].toString() == u"norte@pecas-norte.pt")
                m_tokenB = a["access_token"].toString();
        }
        m_tokenA = m_platform.operatorToken();
        QVERIFY(!m_tokenA.isEmpty() && !m_tokenB.isEmpty());
    }

    void init()
    {
        m_platform.reset();
        signIn(m_tokenA, 42, QStringLiteral("7"));
        ReadWorker::reset();
        qv::test::waitFor(LocalDb::destroy());
        m_dir = std::make_unique<QTemporaryDir>();
        ImageCacheService::setEnabled(true);
        ImageCacheService::setAutoSyncEnabled(false); // A's runs are started by the test
        ImageCacheService::setFolder(folder());
        auto &keys = getIt().registerSingleton<SyncKeyProvider>(std::make_unique<SyncKeyProvider>(&m_stack->api));
        qv::test::waitFor(keys.clear());
        m_sync = &getIt().registerSingleton<SyncService>(std::make_unique<SyncService>(&m_stack->api, &keys));
        m_images = &getIt().registerSingleton<ImageCacheService>(std::make_unique<ImageCacheService>());
        consoleLines().clear();
    }

    void cleanup()
    {
        m_platform.clearRules();
        if (m_sync)
            waitSyncIdle();
        if (m_images)
            waitPhotosIdle();
        getIt().unregister<ImageCacheService>();
        getIt().unregister<SyncService>();
        getIt().unregister<SyncKeyProvider>();
        m_images = nullptr;
        m_sync = nullptr;
        ReadWorker::reset();
        qv::test::waitFor(LocalDb::close());
        ImageCacheService::enabledSetting.remove();
        ImageCacheService::autoSyncSetting.remove();
        ImageCacheService::folderSetting.remove();
    }

    // A signs out while A's photo work waits for the platform: A's photo GETs, or A's asks
    // of a forced sweep, answer only after B has signed in. Nothing of A reaches the disk or
    // B's copy after the sign-out, nothing of A is asked with B's token, and B's own
    // download after B's first synchronisation runs and fills the folder with B's photos.
    void photoWorkStaysInItsSession_data()
    {
        QTest::addColumn<bool>("sweep");
        QTest::newRow("a download") << false;
        QTest::newRow("a forced sweep") << true;
    }
    void photoWorkStaysInItsSession()
    {
        QFETCH(bool, sweep);
        QVERIFY(qv::test::waitFor(m_sync->ensureReady()));
        waitSyncIdle();
        waitPhotosIdle();
        const Photos a = photosOfCopy();
        QVERIFY(a.urls.size() > 40);
        const QSet<QString> urlsA(a.urls.cbegin(), a.urls.cend());
        LocalDb &dbA = LocalDb::instance();

        int photoGets = 0, asks = 0;
        if (sweep) {
            // Twenty of A's sources wait for a copy: the forced sweep asks them 8 at a time.
            for (int i = 0; i < 20; ++i)
                dbA.execute("INSERT INTO qv_l_wasabi (src_url, kind, owner_id, attempts, next_retry_at, state) "
                            "VALUES (?, 'stock', 1, 1, '2999-01-01T00:00:00.000Z', 'pending')",
                            {a.urls.at(i)});
            asks = WasabiResolver::chunkSize;
        } else {
            // The first three photos are resolved already (their GETs go out at once); the
            // other lanes ask the platform.
            for (int i = 0; i < 3; ++i) {
                const QString copy = QString(a.urls.at(i)).replace("/photos/", "/storage/");
                dbA.execute("INSERT INTO qv_l_wasabi (src_url, kind, owner_id, wasabi_url, attempts, state) "
                            "VALUES (?, 'stock', 1, ?, 0, 'resolved')",
                            {a.urls.at(i), copy});
                m_platform.delayNext(QUrl(copy).path(), 3000);
            }
            photoGets = 3;
            asks = ImageCacheService::defaultLanes - 3;
        }
        m_platform.delayNext("/api/v2/sync/image-source", 3000, "POST", 1000);
        m_platform.clearRequests();
        QCoro::Task<void> runA = m_images->runDownload(sweep);
        // The platform client opens up to 6 connections to one host; the other asks of the
        // chunk wait for one.
        const int sent = std::min(asks, 6);
        QTRY_VERIFY_WITH_TIMEOUT(requests("/api/v2/sync/image-source").size() >= sent, 30000);
        int gets = 0;
        for (const QJsonValue &r : m_platform.requests())
            gets += r["path"].toString().startsWith("/storage/") ? 1 : 0;
        QCOMPARE(gets, photoGets);
        QCOMPARE(int(requests("/api/v2/sync/image-source").size()), sent);

        // The operator signs out, as the shell does, and B signs in at once.
        setTestToken(QString());
        qv::test::waitFor(m_sync->closeForSignOut());
        QVERIFY(!m_images->isRunning()); // free for B at once
        QCOMPARE(m_images->progress().phase, QString("idle"));
        // A's asks end with the sign-out, the waiting ones before they went out.
        QTRY_COMPARE_WITH_TIMEOUT(logged("[imgsrc] signed out meanwhile: answer for "), asks, 30000);
        m_platform.clearRules();
        m_platform.clearRequests();
        consoleLines().clear();
        ImageCacheService::setAutoSyncEnabled(true);
        signIn(m_tokenB, 47, QStringLiteral("8"));
        QVERIFY(qv::test::waitFor(m_sync->ensureReady())); // B's copy, built from B's company
        waitSyncIdle();
        QCOMPARE(LocalDb::instance().meta(SyncService::companyMetaKey), std::optional<QString>("8"));
        // B's download, started by B's synchronisation, runs to its end.
        QTRY_VERIFY_WITH_TIMEOUT(logged("[imgcache] runDownload END ") == 1, 60000);
        waitPhotosIdle();
        QTRY_VERIFY_WITH_TIMEOUT(PhotoFetch::pathsInFlight().isEmpty(), 20000); // A's GETs too
        qv::test::waitFor(std::move(runA));                                     // ended without a word

        const Photos b = photosOfCopy();
        QVERIFY(!b.urls.isEmpty());
        const QStringList files = filesOnDisk();
        QVERIFY2(!files.isEmpty(), "B's download stored nothing");
        for (const QString &file : files) {
            QVERIFY2(!a.files.contains(file) && !file.endsWith(".part"), qPrintable("A's photo on disk: " + file));
            QVERIFY2(b.files.contains(file), qPrintable("not one of B's photos: " + file));
        }
        for (const ResultSet::Row &row : LocalDb::instance().select("SELECT src_url FROM qv_l_wasabi"))
            QVERIFY2(!urlsA.contains(row.value(0).toString()), qPrintable("A's source in B's copy: " + row.value(0).toString()));
        const QJsonArray after = m_platform.requests();
        QVERIFY(!after.isEmpty());
        for (const QJsonValue &r : after) {
            const QString path = r["path"].toString();
            if (path.startsWith("/api/"))
                QCOMPARE(r["headers"]["auth"].toString(), m_tokenB);
            if (path == u"/api/v2/sync/image-source")
                QVERIFY2(!urlsA.contains(r["json"]["photo_url"].toString()),
                         qPrintable("A's source asked with B's token: " + r["json"]["photo_url"].toString()));
            if (path.startsWith("/photos/") || path.startsWith("/storage/"))
                QVERIFY2(!urlsA.contains(m_platform.baseUrl() + QString(path).replace("/storage/", "/photos/")),
                         qPrintable("A's photo fetched after the sign-out: " + path));
        }
        if (sweep)
            QCOMPARE(logged("[imgsrc] retry sweep done"), 0); // A's sweep never reported
    }
};

QTEST_GUILESS_MAIN(TestPhotoSessions)
#include "tst_photo_sessions.moc"
