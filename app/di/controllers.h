#pragma once

#include "di/base_controller.h"

#include <QPointer>

#include <memory>
#include <typeindex>
#include <unordered_map>

namespace qv {

// The controller registry of the screens: one controller per type. put() calls the
// controller's onInit; removing it calls onClose and deletes it. A controller put with a
// scope (the view of the route that registered it) is removed when that view goes; one put
// without a scope is permanent until removed by type.
class Controllers
{
public:
    static Controllers &instance();

    // Registers controller unless one of its type is registered already; returns the one that
    // is registered afterwards (the existing one stays, the new one is deleted).
    template<typename T>
    T *put(std::unique_ptr<T> controller, QObject *scope = nullptr)
    {
        static_assert(std::is_base_of_v<BaseController, T>);
        if (T *existing = find<T>())
            return existing;
        T *raw = controller.release();
        add(std::type_index(typeid(T)), raw, scope);
        return raw;
    }

    template<typename T>
    T *find() const
    {
        auto it = m_entries.find(std::type_index(typeid(T)));
        return it == m_entries.end() ? nullptr : static_cast<T *>(it->second.data());
    }

    template<typename T>
    bool isRegistered() const
    {
        return find<T>() != nullptr;
    }

    // Removes and closes the controller of type T; false when none is registered.
    template<typename T>
    bool remove()
    {
        return removeKey(std::type_index(typeid(T)));
    }

    // Removes every controller (tests only).
    void clear();

private:
    void add(std::type_index key, BaseController *controller, QObject *scope);
    bool removeKey(std::type_index key);

    std::unordered_map<std::type_index, QPointer<BaseController>> m_entries;
};

} // namespace qv
