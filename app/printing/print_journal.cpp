#include "printing/print_journal.h"

#include "platform/app_directories.h"
#include "printing/label_report_outbox.h"
#include "utils/console.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>
#include <QSet>

#include <algorithm>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

QMutex g_lock;
// Label and account of each send of this process between its "sending" line and its outcome.
QList<std::pair<qint64, PrintAccount>> g_inProgress;

enum class State { sending, printed, held };

struct Line
{
    State state = State::printed;
    PrintJournal::Label label;
};

QByteArray encoded(const QString &text) { return text.toUtf8().toPercentEncoding(); }
QString decoded(const QByteArray &field) { return QString::fromUtf8(QByteArray::fromPercentEncoding(field)); }

QByteArray stateWord(State s)
{
    switch (s) {
    case State::sending:
        return "sending";
    case State::printed:
        return "printed";
    case State::held:
        return "held";
    }
    return "printed";
}

QByteArray lineOf(const Line &l)
{
    QByteArray line = stateWord(l.state) + ' ' + QByteArray::number(l.label.id);
    line += " c" + encoded(l.label.account.companyId) + ' ' + QByteArray::number(l.label.account.userId);
    if (l.state != State::printed) {
        line += " u" + encoded(l.label.uuid);
        line += " n" + encoded(l.label.name);
    }
    return line + '\n';
}

bool sameLabel(const Line &a, const Line &b) { return a.label.id == b.label.id && a.label.account == b.label.account; }

// The account in the fields at..at+1 ("cCOMPANY USER"), if they hold one.
std::optional<PrintAccount> accountAt(const QList<QByteArray> &fields, qsizetype at)
{
    if (fields.size() < at + 2 || !fields.at(at).startsWith('c'))
        return std::nullopt;
    bool ok = false;
    const qint64 user = fields.at(at + 1).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return PrintAccount{decoded(fields.at(at).mid(1)), user};
}

// The state of each label and account: its last line.
QList<Line> readLines(const QString &path)
{
    QList<Line> out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines.at(i).trimmed().split(' ');
        // A line cut short by a crash is the last one, without its line feed.
        const bool whole = i + 1 < lines.size();
        Line line;
        bool ok = false;
        const QByteArray first = fields.value(0);
        if (!first.isEmpty() && first.at(0) >= '0' && first.at(0) <= '9') {
            // An earlier version's line: a printed label. Its id is read even when the line was
            // cut (a stray id only costs one more report); its account, which may be cut too, is
            // not.
            line.label.id = first.toLongLong(&ok);
            if (whole && fields.size() == 3)
                line.label.account = accountAt(fields, 1).value_or(PrintAccount());
        } else {
            // A cut line was being written when the process ended: a "sending" line before the
            // bytes went out, or a "printed" line after, whose "sending" line stands.
            if (!whole)
                continue;
            if (first == "sending")
                line.state = State::sending;
            else if (first == "printed")
                line.state = State::printed;
            else if (first == "held")
                line.state = State::held;
            else
                continue;
            line.label.id = fields.value(1).toLongLong(&ok);
            line.label.account = accountAt(fields, 2).value_or(PrintAccount());
            for (qsizetype f = 4; f < fields.size(); ++f) {
                if (fields.at(f).startsWith('u'))
                    line.label.uuid = decoded(fields.at(f).mid(1));
                else if (fields.at(f).startsWith('n'))
                    line.label.name = decoded(fields.at(f).mid(1));
            }
        }
        if (!ok || line.label.id < 0)
            continue;
        auto it = std::find_if(out.begin(), out.end(), [&line](const Line &o) { return sameLabel(o, line); });
        if (it == out.end()) {
            out.append(line);
        } else {
            // A "printed" line keeps what the "sending" line before it said of the label.
            if (line.label.uuid.isEmpty())
                line.label.uuid = it->label.uuid;
            if (line.label.name.isEmpty())
                line.label.name = it->label.name;
            *it = line;
        }
    }
    return out;
}

// Rewrites the journal with one line per label.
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
        file.write(lineOf(l));
    file.commit();
}

bool appendLine(const QString &path, const Line &line)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const QByteArray text = lineOf(line);
    if (out.write(text) != text.size() || !out.flush())
        return false;
    return ::fsync(out.handle()) == 0;
}

bool inProgress(qint64 id, const PrintAccount &account)
{
    return std::any_of(g_inProgress.cbegin(), g_inProgress.cend(),
                       [&](const auto &p) { return p.first == id && p.second == account; });
}

void endSend(qint64 id, const PrintAccount &account)
{
    const auto it = std::find_if(g_inProgress.begin(), g_inProgress.end(),
                                 [&](const auto &p) { return p.first == id && p.second == account; });
    if (it != g_inProgress.end())
        g_inProgress.erase(it);
}

} // namespace

QString PrintJournal::path() { return AppDirectories::current().applicationSupport() + u"/"_s + QString::fromLatin1(fileName); }

bool PrintJournal::sending(const Label &label)
{
    QMutexLocker lock(&g_lock);
    g_inProgress.append({label.id, label.account});
    const bool written = appendLine(path(), Line{State::sending, label});
    if (!written)
        consoleLine(u"print"_s, u"could not record the send of label "_s + QString::number(label.id) + u" in "_s + path());
    return written;
}

void PrintJournal::printed(qint64 id, const PrintAccount &account)
{
    QMutexLocker lock(&g_lock);
    endSend(id, account);
    Line line{State::printed, Label{id, account, {}, {}}};
    if (!appendLine(path(), line))
        consoleLine(u"print"_s, u"could not record printed label "_s + QString::number(id) + u" in "_s + path());
}

void PrintJournal::notPrinted(qint64 id, const PrintAccount &account)
{
    QMutexLocker lock(&g_lock);
    endSend(id, account);
    const QString file = path();
    QList<Line> list = readLines(file);
    if (list.removeIf([&](const Line &l) { return l.label.id == id && l.label.account == account; }) > 0)
        writeLines(file, list);
}

int PrintJournal::sendsInProgress()
{
    QMutexLocker lock(&g_lock);
    return int(g_inProgress.size());
}

QList<qint64> PrintJournal::ids()
{
    QMutexLocker lock(&g_lock);
    QList<qint64> out;
    for (const Line &l : readLines(path()))
        if (l.state == State::printed && !out.contains(l.label.id))
            out.append(l.label.id);
    return out;
}

void PrintJournal::remove(qint64 id, const PrintAccount &account)
{
    QMutexLocker lock(&g_lock);
    const QString file = path();
    QList<Line> list = readLines(file);
    if (list.removeIf([&](const Line &l) {
            return l.state == State::printed && l.label.id == id && (l.label.account == account || !l.label.account.isKnown());
        })
        > 0)
        writeLines(file, list);
}

QList<qint64> PrintJournal::moveToOutbox()
{
    QMutexLocker lock(&g_lock);
    const QString file = path();
    const QList<Line> lines = readLines(file);
    QList<qint64> moved;
    QList<Line> kept;
    for (const Line &l : lines) {
        if (l.state != State::printed) {
            kept.append(l);
            continue;
        }
        LabelReportOutbox::add(l.label.id, l.label.account); // stored before the journal lets go of it
        if (!moved.contains(l.label.id))
            moved.append(l.label.id);
    }
    if (moved.isEmpty())
        return moved;
    writeLines(file, kept);
    consoleLine(u"print"_s,
                u"labels printed before a restart without their report: "_s + QString::number(moved.size())
                    + u"; kept in the outbox"_s);
    return moved;
}

QList<PrintJournal::Label> PrintJournal::holdInterrupted(const PrintAccount &account)
{
    QMutexLocker lock(&g_lock);
    const QString file = path();
    QList<Line> lines = readLines(file);
    QList<Label> held;
    for (Line &l : lines) {
        if (l.state != State::sending || inProgress(l.label.id, l.label.account))
            continue;
        if (l.label.account.isKnown() && !(l.label.account == account))
            continue; // told when its own account signs in
        l.state = State::held;
        held.append(l.label);
    }
    if (!held.isEmpty())
        writeLines(file, lines);
    return held;
}

bool PrintJournal::holdsPrinted(qint64 id)
{
    QMutexLocker lock(&g_lock);
    const QList<Line> lines = readLines(path());
    return std::any_of(lines.cbegin(), lines.cend(),
                       [id](const Line &l) { return l.label.id == id && l.state == State::printed; });
}

bool PrintJournal::isBeingSent(qint64 id)
{
    QMutexLocker lock(&g_lock);
    return std::any_of(g_inProgress.cbegin(), g_inProgress.cend(), [id](const auto &p) { return p.first == id; });
}

bool PrintJournal::mayHavePrinted(qint64 id)
{
    QMutexLocker lock(&g_lock);
    const QList<Line> lines = readLines(path());
    return std::any_of(lines.cbegin(), lines.cend(), [id](const Line &l) {
        return l.label.id == id
            && (l.state == State::held || (l.state == State::sending && !inProgress(l.label.id, l.label.account)));
    });
}

} // namespace qv
