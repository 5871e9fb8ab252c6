#include "data/images/photo_fetch.h"

#include "data/images/photo_layout.h"
#include "utils/completion.h"
#include "utils/sign_in_session.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <curl/curl.h>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace qv::PhotoFetch {

namespace {

std::atomic<int> g_requests{0};
std::atomic<int> g_timeLimitMs{timeoutMs};

// What a GET ended with: the last answer's status and body, or a failure.
struct Answer
{
    bool transferred = false; // an HTTP answer arrived (status holds its code)
    long status = 0;
    QByteArray body;     // a 2xx answer's body, when there was no store step
    bool stored = false; // what the store step answered for a 2xx body
};

// Takes a 2xx body on a store thread (the check and the writes of a photo), before the asker
// hears of it; answers whether it succeeded.
using Store = std::function<bool(QByteArray &body)>;

// One GET and the hops of its redirects. Owned by the engine while in flight; the answer
// and the completion are shared with the asker.
struct Transfer
{
    std::string url;
    int hops = 0;
    std::chrono::steady_clock::time_point deadline;
    CURL *easy = nullptr;
    std::string body;
    std::shared_ptr<Answer> answer;
    std::shared_ptr<Completion> done;
    Store store;
};

size_t collect(char *data, size_t size, size_t count, void *user)
{
    static_cast<Transfer *>(user)->body.append(data, size * count);
    return size * count;
}

// Hands finished transfers back to their askers. Completions bound for one thread are
// gathered while that thread has not yet run the previous hand-over, so a busy event loop is
// woken once for a batch rather than once per photo.
class Mailbox
{
public:
    static Mailbox &instance()
    {
        // Never destroyed: a store may still finish while the process exits.
        static Mailbox *mailbox = new Mailbox;
        return *mailbox;
    }

    void post(std::shared_ptr<Completion> done)
    {
        QThread *thread = done->thread();
        bool wake = false;
        {
            std::lock_guard lock(m_mutex);
            std::vector<std::shared_ptr<Completion>> &box = m_boxes[thread];
            wake = box.empty();
            box.push_back(done);
        }
        if (!wake)
            return;
        Completion *target = done.get();
        // The functor runs, and is destroyed, on the asker's thread; it keeps target alive.
        QMetaObject::invokeMethod(
            target, [this, thread, keep = std::move(done)] { drain(thread); }, Qt::QueuedConnection);
    }

private:
    void drain(QThread *thread)
    {
        std::vector<std::shared_ptr<Completion>> batch;
        {
            std::lock_guard lock(m_mutex);
            batch.swap(m_boxes[thread]);
        }
        for (const std::shared_ptr<Completion> &done : batch)
            done->complete();
    }

    std::mutex m_mutex;
    std::unordered_map<QThread *, std::vector<std::shared_ptr<Completion>>> m_boxes;
};

// The checks and writes of fetched photos: a few threads beside the fetching one, so that the
// file system's work never holds up the transfers.
QThreadPool &storePool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 2, 1, 4));
        p->setExpiryTimeout(5000);
        return p;
    }();
    return *pool;
}

// The libcurl multi handle and the thread that drives it. Transfers are handed over through
// a queue; each finished one completes its asker's Completion through the asker's event loop.
class Engine
{
public:
    static Engine &instance()
    {
        static Engine engine;
        return engine;
    }

    void start(std::unique_ptr<Transfer> transfer)
    {
        {
            std::lock_guard lock(m_mutex);
            m_incoming.push_back(std::move(transfer));
        }
        curl_multi_wakeup(m_multi);
    }

private:
    Engine()
    {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        m_multi = curl_multi_init();
        // Loopback and one photo host: a few open connections per host are reused throughout.
        curl_multi_setopt(m_multi, CURLMOPT_MAXCONNECTS, 32L);
        m_thread = std::thread([this] { run(); });
    }
    ~Engine()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        curl_multi_wakeup(m_multi);
        m_thread.join();
        for (auto &t : m_active) {
            curl_multi_remove_handle(m_multi, t->easy);
            curl_easy_cleanup(t->easy);
        }
        m_active.clear();
        for (CURL *easy : m_spare)
            curl_easy_cleanup(easy);
        curl_multi_cleanup(m_multi);
        curl_global_cleanup();
    }

    static long remainingMs(const Transfer &t)
    {
        using namespace std::chrono;
        return long(duration_cast<milliseconds>(t.deadline - steady_clock::now()).count());
    }

    // Sets up t's easy handle for its current address and adds it to the multi handle.
    bool begin(Transfer &t)
    {
        const long left = remainingMs(t);
        if (left <= 0)
            return false;
        CURL *e = t.easy;
        curl_easy_reset(e);
        t.body.clear();
        curl_easy_setopt(e, CURLOPT_URL, t.url.c_str());
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        // Redirects are followed here, hop by hop, so that each hop is checked.
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, long(maxRedirects));
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, left);
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &collect);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
        return curl_multi_add_handle(m_multi, e) == CURLM_OK;
    }

    void deliver(std::unique_ptr<Transfer> t)
    {
        if (t->easy)
            m_spare.push_back(t->easy);
        t->easy = nullptr;
        Mailbox::instance().post(std::move(t->done));
    }

    void adopt(std::unique_ptr<Transfer> t)
    {
        if (m_spare.empty()) {
            t->easy = curl_easy_init();
        } else {
            t->easy = m_spare.back();
            m_spare.pop_back();
        }
        if (!t->easy || !begin(*t)) {
            deliver(std::move(t));
            return;
        }
        m_active.push_back(std::move(t));
    }

    std::unique_ptr<Transfer> release(Transfer *raw)
    {
        curl_multi_remove_handle(m_multi, raw->easy);
        for (auto it = m_active.begin(); it != m_active.end(); ++it) {
            if (it->get() == raw) {
                std::unique_ptr<Transfer> t = std::move(*it);
                *it = std::move(m_active.back());
                m_active.pop_back();
                return t;
            }
        }
        return {};
    }

    void finished(Transfer *raw, CURLcode code)
    {
        std::unique_ptr<Transfer> t = release(raw);
        if (!t)
            return;
        if (code != CURLE_OK) {
            deliver(std::move(t));
            return;
        }
        long status = 0;
        curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 300 && status <= 399) {
            char *location = nullptr;
            curl_easy_getinfo(t->easy, CURLINFO_REDIRECT_URL, &location);
            if (location && *location && t->hops < maxRedirects
                && redirectAllowed(QString::fromStdString(t->url), QString::fromUtf8(location))) {
                t->url = location;
                ++t->hops;
                if (begin(*t)) {
                    m_active.push_back(std::move(t));
                    return;
                }
                deliver(std::move(t));
                return;
            }
        }
        t->answer->transferred = true;
        t->answer->status = status;
        if (status >= 200 && status <= 299) {
            QByteArray body(t->body.data(), qsizetype(t->body.size()));
            t->body = std::string();
            if (t->store) {
                // The handle goes back to the engine now; the asker hears once the store ends.
                m_spare.push_back(t->easy);
                t->easy = nullptr;
                storePool().start([store = std::move(t->store), answer = t->answer, done = std::move(t->done),
                                   body = std::move(body)]() mutable {
                    try {
                        answer->stored = store(body);
                    } catch (...) {
                        answer->stored = false;
                    }
                    store = nullptr;
                    Mailbox::instance().post(std::move(done));
                });
                return;
            }
            t->answer->body = std::move(body);
        }
        t->body = std::string();
        deliver(std::move(t));
    }

    void run()
    {
        for (;;) {
            std::deque<std::unique_ptr<Transfer>> incoming;
            {
                std::lock_guard lock(m_mutex);
                if (m_stop)
                    return;
                incoming.swap(m_incoming);
            }
            for (auto &t : incoming)
                adopt(std::move(t));
            int running = 0;
            curl_multi_perform(m_multi, &running);
            int queued = 0;
            while (CURLMsg *message = curl_multi_info_read(m_multi, &queued)) {
                if (message->msg != CURLMSG_DONE)
                    continue;
                Transfer *raw = nullptr;
                curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char **>(&raw));
                const CURLcode code = message->data.result;
                finished(raw, code);
            }
            curl_multi_poll(m_multi, nullptr, 0, 1000, nullptr);
        }
    }

    CURLM *m_multi = nullptr;
    std::thread m_thread;
    std::mutex m_mutex;
    bool m_stop = false;
    std::deque<std::unique_ptr<Transfer>> m_incoming;
    std::vector<std::unique_ptr<Transfer>> m_active; // the engine thread's only
    std::vector<CURL *> m_spare;                     // reset and reused easy handles
};

// One GET under the photo rules; the answer once it is complete.
QCoro::Task<std::shared_ptr<Answer>> get(const QString &url, Store store = {})
{
    auto transfer = std::make_unique<Transfer>();
    transfer->store = std::move(store);
    transfer->url = url.toStdString();
    transfer->deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_timeLimitMs.load());
    transfer->answer = std::make_shared<Answer>();
    transfer->done = std::make_shared<Completion>();
    std::shared_ptr<Answer> answer = transfer->answer;
    std::shared_ptr<Completion> done = transfer->done;
    ++g_requests;
    Engine::instance().start(std::move(transfer));
    co_await done->wait();
    co_return answer;
}

// Paths being written, each with the completion that its waiters await and the signed-in
// period of the fetch.
struct Writer
{
    std::shared_ptr<Completion> done;
    quint64 session = 0;
};

QHash<QString, Writer> &inFlight()
{
    static QHash<QString, Writer> map;
    return map;
}

WriteProblem problemOf(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return WriteProblem::diskFull;
    case EACCES:
    case EPERM:
    case EROFS:
        return WriteProblem::notWritable;
    default:
        return WriteProblem::other;
    }
}

bool hasFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.size() > 0;
}

} // namespace

int requestsStarted() { return g_requests.load(); }

void setTimeLimitForTests(int ms) { g_timeLimitMs = ms > 0 ? ms : timeoutMs; }

bool isInFlight(const QString &path)
{
    QString p = path;
    if (p.endsWith(QStringLiteral(".part")))
        p.chop(5);
    return inFlight().contains(p);
}

QSet<QString> pathsInFlight()
{
    QSet<QString> out;
    for (auto it = inFlight().cbegin(); it != inFlight().cend(); ++it)
        out.insert(it.key());
    return out;
}

bool replaceFile(const QString &from, const QString &to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

WriteProblem writeWhole(const QString &file, const QByteArray &bytes)
{
    const QByteArray name = QFile::encodeName(file);
    int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 && errno == ENOENT) {
        // The folder is made only when missing (not two more system calls for every photo).
        if (!QDir().mkpath(QFileInfo(file).absolutePath()))
            return WriteProblem::notWritable;
        fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    }
    if (fd < 0)
        return problemOf(errno);
    int error = 0;
    const char *data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC; // a write that takes nothing: the device is full
            break;
        }
        data += n;
        left -= n;
    }
    // close() reports what the file system could not store after all (quotas, network file
    // systems); it releases the descriptor whatever it answers.
    if (::close(fd) != 0 && error == 0)
        error = errno == EINTR ? EIO : errno;
    struct stat written
    {};
    if (error == 0) {
        if (::stat(name.constData(), &written) != 0)
            error = errno;
        else if (qint64(written.st_size) != bytes.size())
            error = EIO; // cut short without a word
    }
    if (error == 0)
        return WriteProblem::none;
    ::unlink(name.constData());
    return problemOf(error);
}

bool readsAsImage(const QString &file)
{
    QImageReader reader(file);
    reader.setDecideFormatFromContent(true);
    return reader.canRead() && reader.size().isValid() && !reader.size().isEmpty();
}

bool bytesReadAsImage(const QByteArray &bytes)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    return reader.canRead() && reader.size().isValid() && !reader.size().isEmpty();
}

bool redirectAllowed(const QString &from, const QString &to)
{
    const QUrl source(from);
    const QUrl target = source.resolved(QUrl(to));
    const QString scheme = target.scheme().toLower();
    if ((scheme != QStringLiteral("http") && scheme != QStringLiteral("https")) || target.host().isEmpty())
        return false;
    return !(source.scheme().toLower() == QStringLiteral("https") && scheme == QStringLiteral("http"));
}

QCoro::Task<std::optional<QByteArray>> fetchBytes(QString url)
{
    if (!PhotoLayout::isFetchable(url))
        co_return std::nullopt;
    const std::shared_ptr<Answer> answer = co_await get(url);
    if (!answer->transferred || answer->status < 200 || answer->status > 299)
        co_return std::nullopt;
    co_return answer->body;
}

QCoro::Task<Outcome> fetchTo(QString url, QString path, std::function<void()> beforeMove)
{
    if (!PhotoLayout::isFetchable(url))
        co_return Outcome{Result::notFetchable, 0};
    const quint64 session = SignInSession::current();
    // A fetch of an earlier signed-in period writes nothing any more: not waited for.
    const Writer other = inFlight().value(path);
    if (other.done && other.session == session) {
        std::shared_ptr<Completion> done = other.done;
        co_await done->wait();
        co_return Outcome{hasFile(path) ? Result::ok : Result::failed, 0};
    }
    auto mine = std::make_shared<Completion>();
    inFlight().insert(path, Writer{mine, session});
    struct Release
    {
        QString path;
        std::shared_ptr<Completion> done;
        ~Release()
        {
            if (inFlight().value(path).done == done)
                inFlight().remove(path);
            done->complete();
        }
    } release{path, mine};

    const QString part = path + QStringLiteral(".part");
    // The image check (its first use loads the format plug-ins), the folder and the ".part"
    // write run on a store thread, never on the caller's event loop. What reaches the
    // ".part" and then the name must read as an image (format and size) and be whole.
    // Without a step before the move, the move happens there too. Nothing is written once
    // the signed-in period of the fetch has ended.
    const bool moveThere = !beforeMove;
    auto problem = std::make_shared<WriteProblem>(WriteProblem::none);
    Store store = [path, part, moveThere, session, problem](QByteArray &body) {
        if (!bytesReadAsImage(body))
            return false;
        bool kept = false;
        const std::function<void()> write = [&] {
            *problem = writeWhole(part, body);
            if (*problem != WriteProblem::none)
                return;
            if (moveThere && !replaceFile(part, path)) {
                *problem = problemOf(errno);
                QFile::remove(part);
                return;
            }
            kept = true;
        };
        SignInSession::ifCurrent(session, write);
        return kept;
    };
    const std::shared_ptr<Answer> answer = co_await get(url, std::move(store));
    if (!answer->transferred || answer->status == 0)
        co_return Outcome{Result::failed, 0};
    const int status = int(answer->status);
    if (status < 200 || status > 299)
        co_return Outcome{Result::status, status};
    if (!answer->stored)
        co_return Outcome{Result::failed, status, *problem};
    if (moveThere)
        co_return Outcome{Result::ok, status};
    if (!SignInSession::isCurrent(session)) {
        QFile::remove(part);
        co_return Outcome{Result::failed, status};
    }
    if (beforeMove)
        beforeMove();
    if (!replaceFile(part, path)) {
        const WriteProblem moved = problemOf(errno);
        QFile::remove(part);
        co_return Outcome{Result::failed, status, moved};
    }
    co_return Outcome{Result::ok, status};
}

} // namespace qv::PhotoFetch
