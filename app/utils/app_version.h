#pragma once

#include <QCoroTask>
#include <QString>

namespace qv {

// The application's version and build number, loaded once at start-up.
class AppVersion
{
public:
    // Asks the package information for both texts; a failure reaches the caller.
    static QCoro::Task<void> load();
    // "v" + version, then "+" + build number when there is one; "v" before load succeeded.
    static QString pretty();
    static QString version();
    static QString buildNumber();
    static void set(const QString &version, const QString &buildNumber);
};

} // namespace qv
