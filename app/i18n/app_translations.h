#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

namespace qv {

// Interface texts by dotted key ("login.title"), per language. A lookup tries the current
// language, then English, and gives the key itself back when neither has a text.
// Parameters are written "@name" and filled by trParams.
//
// The tables are data: one JSON object per language in the resource file (":/i18n/<code>.json"),
// loaded on first use. Switching the language tells every listener (see onLanguageChanged), so
// texts on screen are looked up again at once.
class AppTranslations : public QObject
{
    Q_OBJECT

public:
    using Table = QHash<QString, QString>;

    static AppTranslations &instance();

    // Supported interface languages, in order: "pt", "en", "es", "fr", "de", "it".
    static const QStringList &supportedLanguages();
    // The first supported language equal to code; "pt" for anything else (empty, "xx", "pt_PT").
    static QString resolveLanguage(const QString &code);

    void setTable(const QString &language, Table texts);
    const Table &table(const QString &language) const;
    // Sets the current language and tells listeners when it changed.
    void setLanguage(const QString &language);
    QString language() const { return m_language; }

    QString lookup(const QString &key) const;

    // Reads ":/i18n/<code>.json" for every supported language (done on first use). A table that
    // is missing or not a JSON object of texts is left empty; returns whether all were read.
    bool loadFromResources();

Q_SIGNALS:
    void languageChanged(const QString &language);

private:
    AppTranslations();

    QHash<QString, Table> m_tables;
    QString m_language = QStringLiteral("pt");
};

// The text for key in the current language (falling back to English, then the key).
QString trKey(const QString &key);
// The same, with each "@name" replaced by params[name].
QString trParams(const QString &key, const QHash<QString, QString> &params);

// Runs apply now and again after every language switch while context lives. Views put their
// looked-up texts in apply, so they relabel themselves when the language changes.
void onLanguageChanged(QObject *context, std::function<void()> apply);

} // namespace qv
