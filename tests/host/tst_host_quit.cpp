// The real host program, QV_Software, ends when the operator quits: signed in, with the queue
// screen's real-time channel up and notifications arriving with their sound, it quits through
// the application menu's Quit, Ctrl+Q or by closing its window; on the login screen, before any
// sign-in, through Ctrl+Q and the menu's Quit too. The process exits with status 0 within 3 s,
// every time. A driver plug-in (tests/support/host_driver) plays the operator's
// hand inside the program; the program itself is the one that ships.
#include "support/host_program.h"
#include "support/sample_platform.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace qv;

class TstHostQuit : public QObject
{
    Q_OBJECT

    SamplePlatform platform;

    // A throw-away home whose stores hold a signed-in operator (user 42 of company 7), as a
    // sign-in of an earlier run leaves them.
    void signIn(const QTemporaryDir &home)
    {
        test::withHostStores(home.path(), [this] { test::storeSignedInOperator(platform.operatorToken()); });
    }

private Q_SLOTS:
    void initTestCase() { test::startPlatformForHost(platform); }

    void cleanup() { test::forgetHostSecrets(); }

    void quitsPromptly_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("signedIn");
        for (int run = 1; run <= 10; ++run) {
            QTest::addRow("menu quit %d", run) << QStringLiteral("menu") << true;
            QTest::addRow("window closed %d", run) << QStringLiteral("window") << true;
        }
        for (int run = 1; run <= 3; ++run) {
            QTest::addRow("Ctrl+Q %d", run) << QStringLiteral("keys") << true;
            QTest::addRow("Ctrl+Q on the login screen %d", run) << QStringLiteral("keys") << false;
            QTest::addRow("menu quit on the login screen %d", run) << QStringLiteral("menu") << false;
        }
    }

    void quitsPromptly()
    {
        QFETCH(QString, how);
        QFETCH(bool, signedIn);
        platform.reset();
        test::forgetHostSecrets();
        QTemporaryDir home;
        QVERIFY(home.isValid());
        if (signedIn)
            signIn(home);

        test::Host host;
        test::startHost(host, home.path(), {how});
        if (QTest::currentTestFailed())
            return;

        if (signedIn) {
            // Signed in: the shell, its queue screen, and the queue's real-time channel registered.
            QTRY_VERIFY2_WITH_TIMEOUT(!host.report("shell").isEmpty(), qPrintable(host.tail()), 60000);
            QTRY_VERIFY_WITH_TIMEOUT(!platform.registerCalls().isEmpty(), 30000);

            // Notifications arrive, each with its sound; the bell's panel lists them.
            host.ask("open-bell");
            for (int id = 1; id <= 3; ++id)
                platform.sendNotification({{"id", 900 + id}, {"title", QStringLiteral("Aviso %1").arg(id)}, {"message", "Olá"}});
            QTRY_VERIFY2_WITH_TIMEOUT(host.report("rows").toInt() >= 3, qPrintable(host.tail()), 30000);
        } else {
            // Nobody signed in yet: the login screen.
            QTRY_VERIFY2_WITH_TIMEOUT(!host.report("login").isEmpty(), qPrintable(host.tail()), 60000);
        }

        QElapsedTimer clock;
        clock.start();
        host.ask("quit");
        const bool ended = host.process.waitForFinished(3000);
        const qint64 took = clock.elapsed();
        QVERIFY2(ended, qPrintable(QStringLiteral("still running 3 s after the quit\n") + host.tail()));
        QCOMPARE(host.process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(host.process.exitCode() == 0,
                 qPrintable(QStringLiteral("exit code %1 after %2 ms\n").arg(host.process.exitCode()).arg(took) + host.tail()));
    }
};

QTEST_GUILESS_MAIN(TstHostQuit)
#include "tst_host_quit.moc"
