#pragma once

#include <QHash>
#include <QString>

namespace qv {

// Interface texts by dotted key ("login.title"), per language. A lookup tries the current
// language, then English, and gives the key itself back when neither has a text.
// Parameters are written "@name" and filled by trParams.
class AppTranslations
{
public:
    using Table = QHash<QString, QString>;

    static AppTranslations &instance();

    void setTable(const QString &language, Table texts);
    void setLanguage(const QString &language) { m_language = language; }
    QString language() const { return m_language; }

    QString lookup(const QString &key) const;

private:
    QHash<QString, Table> m_tables;
    QString m_language = QStringLiteral("pt");
};

// The text for key in the current language (falling back to English, then the key).
QString trKey(const QString &key);
// The same, with each "@name" replaced by params[name].
QString trParams(const QString &key, const QHash<QString, QString> &params);

} // namespace qv
