#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace qv {
class SamplePlatform;
} // namespace qv

namespace qv::test {

// The shipped host program (QV_Software) as the host tests start it: a profile of its own (a
// throw-away home), the driver plug-in (tests/support/host_driver) loaded into it to play the
// operator's hand, talking to the test through the files of a folder of its own.

// The program itself.
QString hostProgram();
// What the host files its secure-store entries under (its application name).
QString hostService();

// A file's text, or nothing when it cannot be read.
QString readFile(const QString &path);

// One start of the program on a profile, with its own driver folder; killed if still running
// when destroyed.
struct Host
{
    QProcess process;
    QTemporaryDir talk;
    QByteArray out;

    // What the driver reported under name (empty until it does).
    QString report(const char *name) const;
    // Asks the driver for name.
    void ask(const char *name) const;
    // The program's console output so far.
    QString output();
    // Its last 4000 characters, for failure messages.
    QString tail() { return output().right(4000); }
    // Whether it opened a window of its own (the shell or the login screen).
    bool opened() const { return !report("shell").isEmpty() || !report("login").isEmpty(); }
    // The labels the printer was sent: each USB job written says so once.
    int usbJobs() { return int(output().count(QStringLiteral("bulk write OK"))); }

    Host() = default;
    Host(const Host &) = delete;
    Host &operator=(const Host &) = delete;
    ~Host();
};

// How a start is made.
struct HostStart
{
    // How the driver quits when asked: "keys" (Ctrl+Q), "menu" or "window".
    QString quit = QStringLiteral("keys");
    // A Brother QL-800 on the fake libusb, each job taking usbJobMs once let go.
    bool brotherUsb = false;
    int usbJobMs = 0;
};

// Starts the program on the profile under home (its HOME and XDG folders).
void startHost(Host &host, const QString &home, const HostStart &how = {});
// Waits until the program shows its shell (signed in).
void waitForShell(Host &host, int timeoutMs = 60000);
// Asks the program to quit and waits until it has ended with status 0.
void quitHost(Host &host);

// The profile's folders under home, as the program names them.
QString hostConfigFile(const QString &home);
QString hostDataFolder(const QString &home);
// Runs body with the profile's stores open in this process (the preferences and the secure
// store under the program's names), as the program finds or leaves them; closed afterwards.
void withHostStores(const QString &home, const std::function<void()> &body);
// In the open stores: the operator (user 42 of company 7) signed in with token.
void storeSignedInOperator(const QString &token);
// In the open stores: automatic printing every second on a Brother QL-800.
void storeAutoPrintOnBrother();
// Forgets every entry the program kept in the test session's keyring.
void forgetHostSecrets();

// A fresh profile under a new home whose stores hold the operator signed in with token, who
// prints automatically every second on a Brother QL-800.
void newAutoPrintProfile(std::unique_ptr<QTemporaryDir> &home, const QString &token);

// Once per program (initTestCase): the platform started and pointed at, the program there.
void startPlatformForHost(SamplePlatform &platform);
// Empties the platform's label queue (its seeded labels are not the host tests').
void clearLabelQueue(SamplePlatform &platform);
// Before a case: the platform's data afresh, none of the program's keyring entries, no label
// queued.
void freshHostCase(SamplePlatform &platform);

} // namespace qv::test
