// Where the local copy's key material lies in a process that may lock no more than 8 MiB and
// has no CAP_IPC_LOCK (an ordinary user's session), most of it taken before the copy opens:
// after a first synchronisation, a sign-out and the next sign-in's synchronisation, with the
// handle and the searches' connection open, the page key and SQLCipher's key spec are found
// only in locked pages, and the passphrase the application keeps is in locked pages too. The
// synchronisations run in a child process; this one reads the child's memory
// (/proc/<pid>/mem), so its own copies of the key are never counted.
#include "data/local/local_db.h"
#include "data/local/parts_repo.h"
#include "data/local/read_worker.h"
#include "data/local/sqlite_connection.h"
#include "data/sync/sync_key_provider.h"
#include "data/sync/sync_service.h"
#include "support/api_test_stack.h"
#include "support/sample_platform.h"
#include "support/test_plugins.h"
#include "support/time_limit.h"
#include "support/wait_for.h"
#include "utils/shared_pref_utils.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QPasswordDigestor>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <linux/capability.h>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace qv;

namespace {

constexpr const char *kChildVariable = "QV_KEY_MEMORY_CHILD";
constexpr rlim_t kLockLimit = 8 << 20;

// The child: a first synchronisation, a search (the worker's connection), then it waits.
void synchroniseAndWait(const QString &secureService)
{
    // Most of the lock limit taken before the copy is opened, as a large sort or cache of
    // SQLite's own takes it during a first synchronisation.
    SqliteConnection::prepareLibrary();
    const qint64 taken = qint64(kLockLimit) * 7 / 8;
    const std::unique_ptr<void, decltype(&sqlite3_free)> held(sqlite3_malloc64(taken), &sqlite3_free);
    QVERIFY(held);
    std::memset(held.get(), 1, std::size_t(taken));

    SamplePlatform::Options options;
    options.parts = 3000;
    options.vehicles = 300;
    SamplePlatform platform(options);
    QVERIFY2(platform.start(), qPrintable(platform.errorString()));
    ApiTestStack stack(platform.apiBaseUrl());
    SyncKeyProvider keys(&stack.api);
    setTestToken(platform.operatorToken());
    const LoginModel user = LoginModel::fromJson(
        QJsonObject{{"status", 200}, {"data", QJsonObject{{"id", 42}, {"company_id", "7"}}}});
    qv::test::waitFor(setUser(user));
    SyncService sync(&stack.api, &keys);
    QVERIFY(qv::test::waitFor(sync.ensureReady()));
    QTRY_VERIFY_WITH_TIMEOUT(!sync.isSyncRunning(), int(qv::test::timeLeftMs()));
    QCOMPARE(sync.status().lastError().value_or(QString()), QString());
    QCOMPARE(qv::test::waitFor(PartsRepo::count()), qint64(options.parts));
    // A sign-out and the next sign-in: the passphrase is read back from the secure store.
    qv::test::waitFor(sync.closeForSignOut());
    QVERIFY(qv::test::waitFor(sync.ensureReady()));
    QTRY_VERIFY_WITH_TIMEOUT(!sync.isSyncRunning(), int(qv::test::timeLeftMs()));
    QCOMPARE(sync.status().lastError().value_or(QString()), QString());
    QCOMPARE(qv::test::waitFor(PartsRepo::count()), qint64(options.parts));

    // The parent finds the passphrase in this process's secure-store entry and the salt in
    // the file.
    std::cout << "ready " << QCoreApplication::applicationPid() << ' ' << LocalDb::databasePath().toStdString() << ' '
              << secureService.toStdString() << std::endl;
    std::string line;
    std::getline(std::cin, line);
    ReadWorker::reset();
    qv::test::waitFor(LocalDb::close());
}

struct Region
{
    quint64 from = 0, to = 0;
    bool locked = false;
    QByteArray name;
};

// The child's mappings that hold memory (resident or swapped), with whether they are locked.
QList<Region> regionsOf(qint64 pid)
{
    QFile smaps(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!smaps.open(QIODevice::ReadOnly))
        return {};
    QList<Region> out;
    Region current;
    bool readable = false;
    qint64 held = 0;
    const auto finish = [&] {
        if (readable && held > 0 && current.name != "[vvar]" && current.name != "[vsyscall]")
            out << current;
    };
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.isEmpty() || words.first().isEmpty())
            continue;
        if (words.first().contains('-') && !words.first().endsWith(':')) {
            finish();
            const QList<QByteArray> range = words.first().split('-');
            current = Region{range.value(0).toULongLong(nullptr, 16), range.value(1).toULongLong(nullptr, 16), false,
                             words.value(5)};
            readable = words.value(1).startsWith('r');
            held = 0;
        } else if (words.first() == "Rss:" || words.first() == "Swap:") {
            held += words.value(1).toLongLong();
        } else if (words.first() == "VmFlags:") {
            current.locked = words.contains("lo");
        }
    }
    finish();
    return out;
}

struct Found
{
    int locked = 0;
    QStringList unlocked; // where each copy outside locked pages lies
};

// Every copy of each needle in the child's memory.
QList<Found> scan(qint64 pid, const QList<QByteArray> &needles)
{
    QList<Found> found(needles.size());
    const int fd = ::open(qPrintable(QStringLiteral("/proc/%1/mem").arg(pid)), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return found;
    qsizetype longest = 0;
    for (const QByteArray &needle : needles)
        longest = std::max(longest, needle.size());
    constexpr qsizetype kChunk = 4 << 20;
    QByteArray buffer(kChunk + longest, Qt::Uninitialized);
    for (const Region &region : regionsOf(pid)) {
        for (quint64 at = region.from; at < region.to; at += kChunk) {
            const qsizetype want = qsizetype(std::min<quint64>(kChunk + longest, region.to - at));
            const ssize_t got = ::pread(fd, buffer.data(), std::size_t(want), off_t(at));
            if (got <= 0)
                break;
            const QByteArrayView view(buffer.constData(), got);
            for (qsizetype n = 0; n < needles.size(); ++n) {
                for (qsizetype i = view.indexOf(needles.at(n)); i >= 0; i = view.indexOf(needles.at(n), i + 1)) {
                    if (i >= kChunk)
                        break; // the next chunk's
                    if (region.locked)
                        ++found[n].locked;
                    else
                        found[n].unlocked << QStringLiteral("%1 in %2")
                                                 .arg(at + quint64(i), 0, 16)
                                                 .arg(QString::fromUtf8(region.name.isEmpty() ? QByteArray("anonymous")
                                                                                              : region.name));
                }
            }
        }
    }
    ::close(fd);
    return found;
}

// This program run again for one test function, as an ordinary user runs it: under the lock
// limit and (as root) without CAP_IPC_LOCK in what it may have; an ordinary user has neither
// to give up. The same folders: this process never opens the local copy.
class LimitedChild
{
public:
    LimitedChild(const char *function, rlim_t limit)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kChildVariable, "1");
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setChildProcessModifier([limit] {
            const rlimit lockLimit{limit, limit};
            setrlimit(RLIMIT_MEMLOCK, &lockLimit);
            prctl(PR_CAPBSET_DROP, CAP_IPC_LOCK, 0, 0, 0);
        });
        m_process.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(function)});
    }
    ~LimitedChild()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    // Its "ready ..." line, once it has printed it; empty when it ended first.
    QByteArray ready()
    {
        QByteArray line;
        const auto readied = [&] {
            while (line.isEmpty() && m_process.canReadLine()) {
                const QByteArray next = m_process.readLine();
                (next.startsWith("ready ") ? line : m_said) += next;
            }
            return !line.isEmpty() || m_process.state() == QProcess::NotRunning;
        };
        // As long as the machine needs, within the program's own limit.
        if (!QTest::qWaitFor(readied, int(qv::test::timeLeftMs(30000))))
            return {};
        return line.trimmed();
    }
    // Lets it end; its exit code (-1 when it did not end in time or crashed).
    int finish()
    {
        if (m_process.state() != QProcess::NotRunning)
            m_process.write("done\n");
        if (!m_process.waitForFinished(int(qv::test::timeLeftMs(15000))) || m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        m_said += m_process.readAllStandardOutput();
        if (m_process.exitCode() != 0)
            qWarning("%s", m_said.right(3000).constData());
        return m_process.exitCode();
    }
    // What it printed besides its "ready ..." line.
    QByteArray said() const { return m_said; }

private:
    QProcess m_process;
    QByteArray m_said;
};

QByteArray utf16(const QString &text) { return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2); }

} // namespace

class TestKeyMemory : public QObject
{
    Q_OBJECT

    qv::test::RealPlugins m_plugins;

private Q_SLOTS:
    void initTestCase()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("AddressSanitizer makes mlock succeed without locking: nothing would be locked");
#endif
        QLoggingCategory::setFilterRules(QStringLiteral("qv.http.debug=false"));
        m_plugins = qv::test::installRealPlugins();
        QVERIFY(installTestPreferences());
    }

    void keyMaterialStaysLockedUnderTheLimit()
    {
        if (qEnvironmentVariableIsSet(kChildVariable)) {
            synchroniseAndWait(m_plugins.service);
            return;
        }
        LimitedChild child(QTest::currentTestFunction(), kLockLimit);
        const QByteArray ready = child.ready();
        QVERIFY2(!ready.isEmpty(), child.said().right(3000).constData());
        const QList<QByteArray> words = ready.trimmed().split(' ');
        const qint64 pid = words.value(1).toLongLong();
        QFile database(QString::fromUtf8(words.value(2)));
        QVERIFY(database.open(QIODevice::ReadOnly));
        const QByteArray salt = database.read(16);
        const std::optional<QString> passphrase = qv::test::secretToolLookup(QString::fromUtf8(words.value(3)),
                                                                             QString::fromLatin1(SyncKeyProvider::keyEntry));
        QVERIFY2(passphrase && !passphrase->isEmpty(), ready.constData());
        // SQLCipher 4's page key: PBKDF2-HMAC-SHA512 of the passphrase and the file's salt.
        const QByteArray key = QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha512, passphrase->toUtf8(), salt, 256000,
                                                                  32);
        QCOMPARE(key.size(), 32);

        // The key spec: "x'", the key and the salt in hexadecimal, "'".
        const QList<QByteArray> needles{key, "x'" + key.toHex(), passphrase->toUtf8(), utf16(*passphrase)};
        const QStringList names{"page key", "key spec", "passphrase (UTF-8)", "passphrase (UTF-16)"};
        const QList<Found> found = scan(pid, needles);
        QCOMPARE(child.finish(), 0);

        for (qsizetype n = 0; n < needles.size(); ++n)
            qInfo("%s: %d locked, %d not locked %s", qPrintable(names.at(n)), found.at(n).locked,
                  int(found.at(n).unlocked.size()), qPrintable(found.at(n).unlocked.join(", ")));
        // Found at all: the scan reads the child's memory (the handle's connection and the
        // searches' each hold the key twice, for reading and for writing).
        QVERIFY2(found.at(0).locked + found.at(0).unlocked.size() >= 4, "the page key was not found");
        QVERIFY2(found.at(1).locked + found.at(1).unlocked.size() >= 4, "the key spec was not found");
        for (int n : {0, 1})
            QVERIFY2(found.at(n).unlocked.isEmpty(), qPrintable(names.at(n) + ": " + found.at(n).unlocked.join(", ")));
        // The passphrase the application keeps: in locked memory. Every text of it the
        // application held on the way (the secure store's answer, the platform's reply, the
        // keying) was wiped, so no UTF-16 copy is left anywhere; UTF-8 copies outside locked
        // pages are the secure-store library's and D-Bus's own buffers, only counted above.
        QVERIFY2(found.at(2).locked > 0, "the passphrase is not kept in locked memory");
        QVERIFY2(found.at(3).locked + found.at(3).unlocked.size() == 0,
                 qPrintable(names.at(3) + ": " + found.at(3).unlocked.join(", ")));
    }

    // Blocks of many sizes, each size in a piece of its own: under the limit every one of
    // them is in locked memory, as the limit is charged for the part of each piece in use
    // (whole pieces would take it all after a few sizes).
    void piecesAreChargedForWhatTheyHold()
    {
        if (qEnvironmentVariableIsSet(kChildVariable)) {
            SqliteConnection::prepareLibrary();
            QList<void *> blocks;
            for (int band : {16, 128, 256, 512, 1024})
                for (int step = 1; step <= 8; ++step)
                    for (int i = 0; i < 4; ++i) {
                        const int size = band == 16 ? 16 * step : band + band / 8 * step;
                        blocks << sqlite3_malloc(size);
                        QVERIFY(blocks.last());
                        std::memset(blocks.last(), 1, std::size_t(size));
                    }
            const QList<Region> regions = regionsOf(QCoreApplication::applicationPid());
            QStringList unlocked;
            for (void *block : std::as_const(blocks)) {
                const quint64 at = quint64(reinterpret_cast<std::uintptr_t>(block));
                const auto holder = std::find_if(regions.begin(), regions.end(),
                                                 [at](const Region &r) { return r.from <= at && at < r.to; });
                if (holder == regions.end() || !holder->locked)
                    unlocked << QString::number(sqlite3_msize(block));
            }
            for (void *block : std::as_const(blocks))
                sqlite3_free(block);
            QVERIFY2(unlocked.isEmpty(), qPrintable("blocks not locked, of sizes " + unlocked.join(", ")));
            return;
        }
        LimitedChild child(QTest::currentTestFunction(), kLockLimit);
        QCOMPARE(child.finish(), 0);
    }

    // A limit too small even for the key region: said once, naming the key.
    void aLimitTooSmallForTheKeyIsSaidOnce()
    {
        constexpr rlim_t kTiny = 64 << 10;
        if (qEnvironmentVariableIsSet(kChildVariable)) {
            QTemporaryDir dir;
            std::unique_ptr<SqliteConnection> db = SqliteConnection::open(dir.filePath(QStringLiteral("tiny.db")));
            db->key(QStringLiteral("tiny"));
            db->execute(QStringLiteral("PRAGMA cipher_memory_security = ON"));
            db->execute(QStringLiteral("CREATE TABLE t (k INTEGER PRIMARY KEY, v TEXT)"));
            for (int i = 0; i < 2000; ++i)
                db->execute(QStringLiteral("INSERT INTO t VALUES (?, ?)"), {i, QString(i % 500, QLatin1Char('v'))});
            QCOMPARE(db->select(QStringLiteral("SELECT count(*) FROM t")).first().value(0).toInt(), 2000);
            return;
        }
        LimitedChild child(QTest::currentTestFunction(), kTiny);
        QCOMPARE(child.finish(), 0);
        // Ours, and no line of SQLCipher's for each refused lock.
        static const QRegularExpression about(QStringLiteral("mlock|memory.*lock|lock.*memory"),
                                              QRegularExpression::CaseInsensitiveOption);
        QStringList said;
        for (const QString &line : QString::fromUtf8(child.said()).split(QLatin1Char('\n')))
            if (about.match(line).hasMatch())
                said << line;
        QCOMPARE(said.size(), 1);
        QVERIFY2(said.first().contains(QLatin1String("64 KiB")) && said.first().contains(QLatin1String("database key")),
                 qPrintable(said.first()));
    }
};

QTEST_GUILESS_MAIN(TestKeyMemory)
#include "tst_key_memory.moc"
