#pragma once

#include "utils/setting.h"

#include <QString>

// The preferences the settings screen reads and writes itself. Keys owned elsewhere (the
// chosen print queue, automatic printing, notifications, automatic sync) are declared beside
// their owners.
namespace qv::settings_keys {

inline const Setting<QString> appLocale{"app_locale", QStringLiteral("pt")};
inline const Setting<bool> showBrotherPanel{"show_brother_panel", false};
inline const Setting<QString> zebraLabelWidth{"zebra_label_width_mm", QStringLiteral("60")};
inline const Setting<QString> zebraLabelHeight{"zebra_label_height_mm", QStringLiteral("40")};
inline const Setting<QString> brotherLabelWidth{"brother_label_width_mm", QString()};
inline const Setting<QString> brotherLabelHeight{"brother_label_height_mm", QString()};
inline const Setting<QString> brotherLabelKind{"brother_label_kind", QStringLiteral("continuous")};

} // namespace qv::settings_keys
