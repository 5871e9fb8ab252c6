/*
 * Builds the device and client fields that request bodies start from. The device id and token are
 * looked up on each call, so a token stored later appears in the next request.
 */
#include "data/network/endpoints.h"

#include "sp_util.h"
#include "utils/preference_keys.h"
#include "utils/shared_pref_utils.h"

namespace qv {

QJsonObject Endpoints::getCommonParam()
{
    QJsonObject params;
    params.insert(QStringLiteral("device_type"), QStringLiteral("I"));
    params.insert(QStringLiteral("device_id"), getDeviceId());
    params.insert(QStringLiteral("device_token"), SpUtil::getString(prefs::fcmToken.name()));
    params.insert(QStringLiteral("isapp"), 1);
    params.insert(QStringLiteral("client_type"), QStringLiteral("desktop"));
    return params;
}

} // namespace qv
