#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace qv {

enum class ImgResolveState { pending, resolved, fallback, failed };

// "pending", "resolved", "fallback" or "failed".
QString imgResolveStateName(ImgResolveState state);

// Where to fetch one photo from: the object-storage copy when resolved, else the source.
struct ImgResolved
{
    QString url;
    ImgResolveState state = ImgResolveState::pending;
    std::optional<QString> thumbnail; // resolved answers only
};

struct WasabiStats
{
    int failed = 0;
    int fallback = 0;
    int pending = 0;
    int resolved = 0;
    int total = 0;
};

// Asks the platform where the converted copy of a photo lives and remembers the answer in
// "qv_l_wasabi" (no state in memory): misses are asked again on a growing schedule, six
// reports of no copy fall back to the source address, and a failing source is marked so that
// nobody fetches it again. Runs on the event loop; a closed database makes every call a no-op.
class WasabiResolver
{
public:
    static constexpr int maxCountedMisses = 5;
    static constexpr int askTimeoutMs = 12000;
    static constexpr int chunkSize = 8;

    static WasabiResolver &instance();

    // Never fails on platform or network trouble; a reply field of the wrong type fails with
    // a DataException.
    QCoro::Task<ImgResolved> resolve(QString kind, qint64 ownerId, QString src);
    // Asks the pending rows again (due ones, or all with force), up to maxBatch, 8 at a time;
    // returns how many got resolved.
    QCoro::Task<int> processPendingRetries(int maxBatch = 200, bool force = false, std::function<void(int, int)> onProgress = {},
                                           std::function<bool()> isCancelled = {});
    QCoro::Task<void> markSrcFailed(QString src);
    QCoro::Task<WasabiStats> stats();
    // Ends every ask still waiting for the platform (at sign-out: their answers would be
    // dropped anyway, and their connections are free for the next operator at once).
    void abortAsks();

    // The image-source address derived from the platform API base address.
    static QString imageSourceUrl(const QString &apiBase);
    // UTC, fixed width ("2026-01-02T03:04:05.006Z"), so text order is time order.
    static QString timeText(const QDateTime &at);

private:
    WasabiResolver() = default;
    QCoro::Task<std::optional<ImgResolved>> ask(QString kind, qint64 ownerId, QString src);
    void recordResolution(const QString &kind, qint64 ownerId, const QString &src, const QString &url, const QString &thumbnail);
    void recordMiss(const QString &kind, qint64 ownerId, const QString &src, bool counted);
};

} // namespace qv
