#include "printing/print_journal.h"

#include "platform/app_directories.h"
#include "printing/label_report_outbox.h"
#include "utils/console.h"
#include "utils/off_thread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// Appends run on a worker while removals run on the event loop: one file operation at a time.
QMutex g_lock;

QList<qint64> readIds(const QString &path)
{
    QList<qint64> out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : file.readAll().split('\n')) {
        bool ok = false;
        const qint64 id = line.trimmed().toLongLong(&ok);
        // A line cut short by a crash is either a shorter number or empty; both are read as
        // what they say, and a stray id only costs one more report.
        if (ok && id >= 0 && !out.contains(id))
            out.append(id);
    }
    return out;
}

void writeIds(const QString &path, const QList<qint64> &ids)
{
    if (ids.isEmpty()) {
        QFile::remove(path);
        return;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    for (qint64 id : ids)
        file.write(QByteArray::number(id) + '\n');
    file.commit();
}

} // namespace

QString PrintJournal::path() { return AppDirectories::current().applicationSupport() + u"/"_s + QString::fromLatin1(fileName); }

QCoro::Task<void> PrintJournal::record(qint64 id)
{
    const QString file = path();
    const std::function<bool()> append = [file, id] {
        QMutexLocker lock(&g_lock);
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Append))
            return false;
        const QByteArray line = QByteArray::number(id) + '\n';
        if (out.write(line) != line.size() || !out.flush())
            return false;
        return ::fsync(out.handle()) == 0;
    };
    const bool written = co_await offThread(append);
    if (!written)
        consoleLine(u"print"_s, u"could not record printed label "_s + QString::number(id) + u" in "_s + file);
}

QList<qint64> PrintJournal::ids()
{
    QMutexLocker lock(&g_lock);
    return readIds(path());
}

void PrintJournal::remove(qint64 id)
{
    QMutexLocker lock(&g_lock);
    const QString file = path();
    QList<qint64> list = readIds(file);
    if (list.removeAll(id) > 0)
        writeIds(file, list);
}

QList<qint64> PrintJournal::moveToOutbox()
{
    QMutexLocker lock(&g_lock);
    const QString file = path();
    const QList<qint64> list = readIds(file);
    if (list.isEmpty())
        return list;
    for (qint64 id : list)
        LabelReportOutbox::add(id); // stored before the journal lets go of it
    writeIds(file, {});
    consoleLine(u"print"_s,
                u"labels printed before a restart without their report: "_s + QString::number(list.size())
                    + u"; kept in the outbox"_s);
    return list;
}

} // namespace qv
