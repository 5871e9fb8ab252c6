#pragma once

class QNetworkAccessManager;
class QObject;
class QSslConfiguration;

namespace qv {

// The process-wide factory of HTTP clients. Every client it makes verifies server
// certificates normally (the system's trust store, peer verification on) and follows
// redirects only within the same origin.
class CustomHttpOverrides
{
public:
    // Installs the overrides for the process: the default TLS configuration keeps peer
    // verification on. Called once at start-up, before the first request.
    static void install();
    static bool isInstalled();

    // A new HTTP client owned by parent (may be null).
    static QNetworkAccessManager *createHttpClient(QObject *parent = nullptr);
};

} // namespace qv
