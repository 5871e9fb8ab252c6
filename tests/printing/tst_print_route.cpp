// Where a label goes: the printer settings as the store holds them (including a stored empty
// "printer_name") and the routing table over engine, automatic routing, printer kinds and the
// Zebra host.
#include "platform/preferences.h"
#include "printing/print_route.h"
#include "sp_util.h"
#include "support/test_plugins.h"
#include "support/wait_for.h"
#include "utils/preference_keys.h"

#include <QtTest>

using namespace qv;
using Kinds = QList<std::pair<QString, PrinterKind>>;

// Two table-driven tests check how a print destination is chosen, with no print job sent.
// settings() writes preference keys, lets PrintSettings::read() turn them into optionals and
// compares the result, while route() fills a PrintRouteInputs by hand and compares the answer of
// decidePrintRoute(). QtTest runs each of them once per row of its _data() function, after
// initTestCase(). Columns are matched by name and type, so an addColumn and its QFETCH must change
// together, and the metatype declarations let optionals and printer kinds travel in those columns.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(PrinterKind)

namespace {
const std::optional<QString> none;
// Rows need this wrapper because QtTest checks the exact column type: a bare literal would be
// stored as a QString and rejected by an optional column. The result always holds a value, so
// s("") would differ from none.
std::optional<QString> s(const char *t) { return QString::fromUtf8(t); }
} // namespace

class TestPrintRoute : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        test::resetApp();
        test::installRealPlugins();
        // If this fails, QtTest runs none of the test functions, so no row works with preferences
        // that did not load.
        QVERIFY(test::waitFor(SpUtil::getInstance()));
    }

    // printer_name: "absent" (key not stored), "empty" (stored empty) or a name.
    void settings_data()
    {
        // "absent" and "empty" are markers that settings() translates, so neither can serve as a
        // real queue name in a row.
        QTest::addColumn<QString>("printerName");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("zebraHost");
        QTest::addColumn<QString>("autoRouting"); // "" = not stored
        QTest::addColumn<std::optional<QString>>("printer");
        QTest::addColumn<std::optional<QString>>("zebra");
        QTest::addColumn<bool>("autoOn");
        QTest::addColumn<bool>("hasTarget");

        QTest::newRow("absent key uses the chosen queue") << "absent"
                                                          << "Office"
                                                          << ""
                                                          << "" << s("Office") << none << true << true;
        QTest::newRow("stored name wins") << "QL800"
                                          << "Office"
                                          << ""
                                          << "" << s("QL800") << none << true << true;
        // A stored empty name is an answer, not a gap: "Office" must not step in, and with no host
        // either there is no target.
        QTest::newRow("stored empty is none even when chosen") << "empty"
                                                               << "Office"
                                                               << ""
                                                               << "" << none << none << true << false;
        QTest::newRow("stored empty with zebra host") << "empty"
                                                      << "Office"
                                                      << "10.0.0.9"
                                                      << "" << none << s("10.0.0.9") << true << true;
        // An empty selection must come back as none, not as an optional holding an empty string.
        QTest::newRow("nothing at all") << "absent"
                                        << ""
                                        << ""
                                        << "" << none << none << true << false;
        // The host text is expected back with its port still attached. This is also the one row
        // where automatic routing ends up off.
        QTest::newRow("only zebra host") << "absent"
                                         << ""
                                         << "10.0.0.9:6101"
                                         << "false" << none << s("10.0.0.9:6101") << false << true;
        QTest::newRow("auto routing true") << "absent"
                                           << "Office"
                                           << ""
                                           << "true" << s("Office") << none << true << true;
        // Only "false" switches automatic routing off in this table; a missing key, "true" and an
        // unknown word such as "maybe" all leave it on.
        QTest::newRow("auto routing garbage") << "absent"
                                              << "Office"
                                              << ""
                                              << "maybe" << s("Office") << none << true << true;
    }
    void settings()
    {
        QFETCH(QString, printerName);
        QFETCH(QString, selected);
        QFETCH(QString, zebraHost);
        QFETCH(QString, autoRouting);
        QFETCH(std::optional<QString>, printer);
        QFETCH(std::optional<QString>, zebra);
        QFETCH(bool, autoOn);
        QFETCH(bool, hasTarget);
        Preferences *prefs = Preferences::current();
        // The rows share one store, so each starts by clearing the keys. Otherwise the host saved
        // by "only zebra host" would still be there for "auto routing true", which expects none.
        prefs->remove(prefs::printerName.name());
        prefs->remove(prefs::zebraHost.name());
        prefs->remove(prefs::printerAutoRouting.name());
        // Writing an empty string keeps the key present, which is the difference from "absent",
        // where the key stays removed.
        if (printerName == u"empty")
            prefs->setValue(prefs::printerName.name(), QString());
        else if (printerName != u"absent")
            prefs->setValue(prefs::printerName.name(), printerName);
        if (!zebraHost.isEmpty())
            prefs->setValue(prefs::zebraHost.name(), zebraHost);
        if (!autoRouting.isEmpty())
            prefs->setValue(prefs::printerAutoRouting.name(), autoRouting);

        const PrintSettings got = PrintSettings::read(selected);
        QCOMPARE(got.printer, printer);
        QCOMPARE(got.zebraHost, zebra);
        QCOMPARE(got.autoRouting, autoOn);
        QCOMPARE(got.hasTarget(), hasTarget);
    }

    void route_data()
    {
        QTest::addColumn<bool>("autoRouting");
        QTest::addColumn<QString>("engine");
        QTest::addColumn<std::optional<QString>>("printer");
        QTest::addColumn<std::optional<QString>>("zebra");
        QTest::addColumn<PrinterKind>("kind");
        // The order of this list matters, since the first Zebra in it is the one expected to be
        // picked.
        QTest::addColumn<Kinds>("known");
        QTest::addColumn<QString>("note");
        // The last two columns are expected results: none here means the engine is kept, and none
        // in "sent" means no queue gets the label.
        QTest::addColumn<std::optional<QString>>("override");
        QTest::addColumn<std::optional<QString>>("sent");

        const Kinds mixed{{"Office", PrinterKind::generic}, {"ZD420", PrinterKind::zebra}, {"ZT410", PrinterKind::zebra}};
        const Kinds generic{{"Office", PrinterKind::generic}, {"QL800", PrinterKind::brother}};
        const auto G = PrinterKind::generic, Z = PrinterKind::zebra, B = PrinterKind::brother;

        QTest::newRow("auto pdf") << true << "pdf" << s("Office") << none << G << mixed << "respect-default" << none
                                  << s("Office");
        QTest::newRow("auto brother raster")
            << true << "brother_raster" << s("QL800") << s("h") << B << generic << "respect-default" << none << s("QL800");
        // A PDF is not diverted to the host or to a known Zebra when no queue is set.
        QTest::newRow("auto pdf without queue")
            << true << "pdf" << none << s("h") << G << mixed << "respect-default" << none << none;
        // The chosen queue is a Zebra already, so it stays, although ZD420 comes earlier in the
        // list.
        QTest::newRow("auto zpl on zebra") << true << "zpl" << s("ZT410") << none << Z << mixed << "respect-default" << none
                                           << s("ZT410");
        QTest::newRow("auto zpl finds first zebra")
            << true << "zpl" << s("Office") << none << G << mixed << "auto-zebra" << none << s("ZD420");
        QTest::newRow("auto zpl finds zebra, host ignored")
            << true << "zpl" << s("Office") << s("h") << G << mixed << "auto-zebra" << none << s("ZD420");
        QTest::newRow("auto zpl no zebra → pdf")
            << true << "zpl" << s("Office") << none << G << generic << "fallback-pdf-to-default" << s("pdf") << s("Office");
        // While a queue is set, the host is not used as a way out: the label becomes a PDF for
        // "Office".
        QTest::newRow("auto zpl no zebra, host set → pdf")
            << true << "zpl" << s("Office") << s("h") << G << generic << "fallback-pdf-to-default" << s("pdf") << s("Office");
        // The host takes the ZPL only when there is no chosen queue and no known Zebra; the engine
        // then stays as it is.
        QTest::newRow("auto zpl only host → host")
            << true << "zpl" << none << s("10.0.0.9") << G << generic << "zebra-host" << none << none;
        QTest::newRow("auto zpl only host, no queues")
            << true << "zpl" << none << s("10.0.0.9") << G << Kinds{} << "zebra-host" << none << none;
        // The engine changes to PDF even though no queue is left to name.
        QTest::newRow("auto zpl nothing → pdf default")
            << true << "zpl" << none << none << G << Kinds{} << "fallback-pdf-to-default" << s("pdf") << none;
        QTest::newRow("manual pdf") << false << "pdf" << s("Office") << s("h") << G << Kinds{} << "default" << none
                                    << s("Office");
        QTest::newRow("manual zpl zebra queue")
            << false << "zpl" << s("ZD420") << none << Z << Kinds{} << "default" << none << s("ZD420");
        // Compare with "manual zpl → pdf": the same generic queue, but a configured host is enough
        // to keep the ZPL engine.
        QTest::newRow("manual zpl host") << false << "zpl" << s("Office") << s("h") << G << Kinds{} << "default" << none
                                         << s("Office");
        QTest::newRow("manual zpl only host") << false << "zpl" << none << s("h") << G << Kinds{} << "default" << none << none;
        QTest::newRow("manual zpl → pdf") << false << "zpl" << s("Office") << none << G << Kinds{} << "manual-fallback-pdf"
                                          << s("pdf") << s("Office");
        // Manual routing never changes queue, so the ZPL turns into a PDF on "Office" instead of
        // moving to ZD420.
        QTest::newRow("manual ignores known zebra")
            << false << "zpl" << s("Office") << none << G << mixed << "manual-fallback-pdf" << s("pdf") << s("Office");
    }
    void route()
    {
        QFETCH(bool, autoRouting);
        QFETCH(QString, engine);
        QFETCH(std::optional<QString>, printer);
        QFETCH(std::optional<QString>, zebra);
        QFETCH(PrinterKind, kind);
        QFETCH(Kinds, known);
        QFETCH(QString, note);
        QFETCH(std::optional<QString>, override);
        QFETCH(std::optional<QString>, sent);
        PrintRouteInputs in;
        in.engine = engine;
        in.settings.printer = printer;
        in.settings.zebraHost = zebra;
        in.settings.autoRouting = autoRouting;
        // The kind is given separately from the known list, so a row must keep the two consistent
        // itself; manual rows mostly leave the list empty.
        in.printerKind = kind;
        in.knownKinds = known;
        const PrintRoute r = decidePrintRoute(in);
        // QCOMPARE leaves the function at the first mismatch, so comparing the note first shows
        // which rule was taken.
        QCOMPARE(r.note, note);
        QCOMPARE(r.engineOverride, override);
        QCOMPARE(r.printer, sent);
        // This holds even in rows that ignore the host, so a filled zebraHost alone does not mean
        // the label goes there.
        QCOMPARE(r.zebraHost, zebra); // always the setting
    }
};

// The guiless main creates a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TestPrintRoute)
#include "tst_print_route.moc"
