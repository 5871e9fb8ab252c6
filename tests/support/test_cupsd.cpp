#include "support/test_cupsd.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <sys/prctl.h>

namespace qv::test {

namespace {

bool writeFile(const QString &path, const QByteArray &text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

int freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// Folders of daemons whose test program crashed (the daemon died with it, the folder stayed).
void removeStaleFolders()
{
    const QDir tmp(QStringLiteral("/tmp"));
    for (const QString &name : tmp.entryList({QStringLiteral("qv-cupsd-*")}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile pidFile(tmp.filePath(name) + QStringLiteral("/owner.pid"));
        if (!pidFile.open(QIODevice::ReadOnly))
            continue;
        const qint64 pid = pidFile.readAll().trimmed().toLongLong();
        pidFile.close();
        if (pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM))
            continue;
        QDir(tmp.filePath(name)).removeRecursively();
    }
}

} // namespace

TestCupsd::~TestCupsd() { stop(); }

QString TestCupsd::brotherQl800Model() { return QStringLiteral("ptouch:0/ppd/ptouch-driver/Brother-QL-800-ptouch-ql.ppd"); }

QString TestCupsd::zebraZplModel() { return QStringLiteral("drv:///sample.drv/zebra.ppd"); }

QString TestCupsd::genericModel() { return QStringLiteral("drv:///sample.drv/generic.ppd"); }

QString TestCupsd::serverRoot() const { return m_dir ? m_dir->path() + QStringLiteral("/etc") : QString(); }

QString TestCupsd::errorLog() const
{
    if (!m_dir)
        return {};
    QFile f(m_dir->path() + QStringLiteral("/log/error_log"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

bool TestCupsd::start(QString *error)
{
    // Filters and backends run as the "lp" user, so the daemon's folder must be reachable by
    // it: it lives under /tmp (not the test's owner-only TMPDIR) with mode 0755.
    removeStaleFolders();
    m_dir = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/qv-cupsd-XXXXXX"));
    if (!m_dir->isValid()) {
        *error = QStringLiteral("cannot create the cupsd folder");
        return false;
    }
    const QString d = m_dir->path();
    writeFile(d + QStringLiteral("/owner.pid"), QByteArray::number(QCoreApplication::applicationPid()));
    QFile::setPermissions(d,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                              | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
    for (const char *sub : {"etc", "etc/ppd", "spool", "spool/tmp", "cache", "state", "log"})
        QDir().mkpath(d + u'/' + QLatin1String(sub));
    m_port = freePort();
    if (m_port == 0) {
        *error = QStringLiteral("no free port");
        return false;
    }
    const QByteArray files = QStringLiteral("ServerRoot %1/etc\nRequestRoot %1/spool\nTempDir %1/spool/tmp\nCacheDir %1/cache\n"
                                            "StateDir %1/state\nAccessLog %1/log/access_log\nErrorLog %1/log/error_log\n"
                                            "PageLog %1/log/page_log\nUser lp\nGroup lp\nSystemGroup root\nFileDevice No\n"
                                            "Sandboxing Relaxed\n")
                                 .arg(d)
                                 .toUtf8();
    const QByteArray conf = QStringLiteral("Listen 127.0.0.1:%1\nServerName 127.0.0.1\nBrowsing Off\nLogLevel warn\n"
                                           "DefaultAuthType None\nWebInterface No\nMaxJobs 0\nPreserveJobFiles No\n"
                                           "<Location />\nOrder allow,deny\nAllow all\n</Location>\n"
                                           "<Location /admin>\nOrder allow,deny\nAllow all\n</Location>\n"
                                           "<Policy default>\nJobPrivateAccess all\nJobPrivateValues none\n"
                                           "SubscriptionPrivateAccess all\nSubscriptionPrivateValues none\n"
                                           "<Limit All>\nOrder deny,allow\n</Limit>\n</Policy>\n")
                                .arg(m_port)
                                .toUtf8();
    if (!writeFile(d + QStringLiteral("/etc/cups-files.conf"), files)
        || !writeFile(d + QStringLiteral("/etc/cupsd.conf"), conf)) {
        *error = QStringLiteral("cannot write the cupsd configuration");
        return false;
    }

    m_process = std::make_unique<QProcess>();
    m_process->setProgram(QStringLiteral("/usr/sbin/cupsd"));
    m_process->setArguments({QStringLiteral("-f"), QStringLiteral("-c"), d + QStringLiteral("/etc/cupsd.conf"),
                             QStringLiteral("-s"), d + QStringLiteral("/etc/cups-files.conf")});
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->setStandardOutputFile(QProcess::nullDevice());
    // The daemon ends with the test program, even when the program crashes.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process->start();
    if (!m_process->waitForStarted(5000)) {
        *error = QStringLiteral("cupsd did not start: ") + m_process->errorString();
        return false;
    }
    qputenv("CUPS_SERVER", QByteArray("127.0.0.1:") + QByteArray::number(m_port));
    qputenv("CUPS_SERVERROOT", (d + QStringLiteral("/etc")).toUtf8());

    // Ready once the scheduler answers.
    QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        int code = -1;
        const QByteArray out = run(QStringLiteral("/usr/bin/lpstat"), {QStringLiteral("-r")}, &code);
        if (code == 0 && out.contains("scheduler is running"))
            return true;
        if (m_process->state() != QProcess::Running)
            break;
        QThread::msleep(50);
    }
    *error = QStringLiteral("cupsd did not become ready: ") + errorLog();
    return false;
}

void TestCupsd::stop()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(2000);
        }
    }
    m_process.reset();
    m_dir.reset();
}

QByteArray TestCupsd::run(const QString &program, const QStringList &args, int *exitCode) const
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(1000);
        if (exitCode)
            *exitCode = -1;
        return {};
    }
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return p.readAllStandardOutput() + p.readAllStandardError();
}

namespace {

bool lpadmin(const TestCupsd &cupsd, const QString &name, const QStringList &source, const QString &deviceUri, QString *error)
{
    int code = -1;
    const QByteArray out = cupsd.run(
        QStringLiteral("/usr/sbin/lpadmin"),
        QStringList{QStringLiteral("-p"), name, QStringLiteral("-E"), QStringLiteral("-v"), deviceUri} + source, &code);
    if (code != 0) {
        *error = QStringLiteral("lpadmin failed for %1: %2").arg(name, QString::fromUtf8(out));
        return false;
    }
    return true;
}

} // namespace

bool TestCupsd::addQueue(const QString &name, const QString &model, const QString &deviceUri, QString *error)
{
    return lpadmin(*this, name, {QStringLiteral("-m"), model}, deviceUri, error);
}

bool TestCupsd::addQueueWithPpd(const QString &name, const QString &ppdPath, const QString &deviceUri, QString *error)
{
    return lpadmin(*this, name, {QStringLiteral("-P"), ppdPath}, deviceUri, error);
}

} // namespace qv::test
