#pragma once

#include "platform/desktop_notifier.h"

#include <QDBusConnection>

namespace qv {

// Desktop notifications through org.freedesktop.Notifications on the session bus.
class DBusDesktopNotifier final : public DesktopNotifier
{
public:
    DBusDesktopNotifier();
    // Tests pass a connection of their own.
    explicit DBusDesktopNotifier(QDBusConnection connection);

    QCoro::Task<bool> initialize(QString appName) override;
    QCoro::Task<bool> show(DesktopNotification notification) override;

    // The body as the notification server takes it: servers that read markup get the text
    // with &, < and > escaped, so it always shows as written.
    static QString bodyText(const QString &plain);

private:
    QDBusConnection m_connection;
    QString m_appName;
};

} // namespace qv
