#include "printing/print_journal.h"

#include "platform/app_directories.h"
#include "printing/label_report_outbox.h"
#include "printing/print_journal_lines.h"
#include "utils/clock.h"
#include "utils/console.h"
#include "utils/private_files.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QPromise>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

using journal::lineOf;
using journal::Parsed;
using journal::parseLine;
using journal::State;

struct Entry
{
    State state = State::printed;
    PrintJournal::Label label;
    qint64 at = 0;     // seconds since the epoch of its last line
    quint64 order = 0; // when the label first showed up, for answers in journal order
};

// Everything below is guarded by g_lock. The file itself is touched only by the writer thread
// (and by the first reading, with no write pending).
QMutex g_lock;
bool g_loaded = false;
QString g_path;
// The labels the journal holds, by id (one entry per account; nearly always one).
QHash<qint64, QList<Entry>> g_entries;
qsizetype g_live = 0;
quint64 g_nextOrder = 0;
// Label and account of each send of this process without an outcome yet.
QList<std::pair<qint64, PrintAccount>> g_inProgress;
// Outcomes of sends asked for and not on the disk yet.
int g_outcomesPending = 0;
std::optional<PrintJournal::WriteFailure> g_failure;
qsizetype g_linesRead = 0;
// Lines in the file (whole or not) since it was last written whole.
qsizetype g_fileLines = 0;

std::atomic<int> g_pendingWrites{0};

// One thread writes the file, in the order the lines were asked for. Like the database's
// worker, it is made once and kept for the process: its thread ends after a while of idling.
QThreadPool &writer()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

qint64 nowSecs() { return Clock::instance().now().toSecsSinceEpoch(); }

Entry *find(qint64 id, const PrintAccount &account)
{
    const auto it = g_entries.find(id);
    if (it == g_entries.end())
        return nullptr;
    for (Entry &e : *it)
        if (e.label.account == account)
            return &e;
    return nullptr;
}

void erase(qint64 id, const std::function<bool(const Entry &)> &which)
{
    const auto it = g_entries.find(id);
    if (it == g_entries.end())
        return;
    g_live -= it->removeIf(which);
    if (it->isEmpty())
        g_entries.erase(it);
}

// Sets the state of the label and account (a new entry when it has none).
void put(State state, const PrintJournal::Label &label, qint64 at)
{
    if (state == State::done) {
        erase(label.id, [&](const Entry &e) { return e.label.account == label.account; });
        return;
    }
    if (Entry *e = find(label.id, label.account)) {
        // An outcome line keeps what the "sending" line before it said of the label.
        const QString uuid = label.uuid.isEmpty() ? e->label.uuid : label.uuid;
        const QString name = label.name.isEmpty() ? e->label.name : label.name;
        e->state = state;
        e->label = label;
        e->label.uuid = uuid;
        e->label.name = name;
        e->at = at;
        return;
    }
    g_entries[label.id].append(Entry{state, label, at, g_nextOrder++});
    ++g_live;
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

// Every entry in journal order.
QList<const Entry *> ordered()
{
    QList<const Entry *> out;
    out.reserve(g_live);
    for (const QList<Entry> &list : std::as_const(g_entries))
        for (const Entry &e : list)
            out.append(&e);
    std::sort(out.begin(), out.end(), [](const Entry *a, const Entry *b) { return a->order < b->order; });
    return out;
}

PrintJournal::WriteFailure failureOf(int error, const QString &path)
{
    PrintJournal::WriteFailure f;
    f.path = path;
    f.detail = QString::fromLocal8Bit(std::strerror(error));
    switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        f.problem = PrintJournal::Problem::full;
        break;
    case EROFS:
    case EACCES:
    case EPERM:
        f.problem = PrintJournal::Problem::readOnly;
        break;
    case EISDIR:
    case ENOTDIR:
        f.problem = PrintJournal::Problem::notAFile;
        break;
    default:
        f.problem = PrintJournal::Problem::other;
    }
    return f;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        done += n;
    }
    return true;
}

// Makes the folder of the journal (user-only) when it is missing.
void makeFolder(const QString &path) { makePrivateFolder(QFileInfo(path).path()); }

// On the writer thread: appends the lines, after a line feed when the file ends in a torn
// line, and syncs them when asked. Answers 0 or the error.
int appendOnWriter(const QString &path, const QByteArray &lines, bool sync)
{
    makeFolder(path);
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    int error = 0;
    QByteArray text = lines;
    struct stat st
    {};
    if (::fstat(fd, &st) != 0) {
        error = errno;
    } else if (!S_ISREG(st.st_mode)) {
        error = EISDIR;
    } else if (st.st_size > 0) {
        char last = '\n';
        if (::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n')
            text.prepend('\n'); // a line cut short stays alone, and is never read
    }
    if (error == 0 && !writeAll(fd, text))
        error = errno;
    if (error == 0 && sync && ::fdatasync(fd) != 0)
        error = errno;
    ::close(fd);
    return error;
}

// On the writer thread: the file rewritten from what the journal holds now (removed when it
// holds nothing). Answers 0 or the error.
int rewriteOnWriter(const QString &path)
{
    QByteArray text;
    {
        QMutexLocker lock(&g_lock);
        for (const Entry *e : ordered())
            text += lineOf(e->state, e->label, e->at);
        g_fileLines = g_live;
    }
    const QByteArray name = QFile::encodeName(path);
    if (text.isEmpty()) {
        if (::unlink(name.constData()) != 0 && errno != ENOENT)
            return errno;
        return 0;
    }
    makeFolder(path);
    const QByteArray temp = name + ".new";
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    int error = 0;
    if (!writeAll(fd, text) || ::fsync(fd) != 0)
        error = errno;
    ::close(fd);
    if (error == 0 && ::rename(temp.constData(), name.constData()) != 0)
        error = errno;
    if (error != 0)
        ::unlink(temp.constData());
    return error;
}

enum class Write { append, appendSynced, rewrite };

// Runs one write on the writer thread; then, still there, `after` with its error (0 for none),
// under the lock. The journal's failure follows the write.
void enqueue(Write kind, QByteArray lines, std::function<void(int error)> after = {})
{
    const QString path = g_path;
    ++g_pendingWrites;
    writer().start([kind, lines = std::move(lines), after = std::move(after), path] {
        const int error = kind == Write::rewrite ? rewriteOnWriter(path)
                                                 : appendOnWriter(path, lines, kind == Write::appendSynced);
        {
            QMutexLocker lock(&g_lock);
            if (error == 0) {
                g_failure.reset();
                if (kind != Write::rewrite)
                    g_fileLines += lines.count('\n');
            } else {
                g_failure = failureOf(error, path);
            }
            if (after)
                after(error);
        }
        if (error != 0)
            consoleLine(u"print"_s,
                        u"the print journal could not be written ("_s + path + u"): "_s
                            + QString::fromLocal8Bit(std::strerror(error)));
        --g_pendingWrites;
    });
}

// A line that leaves the journal: none needs syncing (a lost one costs a report sent twice at
// most). The file is rewritten instead when it holds many more lines than labels, and removed
// once it holds none.
void enqueueLeaving(qint64 id, const PrintAccount &account)
{
    if (g_live == 0 || g_fileLines > 2 * g_live + 64) {
        enqueue(Write::rewrite, {});
        return;
    }
    enqueue(Write::append, lineOf(State::done, PrintJournal::Label{id, account, {}, {}}, nowSecs()));
}

void readFile()
{
    g_loaded = true;
    g_path = AppDirectories::current().applicationSupport() + u"/"_s + QString::fromLatin1(PrintJournal::fileName);
    g_entries.clear();
    g_live = 0;
    g_linesRead = 0;
    g_fileLines = 0;
    QFile file(g_path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Company data: the owner's only, also a journal an earlier version left readable.
    makePrivateFile(g_path);
    const QByteArray all = file.readAll();
    file.close();
    const qint64 now = nowSecs();
    const qint64 oldest = now - qint64(PrintJournal::kHeldDays) * 24 * 3600;
    bool dropped = false;
    qsizetype start = 0;
    while (start < all.size()) {
        qsizetype end = all.indexOf('\n', start);
        const bool whole = end >= 0;
        if (!whole)
            end = all.size();
        const QByteArray text = all.mid(start, end - start);
        start = end + 1;
        ++g_linesRead;
        const std::optional<Parsed> p = parseLine(text, whole);
        if (!whole)
            dropped = true; // a torn tail: the file is written whole again below
        if (!p)
            continue;
        put(p->state, p->label, p->at.value_or(now));
    }
    g_fileLines = g_linesRead;
    // Sends that began long ago and were never resolved go.
    for (auto it = g_entries.begin(); it != g_entries.end();) {
        const qsizetype before = it->size();
        it->removeIf([oldest](const Entry &e) { return e.state != State::printed && e.at < oldest; });
        g_live -= before - it->size();
        dropped = dropped || before != it->size();
        it = it->isEmpty() ? g_entries.erase(it) : std::next(it);
    }
    if (dropped || g_fileLines > 2 * g_live + 64)
        enqueue(Write::rewrite, {});
}

void ensureLoaded()
{
    if (!g_loaded)
        readFile();
}

} // namespace

QString PrintJournal::path() { return AppDirectories::current().applicationSupport() + u"/"_s + QString::fromLatin1(fileName); }

void PrintJournal::reload()
{
    waitForWrites();
    QMutexLocker lock(&g_lock);
    g_inProgress.clear();
    g_outcomesPending = 0;
    g_failure.reset();
    readFile();
}

qsizetype PrintJournal::linesRead()
{
    QMutexLocker lock(&g_lock);
    return g_linesRead;
}

void PrintJournal::waitForWrites() { writer().waitForDone(); }

std::optional<PrintJournal::WriteFailure> PrintJournal::writeFailure()
{
    QMutexLocker lock(&g_lock);
    return g_failure;
}

QCoro::Task<bool> PrintJournal::sending(Label label)
{
    auto promise = std::make_shared<QPromise<bool>>();
    QFuture<bool> written = promise->future();
    promise->start();
    {
        QMutexLocker lock(&g_lock);
        ensureLoaded();
        g_inProgress.append({label.id, label.account});
        // What the journal held of the label before: it holds it again when the line is not
        // written.
        std::optional<Entry> before;
        if (const Entry *e = find(label.id, label.account))
            before = *e;
        const qint64 at = nowSecs();
        put(State::sending, label, at);
        enqueue(Write::appendSynced, lineOf(State::sending, label, at), [label, before, promise](int error) {
            if (error != 0) {
                endSend(label.id, label.account);
                erase(label.id, [&](const Entry &e) { return e.label.account == label.account; });
                if (before) {
                    g_entries[label.id].append(*before);
                    ++g_live;
                }
            }
            promise->addResult(error == 0);
            promise->finish();
        });
    }
    co_return co_await written;
}

void PrintJournal::printed(qint64 id, const PrintAccount &account)
{
    QMutexLocker lock(&g_lock);
    ensureLoaded();
    const Label label{id, account, {}, {}};
    const qint64 at = nowSecs();
    put(State::printed, label, at);
    endSend(id, account);
    ++g_outcomesPending;
    enqueue(Write::appendSynced, lineOf(State::printed, label, at), [](int) { --g_outcomesPending; });
}

void PrintJournal::notPrinted(qint64 id, const PrintAccount &account)
{
    QMutexLocker lock(&g_lock);
    ensureLoaded();
    put(State::done, Label{id, account, {}, {}}, 0);
    endSend(id, account);
    ++g_outcomesPending;
    // Synced: a lost line would hold a label that did not print.
    if (g_live == 0)
        enqueue(Write::rewrite, {}, [](int) { --g_outcomesPending; });
    else
        enqueue(Write::appendSynced, lineOf(State::done, Label{id, account, {}, {}}, nowSecs()),
                [](int) { --g_outcomesPending; });
}

int PrintJournal::sendsInProgress()
{
    QMutexLocker lock(&g_lock);
    return int(g_inProgress.size()) + g_outcomesPending;
}

QList<qint64> PrintJournal::ids()
{
    QMutexLocker lock(&g_lock);
    ensureLoaded();
    QList<qint64> out;
    for (const Entry *e : ordered())
        if (e->state == State::printed && (out.isEmpty() || !out.contains(e->label.id)))
            out.append(e->label.id);
    return out;
}

void PrintJournal::remove(qint64 id, const PrintAccount &account)
{
    QMutexLocker lock(&g_lock);
    ensureLoaded();
    const auto it = g_entries.find(id);
    if (it == g_entries.end())
        return;
    QList<PrintAccount> gone;
    for (const Entry &e : std::as_const(*it))
        if (e.state == State::printed && (e.label.account == account || !e.label.account.isKnown()))
            gone.append(e.label.account);
    for (const PrintAccount &a : gone) {
        erase(id, [&](const Entry &e) { return e.label.account == a; });
        enqueueLeaving(id, a);
    }
}

QList<qint64> PrintJournal::moveToOutbox()
{
    QMutexLocker lock(&g_lock);
    ensureLoaded();
    QList<qint64> moved;
    QList<std::pair<qint64, PrintAccount>> gone;
    for (const Entry *e : ordered()) {
        if (e->state != State::printed)
            continue;
        LabelReportOutbox::add(e->label.id, e->label.account); // stored before the journal lets go of it
        gone.append({e->label.id, e->label.account});
        if (!moved.contains(e->label.id))
            moved.append(e->label.id);
    }
    if (moved.isEmpty())
        return moved;
    for (const auto &[id, account] : std::as_const(gone))
        erase(id, [&](const Entry &e) { return e.label.account == account; });
    enqueue(Write::rewrite, {});
    consoleLine(u"print"_s,
                u"labels printed before a restart without their report: "_s + QString::number(moved.size())
                    + u"; kept in the outbox"_s);
    return moved;
}

QList<PrintJournal::Label> PrintJournal::holdInterrupted(const PrintAccount &account)
{
    QMutexLocker lock(&g_lock);
    ensureLoaded();
    QList<Label> held;
    QByteArray lines;
    for (const Entry *c : ordered()) {
        if (c->state != State::sending || inProgress(c->label.id, c->label.account))
            continue;
        if (c->label.account.isKnown() && !(c->label.account == account))
            continue; // told when its own account signs in
        auto *e = const_cast<Entry *>(c);
        e->state = State::held;
        held.append(e->label);
        lines += lineOf(State::held, e->label, e->at);
    }
    if (!lines.isEmpty())
        enqueue(Write::appendSynced, lines);
    return held;
}

bool PrintJournal::holdsPrinted(qint64 id)
{
    QMutexLocker lock(&g_lock);
    ensureLoaded();
    const auto it = g_entries.constFind(id);
    return it != g_entries.cend()
        && std::any_of(it->cbegin(), it->cend(), [](const Entry &e) { return e.state == State::printed; });
}

bool PrintJournal::isBeingSent(qint64 id)
{
    QMutexLocker lock(&g_lock);
    return std::any_of(g_inProgress.cbegin(), g_inProgress.cend(), [id](const auto &p) { return p.first == id; });
}

bool PrintJournal::mayHavePrinted(qint64 id)
{
    QMutexLocker lock(&g_lock);
    ensureLoaded();
    const auto it = g_entries.constFind(id);
    return it != g_entries.cend() && std::any_of(it->cbegin(), it->cend(), [](const Entry &e) {
               return e.state == State::held || (e.state == State::sending && !inProgress(e.label.id, e.label.account));
           });
}

} // namespace qv
