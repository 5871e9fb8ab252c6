// Small shared utilities: version text, translation fallback, the service registry and the
// single-flight / lock helpers the services build on.

#include "di/get_it.h"
#include "i18n/app_translations.h"
#include "support/recording_notices.h"
#include "support/wait_for.h"
#include "utils/app_constants.h"
#include "utils/app_version.h"
#include "utils/async_mutex.h"
#include "utils/shared_run.h"
#include "utils/shown_text.h"

#include <QCoroNetworkReply>
#include <QCoroTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>

#include <optional>

using namespace qv;

namespace {
// Suspends the calling coroutine for ms milliseconds without blocking the thread, so other
// coroutines can run meanwhile. The timer lives in the coroutine frame and is started before the
// co_await, since QCoro treats an inactive timer as already finished. It needs a running event
// loop to resume.
QCoro::Task<void> sleepMs(int ms)
{
    QTimer t;
    t.setSingleShot(true);
    t.start(ms);
    co_await t;
}
// The default of 1 differs from the 7 that registry() stores, so reading 7 back proves the
// registered object itself is returned and not a default-built one.
struct Service
{
    int value = 1;
};

} // namespace

// Qt Test runs each private slot as a test, once per row where a matching _data slot exists. The
// registry, the version, the translations and the current notice interface are process-wide, so a
// test sets up the state it depends on rather than relying on slot order.
class TestAppUtils : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // An outside text is cut to its bound, never inside a grapheme cluster, and counts colour
    // emoji (one per cluster) besides characters and lines.
    void boundedTextCutsWholeClusters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxChars");
        QTest::addColumn<QString>("expected");
        // Three emoji of two UTF-16 units each plus two joiners make the 8 units, yet they form
        // one grapheme cluster. The bounds below are counted in these units.
        const QString family = QString::fromUcs4(U"\U0001F468\u200D\U0001F469\u200D\U0001F467"); // 8 units
        const QString flag = QString::fromUcs4(U"\U0001F1F5\U0001F1F9");                         // 4 units
        const QString face = QString::fromUcs4(U"\U0001F600");
        const QString ellipsis(QChar(0x2026));
        QTest::newRow("within the bound") << u"abc"_qs << 3 << u"abc"_qs;
        // The ellipsis comes on top of the bound: a limit of 3 yields 4 units here.
        QTest::newRow("one past") << u"abcd"_qs << 3 << u"abc"_qs + ellipsis;
        QTest::newRow("trailing blanks dropped") << u"ab   cd"_qs << 4 << u"ab"_qs + ellipsis;
        QTest::newRow("not inside a pair") << u"ab"_qs + face << 3 << u"ab"_qs + ellipsis;
        // The text is 1 + 8 + 1 = 10 units. A bound of 6 lands inside the family, so the cut moves
        // back to just after the "a"; the next row's bound of 9 ends exactly behind the family and
        // loses only the "b".
        QTest::newRow("not inside a joined family") << u"a"_qs + family + u"b"_qs << 6 << u"a"_qs + ellipsis;
        QTest::newRow("a whole family kept") << u"a"_qs + family + u"b"_qs << 9 << u"a"_qs + family + ellipsis;
        // Each flag is a pair of regional letters, 4 units. Cutting at 6 would leave half of the
        // second flag, so the result falls back to 4.
        QTest::newRow("not between a flag's letters") << flag + flag << 6 << flag + ellipsis;
        // Unit 4 is the plain "e" and unit 5 its accent, so the "e" goes too rather than losing
        // its accent.
        QTest::newRow("not before a combining mark") << u"cafe\u0301s"_qs << 4 << u"caf"_qs + ellipsis;
        // The character bound is set high so that the line limit decides. The break after the last
        // kept line is dropped before the ellipsis.
        QTest::newRow("lines") << u"1\n"_qs.repeated(kShownTextLines + 5) << 100000
                               << u"1\n"_qs.repeated(kShownTextLines - 1) + u"1"_qs + ellipsis;
        // Eight units repeated 655,360 times give 5,242,880 units. The expected text below is a
        // plain left(), which matches only while kNameTextChars is not a multiple of 8; otherwise
        // the cut would end on a blank, and trailing blanks are dropped.
        const QString words = u"palavra "_qs.repeated(5 * 1024 * 1024 / 8);
        QTest::newRow("megabytes") << words << int(kNameTextChars) << words.left(kNameTextChars) + ellipsis;
        QTest::newRow("colour emoji counted") << face.repeated(kShownEmoji + 5) << 1000 << face.repeated(kShownEmoji) + ellipsis;
        // Exactly at the emoji limit, so the text returns unchanged and without an ellipsis,
        // although it holds three times as many emoji code points. This needs 8 * kShownEmoji to
        // stay within 1000.
        QTest::newRow("a family counts once") << family.repeated(kShownEmoji) << 1000 << family.repeated(kShownEmoji);
    }
    void boundedTextCutsWholeClusters()
    {
        QFETCH(QString, text);
        QFETCH(int, maxChars);
        QFETCH(QString, expected);
        QCOMPARE(boundedText(text, maxChars), expected);
        // The optional overload must give the same result as the plain one for a present value.
        QCOMPARE(boundedText(std::optional<QString>(text), maxChars), std::optional<QString>(expected));
    }

    void prettyVersion_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("pretty");
        QTest::newRow("not loaded") << QString() << QString() << u"v"_qs;
        QTest::newRow("no build number") << u"1.4.2"_qs << QString() << u"v1.4.2"_qs;
        QTest::newRow("with build number") << u"1.4.2"_qs << u"37"_qs << u"v1.4.2+37"_qs;
    }
    void prettyVersion()
    {
        QFETCH(QString, version);
        QFETCH(QString, build);
        QFETCH(QString, pretty);
        // Both parts are overwritten on every row, so nothing carries over from the row before.
        AppVersion::set(version, build);
        QCOMPARE(AppVersion::pretty(), pretty);
    }

    void notices()
    {
        RecordingNotices ui;
        UiNotices::setCurrent(&ui);

        ui.floatingShown = true; // a notice that does not close at once
        QCOMPARE(AppConstants::showGetSnackBar(u"Falhou"_qs), NoticeId(1));
        QCOMPARE(ui.calls, (QStringList{u"close"_qs, u"cancelAll"_qs, u"floating"_qs}));
        QCOMPARE(ui.floating.last().title, u"Hold Up!"_qs);
        QCOMPARE(ui.floating.last().message, u"Falhou"_qs);
        QCOMPARE(ui.floating.last().durationMs, 3000);
        QCOMPARE(ui.floating.last().titleStyle, (TextStyle{u"Gilroy"_qs, 12, Qt::white}));
        QCOMPARE(ui.floating.last().messageStyle.size, 10.0);

        // Emptied so that the next comparisons see only what showSnackBar calls; from here the log
        // grows across both calls.
        ui.calls.clear();
        int retried = 0;
        AppConstants::showSnackBar(u"Unauthorized"_qs, nullptr, [&] { ++retried; });
        QCOMPARE(ui.calls, QStringList{u"clearSnacks"_qs}); // cleared, nothing shown
        AppConstants::showSnackBar(u"No Internet"_qs, nullptr, [&] { ++retried; });
        QCOMPARE(ui.calls, (QStringList{u"clearSnacks"_qs, u"clearSnacks"_qs, u"snack"_qs}));
        QCOMPARE(ui.snackBars.last().actionLabel, u"Retry"_qs);
        QVERIFY(ui.snackBars.last().persistent);
        QCOMPARE(ui.snackBars.last().durationMs, 3600 * 1000);
        // Runs the stored action by hand. A count of 1 shows that Retry reaches the callback and
        // that the "Unauthorized" call did not run its own.
        ui.snackBars.last().action();
        QCOMPARE(retried, 1);

        // The recorder is a local object, so the global pointer to it has to be cleared before
        // this function returns.
        UiNotices::setCurrent(nullptr);
        QCOMPARE(AppConstants::showGetSnackBar(u"x"_qs), NoticeId(0)); // no interface: dropped
    }

    void translationFallback()
    {
        auto &t = AppTranslations::instance();
        t.setTable(u"en"_qs, {{u"login.title"_qs, u"Sign in"_qs}, {u"a.b"_qs, u"Hello @name"_qs}});
        t.setTable(u"pt"_qs, {{u"login.title"_qs, u"Entrar"_qs}});
        t.setLanguage(u"pt"_qs);
        QCOMPARE(trKey(u"login.title"_qs), u"Entrar"_qs);
        QCOMPARE(trKey(u"a.b"_qs), u"Hello @name"_qs);         // English fills the gap
        QCOMPARE(trKey(u"missing.key"_qs), u"missing.key"_qs); // the key itself
        // Parameters are filled in after the fallback: the English text is found first, then @name
        // is replaced.
        QCOMPARE(trParams(u"a.b"_qs, {{u"name"_qs, u"Ana"_qs}}), u"Hello Ana"_qs);
        t.setLanguage(u"xx"_qs); // a language without a table
        QCOMPARE(trKey(u"login.title"_qs), u"Sign in"_qs);
    }

    void registry()
    {
        getIt().reset();
        QVERIFY(!getIt().isRegistered<Service>());
        QVERIFY(!getIt().isRegistered<Service>()); // asking creates nothing
        QVERIFY_THROWS_EXCEPTION(std::logic_error, getIt().get<Service>());
        getIt().registerSingleton(std::make_unique<Service>(Service{7}));
        QCOMPARE(getIt().get<Service>().value, 7);
        // A second registration of the same type throws instead of replacing the first.
        QVERIFY_THROWS_EXCEPTION(std::logic_error, getIt().registerSingleton(std::make_unique<Service>()));
        getIt().reset();
    }

    // Work a closer ends (a request aborted by closing the HTTP client) reaches whoever waits
    // for it before the registry lets the objects go: the resumption of an awaiting coroutine
    // is queued to the reply, which dies with its client.
    void registryEndsWhatItsClosersAbort()
    {
        getIt().reset();
        QTcpServer silent; // takes the connection and never answers
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        // Replies are children of their manager by default, which is how the closer finds those
        // still open. findChildren returns a separate list, so aborting does not disturb the loop.
        const std::function<void(QNetworkAccessManager &)> abortReplies = [](QNetworkAccessManager &client) {
            for (QNetworkReply *reply : client.findChildren<QNetworkReply *>())
                reply->abort();
        };
        auto &http = getIt().registerSingleton<QNetworkAccessManager>(std::make_unique<QNetworkAccessManager>(), abortReplies);
        std::optional<QNetworkReply::NetworkError> ended;
        const QUrl url(u"http://127.0.0.1:%1/"_qs.arg(silent.serverPort()));
        // The pointers and the URL are passed as parameters, which are copied into the coroutine
        // frame. The target of out must outlive the task.
        auto waiting = [](QNetworkAccessManager *client, QUrl to,
                          std::optional<QNetworkReply::NetworkError> *out) -> QCoro::Task<void> {
            QNetworkReply *reply = client->get(QNetworkRequest(to));
            // -1 means no timeout, so with a silent server only the abort can end this wait.
            co_await qCoro(reply).waitForFinished(std::chrono::milliseconds(-1));
            *out = reply->error();
        };
        QCoro::Task<void> task = waiting(&http, url, &ended);
        // Runs the event loop until the connection arrives, so the reset below meets a request
        // that is really under way.
        QTRY_VERIFY(silent.hasPendingConnections());
        QVERIFY(!ended);
        // Destroys the client, so http must not be used after this line.
        getIt().reset();
        // If the coroutine had never resumed, ended would be empty and value_or would turn that
        // into a plain mismatch.
        QCOMPARE(ended.value_or(QNetworkReply::NoError), QNetworkReply::OperationCanceledError);
        QVERIFY(task.isReady());
    }

    void sharedRunJoinsAndPassesFailures()
    {
        SharedRun<int> run;
        int starts = 0;
        auto body = [&]() -> QCoro::Task<int> {
            ++starts;
            co_await sleepMs(20);
            co_return 42;
        };
        // The body is still suspended in its 20 ms sleep when the second join comes, so both
        // callers share one run and starts stays at 1.
        auto a = run.join(body);
        auto b = run.join(body);
        QCOMPARE(test::waitFor(std::move(a)), 42);
        QCOMPARE(test::waitFor(std::move(b)), 42);
        QCOMPARE(starts, 1);

        // Sleeps before throwing so that the second caller can join the same run; the one
        // exception must then reach both waiters.
        auto failing = [&]() -> QCoro::Task<int> {
            ++starts;
            co_await sleepMs(5);
            throw std::runtime_error("Sync failed");
        };
        auto c = run.join(failing);
        auto d = run.join(failing);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, test::waitFor(std::move(c)));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, test::waitFor(std::move(d)));
        QCOMPARE(starts, 2);
        QCOMPARE(test::waitFor(run.join(body)), 42); // a finished run does not block the next
        QCOMPARE(starts, 3);
    }

    void asyncMutexSerialisesInOrder()
    {
        AsyncMutex mutex;
        QStringList log;
        // The guard lives in the coroutine frame and releases the lock only after the "-" entry is
        // logged. The lambda holds its captures by reference and must outlive the coroutines it
        // starts.
        auto worker = [&](QString name, int ms) -> QCoro::Task<void> {
            auto guard = co_await mutex.lock();
            log << name + u"+"_qs;
            co_await sleepMs(ms);
            log << name + u"-"_qs;
        };
        // QCoro tasks start when called, so a takes the lock and b and c queue in call order. The
        // first holds it for 20 ms against 1 ms for the others: without the lock, "b+" would be
        // logged before "a-".
        auto a = worker(u"a"_qs, 20);
        auto b = worker(u"b"_qs, 1);
        auto c = worker(u"c"_qs, 1);
        test::waitFor(std::move(a));
        test::waitFor(std::move(b));
        test::waitFor(std::move(c));
        QCOMPARE(log, (QStringList{u"a+"_qs, u"a-"_qs, u"b+"_qs, u"b-"_qs, u"c+"_qs, u"c-"_qs}));
        QVERIFY(!mutex.isLocked());
    }
};

// No GUI application is created, but the core one still supplies the event loop that the timers
// and the network test need.
QTEST_GUILESS_MAIN(TestAppUtils)
#include "tst_app_utils.moc"
