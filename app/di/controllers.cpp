/*
 * Registers controllers by type and drives their life cycle: add() stores and then initialises,
 * removeKey() takes out, closes and deletes later.
 */
#include "di/controllers.h"

namespace qv {

Controllers &Controllers::instance()
{
    static Controllers registry;
    return registry;
}

void Controllers::add(std::type_index key, BaseController *controller, QObject *scope)
{
    m_entries[key] = controller;
    if (scope) {
        QObject::connect(scope, &QObject::destroyed, controller, [this, key, controller] {
            // The key may have been registered anew since; only the controller bound to this scope
            // is removed.
            auto it = m_entries.find(key);
            if (it != m_entries.end() && it->second == controller)
                removeKey(key);
        });
    }
    controller->onInit();
}

bool Controllers::removeKey(std::type_index key)
{
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        return false;
    QPointer<BaseController> controller = it->second;
    // Erased before onClose, so code run there no longer finds the entry.
    m_entries.erase(it);
    if (!controller)
        return true;
    controller->onClose();
    // Later: the controller may be the caller (a coroutine still running inside it).
    controller->deleteLater();
    return true;
}

void Controllers::clear()
{
    // Starts from the beginning each time, because onClose may change the map.
    while (!m_entries.empty())
        removeKey(m_entries.begin()->first);
}

} // namespace qv
