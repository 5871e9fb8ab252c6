// The offline parts search over a local copy synchronised from the sample platform: the
// delayed text query, chips and filters against the query the screen runs, header texts, the
// lazily built grid, the not-ready flow, accented search and failing or overtaken queries.
#include "data/local/deferred_indexes.h"
#include "data/local/local_db.h"
#include "data/local/parts_repo.h"
#include "data/local/read_worker.h"
#include "data/local/vehicles_repo.h"
#include "data/network/login_model.h"
#include "data/network/quorvel_api.h"
#include "data/sync/sync_key_provider.h"
#include "data/sync/sync_service.h"
#include "support/api_test_stack.h"
#include "support/read_worker_hold.h"
#include "support/sample_platform.h"
#include "ui/design/elided_label.h"
#include "ui/design/qv_folding_scroll.h"
#include "ui/design/qv_theme.h"
#include "ui/frame_fixture.h"
#include "ui/screens/parts/auto_fields.h"
#include "ui/screens/parts/part_card.h"
#include "ui/screens/parts/part_results_grid.h"
#include "ui/screens/parts/parts_chips.h"
#include "ui/screens/parts/parts_default_availability.h"
#include "ui/screens/parts/parts_format.h"
#include "ui/screens/parts/parts_view.h"
#include "ui/screens/vehicles/vehicles_view.h"
#include "ui/shell/status_bar.h"
#include "ui/suggestion_keys.h"
#include "utils/console.h"
#include "utils/preference_keys.h"
#include "utils/shared_pref_utils.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>

using namespace qv;

// Lets QList<int> serve as a column type: addColumn and QFETCH carry the values of the data rows
// through Qt's meta-type system.
Q_DECLARE_METATYPE(QList<int>)

namespace {

QStringList g_lines;
void sink(const QString &line) { g_lines << line; }

} // namespace

// Qt Test runs the slots in the order they are declared, and they share one platform and one
// synchronised copy, so order matters here. Most tests only read the copy through a fresh screen.
// preparingShowsTheRowsStored adds 60000 parts to it, notReadyFlow destroys it and synchronises it
// again, and aFailedSearchShowsWhatFailed destroys it for good. A new test that needs the rows
// therefore belongs before these three.
class TstPartsView : public QObject
{
    Q_OBJECT

    test::Frame frame;
    SamplePlatform platform;
    std::unique_ptr<PartsView> view;

    // Looked up on each call and never kept, because notReadyFlow replaces the registered service;
    // a stored pointer would still refer to the one before.
    SyncService *sync() const { return getIt().find<SyncService>(); }

    // A failed QTRY macro returns from this helper only, so after a timeout the calling test goes
    // on with the failure already recorded.
    void waitSyncIdle() { QTRY_VERIFY_WITH_TIMEOUT(!sync()->isSyncRunning(), 60000); }

    // A fresh screen, ready and with its first answer shown.
    PartsView *freshView()
    {
        view = std::make_unique<PartsView>();
        // The size decides how many columns and cards fit, which the bound in
        // gridBuildsOnlyVisibleCards relies on.
        view->resize(1300, 900);
        view->show();
        // The macro expands to a bare return on failure, which a function returning a pointer
        // cannot contain, hence the lambda around it. After a timeout the view is still returned,
        // with the failure recorded.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(view->isReady() && !view->isLoading(), 30000); }();
        return view.get();
    }

    // Waits for a query that is already running and knows nothing of the text delay. After typing,
    // wait first for debounceTimer() to stop; otherwise isLoading() is still false and this
    // returns before the query has begun.
    void settle(PartsView *v) { QTRY_VERIFY(!v->isLoading()); }

private Q_SLOTS:
    // The steps build on each other: the platform's environment is exported before the frame
    // boots, and token and user are set before ensureReady() opens and fills the copy. Any copy
    // left on the machine is destroyed first, so the tests see only rows of this platform.
    void initTestCase()
    {
        setConsoleSink(&sink);
        QVERIFY2(platform.start(), qPrintable(platform.errorString()));
        platform.exportEnvironment();
        frame.boot(true);
        setTestToken(platform.operatorToken());
        test::waitFor(
            setUser(LoginModel::fromJson(QJsonObject{{"status", 200}, {"data", QJsonObject{{"id", 42}, {"company_id", "7"}}}})));
        ReadWorker::reset();
        test::waitFor(LocalDb::destroy());
        QVERIFY(sync());
        QVERIFY(test::waitFor(sync()->ensureReady()));
        waitSyncIdle();
        // Without rows many later checks would have nothing to look at, so an empty copy stops the
        // run here.
        QVERIFY(test::waitFor(PartsRepo::count()) > 0);
    }

    // Runs after each test, also after a failed one, and puts back what the tests change outside
    // the copy. The screen goes first, so it is gone before the settings under it are reset.
    void cleanup()
    {
        view.reset();
        // A stored default would become the starting availability of the next fresh screen, while
        // the tests count on starting from {1}.
        Preferences::current()->remove(prefs::partsDefaultAvailability.name());
        // gridBuildsOnlyVisibleCards installs a builder that refers to a local list of its own;
        // left in place, it would write to a dead object when a later screen builds its cards.
        setPartThumbBuilder({});
        waitSyncIdle();
    }

    // A running synchronisation would still be writing to the copy, so it has to end before the
    // reader is reset and the copy destroyed.
    void cleanupTestCase()
    {
        waitSyncIdle();
        ReadWorker::reset();
        test::waitFor(LocalDb::destroy());
        frame.teardown();
    }

    // Valid codes are 1 to 4, and {1} is the answer whenever none is left. In "0,5,x" the 0 and
    // the 5 are out of range and x is no number, so {1} results. "4,4,2" gives {4, 2}: the repeat
    // is dropped and the stored order is kept, not sorted.
    void defaultAvailability_data()
    {
        // The marker tells a missing key from a key that holds an empty text; the two are stored
        // differently but must read the same.
        QTest::addColumn<QString>("stored"); // "<unset>": absent
        QTest::addColumn<QList<int>>("codes");
        QTest::newRow("absent") << "<unset>" << QList<int>{1};
        QTest::newRow("empty") << "" << QList<int>{1};
        QTest::newRow("blank") << "   " << QList<int>{1};
        QTest::newRow("blanks around") << " 2 , 3 " << QList<int>{2, 3};
        QTest::newRow("nothing valid") << "0,5,x" << QList<int>{1};
        QTest::newRow("repeats") << "4,4,2" << QList<int>{4, 2};
        QTest::newRow("all") << "1,2,3,4" << QList<int>{1, 2, 3, 4};
    }
    void defaultAvailability()
    {
        QFETCH(QString, stored);
        QFETCH(QList<int>, codes);
        if (stored == u"<unset>")
            Preferences::current()->remove(prefs::partsDefaultAvailability.name());
        else
            Preferences::current()->setValue(prefs::partsDefaultAvailability.name(), stored);
        QCOMPARE(readDefaultAvailability(), codes);
    }

    // Writing sorts where reading does not: {4, 2} is stored as "2,4" and so comes back as {2, 4}.
    void writeDefaultAvailabilitySorts()
    {
        test::waitFor(writeDefaultAvailability({4, 2}));
        QCOMPARE(SpUtil::getString(prefs::partsDefaultAvailability.name()), QStringLiteral("2,4"));
        QCOMPARE(readDefaultAvailability(), (QList<int>{2, 4}));
        // A fresh screen starts from it.
        PartsView *v = freshView();
        // The stored default has to reach both the chips' state and the query of the first answer;
        // either one alone would let the screen show one thing and search another.
        QCOMPARE(v->availability(), (QList<int>{2, 4}));
        QCOMPARE(v->lastQuery()->availability, (QList<int>{2, 4}));
    }

    void formatters()
    {
        // When all found rows are shown, the second place holds the lower-cased label (57 of 57
        // gives "57 / peças"); when the answer was cut, it holds the total (200 of 1534 gives "200
        // / 1534").
        QCOMPARE(parts::countLine(57, 57, QStringLiteral("Peças")), QStringLiteral("57 / peças"));
        QCOMPARE(parts::countLine(0, 0, QStringLiteral("Peças")), QStringLiteral("0 / peças"));
        QCOMPARE(parts::countLine(200, 1534, QStringLiteral("Peças")), QStringLiteral("200 / 1534"));
        QCOMPARE(parts::countLine(57, 57, QStringLiteral("Parts")), QStringLiteral("57 / parts"));
        // The first price wins unless it is 0, in which case the second is used: (0, 12.5) gives
        // "12.50 €" and (9.99, 20) gives "9.99 €". With both at 0 there is no text at all rather
        // than "0.00 €".
        QCOMPARE(parts::priceText(0, 12.5), QStringLiteral("12.50 €"));
        QCOMPARE(parts::priceText(9.99, 20), QStringLiteral("9.99 €"));
        QCOMPARE(parts::priceText(1234.5, 0), QStringLiteral("1234.50 €"));
        QCOMPARE(parts::priceText(0, 0), QString());
        // A whole quantity shows no decimals, any other is rounded to one: 2.26 becomes "2.3".
        QCOMPARE(parts::qtyText(3), QStringLiteral("3"));
        QCOMPARE(parts::qtyText(2.5), QStringLiteral("2.5"));
        QCOMPARE(parts::qtyText(2.26), QStringLiteral("2.3"));
        // Under the codes 2, 3 and 4 a part counts as empty even with 3 pieces recorded; under
        // code 1 the quantity decides.
        for (int avail : {2, 3, 4})
            QVERIFY(parts::qtyIsEmpty(3, avail));
        QVERIFY(parts::qtyIsEmpty(0, 1));
        QVERIFY(!parts::qtyIsEmpty(1, 1));
        QCOMPARE(parts::gridColumns(1000), 3);
        QCOMPARE(parts::gridColumns(300), 1);
        QCOMPARE(parts::gridColumns(2000), 5);
        PartRow row;
        row.yr = 2011;
        QCOMPARE(parts::vehicleLine(row), QStringLiteral("2011"));
        row.mk = QStringLiteral("Renault");
        // Set but empty, unlike a missing value: it must be skipped as well, or the line would
        // read "Renault ·  · 2011" with a gap between two separators.
        row.md = QStringLiteral("");
        QCOMPARE(parts::vehicleLine(row), QStringLiteral("Renault · 2011"));
    }

    // A card too narrow for its texts ends them with "…" (the whole text in the tool tip),
    // and a card wide enough shows them whole: no letter is cut by its box.
    void cardTextsAreElidedNotCut_data()
    {
        // The widths are chosen against the long texts below: at 220 all three must be shortened,
        // at 900 none may be.
        QTest::addColumn<int>("width");
        QTest::newRow("narrow") << 220;
        QTest::newRow("wide") << 900;
    }
    void cardTextsAreElidedNotCut()
    {
        QFETCH(int, width);
        PartRow row;
        row.sid = 1;
        row.nm = QStringLiteral("Renault Mégane III farol esquerdo com motor de regulação");
        row.mk = QStringLiteral("Renault");
        row.md = QStringLiteral("Mégane III Grandtour");
        row.vr = QStringLiteral("1.5 dCi 110 cv Dynamique");
        row.yr = 2011;
        row.loc = QStringLiteral("Armazém principal, corredor B, prateleira 12");
        row.qty = 1;
        row.avail = 1;
        PartCard card(row, [](const PartRow &) {});
        card.resize(width, PartCard::kHeight);
        card.show();
        // The labels get their final width only once the card is laid out on screen, and the
        // shortening depends on that width.
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        for (const char *name : {"qv_part_name", "qv_part_vehicle", "qv_part_location"}) {
            auto *label = card.findChild<QLabel *>(QString::fromLatin1(name));
            QVERIFY2(label, name);
            // The tooltip holds the whole text, escaped for the tooltip's rich text.
            QTextDocument tip;
            // Reading the tip back through a document undoes the escaping, so it can be compared
            // with the plain text of the label. An empty tip means the label already shows
            // everything.
            tip.setHtml(label->toolTip());
            const QString full = label->toolTip().isEmpty() ? label->text() : tip.toPlainText();
            // Measured with the label's own font against the space inside its box; this is what
            // proves that no letter is cut, whether or not the text was shortened.
            QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width(), name);
            if (label->text() != full) {
                QVERIFY2(label->text().endsWith(QChar(0x2026)), qPrintable(label->text()));
                // With the "…" taken off, what is left must be the beginning of the whole text, so
                // nothing was dropped from the middle or altered.
                QVERIFY(full.startsWith(label->text().chopped(1)));
            }
            if (width == 220)
                QVERIFY2(label->text() != full, name); // too long for a narrow card
            else
                QCOMPARE(label->text(), full);
        }
        // The card's own name text stays whole at both widths; only what the label shows is
        // shortened.
        QCOMPARE(card.nameText(), *row.nm);
    }

    // A shown chip moves its tint towards the new selection instead of jumping; a hidden one
    // (being built) takes it at once, and a refresh with the same selection keeps it.
    void stateChipTintMoves()
    {
        StateChip hidden(1, LineIcon::box, QColor(0x81, 0xBB, 0x42), {});
        hidden.set(QStringLiteral("Disponível"), 3, true);
        // Never shown, so there is no movement to wait for: the tint is at its end value right
        // after set().
        QCOMPARE(hidden.tint(), 1.0);

        StateChip chip(1, LineIcon::box, QColor(0x81, 0xBB, 0x42), {});
        chip.set(QStringLiteral("Disponível"), 3, false);
        chip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chip));
        QCOMPARE(chip.tint(), 0.0);
        chip.set(QStringLiteral("Disponível"), 3, true);
        QVERIFY(chip.isSelected());
        // Checked with no event loop in between: right after the change the tint must still be on
        // its way, so a jump to 1.0 would fail here.
        QVERIFY(chip.tint() < 1.0);
        // Only the count changes, from 3 to 4, while the tint is still moving. The refresh must
        // neither stop the movement nor start it over without end, so 1.0 is still reached.
        chip.set(QStringLiteral("Disponível"), 4, true);
        QTRY_COMPARE(chip.tint(), 1.0);
        chip.set(QStringLiteral("Disponível"), 4, false);
        QVERIFY(chip.tint() > 0.0);
        QTRY_COMPARE(chip.tint(), 0.0);
    }

    // Clicks are codes, with 0 for the "all" chip, and each row starts from the default {1}. For
    // "3 then drop 1": {1}, then {1, 3}, then {3}. Dropping the last code left falls back to {1},
    // so the selection is never empty.
    void stateChips_data()
    {
        QTest::addColumn<QList<int>>("clicks");
        QTest::addColumn<QList<int>>("availability");
        QTest::newRow("add 2") << QList<int>{2} << QList<int>{1, 2};
        QTest::newRow("only one removed gives 1") << QList<int>{1} << QList<int>{1};
        QTest::newRow("all") << QList<int>{0} << QList<int>{1, 2, 3, 4};
        QTest::newRow("all twice stays all") << QList<int>{0, 0} << QList<int>{1, 2, 3, 4};
        QTest::newRow("all then drop 1") << QList<int>{0, 1} << QList<int>{2, 3, 4};
        QTest::newRow("3 then drop 1") << QList<int>{3, 1} << QList<int>{3};
    }
    void stateChips()
    {
        QFETCH(QList<int>, clicks);
        QFETCH(QList<int>, availability);
        PartsView *v = freshView();
        for (int code : clicks) {
            v->clickStateChip(code);
            // Each click is answered before the next, so every step starts from a settled state.
            settle(v);
        }
        QCOMPARE(v->availability(), availability);
        QCOMPARE(v->lastQuery()->availability, availability);
        const QList<bool> selected = v->stateChipSelected();
        // Place 0 is the "all" chip, lit only when all four codes are chosen; places 1 to 4 match
        // the codes themselves.
        QCOMPARE(selected[0], availability.size() == 4);
        for (int code = 1; code <= 4; ++code)
            QCOMPARE(selected[code], availability.contains(code));
        // The badges: per code, and their sum on "all".
        const QMap<int, qint64> counts = v->counts();
        const QStringList texts = v->stateChipTexts();
        QCOMPARE(texts[0], QStringLiteral("Todos %1").arg(counts[1] + counts[2] + counts[3] + counts[4]));
        QCOMPARE(texts[2], QStringLiteral("Sem stock %1").arg(counts[2]));
    }

    // Sets the filters through the screen's own methods and compares them with the query it last
    // ran, then takes them away again in the order in which they depend on each other. In
    // filterField() 0 is the make, 1 the model, 2 the variant, 3 the part names and 5 the
    // location.
    void cascadeAgainstTheQuery()
    {
        PartsView *v = freshView();
        // All codes are switched on so that the screen searches the same rows as the suggestion
        // calls below, which pass {1, 2, 3, 4}.
        v->clickStateChip(0);
        settle(v);
        const QStringList makes = test::waitFor(PartsRepo::suggestMakes(QString(), {1, 2, 3, 4}));
        QVERIFY(!makes.isEmpty());
        const QString make = makes.first();
        const QString key0 = v->filterRowKey();
        v->setMake(make);
        // The key changes with the make, which marks the filter row as built afresh; field
        // pointers taken before such a change must be fetched again.
        QVERIFY(v->filterRowKey() != key0);
        const QStringList models = test::waitFor(PartsRepo::suggestModels(QString(), {1, 2, 3, 4}, make));
        QVERIFY(!models.isEmpty());
        v->addModel(models.first());
        v->addModel(QString()); // ignored
        v->setVariant(QStringLiteral("V1"));
        v->addPartName(QStringLiteral("Volante"));
        // Spaces survive when the value is set from code, as the query check below shows; trimming
        // happens when typed text is submitted in the field, see autoFieldRules.
        v->setReference(QStringLiteral(" ab "));
        v->setLocation(QStringLiteral("Armazém"));
        // One wait is enough after all these setters: only the answer to the newest query is
        // applied, and it carries all the filters.
        settle(v);
        PartsQuery q = *v->lastQuery();
        QCOMPARE(q.make, std::optional<QString>(make));
        QCOMPARE(q.models, QStringList{models.first()});
        QCOMPARE(q.variant, std::optional<QString>(QStringLiteral("V1")));
        QCOMPARE(q.partNames, QStringList{QStringLiteral("Volante")});
        QCOMPARE(q.reference, std::optional<QString>(QStringLiteral(" ab ")));
        QCOMPARE(q.location, std::optional<QString>(QStringLiteral("Armazém")));
        QCOMPARE(q.limit, 200);
        QCOMPARE(q.offset, 0);
        // Chips follow the order of the filter fields, not the order of the calls. The reference
        // shows two spaces because its own leading space comes after the one of the label.
        QCOMPARE(v->activeChipTexts(),
                 (QStringList{QStringLiteral("Marca: ") + make, QStringLiteral("Modelo: ") + models.first(),
                              QStringLiteral("Variante: V1"), QStringLiteral("Parte: Volante"),
                              QStringLiteral("Referência:  ab "), QStringLiteral("Localização: Armazém")}));

        // Removing the last model keeps the variant in force; its field is dimmed.
        v->removeModel(models.first());
        settle(v);
        QCOMPARE(v->variant(), std::optional<QString>(QStringLiteral("V1")));
        // The variant field depends on a model being chosen and the model field on a make, so here
        // the first is disabled while the second stays usable.
        QVERIFY(!v->filterField(2)->isFieldEnabled());
        QVERIFY(v->filterField(1)->isFieldEnabled());

        // A make empties models, variant and part names, but keeps reference and location.
        v->addModel(models.first());
        v->addPartName(QStringLiteral("Volante"));
        v->setMake(std::nullopt);
        settle(v);
        q = *v->lastQuery();
        QVERIFY(!q.make && q.models.isEmpty() && !q.variant && q.partNames.isEmpty());
        QCOMPARE(q.reference, std::optional<QString>(QStringLiteral(" ab ")));
        QVERIFY(!v->filterField(1)->isFieldEnabled());

        // Clear all keeps availability and sort and empties both text fields.
        v->chooseSort(PartsSort::priceAsc);
        v->searchField()->setText(QStringLiteral("x"));
        v->idField()->setText(QStringLiteral("y"));
        v->clearAllFilters();
        settle(v);
        q = *v->lastQuery();
        QCOMPARE(q.sort, PartsSort::priceAsc);
        QCOMPARE(q.availability, (QList<int>{1, 2, 3, 4}));
        QVERIFY(!q.reference && !q.location);
        // Text and tag come from the two boxes and are present but empty in the query, while
        // reference and location are absent; a comparison with std::nullopt would fail here.
        QCOMPARE(q.text, std::optional<QString>(QString()));
        QCOMPARE(q.tag, std::optional<QString>(QString()));
        QVERIFY(v->activeChipTexts().isEmpty());
    }

    void textChipsCloseAtOnce()
    {
        PartsView *v = freshView();
        // The spaces around the ID are typed on purpose: the chip must show the trimmed "P1".
        QTest::keyClicks(v->idField(), QStringLiteral(" P1 "));
        QTest::keyClicks(v->searchField(), QStringLiteral("farol"));
        QTRY_VERIFY(!v->debounceTimer()->isActive());
        settle(v);
        QCOMPARE(v->activeChipTexts(), (QStringList{QStringLiteral("ID QV: P1"), QStringLiteral("\"farol\"")}));
        QVERIFY(v->idClearButton()->isVisibleTo(v->idField()));
        const int before = v->queriesStarted();
        v->closeActiveChip(0);
        // Compared straight after the call, so the query has to start inside closeActiveChip() and
        // not after the delay.
        QCOMPARE(v->queriesStarted(), before + 1);
        // Closing the chip empties the box from code; if that started the delay, a second query
        // for the same state would follow.
        QVERIFY(!v->debounceTimer()->isActive());
        QCOMPARE(v->idField()->text(), QString());
        settle(v);
        QCOMPARE(v->activeChipTexts(), QStringList{QStringLiteral("\"farol\"")});
    }

    void aBurstOfKeysQueriesOnceAfterTheDelay()
    {
        PartsView *v = freshView();
        QCOMPARE(v->debounceTimer()->interval(), 400);
        QVERIFY(v->debounceTimer()->isSingleShot());
        const int before = v->queriesStarted();
        QTest::keyClicks(v->searchField(), QStringLiteral("farol"));
        QCOMPARE(v->queriesStarted(), before);
        QVERIFY(v->debounceTimer()->isActive());
        QTRY_COMPARE(v->queriesStarted(), before + 1);
        settle(v);
        // Longer than the 400 ms delay, so a second query still pending from the burst would have
        // started by now and be counted.
        QTest::qWait(500);
        QCOMPARE(v->queriesStarted(), before + 1);
        QCOMPARE(v->lastQuery()->text, std::optional<QString>(QStringLiteral("farol")));

        // The clear button of the ID field is an edit of the operator: it waits too.
        QTest::keyClicks(v->idField(), QStringLiteral("12"));
        QTRY_COMPARE(v->queriesStarted(), before + 2);
        settle(v);
        // The click must end in the same delayed path as typing: the timer runs first and one
        // query follows, which makes the third of this test.
        QTest::mouseClick(v->idClearButton(), Qt::LeftButton);
        QVERIFY(v->debounceTimer()->isActive());
        QTRY_COMPARE(v->queriesStarted(), before + 3);
    }

    void screenSetTextStartsNoDelayedQuery()
    {
        PartsView *v = freshView();
        const int before = v->queriesStarted();
        // Text set from code, unlike typed text, must not start the delay; the screen's own
        // methods change the boxes and then query themselves.
        v->searchField()->setText(QStringLiteral("programmatic"));
        QVERIFY(!v->debounceTimer()->isActive());
        // A pending delayed query is dropped by clear all, which queries at once instead.
        QTest::keyClicks(v->searchField(), QStringLiteral("a"));
        QVERIFY(v->debounceTimer()->isActive());
        v->clearAllFilters();
        QVERIFY(!v->debounceTimer()->isActive());
        // Exactly one for the whole test so far: neither the text set from code nor the dropped
        // delay adds a query. The wait below outlasts the delay and confirms it.
        QCOMPARE(v->queriesStarted(), before + 1);
        settle(v);
        QTest::qWait(500);
        QCOMPARE(v->queriesStarted(), before + 1);
    }

    void headerTexts()
    {
        PartsView *v = freshView();
        // The total counts every match, while rows() holds at most the 200 of the query limit, so
        // the line has to be built from both numbers.
        const qint64 total = v->total();
        QVERIFY(total > 0);
        QCOMPARE(v->countLineText(), parts::countLine(int(v->rows().size()), total, QStringLiteral("Peças")));
        v->clickStateChip(0);
        settle(v);
        // Needed for the next checks to mean anything: only with more than 200 matches is the
        // answer cut and the total shown.
        QVERIFY(v->total() > 200);
        QCOMPARE(v->rows().size(), 200);
        QCOMPARE(v->countLineText(), QStringLiteral("200 / %1").arg(v->total()));
        v->setLocation(QStringLiteral("nowhere-at-all"));
        settle(v);
        QCOMPARE(v->countLineText(), QStringLiteral("0 / peças"));
        QVERIFY(v->showsEmptyPanel());
    }

    void accentedSearch()
    {
        PartsView *v = freshView();
        v->clickStateChip(0);
        settle(v);
        // Typed in capitals, while the rows are compared in lower case. The search has to fold Ç
        // to ç too, which SQLite's built-in case handling, limited to ASCII, does not do.
        QTest::keyClicks(v->searchField(), QStringLiteral("PINÇA"));
        QTRY_VERIFY(!v->debounceTimer()->isActive());
        settle(v);
        QVERIFY(!v->rows().isEmpty());
        // A row may match by its name, its tag or one of its references, so any of the three is
        // accepted; a row with none of them is a false hit.
        for (const PartRow &row : v->rows())
            QVERIFY2(row.nm.value_or(QString()).toLower().contains(QStringLiteral("pinça"))
                         || row.tag.value_or(QString()).toLower().contains(QStringLiteral("pinça"))
                         || row.refs.join(' ').toLower().contains(QStringLiteral("pinça")),
                     qPrintable(row.nm.value_or(QString())));
    }

    void anIdIsTheOnlyFilter()
    {
        PartsView *v = freshView();
        v->clickStateChip(0);
        settle(v);
        const PartRow target = v->rows().first();
        QVERIFY(target.tag && !target.tag->isEmpty());
        // Availability set to a code the part does not have, and another filter set.
        const int other = target.avail == 4 ? 3 : 4;
        // All codes are on already and a second click keeps them so; the loop then drops every
        // code but the chosen one. With other = 4 it removes 1, 2 and 3 and leaves {4}, never
        // passing through an empty selection that would fall back to {1}.
        v->clickStateChip(0);
        for (int code = 1; code <= 4; ++code)
            if (code != other)
                v->clickStateChip(code);
        v->setLocation(QStringLiteral("nowhere-at-all"));
        settle(v);
        QCOMPARE(v->availability(), QList<int>{other});
        // Availability and location both rule the part out by now, so finding it shows that the
        // typed ID sets them aside.
        QTest::keyClicks(v->idField(), *target.tag);
        QTRY_VERIFY(!v->debounceTimer()->isActive());
        settle(v);
        QVERIFY(!v->rows().isEmpty());
        for (const PartRow &row : v->rows())
            QCOMPARE(row.tag, target.tag);
        qint64 sum = 0;
        for (qint64 c : v->counts())
            sum += c;
        // The badges must follow the same rule as the rows: counts still limited by the location
        // would sum to 0 here.
        QCOMPARE(sum, qint64(v->rows().size()));
    }

    void gridBuildsOnlyVisibleCards()
    {
        QList<qint64> asked;
        // Stands in for the photo loader and notes which part each card asked for; the plain
        // widget it returns belongs to the card's parent widget.
        setPartThumbBuilder([&asked](const QString &, qint64 owner, QWidget *parent) {
            asked.append(owner);
            return new QWidget(parent);
        });
        PartsView *v = freshView();
        v->clickStateChip(0);
        settle(v);
        QCOMPARE(v->rows().size(), 200);
        PartResultsGrid *grid = v->grid();
        // Cards are built some time after the rows arrive, so an answered query alone does not
        // mean that they exist.
        QTRY_VERIFY(!grid->builtCards().isEmpty());
        const int built = int(grid->builtCards().size());
        // A bound rather than an exact number, since the count depends on the window; it only has
        // to be far below the 200 rows.
        QVERIFY2(built < 40, qPrintable(QString::number(built)));
        QCOMPARE(grid->columns(), parts::gridColumns(grid->viewport()->width()));
        // Only built cards asked for their photo; a card without one shows the icon.
        QVERIFY(asked.size() < 80);
        for (PartCard *card : grid->builtCards()) {
            // An image name made only of blanks counts as no photo, hence the trim before the
            // comparison.
            QCOMPARE(card->hasPhotoView(), !card->row().img.value_or(QString()).trimmed().isEmpty());
            if (card->hasPhotoView())
                QVERIFY(asked.contains(card->row().sid));
        }
        // Opening a card shows the part; back shows the same results without a query.
        const int queries = v->queriesStarted();
        // Read before the click, so the comparison does not depend on the card after the part has
        // been opened.
        const qint64 sid = grid->builtCards().first()->row().sid;
        grid->builtCards().first()->click();
        QCOMPARE(v->openSid(), std::optional<qint64>(sid));
        QVERIFY(v->detailPage() && v->detailPage()->isVisible());
        v->closePart();
        // Going back only swaps the pages: the query counter stands still and the 200 rows are
        // still those of the search before.
        QCOMPARE(v->queriesStarted(), queries);
        QCOMPARE(v->rows().size(), 200);
        QVERIFY(v->searchPage()->isVisible());
        // Scrolling builds more.
        grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
        QTRY_VERIFY(int(grid->builtCards().size()) > built);
    }

    void autoFieldRules()
    {
        PartsView *v = freshView();
        v->clickStateChip(0);
        settle(v);
        AutoField *make = v->filterField(0);
        QVERIFY(!v->filterField(1)->isFieldEnabled());
        // Enter in the strict make field picks the first matching make.
        const QStringList makes = test::waitFor(PartsRepo::suggestMakes(QStringLiteral("e"), {1, 2, 3, 4}));
        QVERIFY(!makes.isEmpty());
        make->box()->setText(QStringLiteral("e"));
        test::waitFor(make->submit());
        settle(v);
        QCOMPARE(v->make(), std::optional<QString>(makes.first()));
        // The row was built afresh for the new make.
        make = v->filterField(0);
        // The pointer was fetched again above, as the earlier one belongs to the row that was
        // replaced when the make was set.
        QCOMPARE(make->box()->text(), makes.first());
        QVERIFY(v->filterField(1)->isFieldEnabled());
        // No match: the box empties and the filter goes.
        make->box()->setText(QStringLiteral("zzzz-no-make"));
        test::waitFor(make->submit());
        settle(v);
        QVERIFY(!v->make());
        // Reference and location take the typed, trimmed text.
        AutoField *location = v->filterField(5);
        // Free text is kept though nothing matches it, where the make field would have refused it.
        location->box()->setText(QStringLiteral("  nada que exista  "));
        test::waitFor(location->submit());
        settle(v);
        QCOMPARE(v->location(), std::optional<QString>(QStringLiteral("nada que exista")));
        // Emptying a set single value removes it at once.
        v->filterField(5)->typeText(QString());
        settle(v);
        QVERIFY(!v->location());
        // A part name whose only matches are chosen adds nothing.
        AutoField *names = v->filterField(3);
        v->addPartName(QStringLiteral("Volante"));
        settle(v);
        // Adding the name may rebuild the row, so the field is fetched again before it is used.
        names = v->filterField(3);
        names->box()->setText(QStringLiteral("Volante"));
        // The stored matches for "Volante" are already chosen, so the list keeps its single entry,
        // and the box is emptied as after a successful choice.
        test::waitFor(names->submit());
        QCOMPARE(v->partNames(), QStringList{QStringLiteral("Volante")});
        QCOMPARE(names->box()->text(), QString());
    }

    // Down and Up in the suggestion fields move through the suggestions and keep the text;
    // Enter takes the highlighted one.
    void suggestionKeys_data()
    {
        // Field 0 holds a single value and field 3 a list; the typed texts cover one suggestion as
        // well as several to step through.
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("typed");
        QTest::newRow("make, one suggestion") << 0 << "Re";
        QTest::newRow("make, several") << 0 << "e";
        QTest::newRow("part names") << 3 << "Farol";
    }
    void suggestionKeys()
    {
        QFETCH(int, field);
        QFETCH(QString, typed);
        PartsView *v = freshView();
        v->clickStateChip(0);
        settle(v);
        AutoField *f = v->filterField(field);
        QVERIFY(f && f->isFieldEnabled());
        QString taken;
        // The shared helper types the text, steps with the keys and reports the suggestion it took
        // in taken, so the test need not know the stored names.
        test::stepThroughSuggestions(f, typed, v->scrollArea(), &taken);
        // A failed check inside the helper leaves only the helper; without this return the test
        // would go on with an empty or wrong taken.
        if (QTest::currentTestFailed())
            return;
        settle(v);
        if (field == 0)
            QCOMPARE(v->make(), std::optional<QString>(taken));
        else
            QCOMPARE(v->partNames(), QStringList{taken});
    }

    void syncStopRefreshes()
    {
        PartsView *v = freshView();
        const int before = v->queriesStarted();
        // Sent by hand, without a real synchronisation: the first status plays a running one and
        // must start no query, the second plays its end and must start exactly one.
        Q_EMIT sync()->statusChanged(SyncStatus(true, QStringLiteral("parts"), 1, 2, std::nullopt, std::nullopt));
        QCOMPARE(v->queriesStarted(), before);
        Q_EMIT sync()->statusChanged(SyncStatus(false, QStringLiteral("idle"), 0, 0, std::nullopt, std::nullopt));
        QCOMPARE(v->queriesStarted(), before + 1);
        settle(v);
    }

    void anOvertakenQueryIsDropped()
    {
        PartsView *v = freshView();
        const int applied = v->resultsApplied();
        {
            // Both queries wait behind the held worker, so the first is overtaken before it
            // can answer (a free worker may answer it inside the first call).
            test::ReadWorkerHold hold;
            v->setLocation(QStringLiteral("nowhere-at-all"));
            v->setLocation(std::nullopt);
        }
        settle(v);
        // Two queries were started but just one answer may be applied. The first would have shown
        // no rows, so rows on screen prove that the newer one won.
        QCOMPARE(v->resultsApplied(), applied + 1);
        QVERIFY(!v->rows().isEmpty());
        QVERIFY(!v->location());
    }

    void screenshot()
    {
        applyQvTheme(*qApp);
        QWidget page;
        page.setObjectName(QStringLiteral("shot"));
        page.setStyleSheet(QStringLiteral("#shot { background: #0B1220; }"));
        page.setAttribute(Qt::WA_StyledBackground);
        auto *layout = new QVBoxLayout(&page);
        layout->setContentsMargins(0, 0, 0, 0);
        // Owned by the page and not by the view member, so it goes with the page at the end of
        // this test.
        auto *v = new PartsView(&page);
        layout->addWidget(v);
        page.resize(1360, 900);
        page.show();
        QTRY_VERIFY_WITH_TIMEOUT(v->isReady() && !v->isLoading(), 30000);
        v->clickStateChip(0);
        v->setMake(test::waitFor(PartsRepo::suggestMakes(QString(), {1, 2, 3, 4})).first());
        settle(v);
        // Gives movements such as the chips' tint time to finish, so the picture shows a state at
        // rest.
        QTest::qWait(300);
        const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        QVERIFY(page.grab().save(dir + QStringLiteral("/parts_search.png")));
    }

    // While an opening builds the indexes a large first synchronisation left set aside, the
    // two search screens show the search being prepared with the rows stored, and the status
    // bar counts them, instead of the first-synchronisation panel and "0 peças"; the search
    // follows once the indexes are in.
    void preparingShowsTheRowsStored()
    {
        waitSyncIdle();
        LocalDb &db = LocalDb::instance();
        // Setting the indexes aside and adding the rows happen in one transaction, so the copy
        // never holds one without the other.
        db.transaction([&db] {
            DeferredIndexes::setAside(db, QStringLiteral("qv_l_stk"));
            // Adds sid 1000001 to 1060000 without gaps. For i = 1 the row gets tag "QV7919",
            // availability 2, quantity 1 and the time 2020-01-02T00:00:01.000Z. The
            // multiplications scatter tags, names and references, so they do not arrive in sorted
            // order.
            db.execute(QStringLiteral(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60000) "
                "INSERT INTO qv_l_stk(sid, tag, nm, refs, mk, md, loc, avail, qty, p1, u_at) "
                "SELECT 1000000 + i, 'QV' || (i * 7919 % 1000003), 'Peça ' || (i * 104729 % 100003), "
                "'REF-' || (i * 15485863 % 1000003), 'Marca ' || (i % 97), 'Modelo ' || (i % 1013), 'A' || (i % 211), "
                "1 + i % 4, i % 9, i * 0.37, printf('2020-01-%02dT00:00:%02d.000Z', 1 + i % 28, i % 60) FROM n"));
        });
        // Counted while the copy is still open; these numbers are what the screens and the status
        // bar have to show later on.
        const qint64 parts = test::waitFor(PartsRepo::count());
        const qint64 vehicles = test::waitFor(VehiclesRepo::count());
        QVERIFY(parts > 60000 && vehicles > 0);
        // Closes the copy but keeps its rows and the indexes set aside, so the next opening has to
        // build them.
        test::waitFor(sync()->closeForSignOut());
        // Closing was done as for a sign-out, so the session's token is set again before the
        // screens open the copy.
        setTestToken(platform.operatorToken());

        // A search holds the read worker from the moment the build starts until the counts
        // are on screen: they never wait behind the screens' searches.
        std::optional<test::ReadWorkerHold> busy;
        // Ties the connection to this test: the lambda refers to busy, and context, declared after
        // it, is destroyed first, so no late signal can reach a dead object.
        QObject context;
        connect(sync(), &SyncService::preparationChanged, &context, [this, &busy] {
            // The signal can come again as the build moves on; only the first one may take the
            // hold.
            if (sync()->preparation().active && !busy)
                busy.emplace();
        });
        StatusBar bar;
        bar.show();
        QCOMPARE(bar.partsChip()->text(), QString()); // a stored copy not open yet: not counted as empty
        view = std::make_unique<PartsView>();
        view->resize(1300, 900);
        view->show();
        VehiclesView vehiclesView;
        vehiclesView.resize(1300, 900);
        vehiclesView.show();
        const QString partsStored = QString::number(parts) + QStringLiteral(" peças guardadas nesta máquina");
        QTRY_COMPARE_WITH_TIMEOUT(view->preparingCountText(), partsStored, 20000);
        // Both screens are checked through their common base, so the same panel rules hold for
        // parts and vehicles alike.
        for (OfflineSearchScreen *screen :
             {static_cast<OfflineSearchScreen *>(view.get()), static_cast<OfflineSearchScreen *>(&vehiclesView)}) {
            QVERIFY(screen->preparingPanel()->isVisible());
            QVERIFY(!screen->notReadyPanel()->isVisible());
            QVERIFY(!screen->searchPage()->isVisible());
            QCOMPARE(screen->preparingPanel()->findChild<QLabel *>(QStringLiteral("qv_search_preparing_title"))->text(),
                     QStringLiteral("A preparar a pesquisa"));
            QVERIFY(screen->preparingPanel()->findChild<QLabel *>(QStringLiteral("qv_search_preparing_count"))->isVisible());
        }
        QCOMPARE(vehiclesView.preparingCountText(),
                 QString::number(vehicles) + QStringLiteral(" viaturas guardadas nesta máquina"));
        QCOMPARE(bar.partsChip()->text(), QString::number(parts) + QStringLiteral(" peças"));
        QCOMPARE(bar.vehiclesChip()->text(), QString::number(vehicles) + QStringLiteral(" viaturas"));
        // Proves that the worker really was held during the checks above; without this they would
        // pass even if the counts did wait behind a search.
        QVERIFY(busy.has_value());
        // Has to come before the wait below: the screens' own searches need the worker and could
        // not answer while it is held.
        busy.reset();

        QTRY_VERIFY_WITH_TIMEOUT(view->isReady() && !view->isLoading(), 30000);
        settle(view.get());
        QVERIFY(view->searchPage()->isVisible());
        QVERIFY(!view->preparingPanel()->isVisible());
        QVERIFY(!view->rows().isEmpty());
        QTRY_VERIFY(vehiclesView.searchPage()->isVisible());
        // Asks the database itself whether the index is back, since a search could also give rows
        // without it, only more slowly.
        QVERIFY(!test::waitFor(ReadWorker::run<ResultSet>([](const ReadWorker::Select &select) {
                     return select(QStringLiteral("SELECT name FROM sqlite_master WHERE name = 'ix_stk_find'"), {});
                 })).isEmpty());
        QCOMPARE(bar.partsChip()->text(), QString::number(parts) + QStringLiteral(" peças"));
    }

    void notReadyFlow()
    {
        // A fresh service over an empty machine whose passphrase request fails once.
        waitSyncIdle();
        ReadWorker::reset();
        test::waitFor(LocalDb::destroy());
        auto *keys = getIt().find<SyncKeyProvider>();
        // With the stored passphrase gone, the service has to request it from the platform, and
        // that is the request made to fail.
        test::waitFor(keys->clear());
        getIt().unregister<SyncService>();
        // A new service has no earlier success to remember; it shares the key provider that was
        // just cleared.
        getIt().registerSingleton<SyncService>(std::make_unique<SyncService>(getIt().find<QuorvelApi>(), keys));
        // Set before the screen is created, since the screen's readiness check is what sends the
        // request. Only one request fails, so the later press succeeds.
        platform.failNext(QStringLiteral("/api/v1/sync/key"), 500);
        view = std::make_unique<PartsView>();
        view->show();
        // The screen's own readiness check has to have failed before the operator presses
        // "Sincronizar agora"; pressed earlier, the sync joins that check and fails with it.
        auto *sync = getIt().find<SyncService>();
        QTRY_VERIFY_WITH_TIMEOUT(sync->status().lastError().has_value(), 30000);
        QTRY_VERIFY(view->notReadyPanel()->isVisible());
        // The error alone could be a passing state; after this pause the panel must still be
        // there, which shows that the screen does not become ready by itself meanwhile.
        QTest::qWait(200);
        QVERIFY(!view->isReady());
        QVERIFY(view->notReadyPanel()->isVisible());
        test::waitFor(view->syncNow());
        QTRY_VERIFY_WITH_TIMEOUT(view->isReady(), 30000);
        settle(view.get());
        QVERIFY(view->searchPage()->isVisible());
        QVERIFY(!view->rows().isEmpty());
    }

    // The copy is destroyed under a screen that is already ready and shows rows, so the refresh
    // fails at the search and not at the readiness check. The screen must leave its loading state
    // and show the error with a text, instead of a spinner that never ends.
    void aFailedSearchShowsWhatFailed()
    {
        PartsView *v = freshView();
        waitSyncIdle();
        ReadWorker::reset();
        test::waitFor(LocalDb::destroy());
        test::waitFor(v->refresh());
        QVERIFY(!v->isLoading());
        QVERIFY(!v->showsSpinner());
        QVERIFY(v->showsError());
        QVERIFY(!v->lastError().isEmpty());
    }
};

// Provides main() with the application object the widgets need. The .moc file is included after it
// because the class with Q_OBJECT is declared in this .cpp and not in a header.
QTEST_MAIN(TstPartsView)
#include "tst_parts_view.moc"
