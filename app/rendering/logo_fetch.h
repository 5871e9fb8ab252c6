#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>

namespace qv {

// Downloads company logos for the label renderers: plain GET, 4 s time limit, http and https
// only, the body capped at kMaxLogoBytes. Any failure gives nothing, silently; the label is
// then drawn without its logo.
class LogoFetch
{
public:
    static constexpr qint64 kMaxLogoBytes = 8 * 1024 * 1024;
    static constexpr int kTimeoutMs = 4000;

    static QCoro::Task<std::optional<QByteArray>> get(QString url);

    // Counts every request started (tests check what the cache saves).
    static int requestsStarted();
};

} // namespace qv
