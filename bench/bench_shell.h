#pragma once

// The `sqlcipher` shell as the peer of a benchmark: our statements written out with their
// parameters inlined and timed in one shell session on the same file with the same key.

#include "data/local/sql_clauses.h"

#include <QCoroTask>
#include <QList>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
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
    QList<SqlStatement> statements;                // the plain form, for the shell
    std::function<QCoro::Task<int>()> ours;        // the repository, as the screen calls it
};

// Times every scenario's statements `runs` times in one shell session (after one warm-up
// pass); answers the median seconds per scenario.
inline QList<double> shellMedians(const QString &path, const QString &key, const QList<Scenario> &scenarios, int runs)
{
    QString script = QStringLiteral(".bail on\nPRAGMA key = '%1';\nSELECT count(*) FROM sqlite_master;\n").arg(key);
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

} // namespace qv::bench
