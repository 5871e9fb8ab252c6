#pragma once

#include "data/notifications/qv_notification.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The table "qv_l_notif" of the local database. Every function throws when the database is
// not open or a statement fails; the notifications service decides what a failure means.
namespace qv::notif_store {

bool isOpen();
// Text form of a time as stored in "ts": UTC, ISO-8601 with milliseconds and a trailing "Z".
QString tsText(const QDateTime &time);
void insert(const QvNotification &n);
bool containsSid(const QString &sid);
// Newest first, at most limit rows, optionally only those older than before.
QList<QvNotification> newest(int limit, std::optional<QDateTime> before = std::nullopt);
// The history's page after the row `after` (newest first by time, then by row number), or the
// first page: rows sharing a time are never skipped.
QList<QvNotification> historyPage(int limit, const std::optional<QvNotification> &after);
// The statement of a page after a row: parameters ts, ts, nid of that row, then limit.
QString historyPageSql();
qint64 count();
void setRead(const QString &sid);
void markAllRead();
void deleteSid(const QString &sid);
// Rows whose sid is one of ids, or rows without sid whose nid is one of the ids that are
// whole numbers (a row number stands for the id only where there is no sid).
void deleteByIds(const QStringList &ids);
void deleteAll();

} // namespace qv::notif_store
