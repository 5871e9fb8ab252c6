#pragma once

#include "data/images/image_cache_progress.h"

#include <QByteArray>
#include <QCoroTask>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace qv {

// Fetching one photo into the cache. Photo GETs carry no credentials (no token, no cookies);
// redirects are followed across origins, only to http(s), never from https down to http and
// at most 5 times, all within one time limit. The body goes to path + ".part" and is moved
// onto path only when it reads as an image (a portal page answering 200 is never kept) and
// every byte of it reached the file (written, closed and of the body's size); otherwise the
// ".part" is removed. Fetches of one path are serialised: a second asker waits for the first
// and then sees its file. A fetch belongs to the signed-in period it started in: after a
// sign-out it writes nothing, and a fetch of the next period does not wait for it.
//
// The GETs go through one libcurl multi handle on a thread of its own (connections kept open
// and reused, any number of transfers at once); the checks and writes of the bodies on a few
// threads beside it; each answer resumes its asker on the asker's own thread.
namespace PhotoFetch {

constexpr int timeoutMs = 20000;
constexpr int maxRedirects = 5;

enum class Result {
    ok,           // the file is at path
    notFetchable, // the address is not an absolute http(s) address with a host: no request
    status,       // an answer outside 200..299 (a refused redirect ends with its 3xx)
    failed,       // network, time limit, not an image, writing or moving
};

// Why a fetched photo could not be kept on disk.
using WriteProblem = PhotoWriteProblem;

struct Outcome
{
    Result result = Result::failed;
    int status = 0;
    WriteProblem problem = WriteProblem::none; // with failed: the write that did not reach the disk
};

// GETs url and stores it at path; when another fetch of path is in flight, waits for it and
// answers ok when it left a file of length above 0. beforeMove runs once the ".part" holds an
// image, just before it is moved onto path, on the caller's thread. The check and the ".part"
// write (and, without beforeMove, the move) happen on worker threads, never the caller's.
QCoro::Task<Outcome> fetchTo(QString url, QString path, std::function<void()> beforeMove = {});

// GETs url under the same rules and answers the body of a 2xx answer (stored nowhere).
QCoro::Task<std::optional<QByteArray>> fetchBytes(QString url);

// Whether a fetch currently writes path (or path's ".part").
bool isInFlight(const QString &path);
// The paths that fetches currently write (without ".part"), for work off the event loop.
QSet<QString> pathsInFlight();

// Moves from onto to, replacing what is at to (rename(2)).
bool replaceFile(const QString &from, const QString &to);

// Writes bytes to file (created or truncated) and answers none only when all of them are in
// it: every write and the close succeeded and the file has the bytes' size. On a failure the
// file is removed. Makes the file's folder when it is missing.
WriteProblem writeWhole(const QString &file, const QByteArray &bytes);

// Whether the file, or the bytes, read as an image of a known format and size.
bool readsAsImage(const QString &file);
bool bytesReadAsImage(const QByteArray &bytes);

// Whether a redirect from one address to another may be followed: http(s) only, never from
// https down to http.
bool redirectAllowed(const QString &from, const QString &to);

// Test seam: how many photo GETs went out in this process (redirect hops not counted).
int requestsStarted();

// Test seam: the time limit of one fetch, redirects included (timeoutMs by default).
void setTimeLimitForTests(int ms);

} // namespace PhotoFetch

} // namespace qv
