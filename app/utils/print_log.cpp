/*
 * Appends printer log records to a private file through one descriptor kept for the whole process.
 * write does nothing while logging is off; otherwise it prints to the console first, then opens
 * the file if none is open. A failed open leaves the descriptor at -1, so the next record tries
 * again. Switching logging off does not close the file.
 */
#include "utils/print_log.h"

#include "utils/clock.h"
#include "utils/console.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

bool g_enabled = false;
int g_fd = -1;

// Opens the log for appending, refusing anything another user could have planted.
int openLog(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    struct stat st
    {};
    // The checks look at the opened descriptor and not the path, so they describe the very file
    // that will be written, even if the name is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) {
        ::close(fd);
        return -1;
    }
    // The mode given to open applies only when the file is created. An existing 0644 file has 044
    // left under this mask and is brought to 0600.
    if ((st.st_mode & 077) != 0)
        ::fchmod(fd, 0600);
    return fd;
}

} // namespace

void PrintLog::setEnabled(bool enabled) { g_enabled = enabled; }
bool PrintLog::isEnabled() { return g_enabled; }

QString PrintLog::filePath() { return QDir::tempPath() + u"/da-vezuvedi-print.log"_qs; }

void PrintLog::resetForTests()
{
    if (g_fd >= 0)
        ::close(g_fd);
    g_fd = -1;
}

void PrintLog::write(const QString &tag, const QString &message)
{
    if (!g_enabled)
        return;
    const QString line = u"["_qs + Clock::instance().now().toString(u"yyyy-MM-ddTHH:mm:ss.zzz"_qs) + u"] ["_qs + tag + u"] "_qs
        + message + u"\n"_qs;
    consoleLine(tag, message);
    if (g_fd < 0)
        g_fd = openLog(filePath());
    if (g_fd < 0)
        return;
    const QByteArray bytes = line.toUtf8();
    qsizetype done = 0;
    // write may take fewer bytes than offered: if 60 of 100 are accepted, done becomes 60 and the
    // next pass offers the remaining 40.
    while (done < bytes.size()) {
        const ssize_t n = ::write(g_fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0)
            return; // a failed write is ignored
        done += n;
    }
}

} // namespace qv
