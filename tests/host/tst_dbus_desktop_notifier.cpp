/*
 * Runs the desktop notifier against a fake notification server in the same process and checks both
 * what reaches the server and what show() returns. initTestCase() puts the one shared server on
 * the bus; each case then makes its own notifier and drives its coroutines through wait(). The
 * recorded calls, the refusal flag and the service name outlive a case, so the cases depend on
 * their order and on the state being put back.
 */
#include "plugins/dbus_desktop_notifier.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QTest>

using namespace qv;

// A tiny org.freedesktop.Notifications server on the private session bus of the test run.
class FakeNotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Call
    {
        QString appName, summary, body;
        QVariantMap hints;
        int timeout;
    };
    QList<Call> calls;
    bool refuse = false;

public Q_SLOTS:
    // Qt fills the trailing QDBusMessage itself; it is not part of the D-Bus signature that
    // callers see.
    uint Notify(const QString &appName, uint /*replacesId*/, const QString & /*icon*/, const QString &summary,
                const QString &body, const QStringList & /*actions*/, const QVariantMap &hints, int timeout,
                const QDBusMessage &message)
    {
        if (refuse) {
            // Keeps Qt from replying with the return value, so the caller gets just the error sent
            // below.
            message.setDelayedReply(true);
            // The name finds the connection already opened in initTestCase(), the one the call
            // came in on.
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"fake-server"_qs)
                .send(message.createErrorReply(QDBusError::AccessDenied, u"no"_qs));
            return 0;
        }
        calls.append({appName, summary, body, hints, timeout});
        // Counted after the append, so the first id is 1; the notification protocol never hands
        // out 0.
        return uint(calls.size());
    }
    QStringList GetCapabilities() { return {u"body"_qs, u"body-markup"_qs}; }
};

template<typename T>
T wait(QCoro::Task<T> task)
{
    // Spins an event loop until the task ends, which also lets the fake server on this thread
    // answer.
    return QCoro::waitFor(std::move(task));
}

class TestDBusDesktopNotifier : public QObject
{
    Q_OBJECT

    FakeNotificationServer m_server;
    // Placeholder, not connected, until initTestCase() assigns the real one.
    QDBusConnection m_serverBus{u"unset"_qs};

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "needs the harness's session bus");
        // The fake lives on a connection of its own, so calls go through the bus daemon.
        m_serverBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"fake-server"_qs);
        QVERIFY(m_serverBus.isConnected());
        // Exported before the name is taken, so whoever sees the name finds the object.
        QVERIFY(m_serverBus.registerObject(u"/org/freedesktop/Notifications"_qs, &m_server, QDBusConnection::ExportAllSlots));
        QVERIFY(m_serverBus.registerService(u"org.freedesktop.Notifications"_qs));
    }

    void showsPlainText()
    {
        DBusDesktopNotifier notifier;
        QVERIFY(wait(notifier.initialize(u"DA Vezuvedi"_qs)));
        DesktopNotification n;
        n.identifier = u"id-1"_qs;
        n.title = u"Nova etiqueta"_qs;
        n.body = u"<b>5 & 6</b> <a href=\"x\">link</a>"_qs;
        QVERIFY(wait(notifier.show(n)));
        // Holds because Qt Test runs slots in declaration order and this case shows first.
        QCOMPARE(m_server.calls.size(), 1);
        const auto &call = m_server.calls.last();
        QCOMPARE(call.appName, u"DA Vezuvedi"_qs);
        QCOMPARE(call.summary, u"Nova etiqueta"_qs);
        // A server that reads markup shows exactly the text that was sent.
        QCOMPARE(call.body, u"&lt;b&gt;5 &amp; 6&lt;/b&gt; &lt;a href=&quot;x&quot;&gt;link&lt;/a&gt;"_qs);
        QCOMPARE(call.hints.value(u"suppress-sound"_qs).toBool(), false);
        // -1 leaves the expiry time to the server.
        QCOMPARE(call.timeout, -1);
    }

    void refusedCallReportsFalse()
    {
        DBusDesktopNotifier notifier;
        wait(notifier.initialize(u"DA Vezuvedi"_qs));
        m_server.refuse = true;
        QVERIFY(!wait(notifier.show(DesktopNotification{u"id"_qs, u"t"_qs, u"b"_qs, false})));
        m_server.refuse = false;
    }

    void noServerReportsFalse()
    {
        // Gives up the name alone; the object stays exported, so taking the name again restores
        // the server.
        QVERIFY(m_serverBus.unregisterService(u"org.freedesktop.Notifications"_qs));
        DBusDesktopNotifier notifier;
        wait(notifier.initialize(u"DA Vezuvedi"_qs));
        QVERIFY(!wait(notifier.show(DesktopNotification{u"id"_qs, u"t"_qs, u"b"_qs, false})));
        QVERIFY(m_serverBus.registerService(u"org.freedesktop.Notifications"_qs));
    }
};

QTEST_GUILESS_MAIN(TestDBusDesktopNotifier)
#include "tst_dbus_desktop_notifier.moc"
