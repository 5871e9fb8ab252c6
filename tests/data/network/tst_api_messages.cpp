// The small pieces around the client: message translation, the reply envelope and the common
// body parameters.
#include "data/network/endpoints.h"
#include "data/network/reply_envelope.h"
#include "data/network/translate_api_message.h"
#include "i18n/app_translations.h"
#include "sp_util.h"
#include "support/api_test_stack.h"
#include "support/wait_for.h"
#include "utils/preference_keys.h"

#include <QJsonDocument>
#include <QTest>

using namespace qv;

namespace {
// The translate() row for this text expects a translation, and matching is exact, so changing one
// letter here makes the message come back untranslated.
const QString kBlocked = QStringLiteral(
    "Este utilizador não tem acesso à aplicação desktop DA Vezuvedi. Contacta o administrador da empresa.");
} // namespace

// Tests three pure-looking helpers that in fact read shared state: the translation tables and
// current language, and the stored preferences. initTestCase() fills the tables once for the whole
// run, and each test sets whatever else it depends on before it checks a result.
class TestApiMessages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(installTestPreferences());
        auto &texts = AppTranslations::instance();
        // The two tables differ on purpose for the fallback rows: the text for
        // "api.auth.login_success" is in English only, and neither table has one for "Token
        // invalid!".
        texts.setTable(QStringLiteral("en"),
                       {{"api.auth.invalid_credentials", "Invalid email or password."},
                        {"api.auth.email_not_found", "Email not found."},
                        {"api.auth.login_success", "Signed in"},
                        {"login.access_blocked.message", "No desktop access."}});
        texts.setTable(QStringLiteral("pt"),
                       {{"api.auth.invalid_credentials", "Email ou palavra-passe inválidos."},
                        {"api.auth.email_not_found", "Email não encontrado."},
                        {"login.access_blocked.message", "Sem acesso à aplicação desktop."}});
    }

    void translate_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << "pt"
                               << ""
                               << "";
        QTest::newRow("known, pt") << "pt"
                                   << "Email or Password are invalid!"
                                   << "Email ou palavra-passe inválidos.";
        // Two spellings of the platform's message lead to the same key and so to one translation.
        QTest::newRow("other spelling, same key") << "pt"
                                                  << "Email and Password are invalid!"
                                                  << "Email ou palavra-passe inválidos.";
        QTest::newRow("known, en") << "en"
                                   << "Email not found."
                                   << "Email not found.";
        QTest::newRow("known, pt, second key") << "pt"
                                               << "Email not found."
                                               << "Email não encontrado.";
        // Portuguese lacks this text, so the English table answers with "Signed in" before the raw
        // message would be used.
        QTest::newRow("missing in pt, English text") << "pt"
                                                     << "Login success"
                                                     << "Signed in";
        // With no text in either table the platform's own words are shown, not the key.
        QTest::newRow("no text for the key") << "pt"
                                             << "Token invalid!"
                                             << "Token invalid!";
        QTest::newRow("access blocked") << "pt" << kBlocked << "Sem acesso à aplicação desktop.";
        // This row and the next fix the match as exact: neither letter case nor outer blanks are
        // evened out, and the message returns unchanged.
        QTest::newRow("other letter case") << "pt"
                                           << "email not found."
                                           << "email not found.";
        QTest::newRow("trailing blank") << "pt"
                                        << "Email not found. "
                                        << "Email not found. ";
        // No table is set for "fr" here, and the message is unknown as well; the result is still
        // the input.
        QTest::newRow("unknown") << "fr"
                                 << "Quelque chose"
                                 << "Quelque chose";
    }
    void translate()
    {
        QFETCH(QString, language);
        QFETCH(QString, message);
        QFETCH(QString, expected);
        // The language lives in the shared instance and stays set after a row, so each row sets
        // its own.
        AppTranslations::instance().setLanguage(language);
        QCOMPARE(translateApiMessage(message), expected);
    }

    void envelope_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("failure");
        // Success means a status equal to 200, as a number or as the exact text "200". The third
        // column is the expected error text and is compared only for refused replies.
        QTest::newRow("number 200") << QByteArray(R"({"status":200})") << true << "";
        QTest::newRow("text 200") << QByteArray(R"({"status":"200","message":"ok"})") << true << "";
        QTest::newRow("200.0") << QByteArray(R"({"status":200.0})") << true << "";
        QTest::newRow("201") << QByteArray(R"({"status":201,"message":"Created"})") << false << "Created";
        // The number is not cut to a whole one: 200.5 is refused. Without a message, the caller's
        // fallback "Sync failed" becomes the error text.
        QTest::newRow("200.5") << QByteArray(R"({"status":200.5})") << false << "Sync failed";
        QTest::newRow("text with blank") << QByteArray(R"({"status":" 200"})") << false << "Sync failed";
        // A boolean does not count as 200, even though a message is present.
        QTest::newRow("true") << QByteArray(R"({"status":true,"message":"yes"})") << false << "yes";
        QTest::newRow("absent") << QByteArray(R"({"message":"Token invalid!"})") << false << "Token invalid!";
        QTest::newRow("message not text") << QByteArray(R"({"status":400,"message":7})") << false << "Sync failed";
        // An empty message is still text, so it wins over the fallback and the error text is
        // empty.
        QTest::newRow("empty message") << QByteArray(R"({"status":400,"message":""})") << false << "";
    }
    void envelope()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, success);
        QFETCH(QString, failure);
        const QJsonObject object = QJsonDocument::fromJson(reply).object();
        QCOMPARE(ReplyEnvelope::isSuccess(object), success);
        // isSuccess() and require() must agree. The checks in both branches catch a throw on a
        // good reply as well as a missing throw on a bad one.
        try {
            ReplyEnvelope::require(object, QStringLiteral("Sync failed"));
            QVERIFY(success);
        } catch (const std::runtime_error &e) {
            QVERIFY(!success);
            QCOMPARE(QString::fromUtf8(e.what()), failure);
        }
    }

    void commonParameters()
    {
        // Both preferences are removed first, so that the first call shows the default device id
        // and an empty push token.
        test::waitFor(SpUtil::remove(prefs::deviceId.name()));
        test::waitFor(SpUtil::remove(prefs::fcmToken.name()));
        QJsonObject first = Endpoints::getCommonParam();
        // The five fields are the ones checked below; the count makes an added field fail the
        // test.
        QCOMPARE(first.keys().size(), 5);
        QCOMPARE(first.value(u"device_type").toString(), QStringLiteral("I"));
        QCOMPARE(first.value(u"device_id").toString(), prefs::deviceId.defaultValue);
        QCOMPARE(first.value(u"device_token").toString(), QString());
        // toInt() gives 0 for the text "1", and this check states outright that the field is a
        // JSON number.
        QVERIFY(first.value(u"isapp").isDouble());
        QCOMPARE(first.value(u"isapp").toInt(), 1);
        QCOMPARE(first.value(u"client_type").toString(), QStringLiteral("desktop"));

        // Adds a field to the first result to prove that the next call builds a fresh object
        // instead of handing out a shared one.
        first.insert(QStringLiteral("date"), QStringLiteral("x"));
        test::waitFor(SpUtil::putString(prefs::deviceId.name(), QStringLiteral("mac-1")));
        test::waitFor(SpUtil::putString(prefs::fcmToken.name(), QStringLiteral("push-1")));
        const QJsonObject second = Endpoints::getCommonParam();
        QVERIFY(!second.contains(u"date"));
        QCOMPARE(second.value(u"device_id").toString(), QStringLiteral("mac-1"));
        QCOMPARE(second.value(u"device_token").toString(), QStringLiteral("push-1"));
    }
};

QTEST_GUILESS_MAIN(TestApiMessages)
#include "tst_api_messages.moc"
