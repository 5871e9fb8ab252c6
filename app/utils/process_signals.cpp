/*
 * Turns termination signals into an ordinary callback by way of a pipe. The handler writes one
 * byte, the socket notifier wakes the event loop, and onSignal empties the pipe and calls quit.
 * The pipe's ends are process-wide because a signal handler receives no object.
 */
#include "utils/process_signals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace qv {

namespace {

constexpr std::array kQuitSignals{SIGTERM, SIGINT, SIGHUP};

// The pipe's ends while a QuitSignals lives (-1 otherwise); the handler reads only these.
volatile sig_atomic_t g_writeEnd = -1;
int g_readEnd = -1;

void onQuitSignal(int)
{
    // write may change errno, and the interrupted code may be about to read it.
    const int saved = errno;
    const int fd = g_writeEnd;
    if (fd >= 0) {
        const char byte = 1;
        // A full pipe already holds a quit that has not been delivered yet.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

void setHandler(int signal, void (*handler)(int))
{
    struct sigaction action
    {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

} // namespace

void ignoreFileSizeLimitSignal()
{
#ifdef SIGXFSZ
    setHandler(SIGXFSZ, SIG_IGN);
#endif
}

QuitSignals::QuitSignals(std::function<void()> quit, QObject *parent) : QObject(parent), m_quit(std::move(quit))
{
    int ends[2];
    // A second instance stops here without a notifier, so its destructor leaves the first one's
    // handlers alone. Non-blocking ends keep the handler from stalling on a full pipe and let the
    // drain loop end on an empty one.
    if (g_readEnd >= 0 || ::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    g_readEnd = ends[0];
    g_writeEnd = ends[1];
    m_notifier = new QSocketNotifier(g_readEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::onSignal);
    for (const int signal : kQuitSignals)
        setHandler(signal, onQuitSignal);
}

QuitSignals::~QuitSignals()
{
    if (!m_notifier)
        return;
    // Handlers go first, so no later signal starts a write to an end that is being closed.
    for (const int signal : kQuitSignals)
        setHandler(signal, SIG_DFL);
    delete m_notifier;
    const int writeEnd = g_writeEnd;
    g_writeEnd = -1;
    ::close(writeEnd);
    ::close(g_readEnd);
    g_readEnd = -1;
}

void QuitSignals::onSignal()
{
    char bytes[64];
    // Signals that piled up are drained together: three waiting bytes lead to one call of quit.
    while (::read(g_readEnd, bytes, sizeof bytes) > 0) {}
    if (m_quit)
        m_quit();
}

} // namespace qv
