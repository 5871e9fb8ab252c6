#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace qv::test {

// A private cupsd for one test program: its own server root, spool and logs in a temporary
// folder, listening on 127.0.0.1 at a free port. start() points this process's CUPS_SERVER
// (and so lp, lpstat, lpoptions, lpadmin) and CUPS_SERVERROOT (where the queue description
// files are read) at it. The daemon dies with the test program and its folder is removed.
class TestCupsd
{
public:
    TestCupsd() = default;
    ~TestCupsd();
    TestCupsd(const TestCupsd &) = delete;
    TestCupsd &operator=(const TestCupsd &) = delete;

    bool start(QString *error);
    void stop();

    // lpadmin -p NAME -E -v URI -m MODEL (a model name as "lpinfo -m" lists it).
    bool addQueue(const QString &name, const QString &model, const QString &deviceUri, QString *error);
    // lpadmin -p NAME -E -v URI -P FILE (a description file of the test's own).
    bool addQueueWithPpd(const QString &name, const QString &ppdPath, const QString &deviceUri, QString *error);
    // Runs a spooler program against this daemon; answers its standard output.
    QByteArray run(const QString &program, const QStringList &args, int *exitCode = nullptr) const;

    QString serverRoot() const;
    QString errorLog() const;
    int port() const { return m_port; }

    // The model names of the drivers the suite uses.
    static QString brotherQl800Model();
    static QString zebraZplModel();
    static QString genericModel();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
};

} // namespace qv::test
