#pragma once

#include "data/network/dio_client.h"
#include "data/network/quorvel_api.h"
#include "data/repository/quorvel_repository.h"

#include <QNetworkAccessManager>
#include <QString>

#include <memory>

namespace qv {

// Registers the real plug-ins (test::installRealPlugins) unless some are registered already,
// and makes SpUtil ready. Call once per test program, e.g. in initTestCase(). Returns false
// when SpUtil cannot be made ready.
bool installTestPreferences();

// Stores (or, for an empty text, removes) the access token that requests send as "auth".
void setTestToken(const QString &token);

// The platform client as the application builds it (CustomHttpOverrides' HTTP client,
// DioClient, QuorvelApi, QuorvelRepository), pointed at baseUrl (an API base address such as
// SamplePlatform::apiBaseUrl()).
struct ApiTestStack
{
    explicit ApiTestStack(const QString &baseUrl);

    std::unique_ptr<QNetworkAccessManager> http;
    DioClient client;
    QuorvelApi api;
    QuorvelRepository repository;
};

} // namespace qv
