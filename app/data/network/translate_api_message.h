#pragma once

#include <QString>

namespace qv {

// Replaces a known platform message (exact, case-sensitive match) by the interface text of its
// translation key in the current language. Unknown messages, and known ones whose key has no
// text, come back unchanged; an empty message gives "".
QString translateApiMessage(const QString &message);

} // namespace qv
