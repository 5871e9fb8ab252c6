#include "data/notifications/notif_store.h"

#include <stdexcept>

// Placeholder until the local database handle is merged: the table is never open.
namespace qv::notif_store {

namespace {
[[noreturn]] void closed() { throw std::runtime_error("Bad state: local database is not open"); }
} // namespace

bool isOpen() { return false; }
QString tsText(const QDateTime &time) { return time.toUTC().toString(Qt::ISODateWithMs); }
void insert(const QvNotification &) { closed(); }
bool containsSid(const QString &) { closed(); }
QList<QvNotification> newest(int, std::optional<QDateTime>) { closed(); }
qint64 count() { closed(); }
void setRead(const QString &) { closed(); }
void markAllRead() { closed(); }
void deleteSid(const QString &) { closed(); }
void deleteByIds(const QStringList &) { closed(); }
void deleteAll() { closed(); }

} // namespace qv::notif_store
