#include "plugins/secret_service_default.h"

#include <QCoroSignal>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QPointer>
#include <QVariantMap>

#include <chrono>
#include <optional>

namespace qv {

namespace {

using namespace std::chrono_literals;

const QString kService = QStringLiteral("org.freedesktop.secrets");
const QString kPath = QStringLiteral("/org/freedesktop/secrets");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString kPromptInterface = QStringLiteral("org.freedesktop.Secret.Prompt");
const QString kSessionCollection = QStringLiteral("/org/freedesktop/secrets/collection/session");
const QString kNone = QStringLiteral("/");

// The operator answers the desktop's prompt; this long at most.
constexpr auto kPromptWait = 10min;

QDBusMessage method(const QString &path, const QString &interface, const QString &name, const QList<QVariant> &args)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kService, path, interface, name);
    message.setArguments(args);
    return message;
}

// One call to the Secret Service; the reply's arguments, or nothing when it failed.
QCoro::Task<std::optional<QList<QVariant>>> call(QDBusMessage message)
{
    QDBusPendingCallWatcher watcher(QDBusConnection::sessionBus().asyncCall(message, 25000));
    if (!watcher.isFinished())
        co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished, 30s);
    const QDBusMessage reply = watcher.reply();
    if (!watcher.isFinished() || reply.type() != QDBusMessage::ReplyMessage)
        co_return std::nullopt;
    co_return reply.arguments();
}

QString pathOf(const QVariant &value)
{
    if (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        return pathOf(value.value<QDBusVariant>().variant());
    return value.value<QDBusObjectPath>().path();
}

QCoro::Task<QString> readDefaultAlias()
{
    const QDBusMessage ask = method(kPath, kServiceInterface, QStringLiteral("ReadAlias"), {QStringLiteral("default")});
    const auto reply = co_await call(ask);
    co_return reply && !reply->isEmpty() ? pathOf(reply->first()) : QString();
}

QCoro::Task<bool> setDefaultAlias(QString collection)
{
    const QDBusMessage ask = method(kPath, kServiceInterface, QStringLiteral("SetAlias"),
                                    {QStringLiteral("default"), QVariant::fromValue(QDBusObjectPath(collection))});
    const auto reply = co_await call(ask);
    co_return reply.has_value();
}

// The persistent collections (not the one that lasts for the session only).
QCoro::Task<QStringList> collections()
{
    const QDBusMessage ask = method(kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                    {kServiceInterface, QStringLiteral("Collections")});
    const auto reply = co_await call(ask);
    QStringList out;
    if (!reply || reply->isEmpty())
        co_return out;
    const QVariant value = reply->first().value<QDBusVariant>().variant();
    QList<QDBusObjectPath> paths;
    if (value.userType() == qMetaTypeId<QDBusArgument>())
        value.value<QDBusArgument>() >> paths;
    else
        paths = value.value<QList<QDBusObjectPath>>();
    for (const QDBusObjectPath &p : paths)
        if (p.path() != kSessionCollection)
            out << p.path();
    co_return out;
}

// Hears the prompt's Completed signal.
class PromptWatch : public QObject
{
    Q_OBJECT

public:
    bool listen(const QString &prompt)
    {
        return QDBusConnection::sessionBus().connect(kService, prompt, kPromptInterface, QStringLiteral("Completed"), this,
                                                     SLOT(onCompleted(bool, QDBusVariant)));
    }

Q_SIGNALS:
    void completed(bool dismissed, QString collection);

private Q_SLOTS:
    void onCompleted(bool dismissed, const QDBusVariant &result) { Q_EMIT completed(dismissed, pathOf(result.variant())); }
};

// Runs the desktop's prompt; the collection it made, or nothing when it was dismissed.
QCoro::Task<std::optional<QString>> runPrompt(QString prompt)
{
    PromptWatch watch;
    if (!watch.listen(prompt))
        co_return std::nullopt;
    auto result = qCoro(&watch, &PromptWatch::completed, kPromptWait);
    // No native window id to give the desktop.
    const QDBusMessage ask = method(prompt, kPromptInterface, QStringLiteral("Prompt"), {QString()});
    const auto started = co_await call(ask);
    if (!started)
        co_return std::nullopt;
    const auto answer = co_await result;
    if (!answer || std::get<0>(*answer) || std::get<1>(*answer).isEmpty() || std::get<1>(*answer) == kNone)
        co_return std::nullopt;
    co_return std::get<1>(*answer);
}

} // namespace

QCoro::Task<bool> noKeyringYet()
{
    if (!QDBusConnection::sessionBus().isConnected())
        co_return false;
    const QString current = co_await readDefaultAlias();
    if (current != kNone) // no service answering, or the alias names a collection
        co_return false;
    const QStringList existing = co_await collections();
    co_return existing.isEmpty();
}

QCoro::Task<DefaultCollection> ensureDefaultCollection(KeyringPrompt prompt)
{
    const QString notCreated = QStringLiteral("no keyring was created on the desktop");
    if (!QDBusConnection::sessionBus().isConnected())
        co_return DefaultCollection{};
    const QString current = co_await readDefaultAlias();
    if (current.isEmpty() || current != kNone) // no service answering, or the alias is set
        co_return DefaultCollection{};

    // A keyring made earlier (the desktop's prompt makes one without naming it the default).
    const QStringList existing = co_await collections();
    QString collection = existing.size() == 1 ? existing.first() : QString();
    if (collection.isEmpty() && prompt == KeyringPrompt::never)
        co_return DefaultCollection{DefaultCollection::State::declined, notCreated};
    if (collection.isEmpty()) {
        QVariantMap properties;
        properties.insert(QStringLiteral("org.freedesktop.Secret.Collection.Label"), QStringLiteral("Default keyring"));
        const QDBusMessage ask = method(kPath, kServiceInterface, QStringLiteral("CreateCollection"),
                                        {properties, QStringLiteral("default")});
        const auto made = co_await call(ask);
        if (!made || made->size() < 2)
            co_return DefaultCollection{DefaultCollection::State::failed,
                                        QStringLiteral("the desktop's keyring could not be created")};
        collection = pathOf(made->at(0));
        if (collection.isEmpty() || collection == kNone) {
            const QString promptPath = pathOf(made->at(1));
            const auto prompted = co_await runPrompt(promptPath);
            if (!prompted)
                co_return DefaultCollection{DefaultCollection::State::declined, notCreated};
            collection = *prompted;
        }
    }
    const QString named = co_await readDefaultAlias();
    bool aliased = named == collection;
    if (!aliased)
        aliased = co_await setDefaultAlias(collection);
    if (!aliased)
        co_return DefaultCollection{DefaultCollection::State::failed,
                                    QStringLiteral("the desktop's keyring could not be made the default")};
    co_return DefaultCollection{DefaultCollection::State::mended, {}};
}

} // namespace qv

#include "secret_service_default.moc"
