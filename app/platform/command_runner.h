#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

namespace qv {

struct CommandResult
{
    bool started = false;   // false: the program could not be run at all
    bool timedOut = false;  // killed after its time limit
    bool cancelled = false; // killed because its owner went (or the process shuts down)
    int exitCode = -1;      // valid when started and not timed out
    QByteArray out;
    QByteArray err;
    QString error; // why it did not start or finish, empty otherwise

    bool ok() const { return started && !timedOut && exitCode == 0; }
    QString errText() const { return QString::fromUtf8(err).trimmed(); }
};

// Runs spooler and system commands: an absolute program path with separate arguments, never a
// shell; LC_ALL and LANG set to "C" on top of the process environment; a time limit after
// which the process is killed. Optional bytes are written to its standard input.
//
// A run given an owner ends with it: when the owner is destroyed before the command has
// finished, the process is killed and the result says cancelled (a run asked for by an owner
// that is already gone does not start).
class CommandRunner
{
public:
    static QCoro::Task<CommandResult> run(QString program, QStringList args, int timeoutMs, QByteArray input = {});
    static QCoro::Task<CommandResult> runFor(QPointer<QObject> owner, QString program, QStringList args, int timeoutMs,
                                             QByteArray input = {});

    // Kills every command still running (at shut-down); their runs end cancelled.
    static void cancelAll();
    static int running();

private:
    static QCoro::Task<CommandResult> execute(QPointer<QObject> owner, bool owned, QString program, QStringList args,
                                              int timeoutMs, QByteArray input);
};

} // namespace qv
