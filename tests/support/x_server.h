#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace qv::test {

// An X server of the test's own (Xvfb), on a display number it picks itself, for the tests
// of what goes to the window system directly. Start it before the application object, then
// point the process at it with use(); it ends with this object.
class XServer
{
public:
    XServer() = default;
    ~XServer();
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    // Starts Xvfb (24-bit screen) and waits until it takes clients; false when there is no Xvfb
    // on PATH or it did not start (errorString() says why).
    bool start();
    // DISPLAY and the xcb platform for this process.
    void use() const;
    QString display() const { return m_display; }
    QString errorString() const { return m_error; }

private:
    pid_t m_pid = -1;
    QString m_display;
    QString m_error;
};

} // namespace qv::test
