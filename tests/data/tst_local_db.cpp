// The encrypted database handle against real SQLCipher files, with the sqlcipher shell as an
// independent reader.
#include "data/local/bound_values.h"
#include "data/local/local_db.h"
#include "data/local/sqlite_connection.h"
#include "data/local/sqlite_exception.h"
#include "support/sqlcipher_shell.h"
#include "support/wait_for.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <sqlite3.h>
#include <sys/stat.h>

using namespace qv;
using qv::test::runSqlcipher;

namespace {

// Most tests share this key because the database file lives on from one test to the next. A test
// that opens under another key calls destroy() first, since a file made with one key can't be read
// with another.
const QString kKey = QStringLiteral("k3y-for-tests");

// Where SQLite would put temporary files (set before it starts): none may ever appear.
QString &temporaryFolder()
{
    // The local static exists from the first call on, and the reference lets main() fill it in
    // before the tests run. In a second copy it stays empty, because main() branches off earlier.
    static QString path;
    return path;
}

// Drives a coroutine to its end from ordinary test code and hands back its result. A failure
// inside the task comes out of this call, which the try blocks and the throw checks below rely on.
// A task held in a variable has to be moved in.
template<typename T>
T wait(QCoro::Task<T> &&task)
{
    return qv::test::waitFor(std::move(task));
}

// Runs one LocalDb call in a second copy of this program and reports how it ended.
// dataHome: another application-data folder for the copy (empty: this program's own).
int runSecondCopy(const QString &mode, QString *output, const QString &dataHome = QString())
{
    QProcess child;
    // Start from the full environment and add to it: a fresh one would take away what the program
    // needs to load and run.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // This variable alone tells main() to act as the second copy. Without it the child would run
    // the whole test suite again.
    env.insert(QStringLiteral("QV_LOCAL_DB_SECOND_COPY"), mode);
    if (!dataHome.isEmpty())
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {});
    // A timeout gives -1, which none of the child's own codes (0, 3, 4 and 9) can be mistaken for.
    // *output is then left as the caller had it.
    if (!child.waitForFinished(30000))
        return -1;
    *output = QString::fromUtf8(child.readAll());
    return child.exitCode();
}

// The open database (opening it when needed) with an empty parts table. Keying a file costs
// a deliberate key derivation, so tests that only run statements share one open handle.
LocalDb &openDb()
{
    // If the database is already open this only fetches the handle. Just the two tables below are
    // emptied, so a test that adds indexes or temporary tables must drop them itself. The
    // reference is good until the next close() or destroy().
    LocalDb &db = *wait(LocalDb::open(kKey));
    db.execute(QStringLiteral("DELETE FROM qv_l_stk"));
    db.execute(QStringLiteral("DELETE FROM qv_l_meta"));
    return db;
}

} // namespace

// The tests share one database on disk and run in the order of their declaration. Each one sets
// its own starting point, either an empty disk through destroy() or empty tables through openDb(),
// or else works with ids that earlier tests leave free.
class TestLocalDb : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Files left by an earlier run may be under a different key, so the first opening must find
    // none.
    void initTestCase() { wait(LocalDb::destroy()); }
    // Two of the destroy tests install a callback that refers to their local variables. Resetting
    // it before each test keeps a later destroy() from calling into variables that no longer
    // exist.
    void init() { LocalDb::setRetryWait({}); }
    // Acts only when a directory stands at the log's path, as destroyRetriesAFileThatStays() sets
    // up and would leave behind if it stopped halfway. A regular log file is not touched.
    void cleanup() { QDir(LocalDb::databasePath() + QStringLiteral("-wal")).removeRecursively(); }
    void cleanupTestCase() { wait(LocalDb::destroy()); }

    void encryptedAndReadableWithItsKey_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("plain") << QStringLiteral("Xy9-plain-passphrase");
        // A quote ends an SQL string literal, so a key that was pasted into a statement unescaped
        // would be cut short or fail to parse.
        QTest::newRow("single quote") << QStringLiteral("it's a 'key'");
        // Letters outside ASCII show that the program and the shell turn the same text into the
        // same key bytes.
        QTest::newRow("accents and quote") << QStringLiteral("pão'ção ÓLEO");
    }
    void encryptedAndReadableWithItsKey()
    {
        // Each row brings its own key, so the file of the row before has to go.
        wait(LocalDb::destroy());
        QFETCH(QString, key);
        LocalDb *db = wait(LocalDb::open(key));
        db->execute(QStringLiteral("INSERT INTO qv_l_stk(sid, nm) VALUES(?, ?)"), {7, QStringLiteral("Óleo 5W30")});
        db->setMeta(QStringLiteral("parts_cursor"), QStringLiteral("2024-01-01"));
        // Closing moves the log's content into the main file. The checks below read that file from
        // outside and need the row to be in it.
        wait(LocalDb::close());

        QFile file(LocalDb::databasePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // A plain SQLite file opens with a fixed 16-byte text, 15 characters and a zero. In an
        // encrypted file those bytes are random salt, so the text must be absent.
        const QByteArray head = file.read(16);
        QCOMPARE(head.size(), 16);
        QVERIFY(!head.startsWith("SQLite format 3"));
        file.close();

        const auto same = runSqlcipher(LocalDb::databasePath(), key,
                                       QStringLiteral("SELECT sid || '|' || nm FROM qv_l_stk; PRAGMA user_version;"));
        QVERIFY2(same.ok(), qPrintable(same.err));
        // The first line is the inserted row and the second is the schema version that opening the
        // database has set.
        QCOMPARE(same.out, QStringLiteral("7|Óleo 5W30\n13\n"));

        // One extra character makes a different key. The shell's failure shows that the successful
        // read above depended on the key.
        const auto other = runSqlcipher(LocalDb::databasePath(), key + QLatin1Char('x'),
                                        QStringLiteral("SELECT count(*) FROM qv_l_stk;"));
        QVERIFY(!other.ok());
        QVERIFY(other.err.contains(QStringLiteral("file is not a database")));
        const auto unkeyed = runSqlcipher(LocalDb::databasePath(), QString(),
                                          QStringLiteral("SELECT count(*) FROM sqlite_master;"));
        QVERIFY(!unkeyed.ok());

        // And our own handle opens what the shell wrote.
        QVERIFY(runSqlcipher(LocalDb::databasePath(), key, QStringLiteral("INSERT INTO qv_l_stk(sid, nm) VALUES(8, 'x');")).ok());
        db = wait(LocalDb::open(key));
        // Row 7 came from the handle and row 8 from the shell, so a count of 2 means each side
        // reads what the other wrote.
        QCOMPARE(db->select(QStringLiteral("SELECT count(*) FROM qv_l_stk")).first().value(0).toLongLong(), 2);
    }

    void wrongKeyFailsAtTheProbeAndLeavesNothingOpen()
    {
        wait(LocalDb::destroy());
        // The file must exist under the right key first. With no file there, a wrong key would
        // simply create a new database and nothing would fail.
        wait(LocalDb::open(kKey));
        wait(LocalDb::close());
        const QString wrong = QStringLiteral("wrong-'secret'-passphrase");
        try {
            wait(LocalDb::open(wrong));
            QFAIL("a wrong key opened the database");
        } catch (const SqliteException &e) {
            // Setting a key doesn't check it. The mismatch shows only when the first page is read
            // and doesn't decrypt to a database, which is why opening needs a probe statement.
            QCOMPARE(e.resultCode(), SQLITE_NOTADB);
            // The wrong key contains this word as a marker: finding it here would mean that the
            // passphrase leaks into error texts and from there into logs.
            QVERIFY(!e.text().contains(QStringLiteral("secret")));
            QVERIFY(e.statement().startsWith(QStringLiteral("SELECT count(*) FROM sqlite_master")));
        }
        // A failed opening must not leave a half-open handle behind, or the next open() would
        // return it instead of trying the right key.
        QVERIFY(!LocalDb::isOpen());
        try {
            LocalDb::instance();
            QFAIL("instance() answered with nothing open");
        } catch (const StateError &e) {
            QCOMPARE(e.text(), QStringLiteral("Bad state: LocalDb not initialised — call LocalDb.open(key) first"));
        }
        // The right key still opens it: the failed attempt changed nothing.
        QVERIFY(wait(LocalDb::open(kKey)) != nullptr);
    }

    void openWhileOpenReturnsTheSameHandle()
    {
        wait(LocalDb::destroy());
        LocalDb *first = wait(LocalDb::open(kKey));
        first->execute(QStringLiteral("PRAGMA user_version = 13;"));
        // While a handle is open the key argument isn't looked at: even a different key returns
        // the existing handle and raises no error.
        QCOMPARE(wait(LocalDb::open(QStringLiteral("another key"))), first);
        QCOMPARE(&LocalDb::instance(), first);
    }

    // The key derivation runs off the event loop, so calls can overlap an opening: a second
    // opening gets the first one's handle, and a destroy waits for the opening to end.
    void overlappingCallsWaitForTheOpening()
    {
        wait(LocalDb::destroy());
        // Both tasks start running at the call and are suspended before the event loop turns
        // again, so the second opening arrives while the first is under way.
        QCoro::Task<LocalDb *> a = LocalDb::open(kKey);
        QCoro::Task<LocalDb *> b = LocalDb::open(kKey);
        QVERIFY(!LocalDb::isOpen()); // still deriving the key
        LocalDb *first = wait(std::move(a));
        QCOMPARE(wait(std::move(b)), first);

        wait(LocalDb::destroy());
        QCoro::Task<LocalDb *> opening = LocalDb::open(kKey);
        // The destroy is asked for while the opening is still pending. It has to let the opening
        // finish and then delete its files; deleting first would let the opening create them
        // again.
        QCoro::Task<void> destroying = LocalDb::destroy();
        // The pointer this yields is dropped on purpose, since the waiting destroy() may already
        // have invalidated it.
        wait(std::move(opening));
        wait(std::move(destroying));
        QVERIFY(!LocalDb::isOpen());
        QVERIFY(!QFile::exists(LocalDb::databasePath()));
    }

    void connectionSettings()
    {
        LocalDb &db = openDb();
        QCOMPARE(db.select(QStringLiteral("PRAGMA journal_mode;")).first().value(0).toString(), QStringLiteral("wal"));
        QCOMPARE(db.select(QStringLiteral("PRAGMA foreign_keys;")).first().value(0).toLongLong(), 1);
        // With this setting SQLCipher wipes the memory it used for keys and pages before releasing
        // it.
        QCOMPARE(db.select(QStringLiteral("PRAGMA cipher_memory_security;")).first().value(0).toLongLong(), 1);
        QVERIFY(!db.select(QStringLiteral("PRAGMA cipher_version;")).first().value(0).toString().isEmpty());
        QVERIFY(QFile::exists(LocalDb::databasePath() + QStringLiteral("-wal")));
        QVERIFY(LocalDb::folderPath().endsWith(QStringLiteral("/qv_cache")));
    }

    // A transaction on a worker holds the handle from BEGIN to COMMIT: a statement of the main
    // thread meanwhile waits for it, so the worker's rollback never takes the main thread's
    // write with it, and close() waits for the worker too.
    void offThreadTransactionIsNeverInterleaved()
    {
        LocalDb &db = openDb();
        // Written by the worker and read by the main thread, hence atomic.
        std::atomic<bool> inside = false;
        // The body works on this function's variables by reference, so the task has to end before
        // they go out of scope; wait() below sees to that.
        const std::function<void()> failing = [&] {
            db.execute(QStringLiteral("INSERT INTO qv_l_stk(sid, nm) VALUES(1, 'worker')"));
            // Raised after the insert, so the main thread goes on only when the transaction is
            // open and has something to lose.
            inside = true;
            // Keeps the transaction open long enough for setMeta() on the main thread to run into
            // it.
            QThread::msleep(300);
            throw std::runtime_error("page failed");
        };
        QCoro::Task<void> running = db.transactionOffThread(failing);
        QVERIFY(QTest::qWaitFor([&] { return inside.load(); }, 30000));
        db.setMeta(QStringLiteral("main"), QStringLiteral("kept")); // waits for the rollback
        // The exception thrown on the worker is carried across to whoever awaits the task, with
        // its type intact.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, wait(std::move(running)));
        // Had setMeta() slipped into the worker's transaction, the rollback would have removed
        // this value together with row 1.
        QCOMPARE(db.meta(QStringLiteral("main")), std::optional<QString>(QStringLiteral("kept")));
        QCOMPARE(db.select(QStringLiteral("SELECT COUNT(*) FROM qv_l_stk")).first().value(0).toInt(), 0);

        inside = false;
        const std::function<void()> slow = [&] {
            // Raised before the insert this time, so close() is called while the worker still has
            // its write ahead of it.
            inside = true;
            QThread::msleep(300);
            db.execute(QStringLiteral("INSERT INTO qv_l_stk(sid, nm) VALUES(2, 'worker')"));
        };
        QCoro::Task<void> writing = db.transactionOffThread(slow);
        QVERIFY(QTest::qWaitFor([&] { return inside.load(); }, 30000));
        wait(LocalDb::close());
        wait(std::move(writing));
        // Finding the row after reopening proves that close() let the worker insert and commit
        // before it took the connection away.
        QCOMPARE(wait(LocalDb::open(kKey))->select(QStringLiteral("SELECT nm FROM qv_l_stk WHERE sid = 2")).size(), 1);
    }

    void closeCheckpointsAndIsHarmlessTwice()
    {
        LocalDb &db = *wait(LocalDb::open(kKey));
        // The tables aren't emptied here. Id 1 is free because the test before rolled its row 1
        // back and kept only row 2; a test placed in between must leave it free too.
        db.execute(QStringLiteral("INSERT INTO qv_l_stk(sid) VALUES(1)"));
        wait(LocalDb::close());
        QVERIFY(!LocalDb::isOpen());
        // The size is 0 both for an empty file and for a missing one, so it doesn't matter whether
        // closing truncates the log or deletes it.
        QCOMPARE(QFileInfo(LocalDb::databasePath() + QStringLiteral("-wal")).size(), 0);
        wait(LocalDb::close());
        QVERIFY(!LocalDb::isOpen());
    }

    // The local copy is the desktop user's only: its folders 0700 and its files 0600, from the
    // first opening and again at the next when an earlier version left them readable.
    void filesAreTheUsersOnly()
    {
        const auto mode = [](const QString &path) {
            struct stat st
            {};
            // Only the permission bits are kept. A path that can't be examined gives -1, so a
            // missing file fails the comparison instead of passing unnoticed.
            return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
        };
        const QString path = LocalDb::databasePath();
        const QString folder = QFileInfo(path).path();
        const QString appFolder = QFileInfo(folder).path();
        for (int round = 0; round < 2; ++round) {
            LocalDb &db = *wait(LocalDb::open(kKey));
            // The write makes sure that the log and its shared-memory file exist when their modes
            // are checked. The row of round 0 is still there in round 1, so the ids differ (1000
            // and 1001) to avoid a duplicate key.
            db.execute(QStringLiteral("INSERT INTO qv_l_stk(sid) VALUES(%1)").arg(1000 + round));
            QCOMPARE(mode(appFolder), 0700);
            QCOMPARE(mode(folder), 0700);
            for (const char *suffix : {"", "-wal", "-shm"})
                QCOMPARE(mode(path + QLatin1String(suffix)), 0600);
            wait(LocalDb::close());
            // Loosens the modes so that the second round has something to repair. Side files that
            // are gone after closing make chmod fail, which is ignored here.
            for (const char *suffix : {"", "-wal", "-shm"})
                ::chmod(QFile::encodeName(path + QLatin1String(suffix)).constData(), 0644);
            for (const QString &f : {folder, appFolder})
                ::chmod(QFile::encodeName(f).constData(), 0755);
        }
    }

    void metaValues()
    {
        LocalDb &db = openDb();
        const QString key = QStringLiteral("vehicles_cursor");
        QCOMPARE(db.meta(key), std::nullopt);
        db.setMeta(key, QStringLiteral("a"));
        // Setting the same key twice replaces the value and keeps a single row, as the count below
        // confirms.
        db.setMeta(key, QStringLiteral("b"));
        QCOMPARE(db.meta(key), std::optional<QString>(QStringLiteral("b")));
        QCOMPARE(db.select(QStringLiteral("SELECT count(*) FROM qv_l_meta WHERE k = ?"), {key}).first().value(0).toLongLong(), 1);
        // A row whose value is NULL must read the same as no row at all.
        db.execute(QStringLiteral("UPDATE qv_l_meta SET v = NULL WHERE k = ?"), {key});
        QCOMPARE(db.meta(key), std::nullopt);
        // An empty text is a value, not an absence: meta() must return a filled optional that
        // holds an empty string.
        db.setMeta(key, QStringLiteral(""));
        QCOMPARE(db.meta(key), std::optional<QString>(QString()));
        // Setting nothing deletes the row instead of storing NULL, so the table doesn't collect
        // dead keys.
        db.setMeta(key, std::nullopt);
        QVERIFY(db.select(QStringLiteral("SELECT * FROM qv_l_meta WHERE k = ?"), {key}).isEmpty());
    }

    void transactionCommitsOrLeavesNothing()
    {
        LocalDb &db = openDb();
        db.transaction([&] {
            db.execute(QStringLiteral("INSERT INTO qv_l_stk(sid) VALUES(1)"));
            db.execute(QStringLiteral("INSERT INTO qv_l_stk(sid) VALUES(2)"));
        });
        try {
            db.transaction([&] {
                db.execute(QStringLiteral("INSERT INTO qv_l_stk(sid) VALUES(3)"));
                // The cursor goes through the same connection and so belongs to the transaction.
                // It must disappear with the rows, or the next run would skip a page that was
                // never stored.
                db.setMeta(QStringLiteral("parts_cursor"), QStringLiteral("x"));
                throw DataException(QStringLiteral("page failed"));
            });
            QFAIL("the body's failure was swallowed");
        } catch (const DataException &e) {
            QCOMPARE(e.text(), QStringLiteral("Exception: page failed"));
        }
        // A failing statement inside the body rolls back what came before it.
        QVERIFY_THROWS_EXCEPTION(SqliteException, db.transaction([&] {
            db.execute(QStringLiteral("INSERT INTO qv_l_stk(sid) VALUES(4)"));
            db.execute(QStringLiteral("INSERT INTO qv_l_stk(sid) VALUES(1)")); // duplicate key
        }));
        // The inner query fixes the order that group_concat sees. Rows 3 and 4 were rolled back,
        // which leaves "1,2".
        QCOMPARE(db.select(QStringLiteral("SELECT group_concat(sid) FROM (SELECT sid FROM qv_l_stk ORDER BY sid)"))
                     .first()
                     .value(0)
                     .toString(),
                 QStringLiteral("1,2"));
        QCOMPARE(db.meta(QStringLiteral("parts_cursor")), std::nullopt);
        // And the connection is usable for the next transaction.
        db.transaction([&] { db.execute(QStringLiteral("INSERT INTO qv_l_stk(sid) VALUES(5)")); });
        // Rows 1, 2 and 5. A rollback that left the transaction open would have made the last
        // BEGIN fail.
        QCOMPARE(db.select(QStringLiteral("SELECT count(*) FROM qv_l_stk")).first().value(0).toLongLong(), 3);
    }

    void parameterTypes_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("sqlType");
        QTest::addColumn<QVariant>("readBack");
        QTest::newRow("nothing") << QVariant() << "null" << QVariant();
        QTest::newRow("nullptr") << QVariant::fromValue(nullptr) << "null" << QVariant();
        // SQLite has one integer type, so an int comes back as a 64-bit value.
        QTest::newRow("int") << QVariant(42) << "integer" << QVariant(qint64(42));
        // 2^53 is 9007199254740992. Its lower 32 bits are all zero, so binding it as a 32-bit
        // integer would store 0.
        QTest::newRow("int64") << QVariant(qint64(1) << 53) << "integer" << QVariant(qint64(1) << 53);
        // Above the largest signed 32-bit number: bound as a plain int it would come back as
        // -294967296.
        QTest::newRow("uint") << QVariant(4000000000u) << "integer" << QVariant(qint64(4000000000LL));
        QTest::newRow("double") << QVariant(2.5) << "real" << QVariant(2.5);
        QTest::newRow("text") << QVariant(QStringLiteral("Óleo")) << "text" << QVariant(QStringLiteral("Óleo"));
        // This character takes two UTF-16 units and four UTF-8 bytes, so a length counted in the
        // wrong unit would cut the text.
        QTest::newRow("text beyond the basic plane")
            << QVariant(QStringLiteral("Peça 🚗 ok")) << "text" << QVariant(QStringLiteral("Peça 🚗 ok"));
        // A null QString inside a QVariant still counts as text and must be stored as '' rather
        // than NULL.
        QTest::newRow("empty text") << QVariant(QString()) << "text" << QVariant(QString());
        QTest::newRow("true") << QVariant(true) << "integer" << QVariant(qint64(1));
        QTest::newRow("false") << QVariant(false) << "integer" << QVariant(qint64(0));
        // The length is given because the data starts with a zero byte, at which a C string would
        // end.
        QTest::newRow("bytes") << QVariant(QByteArray("\x00\x01\xff", 3)) << "blob" << QVariant(QByteArray("\x00\x01\xff", 3));
    }
    void parameterTypes()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, sqlType);
        QFETCH(QVariant, readBack);
        LocalDb &db = openDb();
        // The value is bound twice: once so that SQLite names the type it received, and once to
        // read it back.
        const ResultSet rows = db.select(QStringLiteral("SELECT typeof(?) AS t, ? AS v"), {value, value});
        QCOMPARE(rows.columnNames(), QStringList({QStringLiteral("t"), QStringLiteral("v")}));
        QCOMPARE(rows.first()[QStringLiteral("t")].toString(), sqlType);
        QCOMPARE(rows.first()[1], readBack);
        // Two variants holding different number types can compare equal, as 1 and true do, so the
        // type is checked separately.
        QCOMPARE(rows.first()[1].typeId(), readBack.typeId());
    }

    void unbindableParameterFailsBeforeTheRun_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("list") << QVariant(QVariantList{1, 2});
        QTest::newRow("map") << QVariant(QVariantMap{{QStringLiteral("a"), 1}});
        QTest::newRow("date") << QVariant(QDate(2024, 1, 1));
        // 18446744073709551615 is beyond the largest signed 64-bit integer, 9223372036854775807.
        // Binding it would wrap round to -1.
        QTest::newRow("uint64 beyond int64") << QVariant(quint64(~0ULL));
    }
    void unbindableParameterFailsBeforeTheRun()
    {
        QFETCH(QVariant, value);
        LocalDb &db = openDb();
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 db.execute(QStringLiteral("INSERT INTO qv_l_stk(sid, nm) VALUES(?, ?)"), {1, value}));
        // SQLite treats a parameter without a value as NULL and would insert the row. The number
        // of values therefore has to be checked before the statement runs.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 db.execute(QStringLiteral("INSERT INTO qv_l_stk(sid, nm) VALUES(?, ?)"), {1}));
        QCOMPARE(db.select(QStringLiteral("SELECT count(*) FROM qv_l_stk")).first().value(0).toLongLong(), 0);
        // The statement stays usable with good values.
        db.execute(QStringLiteral("INSERT INTO qv_l_stk(sid, nm) VALUES(?, ?)"), {1, QStringLiteral("ok")});
        QCOMPARE(db.select(QStringLiteral("SELECT nm FROM qv_l_stk WHERE sid = 1")).first()[0].toString(), QStringLiteral("ok"));
    }

    // Values converted ahead (as a page of the synchronisation is, on a worker) bind a part of
    // the list as they stand; a part outside the list or of the wrong length is refused.
    void boundValuesBindAPartOfTheList()
    {
        LocalDb &db = openDb();
        BoundValues values;
        // Six values in one flat list make two rows of three: 1, "first", 1.5 and then 2, "Óleo
        // 🚗", nothing.
        for (const QVariant &v : QVariantList{1, QStringLiteral("first"), 1.5, 2, QStringLiteral("Óleo 🚗"), QVariant()})
            values.append(v);
        const QString insert = QStringLiteral("INSERT INTO qv_l_stk(sid, nm, qty) VALUES(?, ?, ?)");
        // Starts at index 3 and takes 3 values, so only the second row is inserted.
        db.execute(insert, values, 3, 3);
        const ResultSet rows = db.select(QStringLiteral("SELECT sid, nm, qty FROM qv_l_stk"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first()[0].toLongLong(), 2);
        QCOMPARE(rows.first()[1].toString(), QStringLiteral("Óleo 🚗"));
        QVERIFY(!rows.first()[2].isValid());
        // Indexes 4 to 6 would be needed, but the list ends at 5.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, db.execute(insert, values, 4, 3));
        // This part lies inside the list, but two values don't fill three placeholders.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, db.execute(insert, values, 0, 2));
        // A value of an unsupported type is refused when it is appended, so a conversion done on a
        // worker fails there and not later at the insert.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, BoundValues().append(QVariant(QVariantList{1})));
        QCOMPARE(db.select(QStringLiteral("SELECT count(*) FROM qv_l_stk")).first().value(0).toLongLong(), 1);
    }

    // Temporary data holds plain rows and page contents: no connection ever writes it to a
    // file. A temporary table larger than its cache fails instead, and nothing appears in the
    // folder; a sort keeps its rows in one buffer however small the cache, so it needs no file.
    void temporaryDataNeverGoesToAFile()
    {
        QTemporaryDir dir;
        // Declared after the folder and so destroyed before it: the connection is closed when its
        // directory is deleted.
        auto db = SqliteConnection::open(dir.filePath(QStringLiteral("plain.db")));
        db->execute(QStringLiteral("CREATE TABLE t(a TEXT)"));
        // One transaction for all the rows, as 20000 separate commits would each have to reach the
        // disk.
        db->execute(QStringLiteral("BEGIN"));
        // 7919 and 20000 share no factor, so each number below 20000 turns up once, in mixed
        // order: 0, 7919, 15838, 3757 and so on. The index built later then has real sorting to
        // do.
        for (int i = 0; i < 20000; ++i)
            db->execute(QStringLiteral("INSERT INTO t VALUES(?)"), {QString::number(i * 7919 % 20000).repeated(20)});
        db->execute(QStringLiteral("COMMIT"));
        // Asks for temporary files outright, to show that the connection refuses them even then.
        db->execute(QStringLiteral("PRAGMA temp_store = FILE"));
        // 3000 rows of 2000 random bytes are about 6 MB, more than a temporary table may keep in
        // its cache before it has to spill.
        const QString scratch = QStringLiteral("CREATE TEMP TABLE scratch AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
                                               "SELECT i + 1 FROM n WHERE i < 3000) SELECT i, randomblob(2000) AS b FROM n");
        try {
            db->execute(scratch);
            QFAIL("the temporary table went to a file");
        } catch (const SqliteException &e) {
            // The spill fails at the point where SQLite tries to open its temporary file.
            QCOMPARE(e.resultCode(), SQLITE_CANTOPEN);
        }
        QVERIFY(QDir(temporaryFolder()).isEmpty());
        db->execute(QStringLiteral("PRAGMA cache_size = 10")); // the sort is 200 times the cache
        db->execute(QStringLiteral("CREATE INDEX ix_a ON t(a)"));
        QCOMPARE(db->select(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'ix_a'")).first()[0].toLongLong(), 1);
        QVERIFY(QDir(temporaryFolder()).isEmpty());
        db->execute(QStringLiteral("PRAGMA temp_store = MEMORY"));
        // The same statement succeeds with its data in memory, so the failure above came from the
        // refused file and not from the SQL.
        db->execute(scratch);
        QCOMPARE(db->select(QStringLiteral("SELECT count(*) FROM temp.scratch")).first()[0].toLongLong(), 3000);
    }

    // Sorting statements run on a connection of their own with a large cache; one that would
    // need a temporary file there runs again on the handle, with its data in memory. The
    // handle's own settings stay as they were, and no temporary file is ever written.
    void sortingStatementsRunWithRoomOrTheOrdinaryWay()
    {
        QVERIFY(SqliteConnection::pageCacheInOnePiece());
        LocalDb &db = openDb();
        db.transaction([&] {
            // 37 and 3000 share no factor, so the 3000 names all differ and come out of order,
            // while the brands repeat in a cycle of 17.
            for (int i = 0; i < 3000; ++i)
                db.execute(QStringLiteral("INSERT INTO qv_l_stk(sid, nm, mk) VALUES(?, ?, ?)"),
                           {i + 1, QStringLiteral("Peça %1").arg(i * 37 % 3000), QStringLiteral("Marca %1").arg(i % 17)});
        });
        const QVariant cacheSize = db.select(QStringLiteral("PRAGMA cache_size")).first()[0];
        // The middle statement is the one that outgrows its room. With an ordinary one on either
        // side, the test also shows that the list goes on after the fallback.
        db.executeSorting({QStringLiteral("CREATE INDEX ix_test_nm ON qv_l_stk(nm)"),
                           // larger than a temporary table's cache: it would be written out
                           QStringLiteral("CREATE TEMP TABLE test_scratch AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
                                          "SELECT i + 1 FROM n WHERE i < 3000) SELECT i, randomblob(2000) AS b FROM n"),
                           QStringLiteral("CREATE INDEX ix_test_mk ON qv_l_stk(mk, nm)")});
        const ResultSet built = db.select(
            QStringLiteral("SELECT name FROM sqlite_master WHERE name LIKE 'ix_test_%' ORDER BY name"));
        QCOMPARE(built.size(), 2);
        // A temporary table is visible only to the connection that created it. Finding it through
        // the handle proves that this statement ran on the handle.
        QCOMPARE(db.select(QStringLiteral("SELECT count(*) FROM temp.sqlite_master WHERE name = 'test_scratch'"))
                     .first()[0]
                     .toLongLong(),
                 1);
        // One query is forced through the new index and the other through the table itself. Both
        // must find the same 177 rows, which shows that the index is complete.
        QCOMPARE(
            db.select(QStringLiteral("SELECT count(*) FROM qv_l_stk INDEXED BY ix_test_mk WHERE mk = 'Marca 3'"))
                .first()[0]
                .toLongLong(),
            db.select(QStringLiteral("SELECT count(*) FROM qv_l_stk NOT INDEXED WHERE mk = 'Marca 3'")).first()[0].toLongLong());
        QCOMPARE(db.select(QStringLiteral("PRAGMA temp_store")).first()[0].toLongLong(), 0);
        QCOMPARE(db.select(QStringLiteral("PRAGMA cache_size")).first()[0], cacheSize);
        QVERIFY(QDir(temporaryFolder()).isEmpty());
        // A statement that fails passes its failure up and leaves nothing of it.
        QVERIFY_THROWS_EXCEPTION(SqliteException,
                                 db.executeSorting({QStringLiteral("CREATE INDEX ix_test_bad ON qv_l_stk(nope)")}));
        // openDb() empties tables but doesn't drop anything, and the handle stays open, so these
        // would otherwise carry over into later tests.
        db.execute(QStringLiteral("DROP INDEX ix_test_nm"));
        db.execute(QStringLiteral("DROP INDEX ix_test_mk"));
        db.execute(QStringLiteral("DROP TABLE temp.test_scratch"));
    }

    void statementErrorsPassUp()
    {
        LocalDb &db = openDb();
        try {
            db.select(QStringLiteral("SELECT nope FROM qv_l_stk"));
            QFAIL("a bad statement ran");
        } catch (const SqliteException &e) {
            QCOMPARE(e.resultCode(), SQLITE_ERROR);
            QVERIFY(e.message().contains(QStringLiteral("no such column")));
        }
    }

    void lowerFoldsEveryLetter()
    {
        LocalDb &db = openDb();
        // SQLite's built-in LOWER changes only A to Z, so "ÓLEO" would keep its capital Ó. The
        // accented names show that the connection uses a LOWER that folds those letters too.
        const QStringList names = {QStringLiteral("ÓLEO DO MOTOR"), QStringLiteral("Filtro de óleo"),
                                   QStringLiteral("FAROL ESQ."), QStringLiteral("Pára-choques")};
        for (int i = 0; i < names.size(); ++i)
            db.execute(QStringLiteral("INSERT INTO qv_l_stk(sid, nm) VALUES(?, ?)"), {i + 1, names.at(i)});
        const auto search = [&](const QString &typed) {
            // Qt folds the typed text and the database folds the column, so the two must agree
            // letter by letter. " ÓLEO " becomes "%óleo%".
            const QString needle = QLatin1Char('%') + typed.trimmed().toLower() + QLatin1Char('%');
            QStringList found;
            for (const auto row :
                 db.select(QStringLiteral("SELECT nm FROM qv_l_stk WHERE LOWER(nm) LIKE ? ORDER BY sid"), {needle}))
                found << row[0].toString();
            return found;
        };
        QCOMPARE(search(QStringLiteral("óleo")), QStringList({names[0], names[1]}));
        QCOMPARE(search(QStringLiteral(" ÓLEO ")), QStringList({names[0], names[1]}));
        QCOMPARE(search(QStringLiteral("pára")), QStringList({names[3]}));
        QCOMPARE(search(QStringLiteral("farol")), QStringList({names[2]}));
        // A replaced LOWER must still treat other values as the built-in one does: NULL stays NULL
        // and a number turns into its text.
        const auto row = db.select(QStringLiteral("SELECT LOWER(NULL) IS NULL, LOWER(12), LOWER('ÀÉÎÕÜ ÇÑ')")).first();
        QCOMPARE(row[0].toLongLong(), 1);
        QCOMPARE(row[1].toString(), QStringLiteral("12"));
        QCOMPARE(row[2].toString(), QStringLiteral("àéîõü çñ"));
    }

    void destroyDeletesEveryFile()
    {
        wait(LocalDb::open(kKey));
        // A database in WAL mode doesn't create this file, so it is put there by hand to see that
        // destroy() covers it as well.
        QFile journal(LocalDb::databasePath() + QStringLiteral("-journal"));
        QVERIFY(journal.open(QIODevice::WriteOnly));
        journal.close();
        QList<std::chrono::milliseconds> waits;
        // Takes the place of the real pause: it notes the length asked for and returns at once. An
        // empty list afterwards means that no deletion had to be retried.
        LocalDb::setRetryWait([&](std::chrono::milliseconds ms) -> QCoro::Task<void> {
            waits << ms;
            co_return;
        });
        wait(LocalDb::destroy());
        QVERIFY(!LocalDb::isOpen());
        for (const char *suffix : {"", "-wal", "-shm", "-journal"})
            QVERIFY2(!QFile::exists(LocalDb::databasePath() + QLatin1String(suffix)), suffix);
        QVERIFY(waits.isEmpty());
        // Nothing left: destroy again finishes at once.
        wait(LocalDb::destroy());
        QVERIFY(waits.isEmpty());
        QVERIFY_THROWS_EXCEPTION(StateError, LocalDb::instance());
    }

    void destroyRetriesAFileThatStays()
    {
        wait(LocalDb::open(kKey));
        wait(LocalDb::close());
        const QString wal = LocalDb::databasePath() + QStringLiteral("-wal");
        QFile::remove(wal);
        // A directory with a file in it can't be removed as if it were a file, whatever rights the
        // test runs with. That makes the failure dependable.
        QVERIFY(QDir().mkpath(wal));
        QFile inside(wal + QStringLiteral("/held"));
        QVERIFY(inside.open(QIODevice::WriteOnly));
        inside.close();
        // Stands later in the deletion order than the log, so it shows whether destroy() goes on
        // past a file it can't delete.
        QFile shm(LocalDb::databasePath() + QStringLiteral("-shm"));
        QVERIFY(shm.open(QIODevice::WriteOnly));
        shm.close();

        QList<std::chrono::milliseconds> waits;
        LocalDb::setRetryWait([&](std::chrono::milliseconds ms) -> QCoro::Task<void> {
            waits << ms;
            co_return;
        });
        try {
            wait(LocalDb::destroy());
            QFAIL("destroy reported success with a file left");
        } catch (const StateError &e) {
            const QString prefix = QStringLiteral("Bad state: Não foi possível apagar ") + wal
                + QStringLiteral(" depois de 6 tentativas. Provavelmente o antivírus tem o ficheiro aberto. Detalhe: ");
            QVERIFY2(e.text().startsWith(prefix), qPrintable(e.text()));
            QVERIFY(e.text().size() > prefix.size());
        }
        using namespace std::chrono_literals;
        // Each wait is twice the one before, 3150 ms in all. They are only recorded, so the test
        // doesn't spend that time.
        QCOMPARE(waits, (QList<std::chrono::milliseconds>{50ms, 100ms, 200ms, 400ms, 800ms, 1600ms}));
        QVERIFY(!QFile::exists(LocalDb::databasePath()));                         // deleted before the log
        QVERIFY(QFile::exists(LocalDb::databasePath() + QStringLiteral("-shm"))); // after it: kept
        // The handle is closed before the deletion begins, so it stays closed even though
        // destroy() failed.
        QVERIFY(!LocalDb::isOpen());
        // destroy() couldn't remove this directory, and the next opening needs the path for its
        // log.
        QVERIFY(QDir(wal).removeRecursively());
    }

    void refusesPlainSqlite_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("sqlcipher") << QStringLiteral("4.6.1 community") << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("blank") << QStringLiteral("  ") << false;
    }
    void refusesPlainSqlite()
    {
        QFETCH(QString, version);
        QFETCH(bool, accepted);
        if (accepted) {
            // Passing means simply returning; an exception here would fail the test.
            LocalDb::requireSqlCipher(version);
        } else {
            try {
                LocalDb::requireSqlCipher(version);
                QFAIL("plain SQLite was accepted");
            } catch (const LocalDbRefused &e) {
                QVERIFY(e.message().contains(QStringLiteral("cipher_version")));
            }
        }
        // The library this process resolved is SQLCipher.
        auto connection = SqliteConnection::open(QDir(LocalDb::folderPath()).filePath(QStringLiteral("probe.db")));
        // This connection was given no key, so the version can be asked for before any key is set.
        QVERIFY(!connection->cipherVersion().isEmpty());
    }

    void secondCopyRefusesToOpenOrDestroy()
    {
        // The handle stays open throughout, so this process holds the lock that both child runs
        // must meet.
        LocalDb &db = openDb();
        db.execute(QStringLiteral("INSERT INTO qv_l_stk(sid) VALUES(1)"));
        for (const QString &mode : {QStringLiteral("open"), QStringLiteral("destroy")}) {
            QString output;
            // Code 3 stands for a refusal. Any other failure would give 4 and so can't pass for
            // one.
            QCOMPARE(runSecondCopy(mode, &output), 3);
            QVERIFY2(output.contains(QStringLiteral("Outra cópia da aplicação já está aberta")), qPrintable(output));
        }
        QVERIFY(QFile::exists(LocalDb::databasePath()));
        // The row is still readable after the refused destroy, so the other copy did no harm to
        // the files in use.
        QCOMPARE(db.select(QStringLiteral("SELECT count(*) FROM qv_l_stk")).first().value(0).toLongLong(), 1);
    }

    // A copy that ended without releasing its lock (a crash) does not lock the next one out.
    void lockOfAnEndedCopyIsStale()
    {
        // A folder of its own is needed because this process may hold the lock in the usual one,
        // and the children would be refused for that reason.
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QString output;
        QVERIFY(runSecondCopy(QStringLiteral("crash"), &output, home.path()) != 0);
        // A non-zero code could also mean a timeout or an early failure. The printed word proves
        // that the child had the database open, and so the lock, when it ended.
        QVERIFY2(output.contains(QStringLiteral("opened")), qPrintable(output));
        // Searched through all subfolders, so the test doesn't depend on where below the data
        // folder the lock is kept.
        QDirIterator locks(home.path(), {QString::fromLatin1(LocalDb::lockName)}, QDir::Files, QDirIterator::Subdirectories);
        QVERIFY(locks.hasNext()); // left behind
        // The second child uses the same key as the crashed one, so it can open the file left
        // there once the old lock is set aside.
        QCOMPARE(runSecondCopy(QStringLiteral("open"), &output, home.path()), 0);
    }
};

// The second copy: one LocalDb call, exit 0 on success, 3 when refused, 4 on another failure.
static int secondCopy(const QString &mode)
{
    try {
        if (mode == QStringLiteral("open")) {
            wait(LocalDb::open(QStringLiteral("any key")));
        } else if (mode == QStringLiteral("crash")) {
            wait(LocalDb::open(QStringLiteral("any key")));
            // Qt::endl also flushes. The abrupt exit below writes out no buffers, so the word
            // would otherwise be lost.
            QTextStream(stdout) << "opened" << Qt::endl;
            std::_Exit(9); // no clean-up runs, as in a crash
        } else
            wait(LocalDb::destroy());
        return 0;
    } catch (const LocalDbRefused &e) {
        // A refusal has its own handler ahead of the general one, so that the parent can tell it
        // from other failures by the exit code.
        QTextStream(stdout) << e.text() << Qt::endl;
        return 3;
    } catch (const std::exception &e) {
        QTextStream(stdout) << e.what() << Qt::endl;
        return 4;
    }
}

int main(int argc, char **argv)
{
    // Comes before the branch because both roles need it: the coroutines run on its event loop.
    QCoreApplication app(argc, argv);
    const QString mode = qEnvironmentVariable("QV_LOCAL_DB_SECOND_COPY");
    if (!mode.isEmpty())
        return secondCopy(mode);
    // Must outlive the test run; the folder is deleted when main() returns.
    QTemporaryDir temporary;
    temporaryFolder() = temporary.path();
    // SQLite looks here for its temporary folder, so this has to be set before the first
    // connection. A stray temporary file would then land where the tests look for it.
    qputenv("SQLITE_TMPDIR", temporary.path().toUtf8());
    TestLocalDb test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_local_db.moc"
