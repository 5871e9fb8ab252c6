#include "support/sqlcipher_shell.h"

#include <QProcess>
#include <QStandardPaths>

namespace qv::test {

QString sqlQuoted(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

ShellResult runSqlcipher(const QString &path, const QString &key, const QString &script)
{
    ShellResult result;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("sqlcipher"));
    if (program.isEmpty()) {
        result.err = QStringLiteral("sqlcipher shell not found");
        return result;
    }
    QString input = QStringLiteral(".bail on\n");
    if (!key.isEmpty())
        input += QStringLiteral("PRAGMA key = %1;\n").arg(sqlQuoted(key));
    input += script + QLatin1Char('\n');

    QProcess shell;
    shell.start(program, {QStringLiteral("-batch"), QStringLiteral("-noheader"), path});
    if (!shell.waitForStarted(10000)) {
        result.err = shell.errorString();
        return result;
    }
    shell.write(input.toUtf8());
    shell.closeWriteChannel();
    if (!shell.waitForFinished(30000)) {
        shell.kill();
        shell.waitForFinished();
        result.err = QStringLiteral("sqlcipher shell timed out");
        return result;
    }
    result.exitCode = shell.exitStatus() == QProcess::NormalExit ? shell.exitCode() : -1;
    result.out = QString::fromUtf8(shell.readAllStandardOutput());
    result.err = QString::fromUtf8(shell.readAllStandardError());
    // The key pragma answers "ok"; callers only want the script's own output.
    if (!key.isEmpty() && result.out.startsWith(QStringLiteral("ok\n")))
        result.out = result.out.mid(3);
    return result;
}

} // namespace qv::test
