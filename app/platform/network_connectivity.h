#pragma once

#include "platform/plugin_registry.h"

#include <QCoroTask>
#include <QStringList>

namespace qv {

// The network-connectivity facility. Registered by the host in its place in the plug-in order;
// the application never calls it (requests report their own failures).
class NetworkConnectivity : public Plugin
{
public:
    static constexpr const char *pluginName = "network_connectivity";

    // The kinds of connection available ("wifi", "ethernet", "other", "none").
    virtual QCoro::Task<QStringList> checkConnectivity() = 0;

    static NetworkConnectivity *current() { return PluginRegistry::instance().get<NetworkConnectivity>(); }
};

} // namespace qv
