#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace qv::queue {

// The age of a label's creation time: "" when absent, the text itself when it is not an
// ISO-8601 time, "agora" under a minute (also in the future), then "Nm", "Nh", "Nd".
QString relTime(const std::optional<QString> &createdAt, const QDateTime &now);
// "dd/MM/yyyy  ·  HH:mm".
QString builtAtSubtitle(const QDateTime &t);
// The notice after clearing the pending labels.
QString clearedNotice(int cleared);

} // namespace qv::queue
