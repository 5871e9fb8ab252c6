/*
 * Prepares stored preferences and a token, then builds the client chain that service tests send
 * requests through, with each layer pointing to the one before.
 */
#include "api_test_stack.h"

#include "data/network/http_client_factory.h"
#include "platform/preferences.h"
#include "platform/secure_storage.h"
#include "sp_util.h"
#include "support/test_plugins.h"
#include "support/wait_for.h"
#include "utils/preference_keys.h"

#include <QCoroTask>

namespace qv {

bool installTestPreferences()
{
    // One missing plug-in is enough to install the real set.
    if (!PluginRegistry::instance().get<Preferences>() || !PluginRegistry::instance().get<SecureStorage>())
        test::installRealPlugins();
    try {
        return test::waitFor(SpUtil::getInstance()) != nullptr;
    } catch (const std::exception &e) {
        qWarning("SpUtil could not be made ready: %s", e.what());
        return false;
    }
}

void setTestToken(const QString &token)
{
    if (token.isEmpty())
        test::waitFor(SpUtil::remove(prefs::accessToken.name()));
    else
        test::waitFor(SpUtil::putString(prefs::accessToken.name(), token));
}

ApiTestStack::ApiTestStack(const QString &baseUrl)
    : http(CustomHttpOverrides::createHttpClient())
    , client(http.get())
    , api(&client)
    , repository(&api)
{
    // The lambda keeps its own copy of the address, so the caller's string may go away.
    client.setBaseUrlProvider([baseUrl] { return baseUrl; });
}

} // namespace qv
