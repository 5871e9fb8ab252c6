// The secure store on a desktop whose GNOME Keyring has no "login" keyring (a session that did
// not start through the desktop's log-in): an entry is kept in the keyring there is, which
// becomes the default, instead of being refused with "Object does not exist at path
// …/collection/login"; with no keyring at all, reads and deletions (the start-up's, the first
// launch's clearing of the sign-in) neither make one nor prompt, a write asks the desktop's prompt
// once and, when it is dismissed, the store says so plainly and does not ask again. A D-Bus
// session and a gnome-keyring of the test's own (the shared test session's keyring has its login
// keyring and is left alone).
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
#include <QRegularExpression>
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

// What makes the desktop show a keyring prompt, as a monitor of the bus sees it: a new
// collection asked for, a prompt started.
class PromptWatch
{
public:
    bool start(const QString &address)
    {
        m_monitor.start(
            QStringLiteral("/usr/bin/dbus-monitor"),
            {QStringLiteral("--address"), address,
             QStringLiteral("type='method_call',interface='org.freedesktop.Secret.Service',member='CreateCollection'"),
             QStringLiteral("type='method_call',interface='org.freedesktop.Secret.Prompt',member='Prompt'"),
             QStringLiteral("type='method_call',interface='org.freedesktop.DBus',member='NameHasOwner'")});
        return m_monitor.waitForStarted(5000) && sync();
    }

    void stop()
    {
        m_monitor.terminate();
        m_monitor.waitForFinished(3000);
    }

    // Waits until the monitor has seen everything sent before: a mark sent now comes after it.
    bool sync()
    {
        const QString mark = QStringLiteral("qv.test.mark%1").arg(++m_marks);
        QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                          QStringLiteral("/org/freedesktop/DBus"),
                                                          QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
        const QByteArray seen = "\"" + mark.toUtf8() + "\"";
        return QTest::qWaitFor(
            [&] {
                // Sent again until seen: the first ones may come before the monitor listens.
                ask.setArguments({mark});
                QDBusConnection::sessionBus().call(ask, QDBus::Block, 5000);
                m_output += m_monitor.readAllStandardOutput();
                return m_output.contains(seen);
            },
            60000);
    }

    // Collections asked for and prompts started so far.
    int created() { return count(QStringLiteral("CreateCollection")); }
    int prompts() { return count(QStringLiteral("Prompt")); }

private:
    int count(const QString &member)
    {
        if (!sync())
            return -1;
        const QRegularExpression line(QStringLiteral("member=%1$").arg(member), QRegularExpression::MultilineOption);
        int n = 0;
        for (QRegularExpressionMatchIterator it = line.globalMatch(QString::fromUtf8(m_output)); it.hasNext(); it.next())
            ++n;
        return n;
    }

    QProcess m_monitor;
    QByteArray m_output;
    int m_marks = 0;
};

} // namespace

Q_DECLARE_METATYPE(WireSecret)

class TstKeychainDefaultCollection : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QProcess bus;
    QProcess keyring;
    PromptWatch watch;
    // One store for the whole run, as the application has.
    KeychainSecureStorage storage{QStringLiteral("qv-default-collection-test")};

    QStringList keyringFiles() const { return QDir(dir.filePath(QStringLiteral("data/keyrings"))).entryList(QDir::Files); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        qDBusRegisterMetaType<WireSecret>();
        // Nothing the bus starts (the desktop's prompter) can show a window: its prompts end as
        // dismissed.
        QProcessEnvironment busEnv = QProcessEnvironment::systemEnvironment();
        busEnv.remove(QStringLiteral("DISPLAY"));
        busEnv.remove(QStringLiteral("WAYLAND_DISPLAY"));
        bus.setProcessEnvironment(busEnv);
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
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        keyring.setProcessEnvironment(env);
        // No --login/--unlock: no login keyring is made.
        keyring.start(QStringLiteral("/usr/bin/gnome-keyring-daemon"),
                      {QStringLiteral("--foreground"), QStringLiteral("--components=secrets")});
        QVERIFY(keyring.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(QDBusConnection::sessionBus().interface()->isServiceRegistered(kService), 30000);
        QCOMPARE(defaultAlias(), QStringLiteral("/"));
        QVERIFY(!collections().contains(QStringLiteral("/org/freedesktop/secrets/collection/login")));
        QVERIFY(watch.start(QString::fromUtf8(address)));
    }

    void cleanupTestCase()
    {
        watch.stop();
        keyring.terminate();
        keyring.waitForFinished(3000);
        bus.terminate();
        bus.waitForFinished(3000);
    }

    // No keyring at all, nothing signed in yet: the start-up's reads and the first launch's
    // clearing of the sign-in find nothing, and the desktop is not asked for a keyring.
    void readsAndDeletionsWithNoKeyring_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::newRow("signed-in user") << u"login_user"_qs;
        QTest::newRow("access token") << u"access_token"_qs;
        QTest::newRow("old settings entry") << u"setting_user"_qs;
        QTest::newRow("database passphrase") << u"qv_local_db_key_v1"_qs;
        QTest::newRow("installation id") << u"qv_local_install_id_v1"_qs;
    }

    void readsAndDeletionsWithNoKeyring()
    {
        QFETCH(QString, entry);
        const QStringList before = collections();
        const SecureResult read = test::waitFor(storage.read(entry));
        QVERIFY2(read.ok, qPrintable(read.error));
        QVERIFY(!read.value.has_value());
        const SecureResult removed = test::waitFor(storage.remove(entry));
        QVERIFY2(removed.ok, qPrintable(removed.error));
        QVERIFY(!test::waitFor(storage.read(entry)).value.has_value());

        QCOMPARE(watch.created(), 0);
        QCOMPARE(watch.prompts(), 0);
        QCOMPARE(collections(), before);
        QCOMPARE(defaultAlias(), QStringLiteral("/"));
        QVERIFY(keyringFiles().isEmpty());
    }

    // No keyring at all: the first write asks the desktop to make one (here it cannot show its
    // prompt, as when the operator dismisses it); the store fails plainly and nothing is kept.
    // The answer stands: the sign-in's next write (and any later one) fails the same way at once
    // instead of raising the prompt again.
    void noKeyringAndThePromptDismissed()
    {
        const SecureResult written = test::waitFor(storage.write(QStringLiteral("login_user"), QStringLiteral("{}")));
        QVERIFY(!written.ok);
        QCOMPARE(written.error, QStringLiteral("no keyring was created on the desktop"));
        QCOMPARE(watch.created(), 1);
        QCOMPARE(watch.prompts(), 1);

        for (const QString &entry : {u"access_token"_qs, u"qv_local_install_id_v1"_qs}) {
            const SecureResult again = test::waitFor(storage.write(entry, QStringLiteral("x")));
            QVERIFY(!again.ok);
            QCOMPARE(again.error, written.error);
        }
        QCOMPARE(watch.created(), 1);
        QCOMPARE(watch.prompts(), 1);

        const SecureResult read = test::waitFor(storage.read(QStringLiteral("login_user")));
        QVERIFY(read.ok);
        QVERIFY(!read.value.has_value());
        QVERIFY(test::waitFor(storage.remove(QStringLiteral("login_user"))).ok);
        QCOMPARE(defaultAlias(), QStringLiteral("/"));
        QVERIFY(keyringFiles().isEmpty());
        QCOMPARE(watch.prompts(), 1);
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

        KeychainSecureStorage fresh(QStringLiteral("qv-default-collection-test"));
        const SecureResult written = test::waitFor(fresh.write(QStringLiteral("access_token"), QStringLiteral("tok-1")));
        QVERIFY2(written.ok, qPrintable(written.error));
        QCOMPARE(defaultAlias(), collection);
        QCOMPARE(test::waitFor(fresh.read(QStringLiteral("access_token"))).value, std::optional<QString>(u"tok-1"_qs));
        // Later writes and removals go the same way.
        QVERIFY(test::waitFor(fresh.write(QStringLiteral("access_token"), QStringLiteral("tok-2"))).ok);
        QCOMPARE(test::waitFor(fresh.read(QStringLiteral("access_token"))).value, std::optional<QString>(u"tok-2"_qs));
        QVERIFY(test::waitFor(fresh.remove(QStringLiteral("access_token"))).ok);
        QVERIFY(!test::waitFor(fresh.read(QStringLiteral("access_token"))).value.has_value());
        QCOMPARE(collections().filter(QStringLiteral("/collection/")).size(), 2); // it and the session's

        // The store whose prompt was dismissed keeps its entries in the keyring made since.
        QVERIFY(test::waitFor(storage.write(QStringLiteral("login_user"), QStringLiteral("{}"))).ok);
        QCOMPARE(test::waitFor(storage.read(QStringLiteral("login_user"))).value, std::optional<QString>(u"{}"_qs));
        QVERIFY(test::waitFor(storage.remove(QStringLiteral("login_user"))).ok);
        QCOMPARE(watch.prompts(), 1);
    }
};

QTEST_GUILESS_MAIN(TstKeychainDefaultCollection)
#include "tst_keychain_default_collection.moc"
