#include "i18n/app_translations.h"

#include "utils/console.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace qv {

AppTranslations::AppTranslations() { loadFromResources(); }

AppTranslations &AppTranslations::instance()
{
    static AppTranslations translations;
    return translations;
}

const QStringList &AppTranslations::supportedLanguages()
{
    static const QStringList languages{u"pt"_qs, u"en"_qs, u"es"_qs, u"fr"_qs, u"de"_qs, u"it"_qs};
    return languages;
}

QString AppTranslations::resolveLanguage(const QString &code)
{
    for (const QString &lang : supportedLanguages())
        if (lang == code)
            return lang;
    return u"pt"_qs;
}

void AppTranslations::setTable(const QString &language, Table texts) { m_tables.insert(language, std::move(texts)); }

const AppTranslations::Table &AppTranslations::table(const QString &language) const
{
    static const Table empty;
    auto it = m_tables.constFind(language);
    return it == m_tables.constEnd() ? empty : *it;
}

void AppTranslations::setLanguage(const QString &language)
{
    if (language == m_language)
        return;
    m_language = language;
    Q_EMIT languageChanged(language);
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

bool AppTranslations::loadFromResources()
{
    bool all = true;
    for (const QString &lang : supportedLanguages()) {
        QFile file(u":/i18n/"_qs + lang + u".json"_qs);
        Table texts;
        QJsonParseError error{};
        const QJsonDocument doc = file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll(), &error)
                                                                 : QJsonDocument();
        if (!doc.isObject()) {
            consoleLine(u"i18n"_qs, u"translation table %1 could not be read"_qs.arg(lang));
            all = false;
        } else {
            const QJsonObject object = doc.object();
            for (auto it = object.begin(); it != object.end(); ++it) {
                if (it.value().isString())
                    texts.insert(it.key(), it.value().toString());
            }
        }
        m_tables.insert(lang, std::move(texts));
    }
    return all;
}

QString trKey(const QString &key) { return AppTranslations::instance().lookup(key); }

QString trParams(const QString &key, const QHash<QString, QString> &params)
{
    QString text = trKey(key);
    for (auto it = params.constBegin(); it != params.constEnd(); ++it)
        text.replace(QLatin1Char('@') + it.key(), it.value());
    return text;
}

void onLanguageChanged(QObject *context, std::function<void()> apply)
{
    apply();
    QObject::connect(&AppTranslations::instance(), &AppTranslations::languageChanged, context,
                     [apply = std::move(apply)](const QString &) { apply(); });
}

} // namespace qv
