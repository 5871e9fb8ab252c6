#include "utils/sign_in_session.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>

namespace qv::SignInSession {

namespace {

std::atomic<quint64> g_session{1};

// Shared by running writers; taken exclusively by waitForWriters as a barrier.
std::shared_mutex &writers()
{
    static std::shared_mutex *m = new std::shared_mutex; // outlives late store threads
    return *m;
}

} // namespace

quint64 current() { return g_session.load(); }

bool isCurrent(quint64 session) { return g_session.load() == session; }

void end() { ++g_session; }

void waitForWriters()
{
    // A writer holds the shared lock from its check to the end of its work; once the lock is
    // ours, every writer that saw the old number is done, and later ones see the new one.
    std::unique_lock lock(writers());
}

bool ifCurrent(quint64 session, const std::function<void()> &work)
{
    std::shared_lock lock(writers());
    if (!isCurrent(session))
        return false;
    work();
    return true;
}

} // namespace qv::SignInSession
