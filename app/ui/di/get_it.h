#pragma once

#include <QObject>

#include <memory>
#include <stdexcept>
#include <typeindex>
#include <unordered_map>

namespace qv {

// The process-wide service registry: one object per type, registered once at start-up and
// kept for the life of the process.
class GetIt
{
public:
    static GetIt &instance();

    template<typename T>
    T &registerSingleton(std::unique_ptr<T> object)
    {
        const std::type_index key(typeid(T));
        if (m_objects.count(key))
            throw std::logic_error(std::string("already registered: ") + typeid(T).name());
        T &ref = *object;
        m_objects.emplace(key, Holder{std::shared_ptr<void>(std::move(object))});
        return ref;
    }

    // Looks up T; fails when T is not registered.
    template<typename T>
    T &get() const
    {
        auto it = m_objects.find(std::type_index(typeid(T)));
        if (it == m_objects.end())
            throw std::logic_error(std::string("not registered: ") + typeid(T).name());
        return *static_cast<T *>(it->second.object.get());
    }

    // Whether T is registered; creates nothing.
    template<typename T>
    bool isRegistered() const
    {
        return m_objects.count(std::type_index(typeid(T))) != 0;
    }

    // The registered T or nullptr.
    template<typename T>
    T *find() const
    {
        auto it = m_objects.find(std::type_index(typeid(T)));
        return it == m_objects.end() ? nullptr : static_cast<T *>(it->second.object.get());
    }

    template<typename T>
    void unregister()
    {
        m_objects.erase(std::type_index(typeid(T)));
    }

    // Drops every object (tests only).
    void reset() { m_objects.clear(); }

private:
    struct Holder
    {
        std::shared_ptr<void> object;
    };
    std::unordered_map<std::type_index, Holder> m_objects;
};

inline GetIt &getIt() { return GetIt::instance(); }

} // namespace qv
