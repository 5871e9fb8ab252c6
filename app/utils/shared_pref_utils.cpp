#include "utils/shared_pref_utils.h"

#include "sp_util.h"
#include "utils/detach.h"
#include "utils/json_reader.h"

namespace qv {

QCoro::Task<QString> getToken() { co_return SpUtil::getString(u"access_token"_qs); }

QString getLanguageCode() { return SpUtil::getString(u"language_code"_qs, u"en"_qs); }

QString getDeviceId() { return SpUtil::getString(u"device_id"_qs, u"device_id"_qs); }

QCoro::Task<void> setUser(std::optional<LoginModel> model)
{
    const QString text = model ? QString::fromUtf8(model->toJsonText()) : QString();
    co_await SpUtil::putString(u"login_user"_qs, text);
}

QCoro::Task<std::optional<LoginModel>> getUser()
{
    const QString text = SpUtil::getString(u"login_user"_qs);
    if (text.isEmpty() || text == u"null")
        co_return std::nullopt;
    const auto object = json::parseObject(text.toUtf8());
    if (!object)
        co_return std::nullopt;
    try {
        co_return LoginModel::fromJson(*object);
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

QCoro::Task<void> onLogout()
{
    setUserAskLocationPermmission();
    // Secure-store failures do not stop the logout; SpUtil retries them at the next start.
    co_await SpUtil::remove(u"login_user"_qs);
    co_await SpUtil::removeEverywhere(u"setting_user"_qs);
    co_await SpUtil::remove(u"access_token"_qs);
}

void setUserAskLocationPermmission() { detach(SpUtil::putBool(u"locationdisable"_qs, true)); }

void setTime(const QString &time) { detach(SpUtil::putString(u"time"_qs, time)); }

void setIsFirsTime() { detach(SpUtil::putBool(u"is_first_time"_qs, false)); }

bool getIsFirsTime() { return SpUtil::getBool(u"is_first_time"_qs, true); }

} // namespace qv
