#pragma once

#include <QDateTime>
#include <QString>

namespace qv::history {

// When an attempt was made: "Hoje, HH:mm" on today's local date, else
// "dd/MM/yyyy  ·  HH:mm" (local time).
QString formatTime(const QDateTime &at, const QDateTime &now);

// "N impressões", or "Ainda sem impressões registadas." for none.
QString subtitle(int count);

} // namespace qv::history
