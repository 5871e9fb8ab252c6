// The cached photo view against the sample platform with a real SQLCipher file and real
// files: which source it shows, what it stores, its looks, and how many fetches go out.
#include "data/images/image_cache_service.h"
#include "data/local/local_db.h"
#include "support/api_test_stack.h"
#include "support/sample_platform.h"
#include "support/small_disk.h"
#include "support/wait_for.h"
#include "ui/widgets/cached_image.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace qv;

class TestCachedImage : public QObject
{
    Q_OBJECT

    SamplePlatform m_platform;
    std::unique_ptr<QTemporaryDir> m_dir;

    QString base() const { return m_platform.baseUrl(); }
    QString folder() const { return m_dir->path(); }
    std::unique_ptr<CachedImage> view(const QString &src, qint64 owner = 1, int index = 1)
    {
        auto v = std::make_unique<CachedImage>(src, "stock", owner, index, CachedImage::Fit::cover);
        v->resize(160, 130);
        v->show();
        return v;
    }
    int photoRequests()
    {
        int n = 0;
        for (const QJsonValue &r : m_platform.requests())
            if (!r.toObject().value("path").toString().startsWith("/api/"))
                ++n;
        return n;
    }
    void copyAt(const QString &src, const QString &copy)
    {
        m_platform.control("POST", "/image-source",
                           {{"photo_url", src}, {"data", QJsonObject{{"found", true}, {"wasabi_url", copy}}}});
    }
    static void waitSettled(CachedImage &v) { QTRY_VERIFY_WITH_TIMEOUT(v.look() != CachedImage::Look::placeholder, 30000); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(installTestPreferences());
        QVERIFY2(m_platform.start(), qPrintable(m_platform.errorString()));
        m_platform.exportEnvironment();
    }

    void init()
    {
        m_platform.reset();
        setTestToken(m_platform.operatorToken());
        qv::test::waitFor(LocalDb::destroy());
        qv::test::waitFor(LocalDb::open(QStringLiteral("view-key")));
        m_dir = std::make_unique<QTemporaryDir>();
        ImageCacheService::setEnabled(true);
        ImageCacheService::setFolder(folder());
    }

    void emptySourceShowsErrorWithoutRequest()
    {
        auto v = view(QString());
        QCOMPARE(v->look(), CachedImage::Look::error);
        QCOMPARE(photoRequests(), 0);
        QCOMPARE(m_platform.requests().size(), 0);
    }

    // A cached file: shown with no request at all.
    void fileOnDiskNeedsNoRequest()
    {
        const QString src = base() + "/photos/stk/1_2.png";
        QDir().mkpath(folder() + "/stock");
        auto seed = view(src); // fetches src (no copy yet) and stores it
        waitSettled(*seed);
        QVERIFY(QFileInfo(folder() + "/stock/1-001.png").size() > 0);
        m_platform.clearRequests();
        auto v = view(src);
        waitSettled(*v);
        QCOMPARE(v->look(), CachedImage::Look::picture);
        QCOMPARE(v->path(), folder() + "/stock/1-001.png");
        QCOMPARE(m_platform.requests().size(), 0);
    }

    // No token: the resolver answers pending, so src itself is fetched and stored; a resolved
    // copy is fetched from its address and stored with the extension of src.
    void fetchesAndStores()
    {
        setTestToken(QString());
        const QString src = base() + "/photos/stk/2_2.webp";
        auto v = view(src, 2);
        waitSettled(*v);
        QCOMPARE(v->look(), CachedImage::Look::picture);
        QCOMPARE(v->path(), folder() + "/stock/2-001.webp");
        QCOMPARE(m_platform.requests("/photos/stk/2_2.webp").size(), 1);

        setTestToken(m_platform.operatorToken());
        const QString jpg = base() + "/photos/stk/3_2.jpg";
        copyAt(jpg, base() + "/storage/stk/3_2.png");
        auto w = view(jpg, 3, 2);
        waitSettled(*w);
        QCOMPARE(w->path(), folder() + "/stock/3-002.jpg");
        QCOMPARE(m_platform.requests("/storage/stk/3_2.png").size(), 1);
        QCOMPARE(m_platform.requests("/photos/stk/3_2.jpg").size(), 0);
    }

    // A source marked failed: the error look, no photo request.
    void failedSourceShowsError()
    {
        const QString src = base() + "/photos/stk/4_2.png";
        LocalDb::instance().execute("INSERT INTO qv_l_wasabi (src_url, kind, owner_id, state) VALUES (?, 'stock', 4, 'failed')",
                                    {src});
        auto v = view(src, 4);
        waitSettled(*v);
        QCOMPARE(v->look(), CachedImage::Look::error);
        QCOMPARE(photoRequests(), 0);
    }

    // A copy answering 404 (or a portal page): the network picture of src, nothing stored.
    void failedFetchFallsBackToNetwork()
    {
        const QString src = base() + "/photos/stk/5_2.png";
        copyAt(src, base() + "/nothing/5.png");
        auto v = view(src, 5);
        waitSettled(*v);
        QVERIFY(v->usesNetwork());
        QCOMPARE(v->look(), CachedImage::Look::picture);
        QVERIFY(!QFile::exists(folder() + "/stock/5-001.png"));

        const QString portal = base() + "/photos/stk/6_2.png";
        m_platform.failNext("/photos/stk/6_2.png", 200, SamplePlatform::Body::html, {}, {}, 2);
        setTestToken(QString());
        auto w = view(portal, 6);
        waitSettled(*w);
        QCOMPARE(w->look(), CachedImage::Look::error); // the network answer is no picture either
        QVERIFY(!QFile::exists(folder() + "/stock/6-001.png"));
        QVERIFY(!QFile::exists(folder() + "/stock/6-001.png.part"));
    }

    // A photo that cannot be stored (the disk is full, the folder read-only): the network
    // picture of src, as for a failed fetch, and nothing cut or empty left in the cache.
    void failedWriteFallsBackToNetwork_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("disk full") << false;
        QTest::newRow("read-only folder") << true;
    }
    void failedWriteFallsBackToNetwork()
    {
        QFETCH(bool, readOnly);
        qv::test::SmallDisk disk(folder() + "/small");
        if (!disk.mount(64 * 1024, readOnly)) {
            if (disk.notPermitted())
                QSKIP("mounting a small file system needs root");
            QFAIL(qPrintable(disk.errorString()));
        }
        if (!readOnly) { // fill it up
            QDir().mkpath(disk.folder() + "/stock");
            QFile filler(disk.folder() + "/filler");
            QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            const QByteArray block(4096, 'x');
            while (filler.write(block) == block.size()) {}
        }
        ImageCacheService::setFolder(disk.folder());
        setTestToken(QString()); // src itself is fetched
        auto v = view(base() + "/photos/stk/9_2.png", 9);
        waitSettled(*v);
        QVERIFY(v->usesNetwork());
        QCOMPARE(v->look(), CachedImage::Look::picture);
        QDirIterator it(disk.folder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            QVERIFY2(file.endsWith("/filler"), qPrintable(file));
        }
        v.reset();
        ImageCacheService::setFolder(folder());
    }

    // With the cache off: from the network, nothing written.
    void cacheOffUsesNetwork()
    {
        ImageCacheService::setEnabled(false);
        auto v = view(base() + "/photos/stk/7_1.png", 7);
        waitSettled(*v);
        QVERIFY(v->usesNetwork());
        QCOMPARE(v->look(), CachedImage::Look::picture);
        QVERIFY(!QDir(folder() + "/stock").exists());
    }

    // Only another src, kind, owner or index starts over; another fit only redraws.
    void rebuilds()
    {
        auto v = view(base() + "/photos/stk/8_1.png", 8);
        waitSettled(*v);
        v->setFit(CachedImage::Fit::contain);
        v->setPhoto(v->src(), "stock", 8, 1);
        QCOMPARE(v->look(), CachedImage::Look::picture);
        v->setPhoto(v->src(), "stock", 8, 2);
        QCOMPARE(v->look(), CachedImage::Look::placeholder);
        waitSettled(*v);
        QCOMPARE(v->path(), folder() + "/stock/8-002.png");
    }

    // At most 6 views fetch at once; views removed before their turn send nothing.
    void boundedFetches()
    {
        setTestToken(QString()); // no image-source requests: only photo GETs
        std::vector<std::unique_ptr<CachedImage>> views;
        for (int i = 0; i < 10; ++i) {
            const QString path = QStringLiteral("/photos/stk/%1_2.png").arg(100 + i);
            m_platform.holdNext(path);
            views.push_back(view(base() + path, 100 + i));
        }
        QTRY_COMPARE_WITH_TIMEOUT(photoRequests(), 6, 30000);
        views.resize(6); // four waiting views go
        QCOMPARE(m_platform.release(), 6);
        for (auto &v : views)
            waitSettled(*v);
        QCOMPARE(photoRequests(), 6);
    }
};

QTEST_MAIN(TestCachedImage)
#include "tst_cached_image.moc"
