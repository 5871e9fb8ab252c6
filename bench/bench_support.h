#pragma once

// Scaffolding the benchmark programs share: in-memory stand-ins for the preference and secure
// stores (a benchmark has no keychain), running a task to its end on a local event loop, and
// the sample platform started as a child process and signed in, with the client stack pointed
// at it.

#include "data/local/local_db.h"
#include "data/network/dio_client.h"
#include "data/network/http_client_factory.h"
#include "data/network/quorvel_api.h"
#include "data/sync/sync_key_provider.h"
#include "data/sync/sync_row_mapping.h"
#include "inventory_fixture.h"
#include "platform/preferences.h"
#include "platform/secure_storage.h"
#include "sp_util.h"
#include "utils/preference_keys.h"

#include <QCoroTask>
#include <QEventLoop>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace qv::bench {

class MemoryPreferences final : public Preferences
{
public:
    QVariant value(const QString &key) const override { return m_values.value(key); }
    bool contains(const QString &key) const override { return m_values.contains(key); }
    bool setValue(const QString &key, const QVariant &value) override
    {
        m_values.insert(key, value);
        return true;
    }
    bool remove(const QString &key) override
    {
        m_values.remove(key);
        return true;
    }
    bool sync() override { return true; }

private:
    QHash<QString, QVariant> m_values;
};

class MemorySecureStorage final : public SecureStorage
{
public:
    QCoro::Task<SecureResult> read(QString key) override
    {
        SecureResult r{true, std::nullopt, {}};
        if (m_values.contains(key))
            r.value = m_values.value(key);
        co_return r;
    }
    QCoro::Task<SecureResult> write(QString key, QString value) override
    {
        m_values.insert(key, value);
        co_return SecureResult{true, std::nullopt, {}};
    }
    QCoro::Task<SecureResult> remove(QString key) override
    {
        m_values.remove(key);
        co_return SecureResult{true, std::nullopt, {}};
    }

private:
    QHash<QString, QString> m_values;
};

// Runs task to its end on a local event loop; its value, or its exception rethrown.
template<typename T>
T wait(QCoro::Task<T> task)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> out{};
    auto run = [&]() -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>)
                co_await std::move(task);
            else
                out = co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto t = run();
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*out);
}

// Points XDG_DATA_HOME at QV_BENCH_DIR (the database kept between runs) or else at tmp.
inline void useBenchDataHome(const QTemporaryDir &tmp)
{
    const QByteArray dir = qgetenv("QV_BENCH_DIR").isEmpty() ? tmp.path().toUtf8() : qgetenv("QV_BENCH_DIR");
    qputenv("XDG_DATA_HOME", dir);
}

// Refills table with count rows make(i, rng) (seeded with seed), 200 a transaction, unless it
// holds count rows already.
template<typename Make>
void fillTable(LocalDb &db, const SyncTable &t, const QString &table, int count, const char *what, uint64_t seed, Make make)
{
    const qint64 have = db.select(QStringLiteral("SELECT COUNT(*) FROM ") + table).first().value(0).toLongLong();
    if (have == count)
        return;
    std::printf("filling %d %s ...\n", count, what);
    db.execute(QStringLiteral("DELETE FROM ") + table);
    Rng r(seed);
    const QString sql = t.upsertSql();
    for (int from = 0; from < count; from += 200) {
        db.transaction([&] {
            for (int i = from; i < std::min(count, from + 200); ++i)
                db.execute(sql, rowValues(t, make(i, r)));
        });
    }
}

// A GET (null body) or a JSON POST, waited for; the reply's body.
inline QByteArray httpPost(QNetworkAccessManager &http, const QString &url, const QByteArray &body, const QString &token = {})
{
    QNetworkRequest req{QUrl(url)};
    req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    if (!token.isEmpty())
        req.setRawHeader("auth", token.toUtf8());
    QNetworkReply *reply = body.isNull() ? http.get(req) : http.post(req, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray out = reply->readAll();
    reply->deleteLater();
    return out;
}

// The in-memory stores installed and made ready, signed in with token.
inline void signInWithMemoryStores(const QString &token)
{
    PluginRegistry::instance().add<Preferences>(std::make_unique<MemoryPreferences>());
    PluginRegistry::instance().add<SecureStorage>(std::make_unique<MemorySecureStorage>());
    wait(SpUtil::getInstance());
    wait(SpUtil::putString(prefs::accessToken.name(), token));
}

// The application's client stack against the platform at origin.
struct PlatformClient
{
    explicit PlatformClient(const QString &origin)
        : api(origin + QStringLiteral("/api/v1"))
        , http(CustomHttpOverrides::createHttpClient())
        , client(http.get())
        , quorvel(&client)
        , keys(&quorvel)
    {
        client.setBaseUrlProvider([url = api] { return url; });
    }

    const QString api;
    std::unique_ptr<QNetworkAccessManager> http;
    DioClient client;
    QuorvelApi quorvel;
    SyncKeyProvider keys;
};

// The sample platform as a child process, its first account signed in with the in-memory
// stores, and the client stack pointed at it.
struct SignedInPlatform
{
    QProcess node;
    QString origin;
    QNetworkAccessManager plain; // the control endpoint and direct requests
    QString token;
    std::unique_ptr<PlatformClient> client;

    // Starts serverScript (the platform's server.js) on a free port with the given numbers of
    // parts and vehicles; false, with a line on stderr, when it did not start.
    bool start(const QString &serverScript, int parts, int vehicles)
    {
        node.setProcessChannelMode(QProcess::MergedChannels);
        node.start(QStandardPaths::findExecutable(QStringLiteral("node")),
                   {serverScript, QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--parts"),
                    QString::number(parts), QStringLiteral("--vehicles"), QString::number(vehicles)});
        const QRegularExpression listening(QStringLiteral("listening on (http://\\S+)"));
        while (origin.isEmpty() && node.waitForReadyRead(120000)) {
            const auto m = listening.match(QString::fromUtf8(node.readAll()));
            if (m.hasMatch())
                origin = m.captured(1);
        }
        if (origin.isEmpty()) {
            std::fprintf(stderr, "the sample platform did not start\n");
            return false;
        }
        const QJsonObject info = QJsonDocument::fromJson(httpPost(plain, origin + "/__control/info", QByteArray())).object();
        token = info["accounts"].toArray().at(0)["access_token"].toString();
        signInWithMemoryStores(token);
        client = std::make_unique<PlatformClient>(origin);
        return true;
    }
};

} // namespace qv::bench
