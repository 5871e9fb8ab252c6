/*
 * Sets the process's TLS default and makes HTTP clients with the shared redirect rule.
 */
#include "data/network/http_client_factory.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslSocket>

namespace qv {

namespace {
bool g_installed = false;
} // namespace

void CustomHttpOverrides::install()
{
    if (QSslSocket::supportsSsl()) {
        // Starts from the current default, so only the verify mode changes and the other TLS
        // settings stay.
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setPeerVerifyMode(QSslSocket::VerifyPeer);
        QSslConfiguration::setDefaultConfiguration(config);
    }
    g_installed = true;
}

bool CustomHttpOverrides::isInstalled() { return g_installed; }

QNetworkAccessManager *CustomHttpOverrides::createHttpClient(QObject *parent)
{
    auto *http = new QNetworkAccessManager(parent);
    // The policy belongs to each manager, so a manager created elsewhere does not get it.
    http->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    return http;
}

} // namespace qv
