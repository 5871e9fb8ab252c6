// The settings screen's printer panel against a private cupsd with real drivers: what the
// spooler lists (names, descriptions), the kinds, the chosen queue's sizes, the routing row,
// picking and refreshing, descriptions files the operator cannot read, a spooler command that
// hangs, overlapping probes, and a visit that writes nothing.
#include "platform/preferences.h"
#include "printing/home_controller.h"
#include "printing/print_route.h"
#include "rendering/ppd_reader.h"
#include "support/capture_listener.h"
#include "support/test_cupsd.h"
#include "support/wheel.h"
#include "ui/design/qv_switch.h"
#include "ui/design/qv_theme.h"
#include "ui/frame_fixture.h"
#include "ui/screens/settings/settings_kind_badge.h"
#include "ui/screens/settings/settings_panel.h"
#include "ui/screens/settings/settings_printers.h"
#include "ui/screens/settings/settings_view.h"
#include "utils/console.h"
#include "utils/preference_keys.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <csignal>

using namespace qv;

Q_DECLARE_METATYPE(qv::PrinterKind)

namespace {

QStringList g_lines;
void sink(const QString &line) { g_lines << line; }

using Descriptions = QHash<QString, QString>;

} // namespace

Q_DECLARE_METATYPE(Descriptions)
Q_DECLARE_METATYPE(std::optional<QString>)

class TstSettingsPrinters : public QObject
{
    Q_OBJECT

    test::Frame frame;
    test::TestCupsd cupsd;
    test::CaptureListener listener;
    QTemporaryDir scripts;
    std::unique_ptr<SettingsView> view;

    HomeController *home() const { return Controllers::instance().find<HomeController>(); }

    SettingsView *show()
    {
        view = std::make_unique<SettingsView>();
        view->resize(1100, 900);
        view->show();
        return view.get();
    }

    SettingsView *showAndProbe()
    {
        SettingsView *v = show();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(v->probesApplied() == 1, 20000); }();
        return v;
    }

    QString script(const QString &name, const QByteArray &body)
    {
        const QString path = scripts.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("#!/bin/sh\n" + body);
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    QByteArray iniBytes()
    {
        Preferences::current()->sync();
        QFile f(frame.plugins.iniPath);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

    void setPref(const QString &key, const QVariant &value)
    {
        Preferences::current()->setValue(key, value);
        Preferences::current()->sync();
    }

    // The drop-down's entries as shown: label, queue, description line and badge.
    struct Entry
    {
        QString label, queue, description, badge;
    };
    QList<Entry> entries(SettingsView *v)
    {
        QList<Entry> out;
        QComboBox *c = v->queueCombo();
        for (int i = 0; i < c->count(); ++i)
            out.append({c->itemText(i), c->itemData(i, kQueueNameRole).toString(),
                        c->itemData(i, kQueueDescriptionRole).toString(), c->itemData(i, kQueueBadgeRole).toString()});
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        setConsoleSink(&sink);
        QString error;
        QVERIFY(listener.listen());
        QVERIFY2(cupsd.start(&error), qPrintable(error));
        QVERIFY2(cupsd.addQueue("QL800_Bancada", test::TestCupsd::brotherQl800Model(), listener.uri(), &error),
                 qPrintable(error));
        QVERIFY2(cupsd.addQueue("Expedicao", test::TestCupsd::zebraZplModel(), listener.uri(), &error), qPrintable(error));
        QVERIFY2(cupsd.addQueue("Office_Laser", test::TestCupsd::genericModel(), listener.uri(), &error), qPrintable(error));
        cupsd.run("/usr/sbin/lpadmin", {"-p", "QL800_Bancada", "-D", "Brother QL-800 da bancada"});
        cupsd.run("/usr/sbin/lpadmin", {"-p", "Expedicao", "-D", "Etiquetas de expedição"});
        QVERIFY(scripts.isValid());
        frame.boot(true);
        Controllers::instance().put(std::make_unique<HomeController>());
        QVERIFY(home());
    }

    void init()
    {
        g_lines.clear();
        for (const QString &key : {prefs::printerName.name(), prefs::printerAutoRouting.name()})
            Preferences::current()->remove(key);
        home()->setLpstatProgram(QStringLiteral("/usr/bin/lpstat"));
        home()->setSelectedPrinter(QString());
        PpdReader::setFolders(std::nullopt);
    }

    void cleanup() { view.reset(); }

    void cleanupTestCase()
    {
        view.reset();
        frame.teardown();
    }

    void lpstatNames_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("idle queue") << "printer Zebra_ZD421 is idle.  enabled since Mon" << QStringList{"Zebra_ZD421"};
        QTest::newRow("two queues") << "printer A is idle.\nprinter B disabled since x\n" << QStringList{"A", "B"};
        QTest::newRow("dash name") << "printer -x is idle." << QStringList{};
        QTest::newRow("colon name") << "printer a:b is idle." << QStringList{};
        QTest::newRow("single word") << "printer" << QStringList{};
        QTest::newRow("indented") << "  printer C is idle." << QStringList{};
        QTest::newRow("empty") << "" << QStringList{};
    }
    void lpstatNames()
    {
        QFETCH(QString, output);
        QFETCH(QStringList, names);
        QCOMPARE(parseLpstatQueues(output), names);
    }

    void lpstatDescriptions_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<Descriptions>("descriptions");
        QTest::newRow("description") << "printer A is idle.\n\tDescription: Brother QL\n" << Descriptions{{"A", "Brother QL"}};
        QTest::newRow("descrição trimmed") << "printer A is idle.\n\tDescrição:   Zebra da loja  \n"
                                           << Descriptions{{"A", "Zebra da loja"}};
        QTest::newRow("blank description") << "printer A is idle.\n\tDescription:    \n" << Descriptions{};
        QTest::newRow("before any header") << "\tDescription: Orphan\nprinter A is idle.\n" << Descriptions{};
        QTest::newRow("two-word line keeps queue") << "printer A is idle.\nfoo bar\n\tDescription: Kept\n"
                                                   << Descriptions{{"A", "Kept"}};
        QTest::newRow("later replaces") << "printer A is idle.\n\tDescription: One\n\tDescription: Two\n"
                                        << Descriptions{{"A", "Two"}};
        QTest::newRow("per queue") << "printer A is idle.\n\tDescription: a\nprinter B is idle.\n\tBeschreibung: b\n"
                                   << Descriptions{{"A", "a"}, {"B", "b"}};
        QTest::newRow("not indented") << "printer A is idle.\nDescription: x\n" << Descriptions{};
    }
    void lpstatDescriptions()
    {
        QFETCH(QString, output);
        QFETCH(Descriptions, descriptions);
        QCOMPARE(parseLpstatDescriptions(output), descriptions);
    }

    void resolution_data()
    {
        QTest::addColumn<std::optional<QString>>("controller");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("detected");
        QTest::addColumn<std::optional<QString>>("selected");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<bool>("store");
        using O = std::optional<QString>;
        QTest::newRow("stored listed, controller other") << O("A") << "B" << QStringList{"A", "B"} << O("B") << true << false;
        QTest::newRow("controller unlisted, stored listed") << O("X") << "B" << QStringList{"B"} << O("B") << true << false;
        QTest::newRow("stored unlisted stays") << O("C") << "Gone" << QStringList{"C", "D"} << O("Gone") << false << false;
        QTest::newRow("stored unlisted, nothing listed") << O() << "Gone" << QStringList{} << O("Gone") << false << false;
        QTest::newRow("nothing stored, controller listed") << O("D") << "" << QStringList{"C", "D"} << O("D") << true << true;
        QTest::newRow("nothing stored, controller unlisted") << O("X") << "" << QStringList{"C", "D"} << O("C") << true << true;
        QTest::newRow("nothing stored, no controller") << O() << "" << QStringList{"C"} << O("C") << true << true;
        QTest::newRow("nothing at all") << O() << "" << QStringList{} << O() << false << false;
        QTest::newRow("empty controller") << O("") << "" << QStringList{"C"} << O("C") << true << true;
    }
    void resolution()
    {
        QFETCH(std::optional<QString>, controller);
        QFETCH(QString, stored);
        QFETCH(QStringList, detected);
        QFETCH(std::optional<QString>, selected);
        QFETCH(bool, listed);
        QFETCH(bool, store);
        const QueueResolution r = resolveValid(controller, stored, QSet<QString>(detected.begin(), detected.end()), detected);
        QCOMPARE(r.queue, selected);
        QCOMPARE(r.detected, listed);
        QCOMPARE(r.store, store);
    }

    void capsText()
    {
        PrinterCapabilities caps;
        QCOMPARE(capsSummary(caps), std::nullopt);
        caps.media = {MediaOption{"w62", "w62", 62.0}, MediaOption{"Custom", "Custom", {}}};
        QCOMPARE(capsSummary(caps), QStringLiteral("Não detectados — usaremos o tamanho do template."));
        caps.media.clear();
        for (int i = 1; i <= 12; ++i)
            caps.media.append(MediaOption{QStringLiteral("m%1").arg(i), QStringLiteral("%1 mm").arg(i * 10), i * 10.0});
        caps.media.insert(2, MediaOption{"roll", "Rolo", {}}); // no width: skipped
        QCOMPARE(*capsSummary(caps), QStringLiteral("10 mm · 20 mm · 30 mm · 40 mm · 50 mm · 60 mm · 70 mm · 80 mm"));
        caps.acceptsCustom = true;
        QVERIFY(capsSummary(caps)->endsWith(QStringLiteral("80 mm · aceita tamanho personalizado")));
    }

    void routingText_data()
    {
        QTest::addColumn<bool>("on");
        QTest::addColumn<QList<PrinterKind>>("kinds");
        QTest::addColumn<QString>("start");
        const QList<PrinterKind> both{PrinterKind::generic, PrinterKind::zebra, PrinterKind::brother};
        QTest::newRow("both, on") << true << both << "Auto: ZPL → Zebra";
        QTest::newRow("both, off") << false << both << "Manual: tudo";
        QTest::newRow("brother only, on") << true << QList<PrinterKind>{PrinterKind::brother} << "Apenas uma";
        QTest::newRow("none, off") << false << QList<PrinterKind>{} << "Apenas uma";
    }
    void routingText()
    {
        QFETCH(bool, on);
        QFETCH(QList<PrinterKind>, kinds);
        QFETCH(QString, start);
        QVERIFY(autoRoutingText(on, kinds).startsWith(start));
    }

    void queuesKindsAndSizes()
    {
        setPref(prefs::printerName.key, "QL800_Bancada");
        SettingsView *v = showAndProbe();
        // In the spooler's order (it sorts by name).
        QCOMPARE(v->queues(), (QStringList{"Expedicao", "Office_Laser", "QL800_Bancada"}));
        const QList<Entry> e = entries(v);
        QCOMPARE(e.size(), 3);
        QCOMPARE(e[0].label, QStringLiteral("Etiquetas de expedição"));
        QCOMPARE(e[0].description, QStringLiteral("Etiquetas de expedição"));
        QCOMPARE(e[0].badge, QStringLiteral("Zebra"));
        // lpadmin gives a queue without -D its own name as description: one line.
        QCOMPARE(e[1].label, QStringLiteral("Office_Laser"));
        QCOMPARE(e[1].description, QString());
        QCOMPARE(e[1].badge, QStringLiteral("Genérica"));
        QCOMPARE(e[2].label, QStringLiteral("Brother QL-800 da bancada"));
        QCOMPARE(e[2].queue, QStringLiteral("QL800_Bancada"));
        QCOMPARE(e[2].badge, QStringLiteral("Brother"));
        QCOMPARE(v->queueCombo()->currentIndex(), 2);
        QVERIFY(g_lines.contains(QStringLiteral("[settings] detected 3 printers, 3 with descriptions")));

        // The routing row: both kinds present, switch on.
        auto *routing = v->findChild<QLabel *>(QStringLiteral("qv_settings_routing_text"));
        QVERIFY(routing->text().startsWith(QStringLiteral("Auto: ZPL → Zebra detectada")));
        QVERIFY(v->findChild<QvSwitch *>(QStringLiteral("qv_settings_routing_switch"))->isChecked());

        // The chosen queue's sizes box.
        QTRY_VERIFY_WITH_TIMEOUT(v->caps(), 30000);
        auto *caps = v->findChild<QLabel *>(QStringLiteral("qv_settings_caps_text"));
        QVERIFY(caps->isVisible());
        QVERIFY2(caps->text().contains(QStringLiteral(" · ")), qPrintable(caps->text()));
        QVERIFY(!caps->text().contains(QStringLiteral("Não detectados")));
    }

    void pickChangesWhatPrints()
    {
        setPref(prefs::printerName.key, "QL800_Bancada");
        SettingsView *v = showAndProbe();
        QComboBox *c = v->queueCombo();
        // The operator picks the Zebra entry.
        const int zebra = c->findData(QStringLiteral("Expedicao"), kQueueNameRole);
        QVERIFY(zebra >= 0);
        QSignalSpy caps(v, &SettingsView::capsApplied);
        QMetaObject::invokeMethod(c, "activated", Q_ARG(int, zebra));
        QCOMPARE(v->selectedQueue(), QStringLiteral("Expedicao"));
        QCOMPARE(PrintSettings::read(QString()).printer, QStringLiteral("Expedicao"));
        QCOMPARE(home()->selectedPrinter(), QStringLiteral("Expedicao"));
        QVERIFY(caps.wait(10000));
        QCOMPARE(v->caps()->queue, QStringLiteral("Expedicao"));

        // The routing switch writes only when flipped.
        auto *sw = v->findChild<QvSwitch *>(QStringLiteral("qv_settings_routing_switch"));
        QVERIFY(!Preferences::current()->contains(prefs::printerAutoRouting.name()));
        QTest::mouseClick(sw, Qt::LeftButton);
        QVERIFY(!v->autoRouting());
        QTRY_COMPARE(PrintSettings::read(QString()).autoRouting, false);
        QVERIFY(v->findChild<QLabel *>(QStringLiteral("qv_settings_routing_text"))->text().startsWith(u"Manual:"_qs));
    }

    void storedQueueNotListedStaysSelected()
    {
        setPref(prefs::printerName.key, "Driverless_Off");
        home()->setSelectedPrinter(QStringLiteral("Driverless_Off"));
        const QByteArray before = iniBytes();
        SettingsView *v = showAndProbe();
        QCOMPARE(v->selectedQueue(), QStringLiteral("Driverless_Off"));
        QVERIFY(!v->selectedDetected());
        const QList<Entry> e = entries(v);
        QCOMPARE(e.size(), 4);
        QCOMPARE(e[0].label, QStringLiteral("Driverless_Off (não detectada)"));
        QCOMPARE(e[0].badge, QStringLiteral("Genérica"));
        QCOMPARE(v->queueCombo()->currentIndex(), 0);
        QCOMPARE(iniBytes(), before);
        QCOMPARE(home()->selectedPrinter(), QStringLiteral("Driverless_Off"));
    }

    void nothingStoredTakesControllerQueue()
    {
        home()->setSelectedPrinter(QStringLiteral("Office_Laser"));
        SettingsView *v = showAndProbe();
        QCOMPARE(v->selectedQueue(), QStringLiteral("Office_Laser"));
        QCOMPARE(SpUtil::getString(prefs::printerName.name()), QStringLiteral("Office_Laser"));
    }

    void visitWritesNothing_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("queues");
        QTest::newRow("everything stored") << true << true;
        QTest::newRow("nothing stored, no queue listed") << false << false;
    }
    void visitWritesNothing()
    {
        QFETCH(bool, stored);
        QFETCH(bool, queues);
        if (stored) {
            setPref(prefs::printerName.key, "Expedicao");
            setPref(prefs::printerAutoRouting.key, "false");
        }
        if (!queues)
            home()->setLpstatProgram(script("empty-lpstat", "exit 0\n"));
        const QByteArray before = iniBytes();
        SettingsView *v = showAndProbe();
        QCOMPARE(v->queues().isEmpty(), !queues);
        if (queues)
            QTRY_VERIFY_WITH_TIMEOUT(v->caps(), 30000);
        else
            QCOMPARE(v->queueCombo()->placeholderText(), QStringLiteral("Nenhuma impressora detectada"));
        QCOMPARE(v->autoRouting(), !stored);
        view.reset();
        QCOMPARE(iniBytes(), before);
    }

    // The pointer passes over the drop-downs while the operator scrolls the page: every notch
    // scrolls the page, and neither the chosen printer nor the interval changes, on screen or
    // in the preference file.
    void wheelOverClosedDropDownsScrollsThePage_data()
    {
        QTest::addColumn<QString>("combo");
        QTest::newRow("printer") << "qv_settings_queues";
        QTest::newRow("automatic-printing interval") << "qv_auto_print_interval";
    }
    void wheelOverClosedDropDownsScrollsThePage()
    {
        QFETCH(QString, combo);
        setPref(prefs::printerName.key, "QL800_Bancada");
        // Automatic printing on, so its interval can be chosen.
        setPref(HomeController::autoPrintEnabledSetting.name(), "true");
        setPref(HomeController::autoPrintIntervalSetting.name(), "5");
        SettingsView *v = showAndProbe();
        QTRY_VERIFY_WITH_TIMEOUT(v->caps(), 30000);
        auto *box = v->findChild<QComboBox *>(combo);
        QVERIFY(box);
        QTRY_VERIFY(box->isEnabled());
        QVERIFY(box->count() > 2);
        QVERIFY(!box->view()->isVisible());
        auto *scroll = v->findChild<QScrollArea *>(QStringLiteral("qv_settings_scroll"));
        QVERIFY(scroll);
        QScrollBar *bar = scroll->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        const QByteArray before = iniBytes();
        const int index = box->currentIndex();
        for (int notch : {-1, -1, 1, -1}) {
            scroll->ensureWidgetVisible(box, 0, 200);
            QVERIFY(box->visibleRegion().boundingRect().height() > 0);
            // Down unless the page cannot go further that way.
            const int dir = (notch < 0 && bar->value() == bar->maximum()) || (notch > 0 && bar->value() == 0) ? -notch : notch;
            const int at = bar->value();
            test::turnWheel(box, dir);
            QCOMPARE(box->currentIndex(), index);
            QVERIFY2(bar->value() != at, "the page did not scroll");
        }
        QCOMPARE(v->queueCombo()->currentData(kQueueNameRole).toString(), QStringLiteral("QL800_Bancada"));
        QCOMPARE(iniBytes(), before);
        view.reset();
        QCOMPARE(iniBytes(), before);
        Preferences::current()->remove(HomeController::autoPrintEnabledSetting.name());
        Preferences::current()->remove(HomeController::autoPrintIntervalSetting.name());
    }

    void refreshAfterRemoval()
    {
        QString error;
        QVERIFY2(cupsd.addQueue("Temporaria", test::TestCupsd::genericModel(), listener.uri(), &error), qPrintable(error));
        setPref(prefs::printerName.key, "QL800_Bancada");
        SettingsView *v = showAndProbe();
        QVERIFY(v->queues().contains("Temporaria"));
        cupsd.run("/usr/sbin/lpadmin", {"-x", "Temporaria"});
        QTest::mouseClick(v->findChild<QToolButton *>(QStringLiteral("qv_settings_refresh")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(v->probesApplied(), 2, 20000);
        QVERIFY(!v->queues().contains("Temporaria"));
        QCOMPARE(entries(v).size(), 3);
    }

    void unreadableDescriptionFiles()
    {
        // An operator who cannot read the spooler's files: kinds come from the spooler's
        // make and model, so the Zebra queue with a plain name is still a Zebra.
        QTemporaryDir empty;
        PpdReader::setFolders(QStringList{empty.path() + u'/'});
        QVERIFY(!PpdReader::read("Expedicao"));
        SettingsView *v = showAndProbe();
        QCOMPARE(v->kinds().value("Expedicao"), PrinterKind::zebra);
        QCOMPARE(v->kinds().value("QL800_Bancada"), PrinterKind::brother);
        QCOMPARE(v->kinds().value("Office_Laser"), PrinterKind::generic);
        // The print run's detection gives the same answer.
        PrinterDetect::invalidate();
        QCOMPARE(QCoro::waitFor(PrinterDetect::detect("Expedicao")), PrinterKind::zebra);
    }

    void makeAndModel_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<std::optional<QString>>("model");
        using O = std::optional<QString>;
        QTest::newRow("single quotes") << "copies=1 printer-make-and-model='Zebra ZPL Label Printer' printer-type=1"
                                       << O("Zebra ZPL Label Printer");
        QTest::newRow("bare") << "printer-make-and-model=Generic printer-info=x" << O("Generic");
        QTest::newRow("escaped quote") << "printer-make-and-model='Bob\\'s Zebra'" << O("Bob's Zebra");
        QTest::newRow("double quotes") << "printer-make-and-model=\"Brother QL-800\"" << O("Brother QL-800");
        QTest::newRow("absent") << "copies=1 printer-info='Zebra'" << O();
        QTest::newRow("other key ending alike") << "xprinter-make-and-model='Zebra'" << O();
        QTest::newRow("empty") << "printer-make-and-model=''" << O();
    }
    void makeAndModel()
    {
        QFETCH(QString, output);
        QFETCH(std::optional<QString>, model);
        QCOMPARE(PrinterDetect::parseMakeAndModel(output), model);
    }

    void hangingLpstatIsKilled()
    {
        const QString pidFile = scripts.filePath("sleeper.pid");
        home()->setLpstatProgram(script("sleeping-lpstat", "echo $$ > '" + pidFile.toUtf8() + "'\nexec sleep 30\n"));
        SettingsView *v = show();
        QTRY_VERIFY_WITH_TIMEOUT(v->probesApplied() == 1, 30000);
        QVERIFY(v->queues().isEmpty());
        QVERIFY2(g_lines.contains(QStringLiteral("[settings] lpstat probe failed: timed out after 3000 ms")),
                 qPrintable(g_lines.join('\n')));
        QVERIFY(g_lines.contains(QStringLiteral("[settings] detected 0 printers, 0 with descriptions")));
        QFile f(pidFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const int pid = f.readAll().trimmed().toInt();
        QVERIFY(pid > 0);
        QTRY_VERIFY(::kill(pid, 0) != 0);
    }

    void newestProbeWins()
    {
        // The first probe answers late with a queue that no longer exists; the refresh
        // started after it answers first and stays.
        setPref(prefs::printerName.key, "Expedicao");
        home()->setLpstatProgram(script("slow-lpstat", "sleep 1\necho 'printer Old_Queue is idle.'\n"));
        SettingsView *v = show();
        home()->setLpstatProgram(QStringLiteral("/usr/bin/lpstat"));
        QSignalSpy applied(v, &SettingsView::printersApplied);
        test::waitFor(v->refreshPrinters());
        QCOMPARE(applied.count(), 1);
        QVERIFY(v->queues().contains("Expedicao"));
        // The first one ends later and is dropped.
        QTRY_COMPARE_WITH_TIMEOUT(v->probesDropped(), 1, 30000);
        QCOMPARE(applied.count(), 1);
        QVERIFY(!v->queues().contains("Old_Queue"));
    }

    void screenshot()
    {
        applyQvTheme(*qApp);
        setPref(prefs::printerName.key, "Expedicao");
        QWidget page;
        page.setObjectName(QStringLiteral("shot"));
        page.setStyleSheet(QStringLiteral("#shot { background: #0B1220; }"));
        page.setAttribute(Qt::WA_StyledBackground);
        auto *layout = new QVBoxLayout(&page);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *v = new SettingsView(&page);
        layout->addWidget(v);
        page.resize(1100, 900);
        page.show();
        QTRY_VERIFY_WITH_TIMEOUT(v->probesApplied() == 1 && v->caps(), 20000);
        QTest::qWait(300);
        const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        QVERIFY(page.grab().save(dir + QStringLiteral("/settings.png")));
        // The whole scrolling list, every panel.
        QWidget *list = v->findChild<QScrollArea *>(QStringLiteral("qv_settings_scroll"))->widget();
        QVERIFY(list->grab().save(dir + QStringLiteral("/settings_panels.png")));
        v->queueCombo()->showPopup();
        QTest::qWait(200);
        QVERIFY(v->queueCombo()->view()->window()->grab().save(dir + QStringLiteral("/settings_queues.png")));
        v->queueCombo()->hidePopup();
    }
};

QTEST_MAIN(TstSettingsPrinters)
#include "tst_settings_printers.moc"
