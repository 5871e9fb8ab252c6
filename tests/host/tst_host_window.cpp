#include "i18n/app_translations.h"
#include "platform/plugin_registry.h"
#include "plugins/register_plugins.h"
#include "support/test_plugins.h"
#include "support/wait_for.h"
#include "ui/root/quit_notice.h"
#include "utils/process_signals.h"
#include "window/main_window.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <signal.h>
#include <stdexcept>

using namespace qv;

class TstHostWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void geometry_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QSize>("minimum");
        // A 1440 x 900 display less the menu bar: 1324.8 x 805 rounds to 1325 x 805.
        QTest::newRow("1440x875") << QRect(0, 25, 1440, 875) << QRect(57, 60, 1325, 805) << QSize(1100, 720);
        QTest::newRow("2560x1415") << QRect(0, 25, 2560, 1415) << QRect(530, 272, 1500, 920) << QSize(1100, 720);
        // 1177.6 x 713: the first frame is not enlarged to the minimum size.
        QTest::newRow("1280x775") << QRect(0, 25, 1280, 775) << QRect(51, 56, 1178, 713) << QSize(1100, 713);
        QTest::newRow("second screen") << QRect(1440, 0, 1920, 1050) << QRect(1650, 65, 1500, 920) << QSize(1100, 720);
        QTest::newRow("no screen") << QRect() << QRect(0, 0, 1500, 920) << QSize(1100, 720);
    }

    void geometry()
    {
        QFETCH(QRect, available);
        QFETCH(QRect, frame);
        QFETCH(QSize, minimum);
        const std::optional<QRect> area = available.isNull() ? std::nullopt : std::optional<QRect>(available);
        const QRect got = initialWindowGeometry(area);
        QCOMPARE(got, frame);
        QCOMPARE(windowMinimumSize(got), minimum);
        if (area)
            QVERIFY(area->contains(got));
    }

    void windowBackgroundAndMinimumOnResize()
    {
        MainWindow window;
        window.placeOnScreen();
        QCOMPARE(window.palette().color(QPalette::Window), QColor(0x0B, 0x12, 0x20));
        QVERIFY(window.autoFillBackground());
        QVERIFY(!window.windowFlags().testFlag(Qt::FramelessWindowHint)); // a normal frame on Linux
        window.show();
        window.resize(400, 300); // the operator cannot make it smaller than the minimum
        QCOMPARE(window.size(), window.minimumSize());
        QVERIFY(QApplication::quitOnLastWindowClosed());
    }

    void plugInsInTheirOrder()
    {
        PluginRegistry::instance().clear();
        registerHostPlugins();
        const QStringList expected{
            u"audio_player"_qs,     u"network_connectivity"_qs, u"file_picker"_qs,     u"secure_storage"_qs,
            u"desktop_notifier"_qs, u"package_info"_qs,         u"app_directories"_qs, u"printing"_qs,
            u"preferences"_qs,      u"sqlcipher_loader"_qs,     u"url_launcher"_qs,    u"video_player"_qs};
        QCOMPARE(PluginRegistry::instance().order(), expected);
        test::resetApp();
    }

    void startUpFailureShowsAWindowAndExitsNonZero()
    {
        MainWindow window;
        window.show();
        test::waitFor(window.boot([](QWidget *) -> QCoro::Task<void> {
            throw std::runtime_error("already registered: QuorvelApi");
            co_return;
        }));
        QVERIFY(window.startupFailed());
        QCOMPARE(window.exitCode(0), 1);
        auto *message = window.findChild<QLabel *>(u"qv_startup_error_message"_qs);
        QVERIFY(message);
        QVERIFY(message->isVisible());
        QCOMPARE(message->text(), u"already registered: QuorvelApi"_qs);
        auto *close = window.findChild<QPushButton *>(u"qv_startup_error_close"_qs);
        QVERIFY(close);
        close->click();
        QVERIFY(!window.isVisible());
    }

    // The desktop's ways to end a program quit through the event loop, once per signal, never
    // inside the signal handler; a file-size limit's signal stays ignored beside them.
    void endingSignalsQuitThroughTheLoop_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }
    void endingSignalsQuitThroughTheLoop()
    {
        QFETCH(int, signal);
        ignoreFileSizeLimitSignal();
        int quits = 0;
        QuitSignals quitSignals([&quits] { ++quits; });
        QVERIFY(quitSignals.installed());
        QCOMPARE(::raise(signal), 0);
        QCOMPARE(quits, 0);
        QTRY_COMPARE(quits, 1);
        QCOMPARE(::raise(SIGXFSZ), 0);
        QCOMPARE(::raise(signal), 0);
        QTRY_COMPARE(quits, 2);
    }

    // While a quit waits for labels being sent, the notice says how many, in the operator's
    // language.
    void quitNoticeSaysHowManyLabels_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("sends");
        QTest::addColumn<QString>("text");
        QTest::newRow("pt, one") << u"pt"_qs << 1 << u"a terminar a impressão de 1 etiqueta…"_qs;
        QTest::newRow("pt, three") << u"pt"_qs << 3 << u"a terminar a impressão de 3 etiquetas…"_qs;
        QTest::newRow("en, one") << u"en"_qs << 1 << u"finishing printing 1 label…"_qs;
        QTest::newRow("en, two") << u"en"_qs << 2 << u"finishing printing 2 labels…"_qs;
    }
    void quitNoticeSaysHowManyLabels()
    {
        QFETCH(QString, language);
        QFETCH(int, sends);
        QFETCH(QString, text);
        AppTranslations::instance().setLanguage(language);
        MainWindow window;
        window.placeOnScreen();
        window.show();
        QuitNotice notice(&window);
        notice.setSends(sends == 1 ? 2 : 1);
        notice.setSends(sends);
        notice.show();
        auto *label = notice.findChild<QLabel *>(u"qv_quit_notice_text"_qs);
        QVERIFY(label && label->isVisible());
        QCOMPARE(label->text(), text);
        QVERIFY(window.frameGeometry().contains(notice.frameGeometry().center()));
        AppTranslations::instance().setLanguage(u"pt"_qs);
    }

    void successfulStartUpExitsWithTheLoopsResult()
    {
        MainWindow window;
        QWidget *mountedIn = nullptr;
        test::waitFor(window.boot([&mountedIn](QWidget *view) -> QCoro::Task<void> {
            mountedIn = view;
            co_return;
        }));
        QVERIFY(!window.startupFailed());
        QCOMPARE(mountedIn, window.contentView());
        QCOMPARE(window.exitCode(0), 0);
    }
};

QTEST_MAIN(TstHostWindow)
#include "tst_host_window.moc"
