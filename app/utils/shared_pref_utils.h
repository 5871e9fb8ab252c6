#pragma once

#include "data/network/login_model.h"

#include <QCoroTask>
#include <QString>

#include <optional>

// The sign-in functions: token, language, device id, the signed-in user record and logout.
namespace qv {

QCoro::Task<QString> getToken();
QString getLanguageCode();
QString getDeviceId();
// Stores the model's JSON text under "login_user" ("" for no model).
QCoro::Task<void> setUser(std::optional<LoginModel> model);
// The stored user, or nothing for an empty, "null" or unreadable record. Never fails.
QCoro::Task<std::optional<LoginModel>> getUser();
// Removes the stored user record, "setting_user" and the access token. Navigates nowhere.
QCoro::Task<void> onLogout();
void setUserAskLocationPermmission();
void setTime(const QString &time);
void setIsFirsTime();
bool getIsFirsTime();

} // namespace qv
