// The parts panel of the vehicle card over a real SQLCipher file, read through the worker
// connection: a vehicle whose parts are all old in a larger copy, the filters, search and
// orders as shown, the clear actions, the lines, an empty vehicle and a failed lookup.
#include "data/local/local_db.h"
#include "data/local/read_worker.h"
#include "data/local/search_indexes.h"
#include "support/wait_for.h"
#include "ui/screens/vehicles/vehicle_parts_section.h"
#include "utils/console.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace qv;

namespace {

// The store and the read worker are both given this key, at first opening and again when
// failureShownInPlace reopens the file. The places must agree, since an encrypted file can be read
// only with the key it was written with.
const QString kKey = QStringLiteral("vehicle-parts-key");

// The list is built on first use, so the sink can write to it whenever a line arrives. It grows
// over the whole run; a test that counts lines has to clear it first.
QStringList &consoleLines()
{
    static QStringList lines;
    return lines;
}
void sink(const QString &line) { consoleLines() << line; }

// Columns, marks and values are filled in one pass over the map, so the nth mark binds the nth
// column: {sid: 1, tag: "P1"} becomes INSERT INTO qv_l_stk(sid,tag) VALUES(?,?). Values are bound,
// while column names go into the text as they are. A key left out leaves that column to the
// table's default.
void insert(const QVariantMap &row)
{
    QStringList cols, marks;
    QVariantList values;
    for (auto it = row.begin(); it != row.end(); ++it) {
        cols << it.key();
        marks << "?";
        values << it.value();
    }
    LocalDb::instance().execute("INSERT INTO qv_l_stk(" + cols.join(',') + ") VALUES(" + marks.join(',') + ")", values);
}

// The vehicle of the filter and order cases.
constexpr qint64 kVehicle = 900;
// A vehicle whose parts are among the 500 oldest of 1500.
constexpr qint64 kOldVehicle = 777;

// Searches the whole tree under w, not just direct children. A missing name gives null, and the
// warning names the widget before a caller uses the pointer.
template<typename T = QWidget>
T *child(QWidget *w, const QString &name)
{
    T *c = w->findChild<T *>(name);
    if (!c)
        qWarning("no child %s", qPrintable(name));
    return c;
}

// The lines on screen, top to bottom.
QList<qint64> shownSids(QWidget *section)
{
    QList<qint64> out;
    QWidget *box = child(section, "qv_vps_lines");
    // The line widgets may still sit in the layout while the box around them is hidden, so a
    // hidden box counts as no lines.
    if (!box->isVisibleTo(section))
        return out;
    QLayout *l = box->layout();
    // Walking the layout gives the order on screen, which the order tests depend on; findChildren
    // would not promise that.
    for (int i = 0; i < l->count(); ++i) {
        // A layout item that is a spacer or a nested layout has no widget, hence the null test.
        // Lines that are hidden are left out.
        QWidget *w = l->itemAt(i)->widget();
        if (w && w->isVisibleTo(section))
            out << w->property("sid").toLongLong();
    }
    return out;
}

// A label that is hidden, or sits in a hidden parent, gives an empty string. One comparison with
// "" therefore also checks that a message is not shown, as filtersAndOrders does for the no-match
// text.
QString labelText(QWidget *w, const QString &name)
{
    auto *l = child<QLabel>(w, name);
    return l && l->isVisibleTo(w->window()) ? l->text() : QString();
}

} // namespace

// The store is filled once in initTestCase and shared by the tests, which only read it. Each test
// builds its own section through show() or loaded(), so filters and order start afresh.
// failureShownInPlace is the one test that closes the store, and it opens it again at its end.
class TstVehiclePartsSection : public QObject
{
    Q_OBJECT

    std::unique_ptr<PartsOfVehicleSection> section;
    // The sids handed to the section's open callback, in click order. show() empties it, so a test
    // sees only its own clicks.
    QList<qint64> opened;

    // Returns as soon as the section is on screen, perhaps with its lookup still running. The
    // pointer belongs to the member and is valid until the next show() or cleanup(). The section
    // must really be shown, because many checks use isVisible() and mouse clicks.
    PartsOfVehicleSection *show(qint64 vid)
    {
        opened.clear();
        section = std::make_unique<PartsOfVehicleSection>(vid, [this](qint64 sid) { opened << sid; });
        section->resize(900, 600);
        section->show();
        return section.get();
    }
    PartsOfVehicleSection *loaded(qint64 vid)
    {
        PartsOfVehicleSection *s = show(vid);
        // QTRY_VERIFY leaves with a bare return on failure, which a function returning a pointer
        // cannot hold, so it runs inside a lambda. It also spins the event loop, which lets the
        // answer arrive. After a timeout the failure is recorded and s is still returned.
        [&] { QTRY_VERIFY(!s->isLoading()); }();
        return s;
    }

    // Runs one step written as "kind:argument", the form used in the data table. Both "avail:2"
    // and "cond:oem" click a chip, named qv_vps_chip_2 and qv_vps_chip_oem.
    void act(PartsOfVehicleSection *s, const QString &action)
    {
        const QString kind = action.section(':', 0, 0);
        // Takes everything after the first colon, blanks included, so "type:   " types three
        // spaces.
        const QString arg = action.section(':', 1);
        if (kind == u"avail" || kind == u"cond") {
            QWidget *chip = child(s, "qv_vps_chip_" + arg);
            QVERIFY(chip && chip->isVisible());
            QTest::mouseClick(chip, Qt::LeftButton);
        } else if (kind == u"type") {
            // Keys are added to the text already in the field; nothing is cleared first.
            QTest::keyClicks(child<QLineEdit>(s, "qv_vps_search"), arg);
        } else if (kind == u"sort") {
            // The number is the position in the menu, from 0 for newest first to 4 for stock.
            // Triggering the action avoids opening the popup, so a change in the menu's order
            // changes what "sort:3" means.
            child<QToolButton>(s, "qv_vps_sort")->menu()->actions().at(arg.toInt())->trigger();
        } else {
            QFAIL(qPrintable("unknown action " + action));
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        setConsoleSink(&sink);
        // The worker is let go before the file is destroyed, and configured again only once the
        // new file is open and indexed. Destroying first makes each run start from an empty table.
        ReadWorker::reset();
        test::waitFor(LocalDb::destroy());
        LocalDb &db = *test::waitFor(LocalDb::open(kKey));
        SearchIndexes::ensure(db);
        ReadWorker::configure(&db, LocalDb::databasePath(), kKey);

        // 1500 parts, sid order is change order; four of the 500 oldest are the old vehicle's
        // (one stored without availability), the rest belong to fifty others.
        const QList<int> oldOnes{10, 120, 250, 499};
        // One transaction means one commit instead of 1500.
        db.transaction([&] {
            for (int i = 1; i <= 1500; ++i) {
                // The other parts get vehicles 1000 to 1049, which never meet 777, 900, 901 or the
                // empty 555. Change times run one minute apart from the start of 2024, so part
                // 1500 is the newest of this block.
                const bool mine = oldOnes.contains(i);
                insert(
                    {{"sid", i},
                     {"tag", QStringLiteral("P%1").arg(i)},
                     {"nm", QStringLiteral("Peça %1").arg(i)},
                     {"cnm", "Usado"},
                     {"vid", mine ? kOldVehicle : 1000 + i % 50},
                     {"avail", i == 250 ? QVariant() : QVariant(1 + i % 4)},
                     {"p1", 0.0},
                     {"p2", 0.0},
                     {"qty", 1.0},
                     {"u_at", QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC).addSecs(i * 60).toString(Qt::ISODateWithMs)}});
            }
        });

        // The vehicle of the filter and order cases, and one part of another vehicle that
        // would match every search.
        // sid, tag, nm, cnm, avail, p1, p2, qty, refs, loc, dsc, u_at
        const QList<QVariantList> rows{
            {9001, "T101", "Farol esquerdo", "OEM", 1, 50.0, 45.0, 1.0, R"(["8200A1"])", "Armazém 1", "",
             "2025-03-05T10:00:00.000Z"},
            {9002, "T102", "alternador", "Aftermarket", 2, 0.0, 30.0, 3.0, "[]", "", "", "2025-03-04T10:00:00.000Z"},
            {9003, "T103", "Bomba", " OEM aftermarket ", 3, 20.0, 0.0, 2.0, R"(["XREF-77","7701"])", "", "",
             "2025-03-03T10:00:00.000Z"},
            {9004, QVariant(), QVariant(), QVariant(), QVariant(), -5.0, 40.0, 0.0, "[]", "", "", QVariant()},
            {9005, "T105", "Capot", "Usado", 4, 100.0, 90.0, 5.0, "[]", "Prateleira Z9", "Riscos leves",
             "2025-03-01T10:00:00.000Z"},
        };
        // Part 9004 carries the edge cases together: null tag, name, condition, availability and
        // change time, a negative p1 and no stock. Make and model are the same for all five, so a
        // search on them would be seen at once.
        for (const QVariantList &r : rows) {
            insert({{"sid", r[0]},
                    {"tag", r[1]},
                    {"nm", r[2]},
                    {"cnm", r[3]},
                    {"avail", r[4]},
                    {"p1", r[5]},
                    {"p2", r[6]},
                    {"qty", r[7]},
                    {"refs", r[8]},
                    {"loc", r[9]},
                    {"dsc", r[10]},
                    {"u_at", r[11]},
                    {"vid", kVehicle},
                    {"mk", "Renault"},
                    {"md", "Clio"}});
        }
        // It has the latest change time of all, so if the vehicle were ignored it would head the
        // opening order and raise the count to 6.
        insert({{"sid", 9101},
                {"tag", "T1019"},
                {"nm", "Farol"},
                {"vid", kVehicle + 1},
                {"avail", 1},
                {"u_at", "2025-04-01T10:00:00.000Z"}});
    }

    // Runs after each test and after each data row, so no section outlives the row that made it.
    void cleanup() { section.reset(); }

    void cleanupTestCase()
    {
        ReadWorker::reset();
        test::waitFor(LocalDb::destroy());
    }

    // Listed by vid, so a vehicle whose parts are older than the newest 1000 of the copy
    // shows them all, the one stored without availability under "Disponível".
    void oldPartsOfALargeCopy()
    {
        // Uses show() and not loaded(), because the loading state has to be looked at before the
        // answer comes.
        PartsOfVehicleSection *s = show(kOldVehicle);
        // Before the answer (unless the read worker was quicker than the wait): the spinner, no
        // count, no lines.
        if (s->isLoading()) {
            QVERIFY(child(s, "qv_vps_spinner")->isVisible());
            QVERIFY(!child(s, "qv_vps_count")->isVisible());
            QVERIFY(shownSids(s).isEmpty());
        }
        QTRY_VERIFY(!s->isLoading());
        QVERIFY(!child(s, "qv_vps_spinner")->isVisible());
        QCOMPARE(labelText(s, "qv_vps_count"), QStringLiteral("4 peças"));
        QCOMPARE(shownSids(s), (QList<qint64>{499, 250, 120, 10}));
        // 499 → 4, 250 → none (1), 120 → 1, 10 → 3.
        const QList<QPair<int, int>> counts{{1, 2}, {2, 0}, {3, 1}, {4, 1}};
        // Code 2 has no parts here, yet its chip is still selected: all four availabilities start
        // on, whatever their counts.
        for (const auto &[code, n] : counts) {
            auto *chip = child<VehiclePartsChip>(s, QStringLiteral("qv_vps_chip_%1").arg(code));
            QCOMPARE(chip->count(), n);
            QVERIFY(chip->isSelected());
        }
        QWidget *line = nullptr;
        // Each line carries its part's sid as a property, the only way to tell lines apart since
        // they share one object name.
        for (QWidget *w : s->findChildren<QWidget *>("qv_vps_line"))
            if (w->property("sid").toLongLong() == 250)
                line = w;
        QVERIFY(line);
        QCOMPARE(labelText(line, "qv_vps_line_avail"), QStringLiteral("Disponível"));
        QCOMPARE(labelText(line, "qv_vps_line_price"), QStringLiteral("—")); // p1 and p2 both 0
        // No condition name with "oem" or "after": neither condition chip.
        QVERIFY(!child(s, "qv_vps_chip_oem")->isVisible());
        QVERIFY(!child(s, "qv_vps_chip_after")->isVisible());
        QVERIFY(!child(s, "qv_vps_clear")->isVisible());
    }

    // Each row lists steps for a fresh section of vehicle 900, then the sids top to bottom, the
    // count text and the no-match text. Availability chips start on, so a click takes one away;
    // condition chips start off, so a click adds one.
    void filtersAndOrders_data()
    {
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QList<qint64>>("lines");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("noMatch"); // empty: the box is not shown
        // By change time: 5, 4, 3 and 1 March, then 9004, which has none.
        const QList<qint64> all{9001, 9002, 9003, 9005, 9004};
        QTest::newRow("opening: newest first, no change time last") << QStringList() << all << "5 peças"
                                                                    << "";
        // Plain character order: the empty name, Bomba, Capot, Farol esquerdo, then alternador, as
        // "a" comes after every capital.
        QTest::newRow("name A to Z: none first, capitals before small letters")
            << QStringList{"sort:1"} << QList<qint64>{9004, 9003, 9005, 9001, 9002} << "5 peças"
            << "";
        // The prices compared are 100, 50, 30, 20 and -5; 9002 has p1 0 and so counts with its p2
        // of 30.
        QTest::newRow("price high first") << QStringList{"sort:2"} << QList<qint64>{9005, 9001, 9002, 9003, 9004} << "5 peças"
                                          << "";
        // 9004 sorts as -5 although its line shows 40.00 €, as linesAndOpen checks. Sorting and
        // display treat a negative p1 differently.
        QTest::newRow("price low first: p2 when p1 is 0, a negative p1 as it is")
            << QStringList{"sort:3"} << QList<qint64>{9004, 9003, 9002, 9001, 9005} << "5 peças"
            << "";
        QTest::newRow("stock high first") << QStringList{"sort:4"} << QList<qint64>{9005, 9002, 9003, 9001, 9004} << "5 peças"
                                          << "";
        QTest::newRow("without Disponível, which holds the part without availability")
            << QStringList{"avail:1"} << QList<qint64>{9002, 9003, 9005} << "3 de 5"
            << "";
        QTest::newRow("only Disponível") << QStringList{"avail:2", "avail:3", "avail:4"} << QList<qint64>{9001, 9004} << "2 de 5"
                                         << "";
        // Three clicks leave only Disponível; the fourth would leave nothing selected, so the
        // filter goes back to all four and the count loses its "de".
        QTest::newRow("the last availability off selects all four")
            << QStringList{"avail:2", "avail:3", "avail:4", "avail:1"} << all << "5 peças"
            << "";
        QTest::newRow("OEM, with the name holding both") << QStringList{"cond:oem"} << QList<qint64>{9001, 9003} << "2 de 5"
                                                         << "";
        QTest::newRow("Aftermarket, with the name holding both")
            << QStringList{"cond:after"} << QList<qint64>{9002, 9003} << "2 de 5"
            << "";
        // The two conditions widen each other: a part needs either word, not both. 9005 (Usado)
        // and 9004 (no condition) stay out.
        QTest::newRow("both conditions") << QStringList{"cond:oem", "cond:after"} << QList<qint64>{9001, 9002, 9003} << "3 de 5"
                                         << "";
        QTest::newRow("a condition chip off again") << QStringList{"cond:oem", "cond:oem"} << all << "5 peças"
                                                    << "";
        // Part of an entry is enough, in any case: "xref-7" is found in "XREF-77".
        QTest::newRow("a reference entry") << QStringList{"type:xref-7"} << QList<qint64>{9003} << "1 de 5"
                                           << "";
        QTest::newRow("location, any case") << QStringList{"type:PRATELEIRA z9"} << QList<qint64>{9005} << "1 de 5"
                                            << "";
        QTest::newRow("description") << QStringList{"type:riscos"} << QList<qint64>{9005} << "1 de 5"
                                     << "";
        // 9004 has no tag and no other text holding "t10", so it is the one left out.
        QTest::newRow("tag") << QStringList{"type:t10"} << QList<qint64>{9001, 9002, 9003, 9005} << "4 de 5"
                             << "";
        QTest::newRow("make is not searched") << QStringList{"type:renault"} << QList<qint64>{} << "0 de 5"
                                              << "Nenhuma peça encontrada para \"renault\".";
        QTest::newRow("condition is not searched") << QStringList{"type:usado"} << QList<qint64>{} << "0 de 5"
                                                   << "Nenhuma peça encontrada para \"usado\".";
        // Blanks match every part but still count as typed text, so the count reads "5 de 5" and
        // the clear button shows.
        QTest::newRow("blanks: every line, counted with de") << QStringList{"type:   "} << all << "5 de 5"
                                                             << "";
        // Only Disponível stays on, which leaves 9001 (OEM) and 9004 (no condition), and neither
        // is aftermarket. With no search text the message speaks of filters and quotes nothing.
        QTest::newRow("chips leaving nothing")
            << QStringList{"avail:2", "avail:3", "avail:4", "cond:after"} << QList<qint64>{} << "0 de 5"
            << "Nenhuma peça corresponde aos filtros.";
        QTest::newRow("search and order together")
            << QStringList{"type:t10", "sort:3"} << QList<qint64>{9003, 9002, 9001, 9005} << "4 de 5"
            << "";
    }
    void filtersAndOrders()
    {
        QFETCH(QStringList, actions);
        QFETCH(QList<qint64>, lines);
        QFETCH(QString, count);
        QFETCH(QString, noMatch);
        PartsOfVehicleSection *s = loaded(kVehicle);
        for (const QString &a : actions) {
            act(s, a);
            // A failed check inside act() returns only from act(), so the row has to stop here
            // itself.
            if (QTest::currentTestFailed())
                return;
        }
        QCOMPARE(shownSids(s), lines);
        QCOMPARE(labelText(s, "qv_vps_count"), count);
        QCOMPARE(labelText(s, "qv_vps_nomatch_text"), noMatch);
        // The clear button goes with the "x de y" form of the count. A changed order alone shows
        // neither.
        QCOMPARE(child(s, "qv_vps_clear")->isVisible(), count.contains(" de "));
    }

    void chipsCountOverAllRows()
    {
        PartsOfVehicleSection *s = loaded(kVehicle);
        act(s, "type:farol"); // counts do not follow the filters
        // The availability counts add up to the five parts, with 9004 under Disponível. 9003 holds
        // both condition words but is counted under OEM only, giving 2 and 1, while the
        // Aftermarket filter lists two parts.
        const QList<QPair<QString, int>> want{{"qv_vps_chip_1", 2}, {"qv_vps_chip_2", 1},   {"qv_vps_chip_3", 1},
                                              {"qv_vps_chip_4", 1}, {"qv_vps_chip_oem", 2}, {"qv_vps_chip_after", 1}};
        QStringList labels;
        for (const auto &[name, n] : want) {
            auto *chip = child<VehiclePartsChip>(s, name);
            QVERIFY(chip->isVisible());
            QCOMPARE(chip->count(), n);
            labels << chip->label();
        }
        QCOMPARE(labels, (QStringList{"Disponível", "Sem stock", "Reservado", "Resíduo", "OEM", "Aftermarket"}));
        QVERIFY(!child<VehiclePartsChip>(s, "qv_vps_chip_oem")->isSelected());
    }

    void clearActions()
    {
        // The order, an availability, a condition and a text are all changed first, so that each
        // kind of clearing shows what it resets and what it leaves.
        PartsOfVehicleSection *s = loaded(kVehicle);
        auto *field = child<QLineEdit>(s, "qv_vps_search");
        auto *fieldClear = child<QToolButton>(s, "qv_vps_search_clear");
        QVERIFY(!fieldClear->isVisible());
        act(s, "sort:3");
        act(s, "avail:2");
        act(s, "cond:oem");
        act(s, "type:zzz");
        QVERIFY(fieldClear->isVisible());
        QCOMPARE(labelText(s, "qv_vps_nomatch_text"), QStringLiteral("Nenhuma peça encontrada para \"zzz\"."));

        // The field's clear button: the text only, and the focus back in the field.
        QTest::mouseClick(fieldClear, Qt::LeftButton);
        QCOMPARE(field->text(), QString());
        QVERIFY(!fieldClear->isVisible());
        // Focus may arrive only after further events, so this waits instead of checking once.
        QTRY_VERIFY(field->hasFocus());
        QVERIFY(!child<VehiclePartsChip>(s, "qv_vps_chip_2")->isSelected());
        QVERIFY(child<VehiclePartsChip>(s, "qv_vps_chip_oem")->isSelected());
        // 9002 is out twice over, by its availability and its condition. The two left cost 20 and
        // 50.
        QCOMPARE(shownSids(s), (QList<qint64>{9003, 9001})); // by price, low first

        // "Limpar": text and chips, the order stays.
        act(s, "type:t1");
        QTest::mouseClick(child(s, "qv_vps_clear"), Qt::LeftButton);
        QCOMPARE(field->text(), QString());
        QCOMPARE(labelText(s, "qv_vps_count"), QStringLiteral("5 peças"));
        QVERIFY(child<VehiclePartsChip>(s, "qv_vps_chip_2")->isSelected());
        QVERIFY(!child<VehiclePartsChip>(s, "qv_vps_chip_oem")->isSelected());
        QVERIFY(!child(s, "qv_vps_clear")->isVisible());
        // The order is still price low first: -5, 20, 30, 50, 100.
        QCOMPARE(shownSids(s), (QList<qint64>{9004, 9003, 9002, 9001, 9005}));
        auto *sort = child<QToolButton>(s, "qv_vps_sort");
        QCOMPARE(sort->text(), QStringLiteral("Preço ↑"));
        QCOMPARE(sort->toolTip(), QStringLiteral("Ordenar"));
        QStringList modes, checked;
        // Collecting every checked entry proves that exactly one order is marked, and that it is
        // the one on the button.
        for (QAction *a : sort->menu()->actions()) {
            modes << a->text();
            if (a->isChecked())
                checked << a->text();
        }
        QCOMPARE(modes, (QStringList{"Mais recentes", "Nome A → Z", "Preço ↓", "Preço ↑", "Stock ↓"}));
        QCOMPARE(checked, QStringList{"Preço ↑"});

        // "Limpar filtros" in the no-match box resets the chips too.
        act(s, "avail:2");
        act(s, "avail:3");
        act(s, "avail:4");
        act(s, "cond:after");
        act(s, "type:t");
        QVERIFY(child(s, "qv_vps_nomatch")->isVisible());
        QTest::mouseClick(child(s, "qv_vps_clear_filters"), Qt::LeftButton);
        QVERIFY(!child(s, "qv_vps_nomatch")->isVisible());
        QCOMPARE(field->text(), QString());
        QCOMPARE(shownSids(s).size(), 5);
        QCOMPARE(labelText(s, "qv_vps_count"), QStringLiteral("5 peças"));
    }

    void linesAndOpen()
    {
        PartsOfVehicleSection *s = loaded(kVehicle);
        // Keyed by sid so that each expected part finds its own line whatever the order on screen.
        QHash<qint64, QWidget *> bySid;
        for (QWidget *w : s->findChildren<QWidget *>("qv_vps_line"))
            bySid.insert(w->property("sid").toLongLong(), w);
        QCOMPARE(bySid.size(), 5); // the other vehicle's part is not among them
        struct Want
        {
            qint64 sid;
            QString tag, name, avail, price;
        };
        // The price shown is p1 when above 0, otherwise p2. 9003 is kept for the click below.
        const QList<Want> want{
            {9001, "T101", "Farol esquerdo", "Disponível", "50.00 €"},
            {9002, "T102", "alternador", "Sem stock", "30.00 €"}, // p1 0: p2
            {9004, "—", "—", "Disponível", "40.00 €"},            // p1 below 0: p2
            {9005, "T105", "Capot", "Resíduo", "100.00 €"},
        };
        for (const Want &w : want) {
            QWidget *line = bySid.value(w.sid);
            QCOMPARE(labelText(line, "qv_vps_line_tag"), w.tag);
            QCOMPARE(child<QLabel>(line, "qv_vps_line_name")->text(), w.name);
            QCOMPARE(labelText(line, "qv_vps_line_avail"), w.avail);
            QCOMPARE(labelText(line, "qv_vps_line_price"), w.price);
        }
        // The whole line is the click target. The callback must run exactly once, with that line's
        // sid.
        QTest::mouseClick(bySid.value(9003), Qt::LeftButton);
        QCOMPARE(opened, QList<qint64>{9003});
    }

    void vehicleWithoutParts()
    {
        // No inserted part has vehicle 555. The empty text is a separate label from the no-match
        // box, and with nothing to filter the controls are hidden as well.
        PartsOfVehicleSection *s = loaded(555);
        QCOMPARE(labelText(s, "qv_vps_count"), QStringLiteral("0 peças"));
        QCOMPARE(labelText(s, "qv_vps_empty"), QStringLiteral("Sem peças desmanteladas detetadas para esta viatura."));
        QVERIFY(!child(s, "qv_vps_controls")->isVisible());
        QVERIFY(!child(s, "qv_vps_nomatch")->isVisible());
        QVERIFY(shownSids(s).isEmpty());
    }

    // A lookup on a closed store: the reason in place of the spinner, one console line.
    void failureShownInPlace()
    {
        // The worker goes first, then the store is closed, not destroyed, so the rows are still
        // there for the reopening below.
        ReadWorker::reset();
        test::waitFor(LocalDb::close());
        // Drops lines from earlier tests, so the count at the end covers this lookup alone.
        consoleLines().clear();
        PartsOfVehicleSection *s = show(kVehicle);
        // A failed lookup must end the loading state too, or this wait would time out.
        QTRY_VERIFY(!s->isLoading());
        const QString shown = labelText(s, "qv_vps_error");
        // A fixed opening is followed by the reason, so the two parts are checked separately.
        QVERIFY2(shown.startsWith(QStringLiteral("Não foi possível carregar as peças desta viatura: ")), qPrintable(shown));
        QVERIFY2(shown.contains(QStringLiteral("LocalDb not initialised")), qPrintable(shown));
        QVERIFY(!child(s, "qv_vps_spinner")->isVisible());
        QVERIFY(!child(s, "qv_vps_count")->isVisible());
        QVERIFY(!child(s, "qv_vps_controls")->isVisible());
        QVERIFY(!child(s, "qv_vps_empty")->isVisible());
        QVERIFY(shownSids(s).isEmpty());
        QCOMPARE(consoleLines().filter(QStringLiteral("[vehicle-parts]")).size(), 1);

        // Later code expects an open store, and the worker has to be given the newly opened one.
        LocalDb &db = *test::waitFor(LocalDb::open(kKey));
        ReadWorker::configure(&db, LocalDb::databasePath(), kKey);
    }
};

// Supplies main() with a QApplication, which widgets need. The moc include below is required
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TstVehiclePartsSection)
#include "tst_vehicle_parts_section.moc"
