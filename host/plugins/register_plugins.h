#pragma once

namespace qv {

// Registers the host's plug-in implementations, in the host's fixed order.
void registerHostPlugins();

} // namespace qv
