// Writes screenshots of the splash and the login screen (pt and en) under the build folder
// (build/tests/screenshots/) for review. They stay out of the repository.

#include "i18n/app_translations.h"
#include "ui/design/ai_logo.h"
#include "ui/frame_fixture.h"
#include "ui/screens/login/lang_switcher.h"
#include "ui/screens/login/login_view.h"

#include <QDir>
#include <QPainter>
#include <QTest>

using namespace qv;

class TstFrameScreenshots : public QObject
{
    Q_OBJECT
    test::Frame frame;
    QString folder;

    void save(const QString &name)
    {
        QTest::qWait(1200); // let the fade-ins finish
        const QImage shot = frame.host->grab().toImage();
        QVERIFY(!shot.isNull());
        const QString path = folder + u"/"_qs + name + u".png"_qs;
        QVERIFY(shot.save(path));
        // Not a blank frame: the backdrop and something drawn over it.
        QVERIFY(shot.pixelColor(5, 5) != shot.pixelColor(shot.width() / 2, shot.height() / 2)
                || shot.pixelColor(shot.width() / 4, shot.height() / 2) != shot.pixelColor(5, 5));
        qInfo("screenshot: %s", qPrintable(path));
    }

private Q_SLOTS:
    void initTestCase()
    {
        folder = QCoreApplication::applicationDirPath() + u"/screenshots"_qs;
        QDir().mkpath(folder);
        resetSessionHeroLogoVariantForTests([] { return 1; }); // the tachometer
    }

    void cleanup() { frame.teardown(); }

    void splash()
    {
        frame.boot(false);
        frame.mount(QSize(1280, 800));
        save(u"splash"_qs);
    }

    void logoVariants()
    {
        QImage strip(8 * 128, 128, QImage::Format_ARGB32_Premultiplied);
        strip.fill(QColor(0x0B, 0x12, 0x20));
        QPainter p(&strip);
        for (int i = 0; i < 8; ++i) {
            AiLogo logo(112, AiLogoVariant(i));
            p.drawImage(i * 128 + 8, 8, logo.renderAt(0.3));
        }
        p.end();
        QVERIFY(strip.save(folder + u"/logo-variants.png"_qs));
    }

    void login_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("width");
        QTest::newRow("pt") << "pt" << 1280;
        QTest::newRow("en") << "en" << 1280;
        QTest::newRow("pt-narrow") << "pt" << 860;
    }

    void login()
    {
        QFETCH(QString, language);
        QFETCH(int, width);
        frame.boot(false);
        frame.mount(QSize(width, 800));
        QVERIFY(frame.nav()->offAllNamed(u"/LoginScreen"_qs));
        auto *view = qobject_cast<LoginView *>(frame.nav()->currentView());
        QVERIFY(view);
        view->langSwitcher()->choose(language);
        save(u"login-"_qs + QString::fromLatin1(QTest::currentDataTag()));
        if (language == u"pt" && width == 1280) {
            LoginController::showDesktopAccessDeniedDialog(frame.nav()->currentView(), QString());
            save(u"login-pt-access-blocked"_qs);
            frame.dialogs().first()->done(0);
            LoginController::showErrorDialog(frame.nav()->currentView(), trKey(u"login.err_title"_qs),
                                             trKey(u"api.auth.invalid_credentials"_qs));
            save(u"login-pt-error"_qs);
        }
    }
};

QTEST_MAIN(TstFrameScreenshots)
#include "tst_frame_screenshots.moc"
