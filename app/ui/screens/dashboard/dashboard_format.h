#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace qv::dashboard {

// "Bom dia," (06–12), "Boa tarde," (13–19), "Boa noite," (otherwise), by the hour of t.
QString greeting(const QDateTime &t);
// "HH:mm".
QString clockText(const QDateTime &t);
// Weekday + ", " + month + " " + two-digit day ("Segunda-feira, Janeiro 05").
QString humanDate(const QDateTime &t);
// The age of the last synchronisation as the sync cell writes it.
QString lastSyncLabel(const std::optional<QDateTime> &t, const QDateTime &now);
// Whether the sync dot is green: a known time less than two hours old.
bool syncIsFresh(const std::optional<QDateTime> &t, const QDateTime &now);
// Below 1000 the plain number; from 1000 the digits in groups of three separated by a blank.
QString bigCount(qint64 n);

} // namespace qv::dashboard
