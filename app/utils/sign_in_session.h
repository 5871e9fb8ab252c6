#pragma once

#include <QtGlobal>

#include <functional>

namespace qv {

// The number of the signed-in period, for background work that outlives a wait: work notes
// the number when it starts and drops what it would do once the number has moved on (a
// sign-out), so nothing of one operator's company reaches the disk, the local copy or the
// platform in the next operator's time. Readable from any thread.
namespace SignInSession {

quint64 current();
bool isCurrent(quint64 session);

// Ends the signed-in period: every later isCurrent() of an earlier number is false, at once
// and on every thread. Writers that already passed their check (see ifCurrent) may still be
// finishing; waitForWriters() returns once they are done.
void end();
// Blocks until no ifCurrent() work that began before the last end() is running.
void waitForWriters();

// Runs work only while session is the current one, and keeps end()'s waitForWriters() from
// returning until work has finished. For short writes on worker threads; answers whether
// work ran.
bool ifCurrent(quint64 session, const std::function<void()> &work);

} // namespace SignInSession

} // namespace qv
