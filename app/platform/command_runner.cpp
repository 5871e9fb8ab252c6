#include "platform/command_runner.h"

#include <QCoroProcess>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QTimer>

#include <memory>

namespace qv {

namespace {

// The processes of the runs under way (interface thread only).
QSet<QProcess *> &runningProcesses()
{
    static QSet<QProcess *> set;
    return set;
}

const char *const kCancelledProperty = "qv_cancelled";

void cancel(QProcess *process)
{
    process->setProperty(kCancelledProperty, true);
    if (process->state() != QProcess::NotRunning)
        process->kill();
}

} // namespace

QCoro::Task<CommandResult> CommandRunner::run(QString program, QStringList args, int timeoutMs, QByteArray input)
{
    return execute(QPointer<QObject>(), false, std::move(program), std::move(args), timeoutMs, std::move(input));
}

QCoro::Task<CommandResult> CommandRunner::runFor(QPointer<QObject> owner, QString program, QStringList args, int timeoutMs,
                                                 QByteArray input)
{
    return execute(std::move(owner), true, std::move(program), std::move(args), timeoutMs, std::move(input));
}

void CommandRunner::cancelAll()
{
    const QList<QProcess *> processes = runningProcesses().values();
    for (QProcess *process : processes)
        cancel(process);
}

int CommandRunner::running() { return int(runningProcesses().size()); }

QCoro::Task<CommandResult> CommandRunner::execute(QPointer<QObject> owner, bool owned, QString program, QStringList args,
                                                  int timeoutMs, QByteArray input)
{
    CommandResult result;
    if (owned && !owner) {
        result.cancelled = true;
        result.error = QStringLiteral("cancelled");
        co_return result;
    }
    if (!QDir::isAbsolutePath(program)) {
        result.error = QStringLiteral("not an absolute program path: %1").arg(program);
        co_return result;
    }
    // A missing program fails here at once: the start below would only give up at the time
    // limit, since no "started" ever comes for it.
    const QFileInfo file(program);
    if (!file.isFile() || !file.isExecutable()) {
        result.error = QStringLiteral("program not found or not executable: %1").arg(program);
        co_return result;
    }
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C"));
    process->setProcessEnvironment(env);
    process->setProgram(program);
    process->setArguments(args);
    // Known while it runs, so its owner's end (or the shut-down) can kill it.
    QProcess *raw = process.get();
    runningProcesses().insert(raw);
    const std::unique_ptr<QProcess, void (*)(QProcess *)> listed(raw, [](QProcess *p) { runningProcesses().remove(p); });
    if (owner)
        QObject::connect(owner.data(), &QObject::destroyed, raw, [raw] { cancel(raw); });

    auto proc = qCoro(*process);
    const bool started = co_await proc.start(QIODevice::ReadWrite, std::chrono::milliseconds(timeoutMs));
    if (process->property(kCancelledProperty).toBool()) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(1000);
        }
        result.started = started;
        result.cancelled = true;
        result.error = QStringLiteral("cancelled");
        co_return result;
    }
    if (!started) {
        result.error = process->errorString();
        co_return result;
    }
    result.started = true;
    if (!input.isEmpty())
        process->write(input);
    process->closeWriteChannel();

    const bool finished = co_await proc.waitForFinished(std::chrono::milliseconds(timeoutMs));
    if (process->property(kCancelledProperty).toBool()) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(1000);
        }
        result.cancelled = true;
        result.error = QStringLiteral("cancelled");
        co_return result;
    }
    if (!finished) {
        process->kill();
        process->waitForFinished(1000);
        result.timedOut = true;
        result.error = QStringLiteral("timed out after %1 ms").arg(timeoutMs);
        result.out = process->readAllStandardOutput();
        result.err = process->readAllStandardError();
        co_return result;
    }
    result.out = process->readAllStandardOutput();
    result.err = process->readAllStandardError();
    if (process->exitStatus() != QProcess::NormalExit) {
        result.error = QStringLiteral("crashed");
        co_return result;
    }
    result.exitCode = process->exitCode();
    co_return result;
}

} // namespace qv
