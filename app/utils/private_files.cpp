/*
 * Restricts folders and files to their owner through setMode, which checks the current mode first.
 * Failure to change a mode is not reported to callers.
 */
#include "utils/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace qv {

namespace {

void setMode(const QString &path, mode_t mode)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st
    {};
    if (::lstat(name.constData(), &st) != 0 || S_ISLNK(st.st_mode))
        return; // a link's target is not ours to change
    // The mask includes the set-id and sticky bits, so 01700 differs from 0700 and is reset too.
    if ((st.st_mode & 07777) != mode)
        ::chmod(name.constData(), mode);
}

} // namespace

bool makePrivateFolder(const QString &path)
{
    if (path.isEmpty())
        return false;
    if (!QFileInfo(path).isDir() && !QDir().mkpath(path))
        return false;
    setMode(path, 0700);
    return true;
}

void makePrivateFile(const QString &path)
{
    if (!path.isEmpty())
        setMode(path, 0600);
}

} // namespace qv
