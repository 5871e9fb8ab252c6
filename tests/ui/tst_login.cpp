/*
 * Drives the sign-in screen in a test frame against a sample platform and checks what is shown,
 * what is stored and which requests were sent. The platform runs for the whole class, while the
 * frame is booted by openLogin and torn down after each case. A case plants its canned reply or
 * delay first, opens the screen, fills the fields through type and submits by mouse, key or direct
 * call. It then waits for a route or a dialog and reads the outcome from the view, the preferences
 * and the platform's request log. The URL case at the end needs no screen and calls the launch
 * function directly.
 */
#include "i18n/app_translations.h"
#include "platform/url_launcher.h"
#include "support/long_texts.h"
#include "support/loop_watch.h"
#include "support/sample_platform.h"
#include "ui/design/qv_buttons.h"
#include "ui/design/qv_text_field.h"
#include "ui/frame_fixture.h"
#include "ui/screens/login/lang_switcher.h"
#include "ui/screens/login/login_view.h"
#include "utils/console.h"
#include "utils/preference_keys.h"
#include "utils/shared_pref_utils.h"
#include "utils/shown_text.h"
#include "utils/url_launch.h"

#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <atomic>

using namespace qv;

namespace {

// An account the sample platform knows. The rows for other accounts keep the same password, so
// there only the account differs.
const QString kEmail = u"operador@sucatas-demo.pt"_qs;
const QString kPassword = u"Vezuvedi#2025"_qs;
// The event loop's budget for a reply of megabytes on its whole way, from the socket to the
// dialog drawn (it held the window for minutes); the sanitizer build runs several times slower.
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 kMaxGapMs = 1000;
#else
constexpr qint64 kMaxGapMs = 250;
#endif

// The longest console line (written by workers too).
std::atomic<qsizetype> g_longestLine = 0;
// Runs on whichever thread writes the line. It keeps the length alone, since the case only
// compares sizes.
void measureConsole(const QString &line)
{
    // A failed exchange reloads seen with the current maximum, so the loop decides again. With
    // seen at 10 and a line of 50, another thread may store 80 first: the exchange fails, seen
    // becomes 80, 50 is not longer and the 80 stays.
    qsizetype seen = g_longestLine.load();
    while (line.size() > seen && !g_longestLine.compare_exchange_weak(seen, line.size())) {}
}

// Serves twice: as the text expected for the account without access, and as the message of a
// canned HTTP 200 reply that must end in the plain error dialog.
const QString kBlocked =
    u"Este utilizador não tem acesso à aplicação desktop DA Vezuvedi. Contacta o administrador da empresa."_qs;

// Takes the browser's place in the plugin registry, so a click on a link leaves a URL in a list
// and opens nothing.
class RecordingLauncher final : public UrlLauncher
{
public:
    QList<QUrl> launched;
    // The answer of canLaunch. With false, the screen must not get as far as launch.
    bool available = true;
    bool canLaunch(const QUrl &) override { return available; }
    bool launch(const QUrl &url) override
    {
        launched << url;
        return true;
    }
};

} // namespace

// Qt Test runs the private slots as cases, with init and cleanup around each data row. The helpers
// above the slots rely on openLogin having run in the same case.
class TstLogin : public QObject
{
    Q_OBJECT
    test::Frame frame;
    // Shared by all the cases, so whatever one of them plants or causes here has to be undone by
    // init.
    SamplePlatform platform;
    // Not owned: openLogin moves the object into the plugin registry and keeps this pointer to
    // read the recorded URLs.
    RecordingLauncher *launcher = nullptr;

    // Looked up afresh on each call because navigation changes the current view. After a
    // successful sign-in the current view is another one and the cast gives null, so the cases
    // don't call this once /HomeScreen is reached.
    LoginView *login() const { return qobject_cast<LoginView *>(frame.nav()->currentView()); }

    // The order matters: the frame is booted, any leftover sign-in is removed, the launcher is
    // registered, and only then is the window mounted and the route opened. The default size lies
    // in the wide layout, which starts at 900.
    void openLogin(QSize size = QSize(1280, 800))
    {
        frame.boot();
        test::waitFor(onLogout()); // nothing signed in from an earlier case
        auto recording = std::make_unique<RecordingLauncher>();
        // Taken before the move, which leaves recording empty.
        launcher = recording.get();
        PluginRegistry::instance().add<UrlLauncher>(std::move(recording));
        frame.mount(size);
        QVERIFY(frame.nav()->offAllNamed(u"/LoginScreen"_qs));
        QVERIFY(login());
        QTRY_VERIFY(login()->isVisible());
        QVERIFY(login()->ctrl());
    }

    // setText replaces the old content and sends no key events, so a second call in the same case
    // starts from clean fields and nothing is submitted by it.
    void type(const QString &email, const QString &password)
    {
        login()->emailField()->edit()->setText(email);
        login()->passwordField()->edit()->setText(password);
    }

    // Reads the token from the platform's own account list, so no expected value is written into
    // the test. An unknown email gives an empty string.
    QString tokenOf(const QString &email)
    {
        for (const QJsonValue &a : platform.accounts())
            if (a[u"email"].toString() == email)
                return a[u"access_token"].toString();
        return QString();
    }

    // Keeps only the sign-in calls from the platform's log, in log order. Other requests the app
    // makes would otherwise upset the counts. As init empties the log, the result covers the
    // current case alone.
    QJsonArray loginRequests()
    {
        QJsonArray out;
        for (const QJsonValue &r : platform.control("GET", u"/requests"_qs).toArray())
            if (r[u"path"].toString() == u"/api/v1/login")
                out << r;
        return out;
    }

private Q_SLOTS:
    // Runs once. QVERIFY2 leaves the function on failure, so the environment is exported only for
    // a platform that has started.
    void initTestCase()
    {
        QVERIFY2(platform.start(), qPrintable(platform.errorString()));
        platform.exportEnvironment();
    }

    // Also runs before every data row, so each row starts from a reset platform and an empty
    // request log. The language is set back because the expected texts are Portuguese and other
    // cases switch it.
    void init()
    {
        platform.control("POST", u"/reset"_qs);
        platform.control("DELETE", u"/requests"_qs);
        AppTranslations::instance().setLanguage(u"pt"_qs);
    }

    // Qt Test calls this after a failed case too, so a check that ends a case early still gets its
    // frame torn down.
    void cleanup() { frame.teardown(); }

    // The message column is a prefix, not the whole text: replies compares it with startsWith. A
    // row with an empty rule is answered by the platform itself.
    void replies_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QJsonObject>("rule"); // a canned reply of the platform, or none
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("dialog"); // "", "error" or "blocked"
        QTest::addColumn<QString>("message");

        // The status argument is the HTTP status; the body may carry a status field of its own,
        // and the two can differ. The type "json" sends the body as JSON, while "text" is used for
        // bodies that are not a JSON object.
        auto reply = [](int status, QJsonValue body, QString type = u"json"_qs) {
            return QJsonObject{
                {u"path"_qs, u"/api/v1/login"_qs}, {u"status"_qs, status}, {u"body"_qs, body}, {u"body_type"_qs, type}};
        };
        // The dialog and message columns stay empty because replies returns early for /HomeScreen
        // and checks that there is no dialog at all.
        QTest::newRow("200") << kEmail << kPassword << QJsonObject() << "/HomeScreen"
                             << ""
                             << "";
        // No rule is planted: the wrong password makes the platform refuse, and its message must
        // appear in Portuguese.
        QTest::newRow("401 with a known message") << kEmail << u"wrong"_qs << QJsonObject() << "/LoginScreen"
                                                  << "error"
                                                  << "Email ou palavra-passe inválidos.";
        // HTTP says 200 and the body says 500. The number in the dialog is 500, so the body's
        // status is the one that counts.
        QTest::newRow("500 without a message")
            << kEmail << kPassword << reply(200, QJsonObject{{u"status"_qs, 500}}) << "/LoginScreen"
            << "error"
            << "Início de sessão falhou (estado 500).";
        // The body is an object without a status field, and the dialog prints the absent value as
        // null.
        QTest::newRow("no status") << kEmail << kPassword << reply(200, QJsonObject{{u"data"_qs, QJsonValue()}}) << "/LoginScreen"
                                   << "error"
                                   << "Início de sessão falhou (estado null).";
        // The text null is valid JSON but no object, so it takes the invalid reply message and not
        // the parse error of the next row.
        QTest::newRow("null") << kEmail << kPassword << reply(200, u"null"_qs, u"text"_qs) << "/LoginScreen"
                              << "error"
                              << "Resposta inválida do servidor.";
        // Only the start of the parse error is fixed here; the detail after the colon is left
        // open.
        QTest::newRow("not JSON") << kEmail << kPassword << reply(200, u"<html>maintenance</html>"_qs, u"text"_qs)
                                  << "/LoginScreen"
                                  << "error"
                                  << "FormatException:";
        // A status of 200 and a success message are not enough. The data has an id but no token,
        // so the sign-in must be refused and nothing stored.
        QTest::newRow("200 without an access token")
            << kEmail << kPassword
            << reply(200,
                     QJsonObject{
                         {u"status"_qs, 200}, {u"message"_qs, u"Login success"_qs}, {u"data"_qs, QJsonObject{{u"id"_qs, 42}}}})
            << "/LoginScreen"
            << "error"
            << "Resposta inválida do servidor.";
        // The platform refuses this account by itself. The blocked dialog shows the server's
        // sentence in full, unlike the shortened one expected two rows below.
        QTest::newRow("access blocked, thrown") << u"semacesso@sucatas-demo.pt"_qs << kPassword << QJsonObject() << "/LoginScreen"
                                                << "blocked" << kBlocked;
        // The phrase arrives in capitals and must still open the blocked dialog, with the message
        // shown exactly as it was sent.
        QTest::newRow("access blocked, in any case")
            << kEmail << kPassword
            << reply(403, QJsonObject{{u"status"_qs, 403}, {u"message"_qs, u"ACESSO À APLICAÇÃO DESKTOP negado"_qs}})
            << "/LoginScreen"
            << "blocked"
            << "ACESSO À APLICAÇÃO DESKTOP negado";
        // The same text inside a successful reply is a plain error (translated).
        QTest::newRow("access blocked, returned")
            << kEmail << kPassword << reply(200, QJsonObject{{u"status"_qs, 403}, {u"message"_qs, kBlocked}}) << "/LoginScreen"
            << "error"
            << "Este utilizador não tem acesso à aplicação desktop DA Vezuvedi.";
        // A blocked account is not the same as blocked desktop access: it gets the plain error
        // dialog.
        QTest::newRow("blocked account") << u"bloqueado@sucatas-demo.pt"_qs << kPassword << QJsonObject() << "/LoginScreen"
                                         << "error"
                                         << "A sua conta foi bloqueada.";
    }

    // One body for two outcomes. A row that reaches /HomeScreen checks the stored user and token
    // and returns; the others check the dialog, and then that nothing was stored.
    void replies()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QJsonObject, rule);
        QFETCH(QString, route);
        QFETCH(QString, dialog);
        QFETCH(QString, message);
        // Planted before the click, so that it is in place when the request arrives.
        if (!rule.isEmpty())
            platform.control("POST", u"/fail"_qs, rule);
        openLogin();
        type(email, password);
        QTest::mouseClick(login()->submitButton(), Qt::LeftButton);
        // No wait here: the click is handled before mouseClick returns, so the busy state must
        // already be set.
        QVERIFY(login()->isBusy());
        if (route == u"/HomeScreen") {
            QTRY_COMPARE(frame.nav()->currentRoute(), route);
            QVERIFY(!LoaderOverlay::instance().isShown()); // hidden before the main window opens
            const auto user = test::waitFor(getUser());
            // Both levels are optional and are checked before the next line reads through them.
            QVERIFY(user && user->data);
            QCOMPARE(user->data->email.value_or(QString()), email);
            QCOMPARE(SpUtil::getString(prefs::accessToken.name()), tokenOf(email));
            QVERIFY(frame.dialogs().isEmpty());
            return;
        }
        QTRY_COMPARE(frame.dialogs().size(), 1);
        QVERIFY(!LoaderOverlay::instance().isShown());
        // Waited for, since the busy state may end a little after the dialog appears.
        QTRY_VERIFY(!login()->isBusy());
        QCOMPARE(frame.nav()->currentRoute(), route);
        QvDialog *d = frame.dialogs().first();
        // Compares two truth values, so it fails both when a plain error opens the blocked dialog
        // and when a block opens the plain one.
        QCOMPARE(d->objectName() == u"qv_access_blocked_dialog", dialog == u"blocked");
        QCOMPARE(d->titleText(), dialog == u"blocked" ? u"Acesso ao posto bloqueado"_qs : u"Erro"_qs);
        auto *text = d->findChild<QLabel *>(u"qv_dialog_message"_qs);
        QVERIFY(text);
        QVERIFY2(text->text().startsWith(message), qPrintable(text->text()));
        if (dialog == u"blocked") {
            auto *hint = d->findChild<QLabel *>(u"qv_access_blocked_hint"_qs);
            QVERIFY(hint && hint->text().contains(u"\"Permitir acesso à aplicação desktop\""_qs));
        }
        QCOMPARE(d->actionLabels(), QStringList{u"OK"_qs});
        // Nothing was stored.
        QVERIFY(!test::waitFor(getUser()).has_value());
        QCOMPARE(SpUtil::getString(prefs::accessToken.name()), QString());
        // Closing must take the dialog off the frame's list at once, hence the plain check after
        // it.
        d->done(0);
        QVERIFY(frame.dialogs().isEmpty());
    }

    // A refusal whose message is megabytes long: the dialog shows its beginning cut with "…"
    // (the whole text goes to the console), and the window never stalls meanwhile.
    void longRefusalIsCut_data()
    {
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<QString>("lead");
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("kind"); // of test::longText
        // Three kinds in two variants give six rows. With HTTP 200 the refusal is read from the
        // body and opens the plain dialog; with 403 the phrase in the lead opens the blocked
        // dialog.
        for (const char *kind : {"words", "no spaces", "emoji"}) {
            QTest::addRow("in the reply, %s", kind) << 200 << u"Recusado: "_qs << u"qv_dialog"_qs << QString::fromLatin1(kind);
            QTest::addRow("access blocked, thrown, %s", kind)
                << 403 << u"Sem acesso à aplicação desktop: "_qs << u"qv_access_blocked_dialog"_qs << QString::fromLatin1(kind);
        }
    }

    void longRefusalIsCut()
    {
        QFETCH(int, httpStatus);
        QFETCH(QString, lead);
        QFETCH(QString, dialog);
        QFETCH(QString, kind);
        const QString message = test::longText(kind, lead);
        // The body's status is 401 in both variants. Only the HTTP status and the message differ.
        platform.control("POST", u"/fail"_qs,
                         QJsonObject{{u"path"_qs, u"/api/v1/login"_qs},
                                     {u"status"_qs, httpStatus},
                                     {u"body"_qs, QJsonObject{{u"status"_qs, 401}, {u"message"_qs, message}}},
                                     {u"body_type"_qs, u"json"_qs}});
        openLogin();
        type(kEmail, kPassword);
        // Reset and connected after openLogin, so lines written during start-up don't count
        // towards the longest one.
        g_longestLine = 0;
        setConsoleSink(&measureConsole);
        // Started just before the click, so opening the screen is not part of the measured time.
        test::LoopWatch watch;
        QTest::mouseClick(login()->submitButton(), Qt::LeftButton);
        QTRY_COMPARE(frame.dialogs().size(), 1);
        QvDialog *d = frame.dialogs().first();
        QCOMPARE(d->objectName(), dialog);
        QTRY_VERIFY(d->isVisible());
        auto *text = d->findChild<QLabel *>(u"qv_dialog_message"_qs);
        QVERIFY(text);
        QTRY_VERIFY(text->isVisible());
        QTest::qWaitForWindowExposed(d->window());
        d->grab(); // laid out and painted
        // Read only after the dialog has been grabbed, so that its layout and painting fall before
        // the measurement ends.
        const qint64 held = watch.worstGapMs();
        qInfo("sign-in refusal: the event loop held at most %lld ms", held);
        QVERIFY2(held <= kMaxGapMs, qPrintable(QStringLiteral("event loop held %1 ms").arg(held)));
        QVERIFY2(text->text().startsWith(lead), qPrintable(text->text().left(80)));
        // Character 0x2026 is the "…". The next check allows for it: at most kShownTextChars
        // characters of text plus this one.
        QVERIFY(text->text().endsWith(QChar(0x2026)));
        QVERIFY(text->text().size() <= kShownTextChars + 1);
        // A line longer than the message has room for all of it plus some text around it. Workers
        // may write it late, so the check waits.
        QTRY_VERIFY2(g_longestLine.load() > message.size(), "the whole text is on the console");
        setConsoleSink(nullptr);
        d->done(0);
    }

    void aSecureStoreFailureIsShown()
    {
        // Without a working secure store the operator is signed in for this run and told why
        // the next start will not find the sign-in.
        openLogin();
        // Set after openLogin, so the boot and the sign-out still have a working store and only
        // the writes that follow are refused.
        frame.plugins.secure->failWrites = true;
        type(kEmail, kPassword);
        QTest::mouseClick(login()->submitButton(), Qt::LeftButton);
        QTRY_COMPARE(frame.nav()->currentRoute(), u"/HomeScreen"_qs);
        QTRY_COMPARE(frame.dialogs().size(), 1);
        QvDialog *d = frame.dialogs().first();
        QVERIFY(d->isVisible());
        QCOMPARE(d->titleText(), u"Erro"_qs);
        // The reason given by the store has to be part of the message, after the translated
        // sentence checked next.
        QVERIFY2(d->messageText().contains(u"(write refused (test))"_qs), qPrintable(d->messageText()));
        QVERIFY(d->messageText().startsWith(u"Não foi possível guardar o início de sessão no cofre seguro"_qs));
        // The token is in the preferences in spite of the refused write, which is what keeps the
        // operator signed in for this run.
        QCOMPARE(SpUtil::getString(prefs::accessToken.name()), tokenOf(kEmail));
        frame.plugins.secure->failWrites = false;
        d->done(0);
    }

    void oneSignInAtATime()
    {
        // The delay of 400 ms keeps the first request open while the case tries to submit again.
        platform.control("POST", u"/delay"_qs, QJsonObject{{u"path"_qs, u"/api/v1/login"_qs}, {u"ms"_qs, 400}});
        openLogin();
        type(kEmail, kPassword);
        QLineEdit *password = login()->passwordField()->edit();
        password->setFocus();
        QTest::keyClick(password, Qt::Key_Return);
        QVERIFY(login()->isBusy());
        QVERIFY(login()->submitButton()->isLoading());
        QVERIFY(LoaderOverlay::instance().isShown());
        // Three more attempts by three ways: the Return key, a direct call and the button. Four
        // submits in all must leave one request in the log.
        QTest::keyClick(password, Qt::Key_Return);
        login()->submit();
        QTest::mouseClick(login()->submitButton(), Qt::LeftButton);
        QTRY_COMPARE(frame.nav()->currentRoute(), u"/HomeScreen"_qs);
        QCOMPARE(loginRequests().size(), 1);
    }

    // Spaces alone count as an empty email. The password has no such rule, as bodyAsSent shows.
    void validationOnSubmit()
    {
        openLogin();
        type(u"   "_qs, u"x"_qs);
        QCOMPARE(login()->emailField()->error(), QString()); // not while typing
        login()->submit();
        QCOMPARE(login()->emailField()->error(), u"Obrigatório"_qs);
        QCOMPARE(login()->passwordField()->error(), QString());
        QVERIFY(!login()->isBusy());
        type(kEmail, QString());
        login()->submit();
        // The second submit judges both fields anew: the email's old error goes and the password
        // gets its own.
        QCOMPARE(login()->emailField()->error(), QString());
        QCOMPARE(login()->passwordField()->error(), u"Obrigatório"_qs);
        // That nothing was sent can't be waited for, so a request gets 50 ms to turn up before the
        // log is read.
        QTest::qWait(50);
        QCOMPARE(loginRequests().size(), 0);
    }

    // The email is sent without its outer spaces, the password exactly as typed.
    void bodyAsSent()
    {
        openLogin();
        type(u"  "_qs + kEmail + u"  "_qs, u"   "_qs); // spaces alone are a password
        login()->submit();
        // The wrong password brings a dialog, which proves that the request has been answered and
        // is in the log.
        QTRY_COMPARE(frame.dialogs().size(), 1);
        const QJsonArray sent = loginRequests();
        QCOMPARE(sent.size(), 1);
        const QJsonObject body = sent[0][u"json"].toObject();
        QCOMPARE(body[u"email"].toString(), kEmail);
        QCOMPARE(body[u"password"].toString(), u"   "_qs);
        QCOMPARE(body[u"client_type"].toString(), u"desktop"_qs);
        // toInt gives 0 for a value that is not a number, so a text "1" would fail here.
        QCOMPARE(body[u"isapp"].toInt(), 1);
    }

    // The two sides of the limit: 899 is the last narrow width and 900 the first wide one.
    void layoutByWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("wide");
        QTest::newRow("899") << 899 << false;
        QTest::newRow("900") << 900 << true;
    }

    void layoutByWidth()
    {
        QFETCH(int, width);
        QFETCH(bool, wide);
        openLogin(QSize(width, 760));
        // The window system may apply the size later, and the checks below depend on the final
        // width.
        QTRY_COMPARE(login()->width(), width);
        QCOMPARE(login()->isWideLayout(), wide);
        QCOMPARE(login()->hero()->isVisible(), wide);
        QVERIFY(login()->form()->isVisible());
        // 440 is the form's upper limit in both layouts; the wide one must also use it in full.
        QVERIFY(login()->form()->width() <= 440);
        if (wide) {
            QCOMPARE(login()->form()->width(), 440);
            // Beside the hero, on the right.
            QVERIFY(login()->form()->mapTo(login(), login()->form()->rect().center()).x() > width / 2);
            QVERIFY(login()->hero()->mapTo(login(), login()->hero()->rect().center()).x() < width / 2);
        }
        // The switcher sits 16 from the top and right edges.
        const QRect lang = login()->langSwitcher()->geometry();
        QCOMPARE(lang.top(), 16);
        // QRect::right() is the last column inside the rectangle, hence the extra 1. At a width of
        // 900 the last column must be 883: 900 - 883 - 1 = 16.
        QCOMPARE(width - lang.right() - 1, 16);
    }

    // Six languages at two widths make twelve rows. Both widths are below 900, so the narrow
    // layout is the one under test.
    void noTextIsCutInAnyLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("width");
        for (const char *lang : {"pt", "en", "es", "fr", "de", "it"})
            for (int width : {480, 360}) {
                const QString name = QString::fromLatin1(lang) + u' ' + QString::number(width);
                QTest::newRow(qPrintable(name)) << QString::fromLatin1(lang) << width;
            }
    }
    void noTextIsCutInAnyLanguage()
    {
        QFETCH(QString, language);
        QFETCH(int, width);
        openLogin(QSize(width, 760));
        // Switched while the screen is open, so the texts go through relabelling and the layout
        // has to follow them.
        AppTranslations::instance().setLanguage(language);
        QTRY_COMPARE(login()->width(), width);
        QVERIFY(!login()->isWideLayout());
        QTRY_COMPARE(login()->noAccountLabel()->text(), trKey(u"login.no_account"_qs));
        QWidget *form = login()->form();
        // Lets the layout react to the new texts; the sizes read below would otherwise belong to
        // the old ones.
        QTest::qWait(20);
        int checked = 0;
        for (QLabel *label : form->findChildren<QLabel *>()) {
            if (!label->isVisibleTo(form) || label->text().isEmpty())
                continue;
            ++checked;
            const QString what = language + u": \""_qs + label->text() + u"\""_qs;
            // A wrapping label grows downwards, so the height its text needs at the current width
            // must fit. A label on one line needs its full preferred width.
            if (label->wordWrap())
                QVERIFY2(label->heightForWidth(label->width()) <= label->height(), qPrintable(what));
            else
                QVERIFY2(label->sizeHint().width() <= label->width(), qPrintable(what));
            // Mapped to the form's coordinates, so a label inside a nested container is also
            // caught when it sticks out of the form.
            const QRect box(label->mapTo(form, QPoint(0, 0)), label->size());
            QVERIFY2(form->rect().contains(box), qPrintable(what));
        }
        for (QPushButton *button : form->findChildren<QPushButton *>()) {
            if (!button->isVisibleTo(form) || button->text().isEmpty())
                continue;
            ++checked;
            const QString what = language + u": \""_qs + button->text() + u"\""_qs;
            QVERIFY2(button->sizeHint().width() <= button->width(), qPrintable(what));
            const QRect box(button->mapTo(form, QPoint(0, 0)), button->size());
            QVERIFY2(form->rect().contains(box), qPrintable(what));
        }
        // Keeps the case from passing because the loops found little or nothing to check.
        QVERIFY(checked >= 6);
        AppTranslations::instance().setLanguage(u"pt"_qs);
    }

    void languageSwitchRelabels()
    {
        openLogin();
        QCOMPARE(login()->titleLabel()->text(), u"Iniciar sessão"_qs);
        // Done before the switch, so that an error already on screen has to change language too,
        // from "Obrigatório" to "Pflichtfeld".
        login()->submit(); // an empty form shows the validation message
        QCOMPARE(login()->emailField()->error(), u"Obrigatório"_qs);
        QComboBox *combo = login()->langSwitcher()->comboBox();
        QCOMPARE(combo->count(), 6);
        QCOMPARE(combo->itemText(4), u"🇩🇪  Deutsch"_qs);
        login()->langSwitcher()->choose(u"de"_qs);
        QCOMPARE(login()->titleLabel()->text(), u"Anmelden"_qs);
        QCOMPARE(login()->submitButton()->label(), u"Anmelden"_qs);
        QCOMPARE(login()->emailField()->error(), u"Pflichtfeld"_qs);
        // The tagline is expected in Portuguese with German chosen as well.
        QCOMPARE(login()->taglineLabel()->text(), u"Gestão inteligente de desmantelamento."_qs);
        // The choice is saved a little later than the texts change. The next check feeds the saved
        // value to the function that picks the language at start.
        QTRY_COMPARE(SpUtil::getString(prefs::appLocale.name()), u"de"_qs);
        QCOMPARE(MyApp::initialLanguage(SpUtil::getString(prefs::appLocale.name())), u"de"_qs);
        // "login.chip.*" have no German text: English fills in.
        login()->langSwitcher()->choose(u"en"_qs);
        QCOMPARE(login()->titleLabel()->text(), u"Sign in"_qs);
    }

    void passwordToggle()
    {
        openLogin();
        QLineEdit *password = login()->passwordField()->edit();
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        // The button has no accessor and is found by its object name, as in the Tab case below.
        auto *toggle = login()->passwordField()->findChild<QToolButton *>(u"qv_field_trailing"_qs);
        QVERIFY(toggle);
        toggle->click();
        QCOMPARE(password->echoMode(), QLineEdit::Normal);
        QVERIFY(login()->passwordShown());
        toggle->click();
        QCOMPARE(password->echoMode(), QLineEdit::Password);
    }

    // Every stop of Tab shows where the focus is: the screen looks different with the focus on
    // it than with the focus elsewhere (fields by their border, buttons and links by a ring).
    void everyTabStopShowsTheFocus_data()
    {
        // One size on each side of the limit of 900, so both layouts have their Tab order walked.
        QTest::addColumn<QSize>("size");
        QTest::newRow("wide") << QSize(1280, 800);
        QTest::newRow("narrow") << QSize(820, 800);
    }
    void everyTabStopShowsTheFocus()
    {
        QFETCH(QSize, size);
        openLogin(size);
        // Widgets get the keyboard focus only in an active window, so nothing below works before
        // this.
        frame.host->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(frame.host.get()));
        QLineEdit *email = login()->emailField()->edit();
        email->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(email->hasFocus());
        QList<QWidget *> stops{email};
        // Ends when Tab comes back to the email field. The 16 steps are a limit in case it never
        // does.
        for (int i = 0; i < 16; ++i) {
            QTest::keyClick(frame.host->windowHandle(), Qt::Key_Tab);
            QWidget *now = QApplication::focusWidget();
            QVERIFY(now);
            if (now == email)
                break;
            stops << now;
        }
        auto *eye = login()->passwordField()->findChild<QToolButton *>(u"qv_field_trailing"_qs);
        // These have to be among the stops; others may be too. A null pointer is tested first and
        // reported as "missing".
        for (QWidget *w : {static_cast<QWidget *>(login()->passwordField()->edit()), static_cast<QWidget *>(eye),
                           static_cast<QWidget *>(login()->submitButton()), static_cast<QWidget *>(login()->forgotButton()),
                           static_cast<QWidget *>(login()->signUpButton())})
            QVERIFY2(w && stops.contains(w), w ? qPrintable(w->objectName()) : "missing");

        for (QWidget *stop : std::as_const(stops)) {
            // A field shows its focus on its box around the text.
            QWidget *shown = qobject_cast<QLineEdit *>(stop) ? stop->parentWidget() : stop;
            // Three pixels more on each side, so a ring drawn outside the widget is in the
            // picture.
            const QRect area = QRect(shown->mapTo(frame.host.get(), QPoint(0, 0)), shown->size()).adjusted(-3, -3, 3, 3);
            // The focus has to rest on some other widget for the first picture. That is the email
            // field, except when the email field itself is under test.
            QWidget *elsewhere = stop == email ? static_cast<QWidget *>(login()->signUpButton()) : static_cast<QWidget *>(email);
            elsewhere->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(elsewhere->hasFocus());
            const QImage without = frame.host->grab(area).toImage();
            stop->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(stop->hasFocus());
            const QImage with = frame.host->grab(area).toImage();
            QVERIFY2(with != without,
                     qPrintable(QString::fromLatin1(stop->metaObject()->className()) + u' ' + stop->objectName()));
        }
    }

    // Both links must lead to the platform's own address, in the order of the clicks.
    void webLinks()
    {
        openLogin();
        login()->forgotButton()->click();
        login()->signUpButton()->click();
        QCOMPARE(launcher->launched,
                 QList<QUrl>({QUrl(platform.baseUrl() + u"/forgot-password"_qs), QUrl(platform.baseUrl() + u"/signup"_qs)}));
        launcher->available = false; // no browser registered: nothing happens
        login()->signUpButton()->click();
        QCOMPARE(launcher->launched.size(), 2);
    }

    void onlyWebAddressesReachTheBrowser_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << "https://updates.example.com/dl/app.deb" << true;
        QTest::newRow("http") << "http://127.0.0.1:8080/signup" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("custom scheme") << "smb://host/share" << false;
        QTest::newRow("relative") << "/signup" << false;
        QTest::newRow("no host") << "https:///x" << false;
    }

    void onlyWebAddressesReachTheBrowser()
    {
        QFETCH(QString, url);
        QFETCH(bool, opened);
        // Drops the launchers registered so far, so that the one added below is the one asked.
        PluginRegistry::instance().clear();
        auto recording = std::make_unique<RecordingLauncher>();
        RecordingLauncher *r = recording.get();
        PluginRegistry::instance().add<UrlLauncher>(std::move(recording));
        QCOMPARE(launchExternalUrl(QUrl(url)), opened);
        // Checked besides the return value: a refused address must not have reached the launcher
        // at all.
        QCOMPARE(r->launched.size(), opened ? 1 : 0);
        PluginRegistry::instance().clear();
    }
};

// QTEST_MAIN supplies main() with the application object. The .moc include after it is needed
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TstLogin)
#include "tst_login.moc"
