/*
 * Keeps the signed-in user's record and a few device preferences in SpUtil, under the key names
 * declared in prefs. setUser and getUser form a pair over one JSON text, with the empty text
 * standing for no user. Storing the user and the removals at logout are awaited, while the small
 * setters pass their writes to detach and return without awaiting the outcome.
 */
#include "utils/shared_pref_utils.h"

#include "sp_util.h"
#include "utils/detach.h"
#include "utils/json_reader.h"
#include "utils/preference_keys.h"

namespace qv {

QCoro::Task<QString> getToken() { co_return SpUtil::getString(prefs::accessToken.name()); }

QString getLanguageCode() { return SpUtil::getString(prefs::languageCode.name(), prefs::languageCode.defaultValue); }

QString getDeviceId() { return SpUtil::getString(prefs::deviceId.name(), prefs::deviceId.defaultValue); }

QCoro::Task<void> setUser(std::optional<LoginModel> model)
{
    const QString text = model ? QString::fromUtf8(model->toJsonText()) : QString();
    co_await SpUtil::putString(prefs::loginUser.name(), text);
}

QCoro::Task<std::optional<LoginModel>> getUser()
{
    const QString text = SpUtil::getString(prefs::loginUser.name());
    if (text.isEmpty() || text == u"null")
        co_return std::nullopt;
    const auto object = json::parseObject(text.toUtf8());
    if (!object)
        co_return std::nullopt;
    // Well-formed JSON can still make fromJson throw; such a record reads as no user, so callers
    // need no error path of their own.
    try {
        co_return LoginModel::fromJson(*object);
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

QCoro::Task<void> onLogout()
{
    // Logout also sets the location-disabled preference to true. That write is detached, so
    // finishing onLogout does not mean it has completed.
    setUserAskLocationPermmission();
    // Secure-store failures do not stop the logout; SpUtil retries them at the next start.
    co_await SpUtil::remove(prefs::loginUser.name());
    co_await SpUtil::removeEverywhere(prefs::settingUser.name());
    co_await SpUtil::remove(prefs::accessToken.name());
}

void setUserAskLocationPermmission() { detach(SpUtil::putBool(prefs::locationDisabled.name(), true)); }

void setTime(const QString &time) { detach(SpUtil::putString(prefs::timeText.name(), time)); }

void setIsFirsTime() { detach(SpUtil::putBool(prefs::isFirstTime.name(), false)); }

bool getIsFirsTime() { return SpUtil::getBool(prefs::isFirstTime.name(), prefs::isFirstTime.defaultValue); }

} // namespace qv
