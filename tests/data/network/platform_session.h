#pragma once

// A signed-in session against the sample platform for one test program: the real preference
// store and secure store, SpUtil ready, the access token stored, the platform client
// (DioClient, QuorvelApi, QuorvelRepository) registered in the service registry.

#include "data/network/dio_client.h"
#include "data/network/quorvel_api.h"
#include "data/network/platform_process.h"
#include "data/repository/quorvel_repository.h"
#include "plugins/keychain_secure_storage.h"
#include "plugins/settings_preferences.h"
#include "sp_util.h"
#include "ui/di/get_it.h"

#include <QCoroTask>
#include <QNetworkAccessManager>

namespace qvtest {

struct PlatformSession
{
    QNetworkAccessManager http;
    std::unique_ptr<qv::DioClient> dio;
    std::unique_ptr<qv::QuorvelApi> api;

    // Points the API base address at the platform and makes the stores ready.
    void setUp(const PlatformProcess &platform)
    {
        qputenv("QV_API_BASE_URL", platform.apiBase().toUtf8());
        auto &registry = qv::PluginRegistry::instance();
        registry.add<qv::SecureStorage>(std::make_unique<qv::KeychainSecureStorage>(QStringLiteral("qv-tests")));
        registry.add<qv::Preferences>(std::make_unique<qv::SettingsPreferences>());
        QCoro::waitFor(qv::SpUtil::getInstance());
        dio = std::make_unique<qv::DioClient>(&http);
        api = std::make_unique<qv::QuorvelApi>(dio.get());
        if (!qv::getIt().isRegistered<qv::QuorvelRepository>())
            qv::getIt().registerSingleton(std::make_unique<qv::QuorvelRepository>(api.get()));
    }

    static void signIn(const QString &token) { QCoro::waitFor(qv::SpUtil::putString(QStringLiteral("access_token"), token)); }
};

} // namespace qvtest
