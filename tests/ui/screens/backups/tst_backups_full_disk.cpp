// A disk that fills up during a first synchronisation, once the parts' search is built: the
// backups screen tells the operator what happened and what to do in the application's words,
// and the console keeps SQLite's text.
#include "data/local/local_db.h"
#include "data/local/read_worker.h"
#include "data/network/login_model.h"
#include "data/sync/sync_service.h"
#include "support/api_test_stack.h"
#include "support/sample_platform.h"
#include "support/small_disk.h"
#include "ui/frame_fixture.h"
#include "ui/screens/backups/backups_parts.h"
#include "ui/screens/backups/backups_view.h"
#include "utils/console.h"
#include "utils/shared_pref_utils.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

using namespace qv;

namespace {

// Fills a small mounted disk in the middle of a first synchronisation and checks both ends of the
// failure: the banner of a BackupsView and the lines the console sink collects in g_lines. The
// case depends on its order: the platform holds the vehicles request, the disk is filled while the
// run waits there, and the release lets the run go on into the full disk. g_lines is cleared just
// before the release, so the lines searched afterwards come from the failing part of the run.
QStringList g_lines;
void sink(const QString &line) { g_lines << line; }

// Writes a file into folder until its disk takes no more; false when nothing could be written.
bool fillUp(const QString &folder)
{
    const QByteArray path = QDir(folder).filePath(QStringLiteral("filler")).toLocal8Bit();
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray chunk(64 * 1024, 'x');
    qint64 written = 0;
    // The size halves whenever a write takes nothing more, from 65536 bytes down to 512, because a
    // disk that refuses a large block may still have room for a smaller one.
    for (qsizetype size = chunk.size(); size >= 512; size /= 2) {
        for (ssize_t got; (got = ::write(fd, chunk.constData(), size_t(size))) > 0;)
            written += got;
    }
    ::close(fd);
    return written > 0;
}

} // namespace

class TstBackupsFullDisk : public QObject
{
    Q_OBJECT

    test::Frame frame;
    SamplePlatform platform;

    SyncService *sync() const { return getIt().find<SyncService>(); }

private Q_SLOTS:
    void initTestCase()
    {
        setConsoleSink(&sink);
        QVERIFY2(platform.start(), qPrintable(platform.errorString()));
        platform.exportEnvironment();
        frame.boot(true);
        setTestToken(platform.operatorToken());
        test::waitFor(
            setUser(LoginModel::fromJson(QJsonObject{{"status", 200}, {"data", QJsonObject{{"id", 42}, {"company_id", "7"}}}})));
        QVERIFY(sync());
    }

    void cleanupTestCase() { frame.teardown(); }

    void aFullDiskAtAPageIsToldInTheApplicationsWords()
    {
        ReadWorker::reset();
        test::waitFor(LocalDb::destroy());
        // Mounted over the copy's folder after the old copy is destroyed, so the synchronisation
        // creates its database on the 64 MiB disk (64 << 20 bytes).
        test::SmallDisk disk(LocalDb::folderPath());
        if (!disk.mount(64 << 20)) {
            if (disk.notPermitted())
                QSKIP("mounting a small disk needs root");
            QFAIL(qPrintable(disk.errorString()));
        }
        // The first synchronisation stops before its vehicles, the parts and their search
        // built; then the disk fills up.
        platform.holdNext(QStringLiteral("/api/v1/sync/vehicles"), QStringLiteral("POST"));
        QVERIFY(test::waitFor(sync()->ensureReady()));
        QTRY_VERIFY_WITH_TIMEOUT(!platform.requests(QStringLiteral("/api/v1/sync/vehicles")).isEmpty(), 60000);
        QVERIFY(!sync()->preparation().active);
        // No error may stand before the disk fills, otherwise the banner checked below could come
        // from something else.
        QVERIFY(!sync()->status().lastError().has_value());
        BackupsView view;
        view.resize(1400, 900);
        view.show();
        QVERIFY(fillUp(disk.folder()));
        g_lines.clear();
        QCOMPARE(platform.release(QStringLiteral("/api/v1/sync/vehicles")), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!sync()->isSyncRunning(), 60000);

        const QString told = view.errorBanner()->message();
        QVERIFY(view.errorBanner()->isVisible());
        QVERIFY2(told.startsWith(QStringLiteral("Disco cheio: ")) && told.contains(QStringLiteral("Liberte espaço no disco")),
                 qPrintable(told));
        QVERIFY2(!told.contains(QStringLiteral("Sqlite")) && !told.contains(QStringLiteral("COMMIT")), qPrintable(told));
        // 13 is SQLite's result code for a full database or disk (SQLITE_FULL).
        QVERIFY2(!g_lines.filter(QStringLiteral("vehicles sync failed: SqliteException(13)")).isEmpty(),
                 qPrintable(g_lines.join('\n')));

        // The filler goes first, so that closing the copy has room to write; the copy is closed
        // before the unmount, because a disk with open files on it is busy.
        QVERIFY(QFile::remove(QDir(disk.folder()).filePath(QStringLiteral("filler"))));
        test::waitFor(sync()->closeForSignOut());
        disk.unmount();
        test::waitFor(LocalDb::destroy());
    }
};

QTEST_MAIN(TstBackupsFullDisk)
#include "tst_backups_full_disk.moc"
