#include "plugins/dbus_desktop_notifier.h"

#include <QCoroSignal>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include <chrono>

namespace qv {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
} // namespace

DBusDesktopNotifier::DBusDesktopNotifier() : m_connection(QDBusConnection::sessionBus()) {}

DBusDesktopNotifier::DBusDesktopNotifier(QDBusConnection connection) : m_connection(std::move(connection)) {}

QString DBusDesktopNotifier::bodyText(const QString &plain) { return plain.toHtmlEscaped(); }

QCoro::Task<bool> DBusDesktopNotifier::initialize(QString appName)
{
    m_appName = appName;
    co_return m_connection.isConnected();
}

QCoro::Task<bool> DBusDesktopNotifier::show(DesktopNotification n)
{
    if (!m_connection.isConnected())
        co_return false;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, u"Notify"_qs);
    QVariantMap hints;
    hints.insert(u"suppress-sound"_qs, n.silent);
    hints.insert(u"x-qv-identifier"_qs, n.identifier);
    call << m_appName << uint(0) << QString() << n.title << bodyText(n.body) << QStringList() << hints << int(-1);
    QDBusPendingCallWatcher watcher(m_connection.asyncCall(call, 5000));
    if (!watcher.isFinished()) {
        using namespace std::chrono_literals;
        co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished, 6s);
    }
    const QDBusPendingReply<uint> reply = watcher;
    co_return watcher.isFinished() && !reply.isError();
}

} // namespace qv
