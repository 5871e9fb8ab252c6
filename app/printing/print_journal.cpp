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

struct Line
{
    qint64 id = 0;
    PrintAccount account; // unknown: an earlier version's line, or printed without a user record
};

QByteArray lineOf(qint64 id, const PrintAccount &account)
{
    QByteArray line = QByteArray::number(id);
    if (account.isKnown())
        line += " c" + account.companyId.toUtf8().toPercentEncoding() + ' ' + QByteArray::number(account.userId);
    return line + '\n';
}

QList<Line> readLines(const QString &path)
{
    QList<Line> out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines.at(i).trimmed().split(' ');
        bool ok = false;
        Line line;
        line.id = fields.value(0).toLongLong(&ok);
        // A line cut short by a crash is the last one, without its line feed: its id is read
        // as it stands (a stray id only costs one more report) and its account, which may be
        // cut too, is not.
        const bool whole = i + 1 < lines.size();
        if (whole && fields.size() == 3 && fields.at(1).startsWith('c')) {
            bool userOk = false;
            const qint64 user = fields.at(2).toLongLong(&userOk);
            if (userOk)
                line.account = PrintAccount{QString::fromUtf8(QByteArray::fromPercentEncoding(fields.at(1).mid(1))), user};
        }
        const bool repeated = std::any_of(out.cbegin(), out.cend(),
                                          [&line](const Line &o) { return o.id == line.id && o.account == line.account; });
        if (ok && line.id >= 0 && !repeated)
            out.append(line);
    }
    return out;
}

void writeLines(const QString &path, const QList<Line> &lines)
{
    if (lines.isEmpty()) {
        QFile::remove(path);
        return;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    for (const Line &l : lines)
        file.write(lineOf(l.id, l.account));
    file.commit();
}

} // namespace

QString PrintJournal::path() { return AppDirectories::current().applicationSupport() + u"/"_s + QString::fromLatin1(fileName); }

QCoro::Task<void> PrintJournal::record(qint64 id, PrintAccount account)
{
    const QString file = path();
    const std::function<bool()> append = [file, id, account] {
        QMutexLocker lock(&g_lock);
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Append))
            return false;
        const QByteArray line = lineOf(id, account);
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
    QList<qint64> out;
    for (const Line &l : readLines(path()))
        if (!out.contains(l.id))
            out.append(l.id);
    return out;
}

void PrintJournal::remove(qint64 id, const PrintAccount &account)
{
    QMutexLocker lock(&g_lock);
    const QString file = path();
    QList<Line> list = readLines(file);
    if (list.removeIf([&](const Line &l) { return l.id == id && (l.account == account || !l.account.isKnown()); }) > 0)
        writeLines(file, list);
}

QList<qint64> PrintJournal::moveToOutbox()
{
    QMutexLocker lock(&g_lock);
    const QString file = path();
    const QList<Line> lines = readLines(file);
    QList<qint64> list;
    if (lines.isEmpty())
        return list;
    for (const Line &l : lines) {
        LabelReportOutbox::add(l.id, l.account); // stored before the journal lets go of it
        if (!list.contains(l.id))
            list.append(l.id);
    }
    writeLines(file, {});
    consoleLine(u"print"_s,
                u"labels printed before a restart without their report: "_s + QString::number(list.size())
                    + u"; kept in the outbox"_s);
    return list;
}

} // namespace qv
