/*
 * Resolves the platform's addresses in a fixed order: environment variable, stored setting,
 * compiled-in default. Nothing is cached here, so each call goes through that order again.
 */
#include "utils/app_config.h"

#include "build_info.h"
#include "utils/preference_keys.h"
#include "utils/setting.h"

namespace qv::AppConfig {

namespace {
const Setting<QString> &kApiBase = prefs::apiBaseUrl;
const Setting<QString> &kWebBase = prefs::webBaseUrl;
const Setting<QString> &kUpdateBase = prefs::updateBaseUrl;

QString pick(const char *env, const Setting<QString> &setting, const char *fallback)
{
    const QString fromEnv = qEnvironmentVariable(env).trimmed();
    // Text that is blank after trimming counts as unset, so an empty variable falls through to the
    // stored setting.
    if (!fromEnv.isEmpty())
        return fromEnv;
    const QString stored = setting.get().trimmed();
    if (!stored.isEmpty())
        return stored;
    return QString::fromUtf8(fallback);
}
} // namespace

QString apiBaseUrl() { return pick("QV_API_BASE_URL", kApiBase, QV_DEFAULT_API_BASE_URL); }
QString webBaseUrl() { return pick("QV_WEB_BASE_URL", kWebBase, QV_DEFAULT_WEB_BASE_URL); }
QString updateBaseUrl() { return pick("QV_UPDATE_BASE_URL", kUpdateBase, QV_DEFAULT_UPDATE_BASE_URL); }

QUrl platformOrigin()
{
    QUrl url(apiBaseUrl());
    // The port stays: a base on port 8443 with path /api/v1 keeps 8443 and loses the path.
    url.setPath(QString());
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

} // namespace qv::AppConfig
