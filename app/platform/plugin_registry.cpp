/*
 * Provides the one process-wide plug-in registry and its reset.
 */
#include "platform/plugin_registry.h"

namespace qv {

PluginRegistry &PluginRegistry::instance()
{
    static PluginRegistry registry;
    return registry;
}

void PluginRegistry::clear()
{
    // Destroys the plug-ins, so pointers from get() dangle.
    m_plugins.clear();
    m_order.clear();
}

} // namespace qv
