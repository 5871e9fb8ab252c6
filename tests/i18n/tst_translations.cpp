#include "data/network/translate_api_message.h"
#include "i18n/app_translations.h"
#include "ui/root/root_view.h"

#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

using namespace qv;

namespace {

QSet<QString> keysOf(const QString &lang)
{
    const auto &table = AppTranslations::instance().table(lang);
    return QSet<QString>(table.keyBegin(), table.keyEnd());
}

QSet<QString> placeholders(const QString &text)
{
    static const QRegularExpression re(u"@([A-Za-z_]+)"_qs);
    QSet<QString> names;
    for (auto it = re.globalMatch(text); it.hasNext();)
        names << it.next().captured(1);
    return names;
}

const QStringList kGroups{u"login"_qs, u"home"_qs,     u"dash"_qs,      u"common"_qs, u"nav"_qs,   u"sidebar"_qs, u"status"_qs,
                          u"menu"_qs,  u"settings"_qs, u"validator"_qs, u"api"_qs,    u"parts"_qs, u"backups"_qs, u"det"_qs,
                          u"notif"_qs, u"imgcache"_qs, u"video"_qs,     u"quit"_qs,   u"sync"_qs,  u"print"_qs,   u"start"_qs};

} // namespace

class TstTranslations : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { AppTranslations::instance().setLanguage(u"pt"_qs); }

    void tablesAreComplete()
    {
        QCOMPARE(keysOf(u"pt"_qs).size(), 281);
        QCOMPARE(keysOf(u"pt"_qs), keysOf(u"en"_qs));
        const QSet<QString> core = keysOf(u"es"_qs);
        QCOMPARE(core.size(), 230);
        for (const QString &lang : {u"fr"_qs, u"de"_qs, u"it"_qs})
            QCOMPARE(keysOf(lang), core);
        // What the four other languages leave to English.
        for (const QString &key : keysOf(u"en"_qs) - core) {
            const QString group = key.section(u'.', 0, 0);
            const bool expected = key == u"login.chip.sync" || key == u"login.chip.print" || group == u"dash"
                || key.startsWith(u"common.coming_soon") || group == u"nav" || group == u"sidebar" || group == u"status"
                || (group == u"menu" && key != u"menu.app.check_updates");
            QVERIFY2(expected, qPrintable(key));
        }
        for (const QString &lang : AppTranslations::supportedLanguages())
            for (const QString &text : AppTranslations::instance().table(lang))
                QVERIFY2(!text.isEmpty() && !text.contains(u'\n'), qPrintable(lang));
    }

    void placeholdersMatchEnglish()
    {
        const auto &en = AppTranslations::instance().table(u"en"_qs);
        for (const QString &lang : AppTranslations::supportedLanguages()) {
            const auto &table = AppTranslations::instance().table(lang);
            for (auto it = table.begin(); it != table.end(); ++it)
                QVERIFY2(placeholders(it.value()) == placeholders(en.value(it.key())), qPrintable(lang + u" "_qs + it.key()));
        }
    }

    void everyKeyUsedInCodeExists()
    {
        // Any text literal shaped like a key of a known group, anywhere in the application.
        static const QRegularExpression literal(u"\"((%1)(\\.[a-z_]+)+)\""_qs.arg(kGroups.join(u'|')));
        const QSet<QString> known = keysOf(u"en"_qs);
        int used = 0;
        QDirIterator it(QStringLiteral(QV_SOURCE_DIR "/app"), {u"*.cpp"_qs, u"*.h"_qs}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString source = QString::fromUtf8(file.readAll());
            for (auto m = literal.globalMatch(source); m.hasNext();) {
                const QString key = m.next().captured(1);
                if (key.endsWith(u".json") || key.endsWith(u".png") || key.endsWith(u".wav"))
                    continue;
                ++used;
                QVERIFY2(known.contains(key), qPrintable(it.filePath() + u": "_qs + key));
            }
        }
        QVERIFY(used > 30);
    }

    void lookup_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::newRow("pt") << "pt"
                            << "login.title"
                            << "Iniciar sessão";
        QTest::newRow("en") << "en"
                            << "login.title"
                            << "Sign in";
        QTest::newRow("de") << "de"
                            << "login.title"
                            << "Anmelden";
        QTest::newRow("es falls back to English") << "es"
                                                  << "nav.home"
                                                  << "Home";
        QTest::newRow("unknown key") << "pt"
                                     << "login.titel"
                                     << "login.titel";
        QTest::newRow("hint pt") << "pt"
                                 << "login.access_blocked.hint"
                                 << "O administrador da empresa pode activar o teu acesso em Perfil → Utilizadores → "
                                    "\"Permitir acesso à aplicação desktop\".";
    }

    void lookup()
    {
        QFETCH(QString, language);
        QFETCH(QString, key);
        QFETCH(QString, text);
        AppTranslations::instance().setLanguage(language);
        QCOMPARE(trKey(key), text);
    }

    void parameters()
    {
        QCOMPARE(trParams(u"login.err_failed_status"_qs, {{u"status"_qs, u"500"_qs}}),
                 u"Início de sessão falhou (estado 500)."_qs);
        QCOMPARE(trParams(u"login.err_failed_status"_qs, {{u"other"_qs, u"1"_qs}}),
                 u"Início de sessão falhou (estado @status)."_qs);
        AppTranslations::instance().setLanguage(u"en"_qs);
        QCOMPARE(trParams(u"notif.history.selected"_qs, {{u"n"_qs, u"3"_qs}}), u"3 selected"_qs);
    }

    void apiMessages()
    {
        QCOMPARE(translateApiMessage(u"Email or Password are invalid!"_qs), u"Email ou palavra-passe inválidos."_qs);
        AppTranslations::instance().setLanguage(u"fr"_qs);
        QCOMPARE(translateApiMessage(u"Your account has been blocked."_qs), u"Votre compte est bloqué."_qs);
        QCOMPARE(translateApiMessage(u"Something else"_qs), u"Something else"_qs);
    }

    void startLanguage_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("language");
        QTest::newRow("none stored") << QString() << "pt";
        QTest::newRow("en") << "en"
                            << "en";
        QTest::newRow("de") << "de"
                            << "de";
        QTest::newRow("empty") << ""
                               << "pt";
        QTest::newRow("xx") << "xx"
                            << "pt";
        QTest::newRow("with a country") << "pt_PT"
                                        << "pt";
        QTest::newRow("upper case") << "EN"
                                    << "pt";
    }

    void startLanguage()
    {
        QFETCH(QString, stored);
        QFETCH(QString, language);
        QCOMPARE(MyApp::initialLanguage(stored), language);
    }

    void switchingRelabelsLiveTexts()
    {
        QLabel label;
        onLanguageChanged(&label, [&label] { label.setText(trKey(u"login.submit"_qs)); });
        QCOMPARE(label.text(), u"Entrar"_qs);
        QSignalSpy changed(&AppTranslations::instance(), &AppTranslations::languageChanged);
        AppTranslations::instance().setLanguage(u"it"_qs);
        QCOMPARE(label.text(), u"Accedi"_qs);
        AppTranslations::instance().setLanguage(u"it"_qs); // no change, no signal
        QCOMPARE(changed.count(), 1);
        {
            QLabel gone;
            onLanguageChanged(&gone, [&gone] { gone.setText(trKey(u"login.submit"_qs)); });
        }
        AppTranslations::instance().setLanguage(u"de"_qs); // a destroyed view hears nothing
        QCOMPARE(label.text(), u"Anmelden"_qs);
    }
};

QTEST_MAIN(TstTranslations)
#include "tst_translations.moc"
