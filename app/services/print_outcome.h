#pragma once

#include <QString>

namespace qv {

// The outcome of one print attempt, as the template print manager reports it.
enum class PrintOutcome { ok, renderFailed, sendFailed };

// The outcome's name ("ok", "renderFailed", "sendFailed"), as console lines and failure texts
// write it.
inline QString printOutcomeName(PrintOutcome outcome)
{
    switch (outcome) {
    case PrintOutcome::ok:
        return QStringLiteral("ok");
    case PrintOutcome::renderFailed:
        return QStringLiteral("renderFailed");
    case PrintOutcome::sendFailed:
        return QStringLiteral("sendFailed");
    }
    return QString();
}

} // namespace qv
