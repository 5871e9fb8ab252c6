#include "i18n/app_translations.h"

namespace qv {

AppTranslations &AppTranslations::instance()
{
    static AppTranslations translations;
    return translations;
}

void AppTranslations::setTable(const QString &language, Table texts)
{
    m_tables.insert(language, std::move(texts));
}

QString AppTranslations::lookup(const QString &key) const
{
    for (const QString &lang : {m_language, QStringLiteral("en")}) {
        auto table = m_tables.constFind(lang);
        if (table == m_tables.constEnd())
            continue;
        auto text = table->constFind(key);
        if (text != table->constEnd())
            return *text;
    }
    return key;
}

QString trKey(const QString &key) { return AppTranslations::instance().lookup(key); }

QString trParams(const QString &key, const QHash<QString, QString> &params)
{
    QString text = trKey(key);
    for (auto it = params.constBegin(); it != params.constEnd(); ++it)
        text.replace(QLatin1Char('@') + it.key(), it.value());
    return text;
}

} // namespace qv
