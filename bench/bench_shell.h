#pragma once

// The `sqlcipher` shell as the peer of a benchmark: our statements written out with their
// parameters inlined and timed in one shell session on the same file with the same key.

#include "bench_support.h"
#include "data/local/sql_clauses.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QList>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace qv::bench {

inline double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
}

inline QString literal(const QVariant &v)
{
    if (!v.isValid())
        return QStringLiteral("NULL");
    if (v.typeId() == QMetaType::QString) {
        QString s = v.toString();
        s.replace(QLatin1Char('\''), QStringLiteral("''"));
        return QLatin1Char('\'') + s + QLatin1Char('\'');
    }
    return v.toString();
}

inline QString inlined(const SqlStatement &st)
{
    QString out;
    int p = 0;
    for (QChar c : st.sql) {
        if (c == QLatin1Char('?'))
            out += literal(st.params.value(p++));
        else
            out += c;
    }
    return out;
}

struct Scenario
{
    QString name;
    QList<SqlStatement> statements;         // the plain form, for the shell
    std::function<QCoro::Task<int>()> ours; // the repository, as the screen calls it
};

// Times every scenario's statements `runs` times in one shell session (after one warm-up
// pass; with the memory security ours has, then setup, e.g. a PRAGMA, after the key);
// answers the median seconds per scenario.
inline QList<double> shellMedians(const QString &path, const QString &key, const QList<Scenario> &scenarios, int runs,
                                  const QString &setup = {})
{
    QString script = QStringLiteral(".bail on\nPRAGMA key = '%1';\n%2%3\nSELECT count(*) FROM sqlite_master;\n")
                         .arg(key, memorySecurityPragma(), setup);
    for (const Scenario &s : scenarios)
        for (const SqlStatement &st : s.statements)
            script += QStringLiteral("SELECT count(*) FROM (%1);\n").arg(inlined(st));
    script += QStringLiteral(".timer on\n");
    for (int r = 0; r < runs; ++r)
        for (const Scenario &s : scenarios)
            for (const SqlStatement &st : s.statements)
                script += QStringLiteral("SELECT count(*) FROM (%1);\n").arg(inlined(st));
    QProcess shell;
    shell.start(QStandardPaths::findExecutable(QStringLiteral("sqlcipher")), {QStringLiteral("-batch"), path});
    shell.write(script.toUtf8());
    shell.closeWriteChannel();
    shell.waitForFinished(-1);
    const QString out = QString::fromUtf8(shell.readAllStandardOutput());
    QList<double> times;
    const QRegularExpression re(QStringLiteral("Run Time: real ([0-9.]+)"));
    for (auto it = re.globalMatch(out); it.hasNext();)
        times << it.next().captured(1).toDouble();
    QList<QList<double>> per(scenarios.size());
    int i = 0;
    for (int r = 0; r < runs; ++r)
        for (int s = 0; s < scenarios.size(); ++s) {
            double sum = 0;
            for (int k = 0; k < scenarios[s].statements.size(); ++k)
                sum += times.value(i++);
            per[s] << sum;
        }
    if (times.size() != i)
        std::fprintf(stderr, "shell: expected %d timings, got %d\n%s\n", i, int(times.size()),
                     qPrintable(QString::fromUtf8(shell.readAllStandardError())));
    QList<double> out2;
    for (const auto &v : per)
        out2 << median(v);
    return out2;
}

// Each statement `runs` times in one shell session after one warm-up pass; the median seconds
// of each.
inline QList<double> shellMedians(const QString &path, const QString &key, const QList<SqlStatement> &statements, int runs)
{
    QList<Scenario> one;
    for (const SqlStatement &st : statements)
        one.append({QString(), {st}, {}});
    return shellMedians(path, key, one, runs);
}

// The user-interface thread's longest gap between 2 ms ticks while it is started.
class StallWatch
{
public:
    StallWatch()
    {
        m_ticker.setInterval(2);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] { m_longestMs = std::max(m_longestMs, m_gap.restart()); });
    }
    void start()
    {
        m_gap.start();
        m_ticker.start();
    }
    void stop() { m_ticker.stop(); }
    qint64 longestMs() const { return m_longestMs; }

private:
    qint64 m_longestMs = 0;
    QElapsedTimer m_gap;
    QTimer m_ticker;
};

// Every scenario's own path after one warm-up, `runs` times, watched by stall; the median
// seconds per scenario.
inline QList<double> oursMedians(const QList<Scenario> &scenarios, int runs, StallWatch &stall)
{
    QList<double> medians;
    for (const Scenario &s : scenarios) {
        wait(s.ours()); // warm
        QList<double> times;
        stall.start();
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer t;
            t.start();
            wait(s.ours());
            times << t.nsecsElapsed() / 1e9;
        }
        stall.stop();
        medians << median(times);
    }
    return medians;
}

// Each scenario's median seconds as the figures "ours.<i>" and "shell.<i>".
inline void noteMedians(Figures &f, const QList<double> &ours, const QList<double> &shell)
{
    for (int i = 0; i < ours.size(); ++i) {
        f.set(QStringLiteral("ours.%1").arg(i), ours.at(i));
        f.set(QStringLiteral("shell.%1").arg(i), shell.value(i));
    }
}

// The table of ours against the shell, one group of columns per run (memory security on, off),
// each with the ratio of the times ours / shell; then the stall and whether the answers agreed.
inline void printComparison(const QList<Scenario> &scenarios, const QList<MemorySecurityRun> &runs, qint64 stallMs,
                            bool identical)
{
    std::printf("%-34s", "");
    for (const MemorySecurityRun &run : runs)
        std::printf(" %-32s", qPrintable(run.label));
    std::printf("\n%-34s", "scenario");
    for (int r = 0; r < runs.size(); ++r)
        std::printf(" %10s %10s %10s", "ours (ms)", "shell (ms)", "ours/shell");
    std::printf("\n");
    for (int i = 0; i < scenarios.size(); ++i) {
        std::printf("%-34s", qPrintable(scenarios[i].name));
        for (const MemorySecurityRun &run : runs) {
            const double ours = run.figures.number(QStringLiteral("ours.%1").arg(i));
            const double shell = run.figures.number(QStringLiteral("shell.%1").arg(i));
            std::printf(" %10.1f %10.1f %9.3fx", ours * 1000, shell * 1000, shell > 0 ? ours / shell : 0.0);
        }
        std::printf("\n");
    }
    std::printf("longest user-interface stall during our queries: %lld ms\n", stallMs);
    std::printf("results identical to the plain statements: %s\n", identical ? "yes" : "NO");
}

} // namespace qv::bench
