#pragma once

#include <QJsonObject>

namespace qv {

class Endpoints
{
public:
    // The parameters the sign-in, print-queue and template requests put into their bodies:
    // "device_type" "I", "device_id" (preference "device_id", "device_id" when unset),
    // "device_token" (preference "fcmToken", "" when unset), "isapp" 1, "client_type" "desktop".
    // A new map on every call; callers add their own keys.
    static QJsonObject getCommonParam();
};

} // namespace qv
