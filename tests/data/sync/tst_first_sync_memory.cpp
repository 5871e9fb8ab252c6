// A first synchronisation of a large yard with the screens' searches running meanwhile, with
// SQLCipher's memory security on: it completes, every index is built, the process's memory
// mappings stay far under the system's limit; and the same run in a process that may lock no
// more than 8 MiB says once that memory cannot be locked, not once per allocation.
#include "data/local/local_db.h"
#include "data/local/local_schema.h"
#include "data/local/parts_repo.h"
#include "data/local/read_worker.h"
#include "data/local/search_indexes.h"
#include "data/local/sqlite_connection.h"
#include "data/sync/sync_key_provider.h"
#include "data/sync/sync_row_mapping.h"
#include "data/sync/sync_service.h"
#include "support/api_test_stack.h"
#include "support/sample_platform.h"
#include "support/time_limit.h"
#include "support/wait_for.h"
#include "utils/console.h"
#include "utils/shared_pref_utils.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <fcntl.h>
#include <memory>
#include <thread>
#include <unistd.h>

using namespace qv;

namespace {

// Enough rows that, with every allocation locked on its own, the mappings passed 16k.
constexpr int kParts = 60000;
constexpr int kVehicles = 5000;
constexpr int kMappingBound = 16000;
constexpr const char *kChildVariable = "QV_FIRST_SYNC_CHILD";

int parts() { return qEnvironmentVariableIntValue("QV_FIRST_SYNC_PARTS") ?: kParts; }

qint64 scalar(const QString &sql) { return LocalDb::instance().select(sql).first().value(0).toLongLong(); }

int mappingCount()
{
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int lines = 0;
    char buffer[65536];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        lines += int(std::count(buffer, buffer + got, '\n'));
    ::close(fd);
    return lines;
}

// The highest mapping count seen, sampled on a thread of its own while it lives.
class MappingWatch
{
public:
    MappingWatch()
        : m_thread([this] {
            while (!m_stop.load()) {
                m_peak = std::max(m_peak.load(), mappingCount());
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
            }
        })
    {}
    ~MappingWatch() { stop(); }
    int stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_peak;
    }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_peak{0};
    std::thread m_thread;
};

QStringList indexesHeld()
{
    QStringList out;
    for (const auto &row : LocalDb::instance().select("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name "
                                                      "IN ('qv_l_stk', 'qv_l_veh') AND sql IS NOT NULL ORDER BY name"))
        out << row.value(0).toString();
    return out;
}

QStringList indexesDefined()
{
    QTemporaryDir dir;
    std::unique_ptr<SqliteConnection> db = SqliteConnection::open(dir.filePath("reference.db"));
    db->key("reference");
    LocalSchema::migrate(*db);
    for (const QString &table : {SyncTable::parts().table, SyncTable::vehicles().table})
        for (const QString &statement : SearchIndexes::createStatements(table))
            db->execute(statement);
    QStringList out;
    for (const auto &row : db->select("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name "
                                      "IN ('qv_l_stk', 'qv_l_veh') AND sql IS NOT NULL ORDER BY name"))
        out << row.value(0).toString();
    return out;
}

// Lines of a program's output that speak of locking memory (SQLCipher's "sqlcipher_mlock"
// lines, ours about the lock limit).
QStringList lockLines(const QByteArray &output)
{
    static const QRegularExpression about(QStringLiteral("mlock|memory.*lock|lock.*memory"),
                                          QRegularExpression::CaseInsensitiveOption);
    QStringList out;
    for (const QString &line : QString::fromUtf8(output).split(QLatin1Char('\n')))
        if (about.match(line).hasMatch())
            out << line;
    return out;
}

} // namespace

class TestFirstSyncMemory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("qv.http.debug=false"));
        QVERIFY(installTestPreferences());
    }

    // The parts pages, the reconcile and the index build while the parts screen searches
    // the unindexed table without a pause.
    void firstSyncWithSearches()
    {
        SamplePlatform::Options options;
        options.parts = parts();
        options.vehicles = kVehicles;
        SamplePlatform platform(options);
        QVERIFY2(platform.start(), qPrintable(platform.errorString()));
        ApiTestStack stack(platform.apiBaseUrl());
        SyncKeyProvider keys(&stack.api);
        setTestToken(platform.operatorToken());
        const LoginModel user = LoginModel::fromJson(
            QJsonObject{{"status", 200}, {"data", QJsonObject{{"id", 42}, {"company_id", "7"}}}});
        qv::test::waitFor(setUser(user));
        ReadWorker::reset();
        qv::test::waitFor(LocalDb::destroy());
        const QStringList defined = indexesDefined();

        MappingWatch watch;
        SyncService sync(&stack.api, &keys);
        QVERIFY(qv::test::waitFor(sync.ensureReady())); // starts the first run
        QVERIFY(sync.isSyncRunning());

        // One search after the other, as typing in the parts screen asks them.
        int searches = 0;
        const auto searching = std::make_shared<bool>(false); // outlives a failed check
        QTimer ask;
        ask.setInterval(20);
        const QStringList texts{"farol", "porta", "motor", "jante", "espelho"};
        QObject::connect(&ask, &QTimer::timeout, &ask, [&] {
            if (*searching)
                return;
            *searching = true;
            PartsQuery query;
            query.text = texts.at(searches % texts.size());
            query.sort = searches % 2 ? PartsSort::updatedDesc : PartsSort::nameAsc;
            ++searches;
            [](std::shared_ptr<bool> busy, PartsQuery q) -> QCoro::Task<void> {
                try {
                    co_await PartsRepo::search(q);
                    co_await PartsRepo::count();
                } catch (...) {}
                *busy = false;
            }(searching, query);
        });
        ask.start();
        // As long as the machine needs, within the program's own limit.
        QTRY_VERIFY_WITH_TIMEOUT(!sync.isSyncRunning(), int(qv::test::timeLeftMs()));
        ask.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!*searching, 60000);
        const int peak = watch.stop();

        QCOMPARE(sync.status().lastError().value_or(QString()), QString());
        QCOMPARE(scalar("SELECT COUNT(*) FROM qv_l_stk"), parts());
        QCOMPARE(scalar("SELECT COUNT(*) FROM qv_l_veh"), kVehicles);
        QCOMPARE(indexesHeld(), defined);
        QVERIFY(searches > 10);
        qInfo("peak mappings %d, %d searches", peak, searches);
        QVERIFY2(peak <= kMappingBound, qPrintable(QString::number(peak)));

        ReadWorker::reset();
        qv::test::waitFor(LocalDb::close());
    }

    // The same in a process without CAP_IPC_LOCK whose lock limit is 8 MiB.
    void firstSyncWithALockLimit()
    {
        if (qEnvironmentVariableIsSet(kChildVariable))
            QSKIP("runs in the parent");
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("AddressSanitizer makes mlock succeed without locking: no lock is ever refused");
#endif
        const QString prlimit = QStandardPaths::findExecutable("prlimit");
        const QString setpriv = QStandardPaths::findExecutable("setpriv");
        if (prlimit.isEmpty() || (::geteuid() == 0 && setpriv.isEmpty()))
            QSKIP("prlimit and setpriv (util-linux) are needed");
        QStringList command;
        if (::geteuid() == 0)
            command << setpriv << "--bounding-set=-ipc_lock";
        command << prlimit << "--memlock=8388608:8388608" << QCoreApplication::applicationFilePath() << "firstSyncWithSearches";
        // Folders of its own: this process holds the local copy's folder until it ends.
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kChildVariable, "1");
        env.insert("HOME", home.path());
        for (const char *folder : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
            env.insert(folder, home.filePath(folder));
        child.setProcessEnvironment(env);
        child.start(command.takeFirst(), command);
        QVERIFY(child.waitForStarted());
        // The child's own waits end 20 s before the program's limit (its sample platform's start
        // among them); this one a little later, so the child's message is read here.
        QVERIFY(child.waitForFinished(int(qv::test::timeLeftMs(10000))));
        const QByteArray out = child.readAllStandardOutput();
        const QByteArray err = child.readAllStandardError();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 (out.right(3000) + err.right(3000)).constData());
        // Said once, with the limit; SQLCipher's line for each refused lock left out.
        const QStringList said = lockLines(out) + lockLines(err);
        QVERIFY2(lockLines(err).size() <= 1, qPrintable(lockLines(err).mid(0, 5).join('\n')));
        QCOMPARE(said.size(), 1);
        QVERIFY2(said.first().contains("8192 KiB"), qPrintable(said.first()));
    }
};

QTEST_GUILESS_MAIN(TestFirstSyncMemory)
#include "tst_first_sync_memory.moc"
