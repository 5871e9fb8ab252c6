#pragma once

#include <QDateTime>
#include <QString>

#include <exception>
#include <optional>

namespace qv::backups {

// The age of a past moment: "Nunca", "Agora mesmo", "Há 5 min", "Há 3 h", "Há 2 dias", or
// its date (YYYY-MM-DD, as the moment carries it) from 7 days on.
QString humanLast(const std::optional<QDateTime> &t, const QDateTime &now);
QString humanLast(const std::optional<QDateTime> &t);
// Local date and time, "2026-03-07 09:05".
QString humanDate(const QDateTime &t);
// The time until a coming moment: "Agora", "Daqui a 5 min  ·  <date>", "Daqui a 2h05  ·  <date>",
// "Daqui a 3 dias  ·  <date>", or the date alone from 7 days on.
QString humanFutureDate(const QDateTime &t, const QDateTime &now);
QString humanFutureDate(const QDateTime &t);
// A size in units of 1,024: "1023 B", "1.0 KB", "1.5 MB", "1.00 GB".
QString humanBytes(qint64 n);
// A failure's text as the operator is shown it: a path inside the export's hidden working
// entries (".qv-…", never seen in the folder) is named by the export folder the operator chose.
QString exportFailureText(const QString &message, const QString &folder);
// What an export's failure means, in the operator's words (no error class, no internal name),
// paths named as exportFailureText does. Failures this screen does not know keep their message.
QString exportFailureText(std::exception_ptr failure, const QString &folder);

} // namespace qv::backups
