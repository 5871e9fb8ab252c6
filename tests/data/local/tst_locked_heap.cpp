// SQLite's allocator keeps its memory locked while SQLCipher's memory security asks to lock
// and unlock each block, and leaves every other range to the system.
#include "data/local/locked_heap.h"
#include "data/local/sqlite_connection.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

using namespace qv;

namespace {

// A KiB figure of /proc/self/<file>'s line starting with field.
qint64 kibOf(const char *file, const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/") + QLatin1String(file));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// KiB of the process's memory the system keeps locked.
qint64 lockedKiB() { return kibOf("status", "VmLck:"); }

int mappingCount()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) ? int(maps.readAll().count('\n')) : -1;
}

} // namespace

class TestLockedHeap : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("the address sanitizer's mlock and munlock lock nothing");
#endif
        SqliteConnection::prepareLibrary();
        QVERIFY(LockedHeap::isInstalled());
    }

    // Rows written, indexed and read back with memory security on: every block SQLite freed
    // was wiped and "unlocked" by SQLCipher, yet the heap's pieces are all still locked, and
    // not split into a mapping per block.
    void blocksFreedUnderMemorySecurityStayLocked()
    {
        std::unique_ptr<SqliteConnection> db = SqliteConnection::open(m_dir.filePath(QStringLiteral("heap.db")));
        db->key(QStringLiteral("heap-key"));
        db->execute(QStringLiteral("PRAGMA cipher_memory_security = ON"));
        db->execute(QStringLiteral("PRAGMA journal_mode = WAL"));
        db->execute(QStringLiteral("CREATE TABLE t (k INTEGER PRIMARY KEY, a TEXT, b TEXT)"));
        const int mappingsBefore = mappingCount();
        for (int page = 0; page < 20; ++page) {
            db->execute(QStringLiteral("BEGIN"));
            for (int i = 0; i < 500; ++i) {
                const int k = page * 500 + i;
                db->execute(QStringLiteral("INSERT INTO t VALUES (?, ?, ?)"),
                            {k, QString(40 + k % 300, QLatin1Char('a' + k % 26)), QString::number(k * 7919)});
            }
            db->execute(QStringLiteral("COMMIT"));
        }
        db->execute(QStringLiteral("CREATE INDEX t_a ON t(a, b)"));
        auto count = [&](const char *sql) { return db->select(QString::fromLatin1(sql)).first().value(0).toLongLong(); };
        QCOMPARE(count("SELECT count(*) FROM t INDEXED BY t_a WHERE a >= 'm'"),
                 count("SELECT count(*) FROM t NOT INDEXED WHERE a >= 'm'"));

        const LockedHeap::Usage usage = LockedHeap::usage();
        QVERIFY(usage.mappedBytes > 0);
        QVERIFY2(lockedKiB() * 1024 >= usage.mappedBytes - usage.unlockedBytes,
                 qPrintable(QStringLiteral("locked %1 KiB, the heap holds %2 KiB locked")
                                .arg(lockedKiB())
                                .arg((usage.mappedBytes - usage.unlockedBytes) / 1024)));
        QVERIFY2(mappingCount() - mappingsBefore < 200,
                 qPrintable(QStringLiteral("%1 mappings, %2 before").arg(mappingCount()).arg(mappingsBefore)));
    }

    // A large block (a sort's buffer, grown by doubling) holds only the pages it has touched,
    // and those are locked: locking it whole would make all of it resident at once.
    void aBlockHoldsWhatItTouches()
    {
        constexpr qint64 blockKiB = 48 * 1024, touchedKiB = 16 * 1024;
        const qint64 residentBefore = kibOf("status", "VmRSS:");
        const qint64 lockedBefore = kibOf("smaps_rollup", "Locked:");
        auto *block = static_cast<char *>(sqlite3_malloc(int(blockKiB * 1024)));
        QVERIFY(block);
        const qint64 untouched = kibOf("status", "VmRSS:") - residentBefore;
        std::memset(block, 1, std::size_t(touchedKiB * 1024));
        const qint64 touched = kibOf("status", "VmRSS:") - residentBefore;
        const qint64 locked = kibOf("smaps_rollup", "Locked:") - lockedBefore;
        sqlite3_free(block);
        QVERIFY2(untouched < 4 * 1024, qPrintable(QStringLiteral("%1 KiB resident before any use").arg(untouched)));
        QVERIFY2(touched >= touchedKiB && touched < touchedKiB + 4 * 1024,
                 qPrintable(QStringLiteral("%1 KiB resident after %2 KiB used").arg(touched).arg(touchedKiB)));
        if (LockedHeap::lockRefused())
            QSKIP("the lock limit refused the heap's memory");
        QVERIFY2(locked >= touchedKiB, qPrintable(QStringLiteral("%1 KiB of %2 KiB used locked").arg(locked).arg(touchedKiB)));
    }

    // A range the heap does not hold is locked and unlocked by the system, whatever block
    // SQLite took or sized on this thread just before.
    void otherRangesAreTheSystems_data()
    {
        QTest::addColumn<QString>("before");
        QTest::newRow("nothing") << QString();
        QTest::newRow("a block handed out") << QStringLiteral("malloc");
        QTest::newRow("a block's size asked") << QStringLiteral("msize");
        QTest::newRow("a block freed") << QStringLiteral("free");
    }
    void otherRangesAreTheSystems()
    {
        QFETCH(QString, before);
        const std::size_t pageSize = std::size_t(sysconf(_SC_PAGESIZE));
        const std::size_t length = 64 * pageSize;
        void *range = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        QVERIFY(range != MAP_FAILED);
        const qint64 lockedBefore = lockedKiB();

        void *block = sqlite3_malloc(100);
        QVERIFY(block);
        auto ask = [&] {
            if (before == u"malloc") {
                sqlite3_free(block);
                block = sqlite3_malloc(100);
            } else if (before == u"msize") {
                QVERIFY(sqlite3_msize(block) >= 100);
            } else if (before == u"free") {
                sqlite3_free(block);
                block = nullptr;
            }
        };
        ask();
        QCOMPARE(mlock(range, length), 0);
        QCOMPARE(lockedKiB() - lockedBefore, qint64(length / 1024));
        ask();
        QCOMPARE(munlock(range, length), 0);
        QCOMPARE(lockedKiB(), lockedBefore);
        sqlite3_free(block);
        munmap(range, length);
    }
};

QTEST_GUILESS_MAIN(TestLockedHeap)
#include "tst_locked_heap.moc"
