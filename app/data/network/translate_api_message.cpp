#include "data/network/translate_api_message.h"

#include "i18n/app_translations.h"

#include <QHash>

namespace qv {

namespace {

const QHash<QString, QString> &messageKeys()
{
    static const QHash<QString, QString> keys{
        {QStringLiteral("Email and Password are invalid!"), QStringLiteral("api.auth.invalid_credentials")},
        {QStringLiteral("Email or Password are invalid!"), QStringLiteral("api.auth.invalid_credentials")},
        {QStringLiteral("Email must be required."), QStringLiteral("api.auth.email_required")},
        {QStringLiteral("Password must be required."), QStringLiteral("api.auth.password_required")},
        {QStringLiteral("Email not found."), QStringLiteral("api.auth.email_not_found")},
        {QStringLiteral("Email already exists."), QStringLiteral("api.auth.email_exists")},
        {QStringLiteral("Email address is not registered."), QStringLiteral("api.auth.email_not_registered")},
        {QStringLiteral("Your account is not verified."), QStringLiteral("api.auth.not_verified")},
        {QStringLiteral("Your account has been blocked."), QStringLiteral("api.auth.blocked")},
        {QStringLiteral("Token invalid!"), QStringLiteral("api.auth.token_invalid")},
        {QStringLiteral("Token must be required."), QStringLiteral("api.auth.token_required")},
        {QStringLiteral("Login success"), QStringLiteral("api.auth.login_success")},
        {QStringLiteral("Este utilizador não tem acesso à aplicação desktop DA Vezuvedi. "
                        "Contacta o administrador da empresa."),
         QStringLiteral("login.access_blocked.message")},
    };
    return keys;
}

} // namespace

QString translateApiMessage(const QString &message)
{
    if (message.isEmpty())
        return QString();
    const auto it = messageKeys().constFind(message);
    if (it == messageKeys().constEnd())
        return message;
    const QString text = AppTranslations::instance().lookup(it.value());
    return text == it.value() ? message : text;
}

} // namespace qv
