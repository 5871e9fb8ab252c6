#pragma once

namespace qv {

// Installs the screens of the templates, history and statistics tabs in ShellScreens.
void installOverviewScreens();

} // namespace qv
