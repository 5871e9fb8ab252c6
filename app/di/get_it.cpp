#include "di/get_it.h"

#include "utils/console.h"
#include "utils/detach.h"

#include <QCoreApplication>

namespace qv {

GetIt &GetIt::instance()
{
    static GetIt registry;
    return registry;
}

void GetIt::reset(std::chrono::milliseconds drainLimit)
{
    if (m_order.empty() && m_objects.empty())
        return;
    // Closing first, all of them: a later entry's work may still wait on an earlier one
    // (a notifications pull on the HTTP client), and each must see its own end.
    for (auto it = m_order.rbegin(); it != m_order.rend(); ++it) {
        const auto found = m_objects.find(*it);
        if (found != m_objects.end() && found->second.close)
            found->second.close();
    }
    // What the closers ended reaches whoever waits for it while everything it may read is still
    // there: an aborted request's reply resumes its awaiting coroutine by a queued call to the
    // reply, which would otherwise be dropped with the reply when its client goes.
    if (QCoreApplication::instance())
        QCoreApplication::sendPostedEvents();
    if (QCoreApplication::instance() && !drainDetached(drainLimit))
        consoleLine(QStringLiteral("getIt"),
                    QStringLiteral("%1 tasks still running after closing the services").arg(detachedRunning()));
    while (!m_order.empty()) {
        const std::type_index key = m_order.back();
        m_order.pop_back();
        // Taken out first: a destructor that looks the registry up finds the entry gone.
        const auto found = m_objects.find(key);
        if (found == m_objects.end())
            continue;
        std::shared_ptr<void> object = std::move(found->second.object);
        m_objects.erase(found);
        object.reset();
    }
    m_objects.clear();
    if (QCoreApplication::instance())
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace qv
