#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

namespace qv {

struct CommandResult
{
    bool started = false;  // false: the program could not be run at all
    bool timedOut = false; // killed after its time limit
    int exitCode = -1;     // valid when started and not timed out
    QByteArray out;
    QByteArray err;
    QString error; // why it did not start or finish, empty otherwise

    bool ok() const { return started && !timedOut && exitCode == 0; }
    QString errText() const { return QString::fromUtf8(err).trimmed(); }
};

// Runs spooler and system commands: an absolute program path with separate arguments, never a
// shell; LC_ALL and LANG set to "C" on top of the process environment; a time limit after
// which the process is killed. Optional bytes are written to its standard input.
class CommandRunner
{
public:
    static QCoro::Task<CommandResult> run(QString program, QStringList args, int timeoutMs, QByteArray input = {});
};

} // namespace qv
