#pragma once

// Scaffolding the benchmark programs share: in-memory stand-ins for the preference and secure
// stores (a benchmark has no keychain), running a task to its end on a local event loop, and
// the sample platform started as a child process and signed in, with the client stack pointed
// at it.

#include "data/local/local_db.h"
#include "data/network/dio_client.h"
#include "data/network/http_client_factory.h"
#include "data/network/quorvel_api.h"
#include "data/sync/sync_key_provider.h"
#include "data/sync/sync_row_mapping.h"
#include "inventory_fixture.h"
#include "platform/preferences.h"
#include "platform/secure_storage.h"
#include "sp_util.h"
#include "utils/preference_keys.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDateTime>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <unistd.h>

namespace qv::bench {

class MemoryPreferences final : public Preferences
{
public:
    QVariant value(const QString &key) const override { return m_values.value(key); }
    bool contains(const QString &key) const override { return m_values.contains(key); }
    bool setValue(const QString &key, const QVariant &value) override
    {
        m_values.insert(key, value);
        return true;
    }
    bool remove(const QString &key) override
    {
        m_values.remove(key);
        return true;
    }
    bool sync() override { return true; }

private:
    QHash<QString, QVariant> m_values;
};

class MemorySecureStorage final : public SecureStorage
{
public:
    QCoro::Task<SecureResult> read(QString key) override
    {
        SecureResult r{true, std::nullopt, {}};
        if (m_values.contains(key))
            r.value = m_values.value(key);
        co_return r;
    }
    QCoro::Task<SecureResult> write(QString key, QString value) override
    {
        m_values.insert(key, value);
        co_return SecureResult{true, std::nullopt, {}};
    }
    QCoro::Task<SecureResult> remove(QString key) override
    {
        m_values.remove(key);
        co_return SecureResult{true, std::nullopt, {}};
    }

private:
    QHash<QString, QString> m_values;
};

// Memory security, the same for ours and for every peer of a benchmark: on, as the application
// keys every connection, unless QV_BENCH_MEMSEC_OFF is set, which turns it off for both.
// SQLCipher keeps it on for the rest of a process once a connection has turned it on, so
// useMemorySecurity() comes before the first LocalDb::open.
inline bool memorySecurityOn() { return !qEnvironmentVariableIsSet("QV_BENCH_MEMSEC_OFF"); }

inline void useMemorySecurity() { LocalDb::setMemorySecurity(memorySecurityOn()); }

// The line a peer's SQL session runs after its key: the same memory security as ours.
inline QString memorySecurityPragma()
{
    return memorySecurityOn() ? QStringLiteral("PRAGMA cipher_memory_security = ON;\n") : QString();
}

inline const char *memorySecurityName() { return memorySecurityOn() ? "on" : "off (QV_BENCH_MEMSEC_OFF)"; }

// Both memory securities in one run. A process cannot turn memory security off again once a
// connection has turned it on, and a running program keeps its database folder to itself, so
// a benchmark first runs itself again as a child, same arguments, with QV_BENCH_MEMSEC_OFF
// set and its own database folder as QV_BENCH_DIR, for the pair with memory security off,
// then measures the pair with it on itself. The child writes its figures to the file named by
// QV_BENCH_FIGURES. Run with QV_BENCH_MEMSEC_OFF set by hand, a benchmark measures the "off"
// pair alone.
inline bool isMemorySecurityOffChild() { return qEnvironmentVariableIsSet("QV_BENCH_FIGURES"); }

// The named figures of one run, in the order they were set.
class Figures
{
public:
    void set(const QString &name, double value) { set(name, QString::number(value, 'g', 17)); }
    void set(const QString &name, const QString &text)
    {
        if (!m_values.contains(name))
            m_names << name;
        m_values.insert(name, text);
    }
    QString text(const QString &name) const { return m_values.value(name); }
    double number(const QString &name) const { return m_values.value(name).toDouble(); }

    // The child's side: every figure as a line "name<TAB>value" for the parent, then "done".
    void report() const
    {
        QFile out(qEnvironmentVariable("QV_BENCH_FIGURES"));
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        for (const QString &name : m_names)
            out.write((name + QLatin1Char('\t') + m_values.value(name) + QLatin1Char('\n')).toUtf8());
        out.write("done\t1\n");
    }
    // The parent's side: the figures of a child's file.
    static Figures read(const QString &path)
    {
        Figures f;
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly))
            return f;
        for (const QString &line : QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'))) {
            const qsizetype tab = line.indexOf(QLatin1Char('\t'));
            if (tab > 0)
                f.set(line.left(tab), line.mid(tab + 1));
        }
        return f;
    }

private:
    QStringList m_names;
    QHash<QString, QString> m_values;
};

// One run's figures under the memory security it ran with.
struct MemorySecurityRun
{
    QString label; // "memory security on", "memory security off"
    Figures figures;
};

// The parent's side, before it opens its database: when this run has memory security on, the
// figures of this program run again with it off on the database under dataDir (empty: a
// folder of the child's own); nothing when this run has it off itself, or when the child
// failed (with a line on stderr). The child's output is passed on.
inline std::optional<Figures> figuresWithMemorySecurityOff(const QString &dataDir = {})
{
    if (!memorySecurityOn())
        return std::nullopt;
    QTemporaryDir scratch;
    const QString figures = scratch.filePath(QStringLiteral("figures"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QV_BENCH_MEMSEC_OFF"), QStringLiteral("1"));
    env.insert(QStringLiteral("QV_BENCH_FIGURES"), figures);
    if (!dataDir.isEmpty())
        env.insert(QStringLiteral("QV_BENCH_DIR"), dataDir);
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    std::fflush(stdout);
    child.start(QCoreApplication::applicationFilePath(), QCoreApplication::arguments().mid(1));
    child.waitForFinished(-1);
    const Figures f = Figures::read(figures);
    if (child.exitStatus() != QProcess::NormalExit || f.text(QStringLiteral("done")) != QLatin1String("1")) {
        std::fprintf(stderr, "the run with memory security off failed (exit code %d)\n", child.exitCode());
        return std::nullopt;
    }
    return f;
}

// The runs to print: this one, then the child's with memory security off when there is one.
inline QList<MemorySecurityRun> memorySecurityRuns(const Figures &mine, const std::optional<Figures> &off)
{
    QList<MemorySecurityRun> runs{
        {memorySecurityOn() ? QStringLiteral("memory security on") : QStringLiteral("memory security off"), mine}};
    if (off)
        runs.append({QStringLiteral("memory security off"), *off});
    return runs;
}

// What SQLCipher says of a connection ("1" once it has turned memory security on and allocated
// through it).
inline QString reportedMemorySecurity(LocalDb &db)
{
    return db.select(QStringLiteral("PRAGMA cipher_memory_security;")).first().value(0).toString();
}

// What the `sqlcipher` shell reports after the key and the peer's memory security line, in a
// session of its own on the file.
inline QString shellReportedMemorySecurity(const QString &path, const QString &key)
{
    QProcess shell;
    shell.start(QStandardPaths::findExecutable(QStringLiteral("sqlcipher")), {QStringLiteral("-batch"), path});
    QString key2 = key;
    key2.replace(QLatin1Char('\''), QStringLiteral("''"));
    shell.write(QStringLiteral(".bail on\nPRAGMA key = '%1';\n%2SELECT count(*) FROM sqlite_master;\n"
                               ".print memory-security:\nPRAGMA cipher_memory_security;\n")
                    .arg(key2, memorySecurityPragma())
                    .toUtf8());
    shell.closeWriteChannel();
    shell.waitForFinished(-1);
    const QString out = QString::fromUtf8(shell.readAllStandardOutput());
    const qsizetype at = out.indexOf(QStringLiteral("memory-security:\n"));
    return at < 0 ? QStringLiteral("?") : out.mid(at + 17).section(QLatin1Char('\n'), 0, 0).trimmed();
}

// One line saying which memory security ours and the shell peer run with.
inline void printMemorySecurity(LocalDb &db, const QString &path, const QString &key)
{
    std::printf("memory security: %s for ours and the shell (SQLCipher reports ours %s, the shell %s)\n", memorySecurityName(),
                qPrintable(reportedMemorySecurity(db)), qPrintable(shellReportedMemorySecurity(path, key)));
}

// What SQLCipher reports of ours and of the shell peer, as the figures "memsec.ours" and
// "memsec.shell".
inline void noteReportedMemorySecurity(Figures &f, LocalDb &db, const QString &path, const QString &key)
{
    f.set(QStringLiteral("memsec.ours"), reportedMemorySecurity(db));
    f.set(QStringLiteral("memsec.shell"), shellReportedMemorySecurity(path, key));
}

// One line saying which memory security ours and the shell peer ran with in each run.
inline void printMemorySecurity(const QList<MemorySecurityRun> &runs)
{
    QStringList parts;
    for (int i = 0; i < runs.size(); ++i)
        parts << QStringLiteral("%1%2 (SQLCipher reports ours %3, the shell %4)")
                     .arg(runs[i].label.section(QLatin1Char(' '), -1),
                          i > 0 ? QStringLiteral(" in a run of its own before this one") : QString(),
                          runs[i].figures.text(QStringLiteral("memsec.ours")),
                          runs[i].figures.text(QStringLiteral("memsec.shell")));
    std::printf("memory security, the same for ours and the shell: %s\n", qPrintable(parts.join(QStringLiteral("; "))));
}

// The process's count of memory mappings (lines of /proc/self/maps).
inline int mappingCount()
{
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    static thread_local char buffer[1 << 16];
    int lines = 0;
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        lines += int(std::count(buffer, buffer + n, '\n'));
    ::close(fd);
    return lines;
}

// A figure of /proc/self/status in KiB ("VmRSS:", "VmHWM:").
inline qint64 statusKiB(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Starts the peak of the resident set (VmHWM) again from the current size.
inline void resetPeakRss()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// Samples the process's mapping count, and its locked memory, on a thread of its own every
// interval while it lives: the largest figures seen since start() or the last takePeak().
class MappingSampler
{
public:
    explicit MappingSampler(std::chrono::milliseconds interval = std::chrono::milliseconds(100))
        : m_thread([this, interval] {
            while (!m_stop.load()) {
                note(mappingCount());
                noteLocked(statusKiB("VmLck:"));
                std::this_thread::sleep_for(interval);
            }
        })
    {}
    ~MappingSampler()
    {
        m_stop = true;
        m_thread.join();
    }
    MappingSampler(const MappingSampler &) = delete;
    MappingSampler &operator=(const MappingSampler &) = delete;

    // The largest count since the last call (this one's sample included); starts over.
    int takePeak()
    {
        note(mappingCount());
        return m_peak.exchange(0);
    }
    // The most locked memory (KiB) since the last call; starts over.
    qint64 takeLockedPeakKiB()
    {
        noteLocked(statusKiB("VmLck:"));
        return m_lockedPeak.exchange(0);
    }

private:
    void note(int count)
    {
        int seen = m_peak.load();
        while (count > seen && !m_peak.compare_exchange_weak(seen, count)) {}
    }
    void noteLocked(qint64 kib)
    {
        qint64 seen = m_lockedPeak.load();
        while (kib > seen && !m_lockedPeak.compare_exchange_weak(seen, kib)) {}
    }

    std::atomic<bool> m_stop{false};
    std::atomic<int> m_peak{0};
    std::atomic<qint64> m_lockedPeak{0};
    std::thread m_thread;
};

// Runs task to its end on a local event loop; its value, or its exception rethrown.
template<typename T>
T wait(QCoro::Task<T> task)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> out{};
    auto run = [&]() -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>)
                co_await std::move(task);
            else
                out = co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto t = run();
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*out);
}

// Points the data home (XDG_DATA_HOME) at QV_BENCH_DIR (the database kept between runs) or else
// at tmp, and the settings and cache homes (XDG_CONFIG_HOME, XDG_CACHE_HOME) at folders inside
// it: nothing a bench does lands in the user's own folders. The data home.
inline QString useBenchDataHome(const QTemporaryDir &tmp)
{
    const QByteArray dir = qgetenv("QV_BENCH_DIR").isEmpty() ? tmp.path().toUtf8() : qgetenv("QV_BENCH_DIR");
    qputenv("XDG_DATA_HOME", dir);
    qputenv("XDG_CONFIG_HOME", dir + "/config");
    qputenv("XDG_CACHE_HOME", dir + "/cache");
    return QString::fromUtf8(dir);
}

// The user's own folders of this program (its data, settings and cache folders and the test
// settings file), as they are when this is made: make it before useBenchDataHome(), after the
// application object (the folders carry its name), and ask unchanged() at the end.
class UserFolders
{
public:
    UserFolders()
    {
        for (QStandardPaths::StandardLocation l :
             {QStandardPaths::AppDataLocation, QStandardPaths::AppConfigLocation, QStandardPaths::CacheLocation})
            m_paths << QStandardPaths::writableLocation(l);
        m_paths << QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/qv-test.ini");
        m_before = listing();
    }
    // Whether every file there is as it was (none added, changed or removed); what differs.
    bool unchanged(QString *what) const
    {
        const QStringList now = listing();
        QStringList diff;
        for (const QString &entry : now)
            if (!m_before.contains(entry))
                diff << QStringLiteral("+ ") + entry;
        for (const QString &entry : m_before)
            if (!now.contains(entry))
                diff << QStringLiteral("- ") + entry;
        if (what)
            *what = diff.mid(0, 10).join(u'\n');
        return diff.isEmpty();
    }

private:
    QStringList listing() const
    {
        QStringList out;
        auto add = [&out](const QFileInfo &f) {
            out << QStringLiteral("%1 %2 %3").arg(f.absoluteFilePath()).arg(f.size()).arg(f.lastModified().toMSecsSinceEpoch());
        };
        for (const QString &path : m_paths) {
            const QFileInfo info(path);
            if (info.isDir()) {
                add(info);
                QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
                while (it.hasNext()) {
                    it.next();
                    add(it.fileInfo());
                }
            } else if (info.exists()) {
                add(info);
            }
        }
        return out;
    }

    QStringList m_paths;
    QStringList m_before;
};

// Refills table with count rows make(i, rng) (seeded with seed), 200 a transaction, unless it
// holds count rows already.
template<typename Make>
void fillTable(LocalDb &db, const SyncTable &t, const QString &table, int count, const char *what, uint64_t seed, Make make)
{
    const qint64 have = db.select(QStringLiteral("SELECT COUNT(*) FROM ") + table).first().value(0).toLongLong();
    if (have == count)
        return;
    std::printf("filling %d %s ...\n", count, what);
    db.execute(QStringLiteral("DELETE FROM ") + table);
    Rng r(seed);
    const QString sql = t.upsertSql();
    for (int from = 0; from < count; from += 200) {
        db.transaction([&] {
            for (int i = from; i < std::min(count, from + 200); ++i)
                db.execute(sql, rowValues(t, make(i, r)));
        });
    }
}

// A GET (null body) or a JSON POST, waited for; the reply's body.
inline QByteArray httpPost(QNetworkAccessManager &http, const QString &url, const QByteArray &body, const QString &token = {})
{
    QNetworkRequest req{QUrl(url)};
    req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    if (!token.isEmpty())
        req.setRawHeader("auth", token.toUtf8());
    QNetworkReply *reply = body.isNull() ? http.get(req) : http.post(req, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray out = reply->readAll();
    reply->deleteLater();
    return out;
}

// The in-memory stores installed and made ready, signed in with token.
inline void signInWithMemoryStores(const QString &token)
{
    PluginRegistry::instance().add<Preferences>(std::make_unique<MemoryPreferences>());
    PluginRegistry::instance().add<SecureStorage>(std::make_unique<MemorySecureStorage>());
    wait(SpUtil::getInstance());
    wait(SpUtil::putString(prefs::accessToken.name(), token));
}

// The application's client stack against the platform at origin.
struct PlatformClient
{
    explicit PlatformClient(const QString &origin)
        : api(origin + QStringLiteral("/api/v1"))
        , http(CustomHttpOverrides::createHttpClient())
        , client(http.get())
        , quorvel(&client)
        , keys(&quorvel)
    {
        client.setBaseUrlProvider([url = api] { return url; });
    }

    const QString api;
    std::unique_ptr<QNetworkAccessManager> http;
    DioClient client;
    QuorvelApi quorvel;
    SyncKeyProvider keys;
};

// The sample platform as a child process, its first account signed in with the in-memory
// stores, and the client stack pointed at it.
struct SignedInPlatform
{
    QProcess node;
    QString origin;
    QNetworkAccessManager plain; // the control endpoint and direct requests
    QString token;
    std::unique_ptr<PlatformClient> client;

    // Starts serverScript (the platform's server.js) on a free port with the given numbers of
    // parts and vehicles; false, with a line on stderr, when it did not start.
    bool start(const QString &serverScript, int parts, int vehicles)
    {
        node.setProcessChannelMode(QProcess::MergedChannels);
        node.start(QStandardPaths::findExecutable(QStringLiteral("node")),
                   {serverScript, QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--parts"),
                    QString::number(parts), QStringLiteral("--vehicles"), QString::number(vehicles)});
        const QRegularExpression listening(QStringLiteral("listening on (http://\\S+)"));
        while (origin.isEmpty() && node.waitForReadyRead(120000)) {
            const auto m = listening.match(QString::fromUtf8(node.readAll()));
            if (m.hasMatch())
                origin = m.captured(1);
        }
        if (origin.isEmpty()) {
            std::fprintf(stderr, "the sample platform did not start\n");
            return false;
        }
        const QJsonObject info = QJsonDocument::fromJson(httpPost(plain, origin + "/__control/info", QByteArray())).object();
        token = info["accounts"].toArray().at(0)["access_token"].toString();
        signInWithMemoryStores(token);
        client = std::make_unique<PlatformClient>(origin);
        return true;
    }
};

} // namespace qv::bench
