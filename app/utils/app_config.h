#pragma once

#include <QString>
#include <QUrl>

namespace qv {

// Addresses of the platform. Each has a compiled-in default, can be set in the preference
// store and is overridden by an environment variable (tests and `make run` use those):
//   QV_API_BASE_URL     the API base address, ending in "/api/v1"
//   QV_WEB_BASE_URL     the web application (sign-up and password pages)
//   QV_UPDATE_BASE_URL  the host that serves the update manifests
namespace AppConfig {
QString apiBaseUrl();
QString webBaseUrl();
QString updateBaseUrl();
// The API host's scheme, host and port (the API base address without its path).
QUrl platformOrigin();
} // namespace AppConfig

} // namespace qv
