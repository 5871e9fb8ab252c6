// The photo cache's preferences, file names, photo lists, file lookup, removal and retry timer.
#include "data/images/image_cache_service.h"
#include "data/images/photo_layout.h"
#include "support/api_test_stack.h"
#include "support/wait_for.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace qv;

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

class TestPhotoCacheLayout : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase() { QVERIFY(installTestPreferences()); }
    void init()
    {
        ImageCacheService::enabledSetting.remove();
        ImageCacheService::setFolder(m_dir.path());
        QDir(m_dir.path() + "/stock").removeRecursively();
        QDir(m_dir.path() + "/vehicle").removeRecursively();
    }

    void extensions_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("ext");
        QTest::newRow("upper, query") << "http://h/p/photo.JPG?x=1.png"
                                      << "jpg";
        QTest::newRow("jpeg") << "http://h/photo.jpeg"
                              << "jpeg";
        QTest::newRow("webp") << "https://h/a/photo.webp#frag"
                              << "webp";
        QTest::newRow("png") << "http://h/a.png"
                             << "png";
        QTest::newRow("no dot") << "http://h/photo"
                                << "jpg";
        QTest::newRow("one letter") << "http://h/photo.x"
                                    << "jpg";
        QTest::newRow("six from the dot") << "http://h/photo.tiff5"
                                          << "jpg";
        QTest::newRow("dot in folder") << "http://h/archive.old/photo"
                                       << "jpg";
        QTest::newRow("not a uri") << "http://[bad/photo.png"
                                   << "jpg";
        QTest::newRow("symbols") << "http://h/photo.p-g"
                                 << "jpg";
    }
    void extensions()
    {
        QFETCH(QString, url);
        QFETCH(QString, ext);
        QCOMPARE(PhotoLayout::extFromUrl(url), ext);
    }

    void photoLists_data()
    {
        QTest::addColumn<QString>("imgs");
        QTest::addColumn<QString>("img");
        QTest::addColumn<QStringList>("list");
        QTest::newRow("empty list, img with blanks") << "[]"
                                                     << "  http://h/a.png " << QStringList{"http://h/a.png"};
        QTest::newRow("two, img ignored") << R"(["http://h/1.png","http://h/2.png"])"
                                          << "http://h/x.png" << QStringList{"http://h/1.png", "http://h/2.png"};
        QTest::newRow("not json, no img") << "not json"
                                          << "" << QStringList{};
        QTest::newRow("not json, img") << "{\"a\":1}"
                                       << "http://h/a.png" << QStringList{"http://h/a.png"};
        QTest::newRow("absent") << ""
                                << "" << QStringList{};
        QTest::newRow("elements untrimmed") << R"([" http://h/1.png"])"
                                            << "" << QStringList{" http://h/1.png"};
    }
    void photoLists()
    {
        QFETCH(QString, imgs);
        QFETCH(QString, img);
        QFETCH(QStringList, list);
        QCOMPARE(PhotoLayout::parseImageList(imgs, img), list);
    }

    void names()
    {
        QCOMPARE(PhotoLayout::relativeName("stock", 4711, 2, "http://h/a.png"), QString("stock/4711-002.png"));
        QCOMPARE(PhotoLayout::relativeName("vehicle", 9, 1000, "http://h/a"), QString("vehicle/9-1000.jpg"));
        QVERIFY(PhotoLayout::isFetchable("https://h/a.png"));
        QVERIFY(!PhotoLayout::isFetchable("file:///etc/hostname"));
        QVERIFY(!PhotoLayout::isFetchable("data:image/png;base64,AAAA"));
        QVERIFY(!PhotoLayout::isFetchable("qrc:/a.png"));
        QVERIFY(!PhotoLayout::isFetchable("/relative/a.png"));
    }

    // Off, missing, empty: none; a file with bytes: its path.
    void localPath()
    {
        const QString src = "http://h/a.webp";
        const QString path = m_dir.path() + "/stock/5-001.webp";
        writeFile(path, "x");
        QVERIFY(!ImageCacheService::localPathFor(5, "stock", 1, src));
        ImageCacheService::setEnabled(true);
        QCOMPARE(ImageCacheService::localPathFor(5, "stock", 1, src).value_or(QString()), path);
        QVERIFY(!ImageCacheService::localPathFor(5, "stock", 2, src));
        writeFile(path, QByteArray());
        QVERIFY(!ImageCacheService::localPathFor(5, "stock", 1, src));
    }

    // A stored folder that cannot be made falls back to the default one for the call; an
    // empty folder removes the preference.
    void folders()
    {
        const QString def = ImageCacheService::defaultFolder();
        QVERIFY(def.endsWith("/DA Vezuvedi/Images"));
        ImageCacheService::setFolder("/proc/no-such/photos");
        QCOMPARE(ImageCacheService::getFolder(), def);
        QVERIFY(QDir(def).exists());
        QCOMPARE(ImageCacheService::folderSetting.get(), QString("/proc/no-such/photos"));
        ImageCacheService::setFolder(QString());
        QVERIFY(!ImageCacheService::folderSetting.get().size());
        QCOMPARE(ImageCacheService::getFolder(), def);
    }

    // Stats count files of length 0 but not ".part"; with the database closed no address
    // counts, so coverage is 0. deleteAll removes ".part" files too and keeps the folders.
    void statsAndDeleteAll()
    {
        ImageCacheService service;
        writeFile(m_dir.path() + "/stock/1-001.png", "abcd");
        writeFile(m_dir.path() + "/stock/1-002.png", "");
        writeFile(m_dir.path() + "/stock/1-003.png.part", "zz");
        writeFile(m_dir.path() + "/vehicle/2-001.jpg", "abcdef");
        const ImageCacheStats s = qv::test::waitFor(service.stats());
        QCOMPARE(s.files, 3);
        QCOMPARE(s.bytes, 10);
        QCOMPARE(s.stockFiles, 2);
        QCOMPARE(s.vehicleFiles, 1);
        QCOMPARE(s.stockUrls + s.vehicleUrls, 0);
        QCOMPARE(s.coverage, 0.0);
        QCOMPARE(qv::test::waitFor(service.deleteAll()), 4);
        QVERIFY(QDir(m_dir.path() + "/stock").exists());
        QCOMPARE(qv::test::waitFor(service.stats()).files, 0);
    }

    void retryTimer()
    {
        ImageCacheService service;
        qv::test::waitFor(service.bootstrap());
        QVERIFY(!service.isRetryTimerActive()); // cache off
        ImageCacheService::setEnabled(true);
        qv::test::waitFor(service.startRetryTimer());
        QObject *first = service.findChild<QTimer *>();
        QVERIFY(first);
        QCOMPARE(service.findChild<QTimer *>()->interval(), 900 * 1000);
        qv::test::waitFor(service.startRetryTimer());
        QCOMPARE(service.findChildren<QTimer *>().size(), 1);
        service.stopRetryTimer();
        QVERIFY(!service.isRetryTimerActive());
        QCOMPARE(service.findChildren<QTimer *>().size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestPhotoCacheLayout)
#include "tst_photo_cache_layout.moc"
