// The update gate, banner and manual check on the real frame, against the sample platform's
// manifests: what the window shows for each result, the menu while an update is forced, the
// snooze, each dialog outcome, and which addresses reach the browser (the one edge faked).
#include "data/update/update_service.h"
#include "platform/url_launcher.h"
#include "support/long_texts.h"
#include "support/sample_platform.h"
#include "ui/frame_fixture.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/app_shell_controller.h"
#include "ui/shell/shell_actions.h"
#include "ui/shell/shell_content_area.h"
#include "ui/shell/shell_screens.h"
#include "ui/shell/shell_toolbar.h"
#include "ui/shell/status_bar.h"
#include "ui/shell/update_dialogs.h"
#include "ui/shell/update_gate.h"

#include <QAction>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

using namespace qv;

namespace {

class RecordingLauncher final : public UrlLauncher
{
public:
    QList<QUrl> launched;
    bool canLaunch(const QUrl &) override { return true; }
    bool launch(const QUrl &url) override
    {
        launched << url;
        return true;
    }
};

QString messageOf(QvDialog *d)
{
    auto *label = d->findChild<QLabel *>(u"qv_dialog_message"_qs);
    if (!label)
        return {};
    const QVariant plain = label->property("plainText");
    return plain.isValid() ? plain.toString() : label->text();
}

} // namespace

class TstUpdatePrompts : public QObject
{
    Q_OBJECT

    test::Frame frame;
    SamplePlatform platform;
    RecordingLauncher *launcher = nullptr;

    AppShell *shell() const { return qobject_cast<AppShell *>(frame.nav()->currentView()); }
    UpdateService *service() const { return getIt().find<UpdateService>(); }
    UpdateGate *gate() const { return shell() ? shell()->updateGate() : nullptr; }

    void setManifest(const QJsonObject &manifest)
    {
        platform.control("POST", u"/manifest"_qs, QJsonObject{{u"channel"_qs, u"stable"_qs}, {u"manifest"_qs, manifest}});
    }
    static QJsonObject manifest(const QString &latest, const QString &min = u"0.9.0"_qs,
                                const QString &download = u"https://downloads.example/da.deb"_qs,
                                const QString &notes = u"https://downloads.example/notes"_qs)
    {
        return QJsonObject{{u"latest_version"_qs, latest},
                           {u"min_required_version"_qs, min},
                           {u"download_url"_qs, download},
                           {u"release_notes_url"_qs, notes}};
    }

    // Boots the frame (its start-up check answers the manifest set before) and opens the main
    // window once that check has finished.
    void openShell()
    {
        frame.boot(true, [this] {
            auto recording = std::make_unique<RecordingLauncher>();
            launcher = recording.get();
            PluginRegistry::instance().add<UrlLauncher>(std::move(recording));
        });
        QVERIFY(service());
        QTRY_VERIFY(!service()->checking());
        frame.mount(QSize(1280, 800));
        AppShell::install();
        QVERIFY(frame.nav()->offAllNamed(u"/HomeScreen"_qs));
        QVERIFY(shell());
        QTRY_VERIFY(shell()->isVisible());
    }

    // Runs the check behind the menu item and waits for its outcome dialog.
    QvDialog *checkFromMenu()
    {
        const int before = int(frame.dialogs().size());
        shell()->actions()->checkUpdatesAction()->trigger();
        QvDialog *outcome = nullptr;
        QTest::qWaitFor(
            [&] {
                const auto open = frame.dialogs();
                if (open.size() > before && open.last()->objectName() != u"qv_update_checking")
                    outcome = open.last();
                return outcome != nullptr;
            },
            5000);
        return outcome;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(platform.start(), qPrintable(platform.errorString()));
        platform.exportEnvironment();
        ShellScreens::setBuilder(QvTab::parts, [] { return buildTitleOnlyScreen(QvTab::parts); });
        ShellScreens::setBuilder(QvTab::vehicles, [] { return buildTitleOnlyScreen(QvTab::vehicles); }); // likewise
    }

    void init() { platform.reset(); }

    void cleanup()
    {
        QTRY_VERIFY(!AppShell::isClearingStoredSignIn());
        frame.teardown();
    }

    void gateDecision_data()
    {
        QTest::addColumn<QString>("latest"); // "" : the manifest is not there (no result)
        QTest::addColumn<QString>("min");
        QTest::addColumn<bool>("forced");
        QTest::addColumn<bool>("banner");
        QTest::newRow("no result") << ""
                                   << "" << false << false;
        QTest::newRow("forced") << "2.0.0"
                                << "1.5.0" << true << false;
        QTest::newRow("newer version") << "1.5.0"
                                       << "0.9.0" << false << true;
        QTest::newRow("up to date") << QStringLiteral(QV_APP_VERSION) << "0.9.0" << false << false;
    }
    void gateDecision()
    {
        QFETCH(QString, latest);
        QFETCH(QString, min);
        QFETCH(bool, forced);
        QFETCH(bool, banner);
        if (latest.isEmpty())
            platform.failNext(u"/updates/stable.json"_qs, 404);
        else
            setManifest(manifest(latest, min));
        openShell();
        QCOMPARE(bool(service()->info()), !latest.isEmpty());
        QCOMPARE(gate()->forcedScreen() != nullptr, forced);
        QCOMPARE(gate()->content() != nullptr, !forced);
        QCOMPARE(shell()->toolbar() != nullptr, !forced);
        QCOMPARE(shell()->sidebar() != nullptr, !forced);
        QCOMPARE(shell()->statusSlot() != nullptr, !forced);
        QCOMPARE(gate()->banner() != nullptr, banner);
        if (banner) {
            QTRY_VERIFY(gate()->banner()->snoozed().has_value());
            QCOMPARE(gate()->banner()->text(), u"Versão 1.5.0 disponível (actual: %1)."_qs.arg(QStringLiteral(QV_APP_VERSION)));
            QVERIFY(gate()->banner()->isVisible());
            QVERIFY(gate()->banner()->height() > 20);
            QCOMPARE(gate()->banner()->geometry().bottom(), gate()->rect().bottom());
            QCOMPARE(gate()->banner()->width(), gate()->width());
        }
        if (forced) {
            auto *modal = gate()->forcedScreen();
            QVERIFY(modal->isVisible());
            QCOMPARE(
                modal->messageText(),
                u"A versão actual %1 é demasiado antiga e já não tem suporte. Atualize a aplicação para ter acesso às mais "
                "recentes funcionalidades e pacotes de segurança. Deve atualizar para a versão 2.0.0 antes de continuar."_qs.arg(
                    QStringLiteral(QV_APP_VERSION)));
            QVERIFY(modal->findChild<QPushButton *>(u"qv_forced_update_now"_qs));
        }
    }

    // While forced: a snooze changes nothing, a tab shortcut keeps the forced screen, the menu
    // keeps working (check for updates, Quit, logout); when the minimum drops, the content is
    // built again on the selected tab.
    void forcedScreenKeepsTheMenu()
    {
        setManifest(manifest(u"2.0.0"_qs, u"1.5.0"_qs));
        openShell();
        test::waitFor(service()->snooze());
        QVERIFY(gate()->forcedScreen());
        auto *ctrl = Controllers::instance().find<AppShellController>();
        shell()->actions()->selectAction(QvTab::history)->trigger();
        QCOMPARE(ctrl->tab(), QvTab::history);
        QVERIFY(gate()->forcedScreen());
        QVERIFY(!shell()->content());
        QVERIFY(shell()->actions()->quitAction()->isEnabled());
        QVERIFY(shell()->menuBar()->actions().size() >= 2);

        // The manual check: still forced, so the new-version dialog; the snooze is cleared.
        QvDialog *outcome = checkFromMenu();
        QVERIFY(outcome);
        QCOMPARE(outcome->objectName(), u"qv_update_available"_qs);
        QVERIFY(!service()->isSnoozed());
        outcome->done(-1);

        // The minimum drops: the content comes back on the selected tab.
        setManifest(manifest(QStringLiteral(QV_APP_VERSION)));
        QVERIFY(test::waitFor(service()->checkForUpdates()));
        QVERIFY(!gate()->forcedScreen());
        QVERIFY(shell()->content());
        QTRY_COMPARE(shell()->content()->currentScreen()->property("qv_tab").toInt(), int(QvTab::history));
        QVERIFY(shell()->toolbar()->isVisible());

        // Forced again, then logout from the menu works.
        setManifest(manifest(u"2.0.0"_qs, u"1.5.0"_qs));
        QVERIFY(test::waitFor(service()->checkForUpdates()));
        QVERIFY(gate()->forcedScreen());
        shell()->actions()->logoutAction()->trigger();
        QTRY_COMPARE(frame.nav()->currentRoute(), u"/LoginScreen"_qs);
    }

    // A manifest whose version is megabytes long, or a thousand emoji: the banner and the
    // status bar's chip, the dialog the chip opens and the forced page each leave the event
    // loop served and show the version's beginning cut with "…".
    void longVersionIsCut_data() { test::addLongTextRows(); }
    void longVersionIsCut()
    {
        QFETCH(QString, kind);
        const QString latest = test::longText(kind, u"9.9.9 "_qs);
        const auto cut = [](const QString &text, const QString &lead) {
            return text.startsWith(lead) && text.contains(QChar(0x2026)) && text.size() < 400;
        };
        setManifest(manifest(QStringLiteral(QV_APP_VERSION)));
        openShell();
        setManifest(manifest(latest));
        UpdateStatusChip *chip = nullptr;
        {
            test::LoopWatch watch;
            QVERIFY(test::waitFor(service()->checkForUpdates()));
            QTRY_VERIFY(gate()->banner() && gate()->banner()->isVisible());
            QTRY_VERIFY((chip = shell()->findChild<UpdateStatusChip *>()) && chip->isVisible());
            frame.host->grab();
            QVERIFY2(test::servedWithin(watch, "banner and chip"), "the event loop was held");
        }
        auto *bannerText = gate()->banner()->findChild<QLabel *>(u"qv_update_banner_text"_qs);
        QVERIFY(bannerText);
        QVERIFY2(cut(bannerText->text(), u"Versão 9.9.9"_qs), qPrintable(bannerText->text().left(80)));
        QVERIFY2(cut(chip->text(), u"Update 9.9.9"_qs), qPrintable(chip->text().left(80)));
        {
            test::LoopWatch watch;
            chip->click();
            QTRY_VERIFY(!frame.dialogs().isEmpty() && frame.dialogs().last()->objectName() == u"qv_update_available"_qs);
            frame.host->grab();
            QVERIFY2(test::servedWithin(watch, "dialog"), "the event loop was held");
        }
        QvDialog *available = frame.dialogs().last();
        QVERIFY2(cut(available->titleText(), u"Versão 9.9.9"_qs), qPrintable(available->titleText().left(80)));
        available->done(-1);
        setManifest(manifest(latest, latest));
        {
            test::LoopWatch watch;
            QVERIFY(test::waitFor(service()->checkForUpdates()));
            QTRY_VERIFY(gate()->forcedScreen() && gate()->forcedScreen()->isVisible());
            frame.host->grab();
            QVERIFY2(test::servedWithin(watch, "forced page"), "the event loop was held");
        }
        const QString forced = gate()->forcedScreen()->messageText();
        QVERIFY2(forced.contains(u"9.9.9"_qs) && forced.contains(QChar(0x2026)) && forced.size() < 600,
                 qPrintable(forced.left(300)));
    }

    // "Mais tarde" hides the banner (the snooze is stored); the result is unchanged.
    void laterHidesTheBanner()
    {
        setManifest(manifest(u"1.5.0"_qs));
        openShell();
        SoftUpdateBanner *banner = gate()->banner();
        QVERIFY(banner);
        QTRY_COMPARE(banner->snoozed(), std::optional<bool>(false));
        banner->findChild<QPushButton *>(u"qv_update_banner_later"_qs)->click();
        QTRY_COMPARE(banner->snoozed(), std::optional<bool>(true));
        QVERIFY(service()->isSnoozed());
        QCOMPARE(banner->height(), 0);
        QVERIFY(service()->info()->updateAvailable);
        // A later result with an update keeps the banner hidden.
        QVERIFY(test::waitFor(service()->checkForUpdates()));
        QCOMPARE(gate()->banner(), banner);
        QCOMPARE(banner->snoozed(), std::optional<bool>(true));
    }

    // Each way the manual check can end.
    void manualCheckOutcome_data()
    {
        QTest::addColumn<QString>("first");  // the start-up check's manifest latest ("" : fails)
        QTest::addColumn<QString>("second"); // the manual check's ("" : fails)
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("title");
        const QString v = QStringLiteral(QV_APP_VERSION);
        QTest::newRow("up to date") << v << v << "qv_update_result"
                                    << "Tudo em dia";
        QTest::newRow("newer") << v << "1.5.0"
                               << "qv_update_available"
                               << "Versão 1.5.0 disponível";
        QTest::newRow("never reached") << ""
                                       << ""
                                       << "qv_update_result"
                                       << "Verificar actualizações";
        QTest::newRow("fails after an up-to-date result") << v << ""
                                                          << "qv_update_result"
                                                          << "Verificar actualizações";
        QTest::newRow("fails after a newer result") << "1.5.0"
                                                    << ""
                                                    << "qv_update_available"
                                                    << "Versão 1.5.0 disponível";
    }
    void manualCheckOutcome()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, dialog);
        QFETCH(QString, title);
        if (first.isEmpty())
            platform.failNext(u"/updates/stable.json"_qs, 503);
        else
            setManifest(manifest(first));
        openShell();
        if (second.isEmpty())
            platform.failNext(u"/updates/stable.json"_qs, 0, SamplePlatform::Body::drop, {}, QString(), 2);
        else
            setManifest(manifest(second));
        QvDialog *outcome = checkFromMenu();
        QVERIFY(outcome);
        QCOMPARE(outcome->objectName(), dialog);
        QCOMPARE(outcome->titleText(), title);
        // The checking dialog has gone.
        for (QvDialog *d : frame.dialogs())
            QVERIFY(d->objectName() != u"qv_update_checking");
        const QString v = QStringLiteral(QV_APP_VERSION);
        if (title == u"Tudo em dia") {
            QCOMPARE(messageOf(outcome), u"Estás na versão mais recente (%1). Vou continuar a verificar de fundo."_qs.arg(v));
            QCOMPARE(outcome->actionLabels(), QStringList{u"OK"_qs});
        } else if (title == u"Verificar actualizações") {
            QCOMPARE(messageOf(outcome),
                     u"Não foi possível contactar o servidor. Verifica a tua ligação à internet e tenta de novo."_qs);
        } else {
            QCOMPARE(messageOf(outcome),
                     u"A tua versão actual é %1. Carrega em \"Atualizar\" para abrir o instalador no browser."_qs.arg(v));
            QCOMPARE(outcome->actionLabels(), (QStringList{u"Mais tarde"_qs, u"Atualizar"_qs}));
        }
    }

    // The available dialog: release-notes link only with an address; "Mais tarde" snoozes,
    // "Atualizar" opens the installer; both close the dialog.
    void availableDialogActions_data()
    {
        QTest::addColumn<QString>("notes");
        QTest::addColumn<int>("action");
        QTest::newRow("notes, later") << "https://downloads.example/notes" << 0;
        QTest::newRow("no notes, update") << "" << 1;
    }
    void availableDialogActions()
    {
        QFETCH(QString, notes);
        QFETCH(int, action);
        setManifest(manifest(u"1.5.0"_qs, u"0.9.0"_qs, u"https://downloads.example/da.deb"_qs, notes));
        openShell();
        QvDialog *d = checkFromMenu();
        QVERIFY(d);
        auto *link = d->findChild<QPushButton *>(u"qv_update_release_notes"_qs);
        QCOMPARE(link != nullptr, !notes.isEmpty());
        if (link) {
            link->click();
            QCOMPARE(launcher->launched, QList<QUrl>{QUrl(notes)});
            QVERIFY(d->isOpen());
            launcher->launched.clear();
        }
        d->findChild<QPushButton *>(u"qv_dialog_action_%1"_qs.arg(action))->click();
        QVERIFY(!d->isOpen());
        if (action == 0) {
            QVERIFY(service()->isSnoozed());
            QVERIFY(launcher->launched.isEmpty());
            // The banner already on screen stays.
            QCOMPARE(gate()->banner()->snoozed(), std::optional<bool>(false));
        } else {
            QVERIFY(!service()->isSnoozed());
            QCOMPARE(launcher->launched, QList<QUrl>{QUrl(u"https://downloads.example/da.deb"_qs)});
        }
    }

    // The checking dialog is closed by its handle: a dialog opened over it meanwhile stays.
    void checkingDialogClosedByItsHandle()
    {
        setManifest(manifest(QStringLiteral(QV_APP_VERSION)));
        openShell();
        platform.holdNext(u"/updates/stable.json"_qs);
        shell()->actions()->checkUpdatesAction()->trigger();
        QTRY_COMPARE(frame.dialogs().size(), 1);
        QCOMPARE(frame.dialogs().first()->objectName(), u"qv_update_checking"_qs);
        QPointer<QvDialog> failure = showErrorDialog(shell(), u"Falha ao imprimir"_qs, u"sem papel"_qs);
        QTRY_COMPARE(frame.dialogs().size(), 2);
        QTRY_VERIFY(!platform.requests(u"/updates/stable.json"_qs).isEmpty());
        QCOMPARE(platform.release(u"/updates/stable.json"_qs), 1);
        QTRY_VERIFY(frame.dialogs().last()->objectName() == u"qv_update_result");
        QCOMPARE(frame.dialogs().size(), 2);
        QCOMPARE(frame.dialogs().first(), failure.data());
        QVERIFY(failure->isOpen());
    }

    // Manifest addresses reach the browser only as web addresses.
    void onlyWebAddressesReachTheBrowser_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << "https://downloads.example/da.deb" << true;
        QTest::newRow("http") << "http://downloads.example/da.deb" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("no host") << "https:///da.deb" << false;
        QTest::newRow("relative") << "/downloads/da.deb" << false;
        QTest::newRow("other scheme") << "smb://share/da.deb" << false;
    }
    void onlyWebAddressesReachTheBrowser()
    {
        QFETCH(QString, address);
        QFETCH(bool, opened);
        setManifest(manifest(u"1.5.0"_qs, u"0.9.0"_qs, address));
        openShell();
        gate()->banner()->pressUpdate();
        QCOMPARE(launcher->launched.size(), opened ? 1 : 0);
        QVERIFY(gate()->banner()); // the banner stays
        // The forced screen's button too.
        setManifest(manifest(u"2.0.0"_qs, u"1.5.0"_qs, address));
        QVERIFY(test::waitFor(service()->checkForUpdates()));
        gate()->forcedScreen()->pressUpdate();
        QCOMPARE(launcher->launched.size(), opened ? 2 : 0);
        QVERIFY(gate()->forcedScreen());
    }
};

QTEST_MAIN(TstUpdatePrompts)
#include "tst_update_prompts.moc"
