// Preferences accessor and the stored sign-in, against the real Secret Service
// (gnome-keyring under the test harness) and a real QSettings file.

#include "data/network/login_model.h"
#include "plugins/settings_preferences.h"
#include "sp_util.h"
#include "support/test_plugins.h"
#include "utils/console.h"
#include "utils/preference_keys.h"
#include "utils/shared_pref_utils.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QSettings>
#include <QtTest>

using namespace qv;
using namespace qv::test;

namespace {

// Runs the preferences accessor and the sign-in functions against a real keyring and settings
// file. A test prepares the stores, calls SpUtil::getInstance to load them, and then looks at the
// result through SpUtil, through a separate QSettings and through a keyring lookup that bypasses
// the accessor. restart() stands for a new start of the app: memory is lost, both stores remain.
// Old values are moved out of the settings file, and failed deletes are tried again, during
// getInstance, so whatever a test wants to influence must be set before that call. Console lines
// are collected here between init and cleanup.
QStringList g_console;
void captureConsole(const QString &line) { g_console << line; }

// Holds a password on purpose, so the tests can check that neither its key nor its value reaches
// the keyring.
const QByteArray kUserWithPassword = R"({"status":200,"message":"ok","data":{"id":42,"name":"Ana","email":"ana@example.pt",)"
                                     R"("password":"hunter2","access_token":"tok-1","print_ping_time":5}})";

} // namespace

class TestSpUtil : public QObject
{
    Q_OBJECT

private:
    // Replaced by each restart, so read counts and failure switches start afresh; a test sets its
    // switches after restart().
    RealPlugins m_plugins;

    // Starts the app over: fresh accessor, same files and keyring.
    void restart()
    {
        resetApp();
        m_plugins = installRealPlugins();
    }

    void writeIni(const QString &key, const QVariant &value)
    {
        QSettings ini(m_plugins.iniPath, QSettings::IniFormat);
        ini.setValue(key, value);
        // Writes the value to disk now, so that the plugins installed by a later restart() find
        // it.
        ini.sync();
    }

    bool iniContains(const QString &key)
    {
        QSettings ini(m_plugins.iniPath, QSettings::IniFormat);
        // Also true for a key with an empty value, so a false result means the entry is really
        // gone.
        return ini.contains(key);
    }

private Q_SLOTS:
    void init()
    {
        resetApp();
        m_plugins = installRealPlugins();
        // The first install is needed to learn the path. After the file is removed the plugins are
        // installed again, so none keeps values read from the old file.
        QFile::remove(m_plugins.iniPath);
        resetApp();
        m_plugins = installRealPlugins();
        // The keyring doesn't go away with the file, so entries left by an earlier test are
        // deleted one by one.
        for (const char *key : {prefs::accessToken.key, prefs::loginUser.key, prefs::settingUser.key})
            QVERIFY(QCoro::waitFor(m_plugins.secure->inner().remove(QString::fromLatin1(key))).ok);
        // Cleared just before the sink is set, so lines from the setup don't count.
        g_console.clear();
        setConsoleSink(captureConsole);
    }

    void cleanup() { setConsoleSink(nullptr); }

    void notReadyGivesDefaultsAndDropsWrites()
    {
        QCOMPARE(SpUtil::getString(prefs::appLocale.name(), u"pt"_qs), u"pt"_qs);
        QCOMPARE(SpUtil::getBool(prefs::isFirstTime.name(), true), true);
        // Before getInstance has run, a write is dropped and reports nullopt instead of a result.
        QCOMPARE(QCoro::waitFor(SpUtil::putString(prefs::appLocale.name(), u"en"_qs)), std::nullopt);
        QCOMPARE(QCoro::waitFor(SpUtil::remove(prefs::appLocale.name())), std::nullopt);
        QVERIFY(!iniContains(prefs::appLocale.name()));

        QCoro::waitFor(SpUtil::getInstance());
        // Still the default "pt": the "en" written too early was not kept for later.
        QCOMPARE(SpUtil::getString(prefs::appLocale.name(), u"pt"_qs), u"pt"_qs);
    }

    void overlappingGetInstanceReadsStoreOnce()
    {
        // Both calls are made before either is waited for, so the second arrives while loading may
        // still be under way.
        auto first = SpUtil::getInstance();
        auto second = SpUtil::getInstance();
        SpUtil *a = QCoro::waitFor(std::move(first));
        SpUtil *b = QCoro::waitFor(std::move(second));
        QCOMPARE(a, b);
        // Two separate loads would have given 4 reads.
        QCOMPARE(m_plugins.secure->reads, 2); // "access_token" and "login_user", once each
        QCoro::waitFor(SpUtil::getInstance());
        QCOMPARE(m_plugins.secure->reads, 2);
    }

    void getUserDecoding_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("hasUser");
        QTest::addColumn<qint64>("id");
        QTest::newRow("empty") << QString() << false << qint64(0);
        QTest::newRow("null") << u"null"_qs << false << qint64(0);
        QTest::newRow("array") << u"[1,2,3]"_qs << false << qint64(0);
        QTest::newRow("damaged") << u"{\"status\":200,\"data\":{"_qs << false << qint64(0);
        // Well-formed JSON, but company_id must be text. getUser answers with no user instead of
        // passing the exception on.
        QTest::newRow("type mismatch") << u"{\"data\":{\"company_id\":7}}"_qs << false << qint64(0);
        // A record that still has a password can be read; the extra field is ignored.
        QTest::newRow("with password") << QString::fromUtf8(kUserWithPassword) << true << qint64(42);
        QTest::newRow("valid") << u"{\"status\":200,\"data\":{\"id\":7,\"sync_time\":3}}"_qs << true << qint64(7);
    }

    void getUserDecoding()
    {
        QFETCH(QString, stored);
        QFETCH(bool, hasUser);
        QFETCH(qint64, id);
        QCoro::waitFor(SpUtil::getInstance());
        // Puts the raw text in directly. setUser takes a model and could not store damaged
        // records.
        QCoro::waitFor(SpUtil::putString(prefs::loginUser.name(), stored));
        const auto user = QCoro::waitFor(getUser());
        QCOMPARE(user.has_value(), hasUser);
        if (hasUser)
            QCOMPARE(user->data->id.value_or(0), id);
        QVERIFY(!iniContains(prefs::loginUser.name())); // never in the preference file
    }

    void setUserRoundTripAndNoModel()
    {
        QCoro::waitFor(SpUtil::getInstance());
        LoginModel m = LoginModel::fromJson(QJsonDocument::fromJson(kUserWithPassword).object());
        QCoro::waitFor(setUser(m));
        QCOMPARE(QCoro::waitFor(getUser()), std::optional<LoginModel>(m));
        // Looks in the keyring itself, so it tests what was stored and not what the accessor
        // remembers.
        const auto stored = secretToolLookup(m_plugins.service, prefs::loginUser.name());
        QVERIFY(stored.has_value());
        QVERIFY(!stored->contains(u"password"_qs));
        QVERIFY(!stored->contains(u"hunter2"_qs));

        // Passing no model clears the stored user.
        QCoro::waitFor(setUser(std::nullopt));
        QCOMPARE(QCoro::waitFor(getUser()), std::nullopt);
    }

    void movesValuesLeftInPreferenceFile()
    {
        writeIni(prefs::accessToken.name(), u"legacy-token"_qs);
        writeIni(prefs::loginUser.name(), QString::fromUtf8(kUserWithPassword));
        // The old values must be in the file before the new start, because the move happens in the
        // first getInstance after it.
        restart();
        QCoro::waitFor(SpUtil::getInstance());

        QCOMPARE(QCoro::waitFor(getToken()), u"legacy-token"_qs);
        QCOMPARE(secretToolLookup(m_plugins.service, prefs::accessToken.name()), std::optional<QString>(u"legacy-token"_qs));
        const auto user = secretToolLookup(m_plugins.service, prefs::loginUser.name());
        QVERIFY(user.has_value());
        // The user record isn't copied as it is: the password in the old text is gone after the
        // move, while the id is still 42.
        QVERIFY(!user->contains(u"password"_qs));
        QCOMPARE(QJsonDocument::fromJson(user->toUtf8()).object()[u"data"_qs][u"id"_qs].toInt(), 42);
        QVERIFY(!iniContains(prefs::accessToken.name()));
        QVERIFY(!iniContains(prefs::loginUser.name()));
        // Moving the values must not print them, neither the token nor the password.
        for (const QString &line : std::as_const(g_console))
            QVERIFY2(!line.contains(u"legacy-token"_qs) && !line.contains(u"hunter2"_qs), qPrintable(line));
    }

    void unreadableOldRecordIsDroppedNotMoved_data()
    {
        QTest::addColumn<QString>("old");
        // None of these three gives a user, so there is nothing worth moving to the keyring.
        QTest::newRow("empty") << QString();
        QTest::newRow("null") << u"null"_qs;
        QTest::newRow("damaged") << u"{oops"_qs;
    }

    void unreadableOldRecordIsDroppedNotMoved()
    {
        QFETCH(QString, old);
        writeIni(prefs::loginUser.name(), old);
        restart();
        QCoro::waitFor(SpUtil::getInstance());
        // The entry is removed although nothing was stored in its place; otherwise each start
        // would meet it again.
        QVERIFY(!iniContains(prefs::loginUser.name()));
        QCOMPARE(secretToolLookup(m_plugins.service, prefs::loginUser.name()), std::nullopt);
        QCOMPARE(QCoro::waitFor(getUser()), std::nullopt);
    }

    void oldValueStaysWhenSecureWriteFails()
    {
        writeIni(prefs::accessToken.name(), u"legacy-token"_qs);
        restart();
        // Set after restart(), which installs new plugins, and before getInstance, which tries the
        // move.
        m_plugins.secure->failWrites = true;
        QCoro::waitFor(SpUtil::getInstance());
        // The move failed, but the token is still available for this run.
        QCOMPARE(SpUtil::getString(prefs::accessToken.name()), u"legacy-token"_qs); // still signed in
        QVERIFY(iniContains(prefs::accessToken.name()));                            // nothing lost

        // The new plugins have failWrites off again, so the same move now succeeds and the old
        // entry goes.
        restart(); // the next start moves it
        QCoro::waitFor(SpUtil::getInstance());
        QVERIFY(!iniContains(prefs::accessToken.name()));
        QCOMPARE(secretToolLookup(m_plugins.service, prefs::accessToken.name()), std::optional<QString>(u"legacy-token"_qs));
    }

    void logoutKeepsSettings()
    {
        QCoro::waitFor(SpUtil::getInstance());
        QCoro::waitFor(SpUtil::putString(prefs::accessToken.name(), u"tok"_qs));
        QCoro::waitFor(setUser(LoginModel::fromJson(QJsonDocument::fromJson(kUserWithPassword).object())));
        const QStringList kept{prefs::appLocale.name(), prefs::printerName.name(), prefs::printHistory.name()};
        for (const QString &key : kept)
            QCoro::waitFor(SpUtil::putString(key, key + u"-value"_qs));

        QCoro::waitFor(onLogout());

        // A missing token reads as an empty string, whereas a missing user is nullopt.
        QCOMPARE(QCoro::waitFor(getToken()), QString());
        QCOMPARE(QCoro::waitFor(getUser()), std::nullopt);
        QCOMPARE(secretToolLookup(m_plugins.service, prefs::accessToken.name()), std::nullopt);
        QCOMPARE(secretToolLookup(m_plugins.service, prefs::loginUser.name()), std::nullopt);
        for (const QString &key : kept)
            QCOMPARE(SpUtil::getString(key), key + u"-value"_qs);
        // Polls, because this write may finish after onLogout has returned.
        QTRY_COMPARE(SpUtil::getBool(prefs::locationDisabled.name(), false), true);

        // Repeats the checks with empty memory, so the values have to come from the stores.
        restart(); // and after a restart
        QCoro::waitFor(SpUtil::getInstance());
        QCOMPARE(QCoro::waitFor(getUser()), std::nullopt);
        for (const QString &key : kept)
            QCOMPARE(SpUtil::getString(key), key + u"-value"_qs);
    }

    void failedDeleteAtLogoutIsRetriedAtNextStart_data()
    {
        QTest::addColumn<bool>("retryWorks");
        QTest::newRow("retry succeeds") << true;
        QTest::newRow("retry fails again") << false;
    }

    void failedDeleteAtLogoutIsRetriedAtNextStart()
    {
        QFETCH(bool, retryWorks);
        QCoro::waitFor(SpUtil::getInstance());
        QCoro::waitFor(SpUtil::putString(prefs::accessToken.name(), u"tok"_qs));
        QCoro::waitFor(setUser(LoginModel::fromJson(QJsonDocument::fromJson(kUserWithPassword).object())));

        m_plugins.secure->failRemoves = true;
        QCoro::waitFor(onLogout());
        // getUser must answer nothing even though the keyring still holds the record, as the
        // lookup below shows.
        QCOMPARE(QCoro::waitFor(getUser()), std::nullopt); // signed out for this run
        QVERIFY(std::any_of(g_console.cbegin(), g_console.cend(),
                            [](const QString &l) { return l.startsWith(u"[prefs] could not delete \"login_user\""_qs); }));
        QVERIFY(secretToolLookup(m_plugins.service, prefs::loginUser.name()).has_value()); // still in the keyring

        restart();
        // Decides whether the delete tried again in getInstance works; it has to be set between
        // the restart and that call.
        m_plugins.secure->failRemoves = !retryWorks;
        QCoro::waitFor(SpUtil::getInstance());
        // Holds in both rows: a record that should have been deleted must not sign the user in
        // again, even when the second delete fails too.
        QCOMPARE(QCoro::waitFor(getUser()), std::nullopt);
        QCOMPARE(QCoro::waitFor(getToken()), QString());
        // The record is gone if the retry worked and still in the keyring if it failed.
        QCOMPARE(secretToolLookup(m_plugins.service, prefs::loginUser.name()).has_value(), !retryWorks);

        // A fresh sign-in still works and sticks.
        QCoro::waitFor(setUser(LoginModel::fromJson(QJsonDocument::fromJson(kUserWithPassword).object())));
        QVERIFY(QCoro::waitFor(getUser()).has_value());
        // The new sign-in has to outlive a further start. A delete still owed from the logout must
        // not take the new record with it.
        restart();
        QCoro::waitFor(SpUtil::getInstance());
        QVERIFY(QCoro::waitFor(getUser()).has_value());
    }

    void signInFunctionsDefaults()
    {
        QCoro::waitFor(SpUtil::getInstance());
        QCOMPARE(getLanguageCode(), u"en"_qs);
        QCOMPARE(getDeviceId(), u"device_id"_qs);
        QCOMPARE(getIsFirsTime(), true);
        // Returns nothing to wait for, so the next line polls until the value has changed.
        setIsFirsTime();
        QTRY_COMPARE(getIsFirsTime(), false);
        // Stored as the text it is given, and polled for the same reason.
        setTime(u"2026-12-15 10:00:00"_qs);
        QTRY_COMPARE(SpUtil::getString(prefs::timeText.name()), u"2026-12-15 10:00:00"_qs);
    }
};

QTEST_GUILESS_MAIN(TestSpUtil)
#include "tst_sp_util.moc"
