#pragma once

#include <QObject>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace qv {

// The process-wide service registry: one object per type, registered once at start-up and
// kept until the process shuts down (reset), while the application object still exists.
class GetIt
{
public:
    static GetIt &instance();

    // Registers object. At shut-down the entries are closed, the last registered first: the
    // given close step, else the object's own close() when it has one (stops its timers and
    // aborts its replies and processes); then they are destroyed in the same order.
    template<typename T>
    T &registerSingleton(std::unique_ptr<T> object, std::function<void(T &)> close = {})
    {
        const std::type_index key(typeid(T));
        if (m_objects.count(key))
            throw std::logic_error(std::string("already registered: ") + typeid(T).name());
        T &ref = *object;
        std::function<void()> closer;
        if (close)
            closer = [&ref, close = std::move(close)] { close(ref); };
        else if constexpr (requires(T & t) { t.close(); })
            closer = [&ref] { ref.close(); };
        m_objects.emplace(key, Holder{std::shared_ptr<void>(std::move(object)), std::move(closer)});
        m_order.push_back(key);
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
        const std::type_index key(typeid(T));
        m_objects.erase(key);
        std::erase(m_order, key);
    }

    // The position of T in registration order (0 first), or -1 when T is not registered.
    template<typename T>
    int registrationIndex() const
    {
        const auto it = std::find(m_order.begin(), m_order.end(), std::type_index(typeid(T)));
        return it == m_order.end() ? -1 : int(it - m_order.begin());
    }
    int size() const { return int(m_order.size()); }

    // Shuts the registry down: closes every entry (the last registered first), lets the work
    // they started without waiting end (at most drainLimit, see drainDetached), then destroys
    // them in the same order. The registry is empty afterwards. Safe to call again.
    void reset(std::chrono::milliseconds drainLimit = std::chrono::milliseconds(5000));

private:
    struct Holder
    {
        std::shared_ptr<void> object;
        std::function<void()> close;
    };
    std::unordered_map<std::type_index, Holder> m_objects;
    std::vector<std::type_index> m_order;
};

inline GetIt &getIt() { return GetIt::instance(); }

} // namespace qv
