#include "data/local/cipher_log.h"

#include <QByteArray>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <mutex>
#include <poll.h>
#include <sqlite3.h>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace qv::CipherLog {

namespace {

// What SQLCipher writes when its lock of an allocation is refused (its error line and the
// detail line of a more verbose level).
constexpr const char *kRefusedLock = "sqlcipher_mlock: mlock(";

struct Filter
{
    std::mutex mutex;
    int fd = -1;
    std::string partial;
    bool ended = false;
};

std::atomic<bool> g_filtered{false};
std::atomic<long long> g_dropped{0};

// Never destroyed: the thread reads until the process ends.
Filter &filter()
{
    static Filter *f = new Filter;
    return *f;
}

void writeLine(const char *from, std::size_t size)
{
    if (::memmem(from, size, kRefusedLock, std::strlen(kRefusedLock))) {
        g_dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    std::fwrite(from, 1, size, stderr);
    std::fputc('\n', stderr);
}

// Hands over the complete lines of what was read; holds the filter's lock.
void take(Filter &f, const char *data, std::size_t size)
{
    f.partial.append(data, size);
    std::size_t start = 0;
    for (std::size_t nl; (nl = f.partial.find('\n', start)) != std::string::npos; start = nl + 1)
        writeLine(f.partial.data() + start, nl - start);
    f.partial.erase(0, start);
}

// Reads what is in the pipe now; false once the pipe is closed or broken.
bool readAvailable(Filter &f)
{
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(f.fd, buffer, sizeof buffer);
        if (got > 0) {
            take(f, buffer, std::size_t(got));
            continue;
        }
        if (got < 0 && (errno == EINTR))
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        return false; // end of file or an error
    }
}

void run(Filter *f)
{
    for (;;) {
        pollfd ready{f->fd, POLLIN, 0};
        const int n = ::poll(&ready, 1, 1000);
        if (n < 0 && errno == EINTR)
            continue;
        std::lock_guard<std::mutex> lock(f->mutex);
        if (f->ended)
            return;
        if (n == 0) {
            // SQLCipher's stream is buffered (it is not a terminal): a line standing alone
            // would wait in it for more.
            std::fflush(nullptr);
            continue;
        }
        if (!readAvailable(*f)) {
            if (!f->partial.empty())
                writeLine(f->partial.data(), f->partial.size());
            f->partial.clear();
            f->ended = true;
            return;
        }
    }
}

// At exit, before the streams are closed: what SQLCipher still holds reaches standard error.
void drainAtExit()
{
    Filter &f = filter();
    std::fflush(nullptr);
    std::lock_guard<std::mutex> lock(f.mutex);
    if (f.ended)
        return;
    readAvailable(f);
    if (!f.partial.empty())
        writeLine(f.partial.data(), f.partial.size());
    f.partial.clear();
    f.ended = true;
}

// Whether a lock can be refused at all: a lock limit without the capability to pass it.
bool locksMayBeRefused()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_MEMLOCK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return false;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return true;
    return (data[CAP_IPC_LOCK / 32].effective & (1u << (CAP_IPC_LOCK % 32))) == 0;
}

} // namespace

void install()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (!locksMayBeRefused())
            return;
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        sqlite3 *db = nullptr;
        bool routed = false;
        if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
            // The log's setting is the process's, whichever connection sets it.
            const QByteArray sql = "PRAGMA cipher_log = '/proc/self/fd/" + QByteArray::number(fds[1]) + "'";
            sqlite3_stmt *stmt = nullptr;
            if (sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
                routed = sqlite3_column_int(stmt, 0) == SQLITE_OK;
            sqlite3_finalize(stmt);
        }
        sqlite3_close_v2(db);
        ::close(fds[1]); // SQLCipher opened a descriptor of its own
        if (!routed) {
            ::close(fds[0]);
            return;
        }
        ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
        Filter &f = filter();
        f.fd = fds[0];
        std::thread(run, &f).detach();
        std::atexit(&drainAtExit);
        g_filtered = true;
    });
}

bool isFiltered() { return g_filtered.load(); }

long long droppedLines() { return g_dropped.load(); }

} // namespace qv::CipherLog
