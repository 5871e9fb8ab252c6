// The secure store on a desktop whose GNOME Keyring has no "login" keyring (a session that did
// not start through the desktop's log-in): an entry is kept in the keyring there is, which
// becomes the default, instead of being refused with "Object does not exist at path
// …/collection/login"; with no keyring at all the desktop's prompt is asked once and, when it
// is dismissed, the store says so plainly. A D-Bus session and a gnome-keyring of the test's
// own (the shared test session's keyring has its login keyring and is left alone).
#include "plugins/keychain_secure_storage.h"
#include "support/wait_for.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace qv;

namespace {

const QString kService = QStringLiteral("org.freedesktop.secrets");
const QString kPath = QStringLiteral("/org/freedesktop/secrets");

// A secret as the Secret Service passes it: (session, parameters, value, content type).
struct WireSecret
{
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

QDBusArgument &operator<<(QDBusArgument &arg, const WireSecret &s)
{
    arg.beginStructure();
    arg << s.session << s.parameters << s.value << s.contentType;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, WireSecret &s)
{
    arg.beginStructure();
    arg >> s.session >> s.parameters >> s.value >> s.contentType;
    arg.endStructure();
    return arg;
}

QDBusMessage callService(const QString &interface, const QString &method, const QList<QVariant> &args)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, interface, method);
    message.setArguments(args);
    return QDBusConnection::sessionBus().call(message, QDBus::Block, 20000);
}

QString defaultAlias()
{
    const QDBusMessage reply = callService(QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"),
                                           {QStringLiteral("default")});
    return reply.arguments().isEmpty() ? QString() : reply.arguments().first().value<QDBusObjectPath>().path();
}

QStringList collections()
{
    const QDBusMessage reply = callService(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                           {QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Collections")});
    QStringList out;
    if (reply.arguments().isEmpty())
        return out;
    QList<QDBusObjectPath> paths;
    reply.arguments().first().value<QDBusVariant>().variant().value<QDBusArgument>() >> paths;
    for (const QDBusObjectPath &p : paths)
        out << p.path();
    return out;
}

} // namespace

Q_DECLARE_METATYPE(WireSecret)

class TstKeychainDefaultCollection : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QProcess bus;
    QProcess keyring;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        qDBusRegisterMetaType<WireSecret>();
        bus.start(QStringLiteral("/usr/bin/dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        QVERIFY(bus.waitForStarted(5000));
        QVERIFY(bus.waitForReadyRead(5000));
        const QByteArray address = bus.readLine().trimmed();
        QVERIFY(!address.isEmpty());
        // Before anything in this process talks to a session bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        qunsetenv("DISPLAY");

        const QString data = dir.filePath(QStringLiteral("data"));
        const QString runtime = dir.filePath(QStringLiteral("runtime"));
        QVERIFY(QDir().mkpath(data) && QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(address));
        env.insert(QStringLiteral("XDG_DATA_HOME"), data);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.remove(QStringLiteral("DISPLAY"));
        keyring.setProcessEnvironment(env);
        // No --login/--unlock: no login keyring is made.
        keyring.start(QStringLiteral("/usr/bin/gnome-keyring-daemon"),
                      {QStringLiteral("--foreground"), QStringLiteral("--components=secrets")});
        QVERIFY(keyring.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(QDBusConnection::sessionBus().interface()->isServiceRegistered(kService), 30000);
        QCOMPARE(defaultAlias(), QStringLiteral("/"));
        QVERIFY(!collections().contains(QStringLiteral("/org/freedesktop/secrets/collection/login")));
    }

    void cleanupTestCase()
    {
        keyring.terminate();
        keyring.waitForFinished(3000);
        bus.terminate();
        bus.waitForFinished(3000);
    }

    // No keyring at all: the desktop is asked to make one (here it cannot show its prompt, as
    // when the operator dismisses it); the store fails plainly and nothing is kept.
    void noKeyringAndThePromptDismissed()
    {
        KeychainSecureStorage storage(QStringLiteral("qv-default-collection-test"));
        const SecureResult written = test::waitFor(storage.write(QStringLiteral("login_user"), QStringLiteral("{}")));
        QVERIFY(!written.ok);
        QCOMPARE(written.error, QStringLiteral("no keyring was created on the desktop"));
        const SecureResult read = test::waitFor(storage.read(QStringLiteral("login_user")));
        QVERIFY(read.ok);
        QVERIFY(!read.value.has_value());
        QCOMPARE(defaultAlias(), QStringLiteral("/"));
    }

    // A keyring the desktop's prompt made earlier, not named the default: it becomes the default
    // and keeps the entries.
    void theKeyringThereIsKeepsTheEntries()
    {
        // What the desktop's prompt does once the operator chose a password.
        const QDBusMessage opened = callService(QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("OpenSession"),
                                                {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
        QCOMPARE(opened.type(), QDBusMessage::ReplyMessage);
        const WireSecret master{opened.arguments().at(1).value<QDBusObjectPath>(), {}, "throw-away", u"text/plain"_qs};
        QVariantMap properties{{QStringLiteral("org.freedesktop.Secret.Collection.Label"), QStringLiteral("Default keyring")}};
        const QDBusMessage made = callService(QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
                                              QStringLiteral("CreateWithMasterPassword"),
                                              {properties, QVariant::fromValue(master)});
        QVERIFY2(made.type() == QDBusMessage::ReplyMessage, qPrintable(made.errorMessage()));
        const QString collection = made.arguments().first().value<QDBusObjectPath>().path();
        QVERIFY(!collection.isEmpty() && collection != u"/");
        QCOMPARE(defaultAlias(), QStringLiteral("/"));

        KeychainSecureStorage storage(QStringLiteral("qv-default-collection-test"));
        const SecureResult written = test::waitFor(storage.write(QStringLiteral("access_token"), QStringLiteral("tok-1")));
        QVERIFY2(written.ok, qPrintable(written.error));
        QCOMPARE(defaultAlias(), collection);
        QCOMPARE(test::waitFor(storage.read(QStringLiteral("access_token"))).value, std::optional<QString>(u"tok-1"_qs));
        // Later writes and removals go the same way.
        QVERIFY(test::waitFor(storage.write(QStringLiteral("access_token"), QStringLiteral("tok-2"))).ok);
        QCOMPARE(test::waitFor(storage.read(QStringLiteral("access_token"))).value, std::optional<QString>(u"tok-2"_qs));
        QVERIFY(test::waitFor(storage.remove(QStringLiteral("access_token"))).ok);
        QVERIFY(!test::waitFor(storage.read(QStringLiteral("access_token"))).value.has_value());
        QCOMPARE(collections().filter(QStringLiteral("/collection/")).size(), 2); // it and the session's
    }
};

QTEST_GUILESS_MAIN(TstKeychainDefaultCollection)
#include "tst_keychain_default_collection.moc"
