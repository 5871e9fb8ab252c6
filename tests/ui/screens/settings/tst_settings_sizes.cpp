// The label-size panels of the settings screen: what a size is, which queues get rows, the
// per-queue fallback, the hidden global sizes, the Brother panel and its hidden height, and
// the notice that names what was not stored. The queues come from a stand-in lpstat.
#include "platform/preferences.h"
#include "printing/home_controller.h"
#include "ui/frame_fixture.h"
#include "ui/screens/settings/settings_panel.h"
#include "ui/screens/settings/settings_sizes.h"
#include "ui/screens/settings/settings_view.h"
#include "utils/preference_keys.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace qv;

Q_DECLARE_METATYPE(std::optional<QString>)

class TstSettingsSizes : public QObject
{
    Q_OBJECT

    test::Frame frame;
    QTemporaryDir scripts;
    std::unique_ptr<SettingsView> view;

    HomeController *home() const { return Controllers::instance().find<HomeController>(); }

    SettingsView *showAndProbe()
    {
        view = std::make_unique<SettingsView>();
        view->resize(1100, 900);
        view->show();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(view->probesApplied() >= 1, 20000); }();
        return view.get();
    }

    static void set(const QString &key, const QString &value) { Preferences::current()->setValue(key, value); }
    static QString get(const QString &key) { return Preferences::current()->value(key).toString(); }
    static bool has(const QString &key) { return Preferences::current()->contains(key); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(scripts.isValid());
        const QString path = scripts.filePath("lpstat");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n"
                "echo 'printer ZD421_Armazem is idle.  enabled since Mon'\n"
                "[ \"$1\" = \"-l\" ] && printf '\\tDescription: Zebra do armazém\\n'\n"
                "echo 'printer QL-800 is idle.  enabled since Mon'\n"
                "echo 'printer Office_Laser is idle.  enabled since Mon'\n"
                "echo 'printer Etiquetas_zt is idle.  enabled since Mon'\n"
                "exit 0\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        frame.boot(true);
        Controllers::instance().put(std::make_unique<HomeController>());
        home()->setLpstatProgram(path);
    }

    void init()
    {
        Preferences *p = Preferences::current();
        const QStringList queues{"", "__ZD421_Armazem", "__Etiquetas_zt", "__QL-800", "__Office_Laser"};
        const QStringList bases{prefs::zebraLabelWidth.key, prefs::zebraLabelHeight.key, prefs::brotherLabelWidth.key,
                                prefs::brotherLabelHeight.key, prefs::brotherLabelKind.key};
        for (const QString &base : bases)
            for (const QString &q : queues)
                p->remove(base + q);
        p->remove(prefs::zebraHost.name());
        p->remove(prefs::showBrotherPanel.name());
        p->setValue(prefs::printerName.name(), QStringLiteral("Office_Laser"));
    }

    void cleanup() { view.reset(); }

    void cleanupTestCase()
    {
        view.reset();
        frame.teardown();
    }

    void sizes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<QString>>("stored");
        using O = std::optional<QString>;
        QTest::newRow("whole") << "62" << O("62");
        QTest::newRow("blanks") << " 62 " << O("62");
        QTest::newRow("point") << "62.5" << O("62.5");
        QTest::newRow("comma") << "62,5" << O();
        QTest::newRow("exponent") << "1e1" << O("1e1");
        QTest::newRow("zero") << "0" << O();
        QTest::newRow("negative") << "-3" << O();
        QTest::newRow("overflow") << "1e999" << O();
        QTest::newRow("empty") << "" << O();
        QTest::newRow("blank") << "   " << O();
        QTest::newRow("words") << "62mm" << O();
        QTest::newRow("infinity") << "inf" << O();
    }
    void sizes()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<QString>, stored);
        QCOMPARE(validSize(text), stored);
    }

    void queueTests()
    {
        const QStringList queues{"ZD421_Armazem", "Office_Laser", "QL-800", "Brother_1100", "Etiquetas_zt", "zebra1", "Loja_ZPL"};
        QCOMPARE(zebraQueues(queues), (QStringList{"ZD421_Armazem", "Etiquetas_zt", "zebra1", "Loja_ZPL"}));
        QCOMPARE(brotherQueues(queues), (QStringList{"QL-800", "Brother_1100"}));
        QCOMPARE(perQueueKey(prefs::zebraLabelWidth.key, "ZD421_Armazem"), QStringLiteral("zebra_label_width_mm__ZD421_Armazem"));
    }

    void rowsAndHiddenGlobals()
    {
        SettingsView *v = showAndProbe();
        QVERIFY(v->findChild<QWidget *>("qv_settings_zebra_sizes"));
        QVERIFY(v->zebraWidthField("ZD421_Armazem"));
        QVERIFY(v->zebraWidthField("Etiquetas_zt")); // the Zebra output reads its per-queue sizes too
        QVERIFY(!v->zebraWidthField("Office_Laser"));
        QCOMPARE(v->zebraWidthField("ZD421_Armazem")->text(), QString());
        // Brother panel: not allowed.
        QVERIFY(!v->findChild<QWidget *>("qv_settings_brother_sizes"));
        QCOMPARE(v->saveZebraHost(), QStringLiteral("Guardar ✓"));
        // No stored global, none introduced; nothing typed, nothing stored per queue.
        QVERIFY(!has(prefs::zebraLabelWidth.key));
        QVERIFY(!has(prefs::zebraLabelHeight.key));
        QVERIFY(!has("zebra_label_width_mm__ZD421_Armazem"));
        QVERIFY(has(prefs::zebraHost.key));
        QCOMPARE(get(prefs::zebraHost.key), QString());
    }

    void perQueueFallbackAndCopy()
    {
        set(prefs::zebraLabelWidth.key, "60");
        set(prefs::zebraLabelHeight.key, "40");
        set("zebra_label_width_mm__Etiquetas_zt", "104");
        SettingsView *v = showAndProbe();
        QCOMPARE(v->zebraWidthField("ZD421_Armazem")->text(), QStringLiteral("60"));
        QCOMPARE(v->zebraHeightField("ZD421_Armazem")->text(), QStringLiteral("40"));
        QCOMPARE(v->zebraWidthField("Etiquetas_zt")->text(), QStringLiteral("104"));
        QCOMPARE(v->zebraHeightField("Etiquetas_zt")->text(), QStringLiteral("40"));
        v->hostField()->setText("  192.168.1.50:9100 ");
        QCOMPARE(v->saveZebraHost(), QStringLiteral("Guardar ✓"));
        QCOMPARE(get("zebra_label_width_mm__ZD421_Armazem"), QStringLiteral("60"));
        QCOMPARE(get("zebra_label_height_mm__Etiquetas_zt"), QStringLiteral("40"));
        QCOMPARE(get("zebra_label_width_mm__Etiquetas_zt"), QStringLiteral("104"));
        QCOMPARE(get(prefs::zebraLabelWidth.key), QStringLiteral("60"));
        QCOMPARE(get(prefs::zebraHost.key), QStringLiteral("192.168.1.50:9100"));
    }

    void invalidSizesAreNamed()
    {
        set("zebra_label_width_mm__ZD421_Armazem", "58");
        SettingsView *v = showAndProbe();
        v->zebraWidthField("ZD421_Armazem")->setText("62,5");
        v->zebraHeightField("ZD421_Armazem")->setText(" 30 ");
        v->zebraWidthField("Etiquetas_zt")->setText("0");
        const QString notice = v->saveZebraHost();
        QVERIFY2(!notice.contains(u"✓"), qPrintable(notice));
        // Named as the row shows the queue (its description when it has one).
        QVERIFY2(notice.contains(QStringLiteral("Zebra do armazém largura «62,5»")), qPrintable(notice));
        QVERIFY(notice.contains(QStringLiteral("Etiquetas_zt largura «0»")));
        QCOMPARE(get("zebra_label_width_mm__ZD421_Armazem"), QStringLiteral("58"));
        QCOMPARE(get("zebra_label_height_mm__ZD421_Armazem"), QStringLiteral("30"));
        QVERIFY(!has("zebra_label_width_mm__Etiquetas_zt"));

        // A cleared field leaves the stored size alone, and says nothing.
        v->zebraWidthField("ZD421_Armazem")->clear();
        v->zebraWidthField("Etiquetas_zt")->clear();
        QCOMPARE(v->saveZebraHost(), QStringLiteral("Guardar ✓"));
        QCOMPARE(get("zebra_label_width_mm__ZD421_Armazem"), QStringLiteral("58"));
    }

    // A size an earlier version stored and this one refuses: its field shows empty (or the
    // valid global behind it), a save the operator makes elsewhere on the screen says nothing
    // about it and leaves it as it was.
    void storedInvalidSizesStayQuiet_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("widthShown"); // ZD421_Armazem's width field
        QTest::addColumn<QString>("heightShown");
        QTest::newRow("global width 0") << QString(prefs::zebraLabelWidth.key) << "0"
                                        << ""
                                        << "";
        QTest::newRow("global height words") << QString(prefs::zebraLabelHeight.key) << "40mm"
                                             << ""
                                             << "";
        QTest::newRow("global width negative") << QString(prefs::zebraLabelWidth.key) << "-5"
                                               << ""
                                               << "";
        QTest::newRow("per-queue width 0") << "zebra_label_width_mm__ZD421_Armazem"
                                           << "0"
                                           << ""
                                           << "";
        QTest::newRow("per-queue height comma") << "zebra_label_height_mm__ZD421_Armazem"
                                                << "30,5"
                                                << ""
                                                << "";
    }
    void storedInvalidSizesStayQuiet()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, widthShown);
        QFETCH(QString, heightShown);
        set(key, value);
        SettingsView *v = showAndProbe();
        QCOMPARE(v->zebraWidthField("ZD421_Armazem")->text(), widthShown);
        QCOMPARE(v->zebraHeightField("ZD421_Armazem")->text(), heightShown);
        QCOMPARE(v->zebraWidthField("Etiquetas_zt")->text(), QString());

        // The host alone, from the network panel's own button.
        v->hostField()->setText("192.168.1.60:9100");
        auto *save = v->findChild<QWidget *>("qv_settings_zebra_save");
        QVERIFY(save);
        QTest::mouseClick(save, Qt::LeftButton);
        QCOMPARE(get(prefs::zebraHost.key), QStringLiteral("192.168.1.60:9100"));
        QCOMPARE(v->saveZebraHost(), QStringLiteral("Guardar ✓"));
        QCOMPARE(get(key), value);
        // Nothing else appeared either.
        QVERIFY(!has("zebra_label_width_mm__Etiquetas_zt"));
        if (key.endsWith(u"ZD421_Armazem"_qs))
            QVERIFY(!has(prefs::zebraLabelWidth.key));

        // What the operator types now is checked as before.
        v->zebraWidthField("ZD421_Armazem")->setText("0");
        QVERIFY(v->saveZebraHost().contains(QStringLiteral("Zebra do armazém largura «0»")));
    }

    void fieldsKeptForTheVisit()
    {
        SettingsView *v = showAndProbe();
        QLineEdit *w = v->zebraWidthField("ZD421_Armazem");
        w->setText("77");
        test::waitFor(v->refreshPrinters());
        QCOMPARE(v->zebraWidthField("ZD421_Armazem"), w);
        QCOMPARE(w->text(), QStringLiteral("77"));
        QTRY_VERIFY(w->isVisible());
    }

    void brotherPanel()
    {
        set(prefs::showBrotherPanel.key, "true");
        set(prefs::brotherLabelWidth.key, "62");
        SettingsView *v = showAndProbe();
        QVERIFY(v->findChild<QWidget *>("qv_settings_brother_sizes"));
        QCOMPARE(v->brotherWidthField("QL-800")->text(), QStringLiteral("62"));
        QCOMPARE(v->brotherKind("QL-800"), QStringLiteral("continuous"));
        QVERIFY(!v->brotherHeightField("QL-800")->isVisible());
        // Die-cut shows the height; back to continuous hides it, but its text is still stored.
        v->findChild<QPushButton *>("qv_brother_kind_die-cut")->click();
        QTRY_VERIFY(v->brotherHeightField("QL-800")->isVisible());
        v->brotherHeightField("QL-800")->setText("29");
        v->findChild<QPushButton *>("qv_brother_kind_continuous")->click();
        QTRY_VERIFY(!v->brotherHeightField("QL-800")->isVisible());
        QVERIFY(!has("brother_label_kind__QL-800")); // only the save stores it
        QCOMPARE(v->saveBrotherSizes(), QStringLiteral("Guardar ✓"));
        QCOMPARE(get("brother_label_height_mm__QL-800"), QStringLiteral("29"));
        QCOMPARE(get("brother_label_width_mm__QL-800"), QStringLiteral("62"));
        QCOMPARE(get("brother_label_kind__QL-800"), QStringLiteral("continuous"));
        QVERIFY(!has("brother_label_width_mm__Office_Laser"));
        const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        QTest::qWait(100); // the rebuilt rows are laid out on the next turn of the event loop
        QVERIFY(v->printerPanel()->grab().save(dir + QStringLiteral("/settings_sizes.png")));
    }
};

QTEST_MAIN(TstSettingsSizes)
#include "tst_settings_sizes.moc"
