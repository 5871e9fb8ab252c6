#include "platform/command_runner.h"

#include <QCoroProcess>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <memory>

namespace qv {

QCoro::Task<CommandResult> CommandRunner::run(QString program, QStringList args, int timeoutMs, QByteArray input)
{
    CommandResult result;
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

    auto proc = qCoro(*process);
    const bool started = co_await proc.start(QIODevice::ReadWrite, std::chrono::milliseconds(timeoutMs));
    if (!started) {
        result.error = process->errorString();
        co_return result;
    }
    result.started = true;
    if (!input.isEmpty())
        process->write(input);
    process->closeWriteChannel();

    const bool finished = co_await proc.waitForFinished(std::chrono::milliseconds(timeoutMs));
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
