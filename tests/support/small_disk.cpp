#include "support/small_disk.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

namespace qv::test {

SmallDisk::SmallDisk(QString folder) : m_folder(std::move(folder)) {}

SmallDisk::~SmallDisk() { unmount(); }

bool SmallDisk::mount(qint64 bytes, bool readOnly)
{
    if (!QDir().mkpath(m_folder)) {
        m_error = QStringLiteral("cannot make ") + m_folder;
        return false;
    }
    return call(bytes, readOnly, false);
}

bool SmallDisk::remount(qint64 bytes, bool readOnly) { return call(bytes, readOnly, true); }

bool SmallDisk::call(qint64 bytes, bool readOnly, bool again)
{
    const QByteArray target = QFile::encodeName(m_folder);
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    unsigned long flags = MS_NOSUID | MS_NODEV;
    if (readOnly)
        flags |= MS_RDONLY;
    if (again)
        flags |= MS_REMOUNT;
    if (::mount("tmpfs", target.constData(), "tmpfs", flags, options.constData()) != 0) {
        m_notPermitted = errno == EPERM || errno == EACCES;
        m_error = QStringLiteral("mount tmpfs on %1: %2").arg(m_folder, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    m_mounted = true;
    return true;
}

void SmallDisk::unmount()
{
    if (!m_mounted)
        return;
    ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    m_mounted = false;
}

} // namespace qv::test
