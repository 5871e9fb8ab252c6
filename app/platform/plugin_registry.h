#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <typeindex>
#include <unordered_map>

namespace qv {

// Native services the host provides (audio player, connectivity, file picker, secure storage,
// desktop notifier, package information, application directories, printing, preferences,
// SQLCipher loader, URL launcher, video player). Each is a small typed interface under
// platform/; the host registers its implementations in that order, tests register fakes.
class Plugin
{
public:
    virtual ~Plugin() = default;
};

class PluginRegistry
{
public:
    static PluginRegistry &instance();

    // Registers (or replaces) the implementation of interface I.
    template<typename I>
    void add(std::unique_ptr<I> plugin)
    {
        const std::type_index key(typeid(I));
        if (!m_plugins.count(key))
            m_order << QString::fromLatin1(I::pluginName);
        m_plugins[key] = std::move(plugin);
    }

    // The implementation of I, or nullptr when none is registered.
    template<typename I>
    I *get() const
    {
        auto it = m_plugins.find(std::type_index(typeid(I)));
        return it == m_plugins.end() ? nullptr : static_cast<I *>(it->second.get());
    }

    template<typename I>
    void remove()
    {
        const std::type_index key(typeid(I));
        if (m_plugins.erase(key))
            m_order.removeAll(QString::fromLatin1(I::pluginName));
    }

    // Names of the registered plug-ins, in registration order.
    QStringList order() const { return m_order; }
    void clear();

private:
    std::unordered_map<std::type_index, std::unique_ptr<Plugin>> m_plugins;
    QStringList m_order;
};

} // namespace qv
