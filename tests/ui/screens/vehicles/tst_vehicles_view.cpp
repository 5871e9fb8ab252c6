// The offline vehicles search over a local copy synchronised from the sample platform: the
// opening filter, the ID as the only filter, the state chips and their counts, the cascades
// and their rebuild key, the delayed text query, overtaken and failing queries, the refresh at
// the end of a synchronisation, the detail in place, and the cards with their badges.
#include "data/local/local_db.h"
#include "data/local/read_worker.h"
#include "data/local/vehicles_repo.h"
#include "data/network/login_model.h"
#include "data/network/quorvel_api.h"
#include "data/sync/sync_key_provider.h"
#include "data/sync/sync_service.h"
#include "support/api_test_stack.h"
#include "support/read_worker_hold.h"
#include "support/sample_platform.h"
#include "ui/design/qv_folding_scroll.h"
#include "ui/design/qv_theme.h"
#include "ui/frame_fixture.h"
#include "ui/screens/parts/auto_fields.h"
#include "ui/screens/parts/parts_chips.h"
#include "ui/screens/vehicles/vehicle_card.h"
#include "ui/screens/vehicles/vehicle_detail_view.h"
#include "ui/screens/vehicles/vehicle_results_grid.h"
#include "ui/screens/vehicles/vehicles_format.h"
#include "ui/screens/vehicles/vehicles_view.h"
#include "ui/shell/shell_screens.h"
#include "ui/suggestion_keys.h"
#include "utils/console.h"
#include "utils/shared_pref_utils.h"

#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace qv;

Q_DECLARE_METATYPE(QList<int>)

namespace {

QStringList g_lines;
void sink(const QString &line) { g_lines << line; }

const QStringList kGroups{QStringLiteral("inv"), QStringLiteral("dep"), QStringLiteral("dis")};

} // namespace

class TstVehiclesView : public QObject
{
    Q_OBJECT

    test::Frame frame;
    SamplePlatform platform;
    std::unique_ptr<VehiclesView> view;

    SyncService *sync() const { return getIt().find<SyncService>(); }
    void waitSyncIdle() { QTRY_VERIFY_WITH_TIMEOUT(!sync()->isSyncRunning(), 60000); }

    // A fresh screen, ready and with its first answer shown.
    VehiclesView *freshView()
    {
        view = std::make_unique<VehiclesView>();
        view->resize(1400, 900);
        view->show();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(view->isReady() && !view->isLoading(), 30000); }();
        return view.get();
    }
    void settle(VehiclesView *v) { QTRY_VERIFY(!v->isLoading()); }
    // All vehicles of the copy (no filter at all).
    QList<VehicleRow> allVehicles()
    {
        VehiclesQuery q;
        q.limit = 100000;
        return test::waitFor(VehiclesRepo::search(q)).rows;
    }

private Q_SLOTS:
    void initTestCase()
    {
        setConsoleSink(&sink);
        QVERIFY2(platform.start(), qPrintable(platform.errorString()));
        platform.exportEnvironment();
        frame.boot(true);
        setTestToken(platform.operatorToken());
        test::waitFor(
            setUser(LoginModel::fromJson(QJsonObject{{"status", 200}, {"data", QJsonObject{{"id", 42}, {"company_id", "7"}}}})));
        // Some vehicles with nothing dismantled yet, and one without a general state.
        QJsonArray bare;
        for (int vid = 5004; vid <= 5060; vid += 4)
            bare.append(vid);
        platform.control("POST", QStringLiteral("/inventory/touch"),
                         {{"kind", "vehicles"}, {"ids", bare}, {"set", QJsonObject{{"parts_count", 0}}}});
        platform.control("POST", QStringLiteral("/inventory/touch"),
                         {{"kind", "vehicles"},
                          {"ids", QJsonArray{5003}},
                          {"set", QJsonObject{{"inv", QJsonValue()}, {"inv_lbl", QJsonValue()}}}});
        ReadWorker::reset();
        test::waitFor(LocalDb::destroy());
        QVERIFY(sync());
        QVERIFY(test::waitFor(sync()->ensureReady()));
        waitSyncIdle();
        QVERIFY(test::waitFor(VehiclesRepo::count()) > 20);
    }

    void cleanup()
    {
        view.reset();
        setVehicleThumbBuilder({});
        waitSyncIdle();
    }

    void cleanupTestCase()
    {
        waitSyncIdle();
        ReadWorker::reset();
        test::waitFor(LocalDb::destroy());
        frame.teardown();
    }

    void countLine_data()
    {
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << 0 << 0 << "0 viaturas";
        QTest::newRow("one") << 1 << 1 << "1 viatura";
        QTest::newRow("all shown") << 57 << 57 << "57 viaturas";
        QTest::newRow("capped") << 200 << 1534 << "200 / 1534";
    }
    void countLine()
    {
        QFETCH(int, shown);
        QFETCH(int, total);
        QFETCH(QString, text);
        QCOMPARE(vehicles::countLine(shown, total), text);
    }

    void gridColumns_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("300") << 300 << 1;
        QTest::newRow("1000") << 1000 << 2;
        QTest::newRow("1800") << 1800 << 5;
        QTest::newRow("2200") << 2200 << 5;
    }
    void gridColumns()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        QCOMPARE(vehicles::gridColumns(width), columns);
    }

    void toggleState_data()
    {
        QTest::addColumn<QList<int>>("before");
        QTest::addColumn<int>("code");
        QTest::addColumn<QList<int>>("after");
        QTest::newRow("all empties") << QList<int>{1, 3} << 0 << QList<int>{};
        QTest::newRow("add") << QList<int>{1} << 2 << QList<int>{1, 2};
        QTest::newRow("remove the only one") << QList<int>{1} << 1 << QList<int>{};
        QTest::newRow("to empty from all three") << QList<int>{1, 2, 3} << 0 << QList<int>{};
    }
    void toggleState()
    {
        QFETCH(QList<int>, before);
        QFETCH(int, code);
        QFETCH(QList<int>, after);
        const QList<int> original = before;
        QCOMPARE(vehicles::toggleState(before, code), after);
        QCOMPARE(before, original); // a new set, the old one untouched
    }

    void cascadeKeyAndColours()
    {
        QCOMPARE(vehicles::cascadeKey(std::nullopt, {}, std::nullopt), QStringLiteral("vc---"));
        // Sorted by character code: upper case before lower case.
        QCOMPARE(vehicles::cascadeKey(QStringLiteral("Renault"), {QStringLiteral("clio"), QStringLiteral("Megane")},
                                      QStringLiteral("Parque A")),
                 QStringLiteral("vc-Renault-Megane,clio-Parque A"));
        QCOMPARE(vehicles::stateColor(QStringLiteral("inv"), 1), QColor(0x81, 0xBB, 0x42));
        QCOMPARE(vehicles::stateColor(QStringLiteral("inv"), 3), QColor(0xEF, 0x44, 0x44));
        QCOMPARE(vehicles::stateColor(QStringLiteral("dep"), 2), QColor(0x38, 0xBD, 0xF8));
        QCOMPARE(vehicles::stateColor(QStringLiteral("dis"), 3), QColor(0x81, 0xBB, 0x42));
        QCOMPARE(vehicles::stateColor(QStringLiteral("inv"), 4), QColor(0x94, 0xA3, 0xB8));
        QCOMPARE(vehicles::stateColor(QStringLiteral("dep"), std::nullopt), QColor(0x94, 0xA3, 0xB8));
    }

    // What a card shows, row by row of the table.
    void card_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("full") << "full";
        QTest::newRow("no make nor model, plate only") << "plate only";
        QTest::newRow("no photo, no parts") << "bare";
        QTest::newRow("dep without label, inv code 4") << "odd states";
    }
    void card()
    {
        QFETCH(QString, kind);
        int thumbsAsked = 0;
        setVehicleThumbBuilder([&](const QString &src, qint64 vid, QWidget *parent) -> QWidget * {
            ++thumbsAsked;
            auto *w = new QWidget(parent);
            w->setObjectName(src + QLatin1Char('|') + QString::number(vid));
            return w;
        });
        VehicleRow row;
        row.vid = 5001;
        if (kind == u"full") {
            row.mk = QStringLiteral("Renault");
            row.md = QStringLiteral("Clio");
            row.plate = QStringLiteral("AA-00-BB");
            row.tag = QStringLiteral("V005001");
            row.yr = 2011;
            row.parts_count = 3;
            row.vr = QStringLiteral("1.5 dCi");
            row.fl = QStringLiteral("Diesel");
            row.inv = 1;
            row.inv_lbl = QStringLiteral("Em parque");
            row.dep = 2;
            row.dep_lbl = QStringLiteral("Em despoluição");
            row.dis = 3;
            row.dis_lbl = QStringLiteral("Desmantelado");
            row.loc = QStringLiteral("Armazém 1 / Parque A");
            row.img = QStringLiteral("http://x/1.png");
        } else if (kind == u"plate only") {
            row.plate = QStringLiteral("ZZ-99-ZZ");
            row.img = QStringLiteral("   ");
        } else if (kind == u"odd states") {
            row.inv = 4;
            row.inv_lbl = QStringLiteral("Outro");
            row.dep = 1;
        }
        VehicleCard card(row, [](const VehicleRow &) {});
        card.resize(360, VehicleCard::kHeight);
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        if (kind == u"full") {
            QCOMPARE(card.titleText(), QStringLiteral("Renault Clio"));
            QCOMPARE(card.plateText(), QStringLiteral("AA-00-BB"));
            QCOMPARE(card.badgeTexts(), (QStringList{"QV V005001", "2011", "3 peças"}));
            QCOMPARE(card.detailText(), QStringLiteral("1.5 dCi · Diesel"));
            QCOMPARE(card.stateTexts(), (QStringList{"Em parque", "Em despoluição", "Desmantelado"}));
            QCOMPARE(card.stateColors(),
                     (QList<QColor>{QColor(0x81, 0xBB, 0x42), QColor(0x38, 0xBD, 0xF8), QColor(0x81, 0xBB, 0x42)}));
            QCOMPARE(card.locationText(), QStringLiteral("Armazém 1 / Parque A"));
            QCOMPARE(thumbsAsked, 1);
            QVERIFY(card.findChild<QWidget *>(QStringLiteral("http://x/1.png|5001")));
        } else if (kind == u"plate only") {
            QCOMPARE(card.titleText(), QString());
            QCOMPARE(card.plateText(), QStringLiteral("ZZ-99-ZZ"));
            QCOMPARE(thumbsAsked, 0); // a blank photo asks nothing
            QVERIFY(!card.hasPhotoView());
        } else if (kind == u"bare") {
            QVERIFY(card.badgeTexts().isEmpty()); // no parts badge for 0 parts
            QCOMPARE(card.detailText(), QString());
            QVERIFY(card.stateTexts().isEmpty());
            QCOMPARE(thumbsAsked, 0);
        } else {
            QCOMPARE(card.stateTexts(), (QStringList{"Outro", ""}));
            QCOMPARE(card.stateColors(), (QList<QColor>{QColor(0x94, 0xA3, 0xB8), QColor(0xF5, 0x9E, 0x0B)}));
        }
        bool tapped = false;
        VehicleCard tap(row, [&](const VehicleRow &r) { tapped = r.vid == 5001; });
        tap.resize(360, VehicleCard::kHeight);
        tap.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tap));
        QTest::mouseClick(&tap, Qt::LeftButton, {}, QPoint(100, 200));
        QVERIFY(tapped);
    }

    void theTabShowsTheScreen()
    {
        std::unique_ptr<QWidget> screen(ShellScreens::build(QvTab::vehicles));
        QVERIFY(qobject_cast<VehiclesView *>(screen.get()));
    }

    void firstDisplay()
    {
        VehiclesView *v = freshView();
        QCOMPARE(v->states(QStringLiteral("inv")), QList<int>{1});
        QVERIFY(v->states(QStringLiteral("dep")).isEmpty() && v->states(QStringLiteral("dis")).isEmpty());
        QVERIFY(!v->rows().isEmpty());
        for (const VehicleRow &row : v->rows())
            QCOMPARE(row.inv, std::optional<qint64>(1));
        QCOMPARE(v->stateChipSelected(QStringLiteral("inv")), (QList<bool>{false, true, false, false}));
        QCOMPARE(v->stateChipSelected(QStringLiteral("dep")), (QList<bool>{true, false, false, false}));
        QVERIFY(v->clearAllButton()->isVisible());
        QVERIFY(v->grid()->isVisible());
        QCOMPARE(v->countLineText(), vehicles::countLine(int(v->rows().size()), v->total()));
        // Rows newest change first; the counts are the copy's own.
        for (int i = 1; i < v->rows().size(); ++i)
            QVERIFY(v->rows()[i - 1].u_at >= v->rows()[i].u_at);
        const QList<VehicleRow> all = allVehicles();
        qint64 inParkDep1 = 0, inv1 = 0;
        for (const VehicleRow &row : all) {
            inParkDep1 += row.inv == 1 && row.dep == 1;
            inv1 += row.inv == 1;
        }
        QCOMPARE(v->total(), inv1);
        QCOMPARE(v->counts().value("dep").value(1), inParkDep1);
        const QStringList inv = v->stateChipTexts(QStringLiteral("inv"));
        const auto c = v->counts().value("inv");
        QCOMPARE(inv.first(), QStringLiteral("Todos %1").arg(c.value(1) + c.value(2) + c.value(3)));
        QCOMPARE(inv.at(1), QStringLiteral("Em Parque %1").arg(c.value(1)));
    }

    void anIdIsTheOnlyFilter()
    {
        VehiclesView *v = freshView();
        const QList<VehicleRow> all = allVehicles();
        // A vehicle that the state, the switch and the make would all hide.
        const VehicleRow *target = nullptr;
        for (const VehicleRow &row : all)
            if (row.inv && *row.inv != 1 && row.parts_count == 0 && row.tag) {
                target = &row;
                break;
            }
        QVERIFY(target);
        v->toggleWithParts();
        v->setPark(QStringLiteral("no such park"));
        settle(v);
        QCOMPARE(v->total(), 0);
        const VehicleStateCounts before = v->counts();
        QTest::keyClicks(v->idField(), QStringLiteral(" ") + *target->tag + QStringLiteral(" "));
        QTRY_VERIFY(!v->debounceTimer()->isActive());
        settle(v);
        QCOMPARE(v->total(), 1);
        QCOMPARE(v->rows().first().vid, target->vid);
        QCOMPARE(v->countLineText(), QStringLiteral("1 viatura"));
        QCOMPARE(v->counts(), before); // the counts follow the other filters, not the ID
    }

    void chipCountsIgnoreTheirOwnGroupAndTheSwitch()
    {
        VehiclesView *v = freshView();
        const VehicleStateCounts start = v->counts();
        v->toggleState(QStringLiteral("inv"), 2);
        settle(v);
        QCOMPARE(v->states(QStringLiteral("inv")), (QList<int>{1, 2}));
        QCOMPARE(v->counts().value("inv"), start.value("inv"));
        QVERIFY(v->counts().value("dep") != start.value("dep")); // another group's selection applies
        const qint64 total = v->total();
        v->toggleWithParts();
        settle(v);
        QVERIFY(v->withParts());
        QVERIFY(v->total() < total);
        for (const VehicleRow &row : v->rows())
            QVERIFY(row.parts_count > 0);
        QCOMPARE(v->withPartsChip()->isSelected(), true);
        const VehicleStateCounts withParts = v->counts();
        v->toggleWithParts();
        settle(v);
        QCOMPARE(v->counts(), withParts);
        // Tapping the only selected chip, then "Todos": the group is empty, "Todos" selected.
        v->toggleState(QStringLiteral("inv"), 1);
        v->toggleState(QStringLiteral("inv"), 2);
        settle(v);
        QVERIFY(v->states(QStringLiteral("inv")).isEmpty());
        QCOMPARE(v->stateChipSelected(QStringLiteral("inv")), (QList<bool>{true, false, false, false}));
        QCOMPARE(v->total(), allVehicles().size());
        // The vehicle without a general state is listed, but "Todos" does not count it.
        const auto inv = v->counts().value("inv");
        QCOMPARE(inv.value(1) + inv.value(2) + inv.value(3), v->total() - 1);
        QCOMPARE(v->stateChipTexts(QStringLiteral("inv")).first(), QStringLiteral("Todos %1").arg(v->total() - 1));
        // All three codes selected hide it again.
        for (int code = 1; code <= 3; ++code)
            v->toggleState(QStringLiteral("inv"), code);
        settle(v);
        QCOMPARE(v->total(), allVehicles().size() - 1);
        v->toggleState(QStringLiteral("inv"), 0);
        settle(v);
        v->toggleState(QStringLiteral("dep"), 3);
        v->toggleState(QStringLiteral("dep"), 0);
        settle(v);
        QVERIFY(v->states(QStringLiteral("dep")).isEmpty());
        QCOMPARE(v->lastQuery()->dep, QList<int>{});
    }

    void cascadeAndRebuildKey()
    {
        VehiclesView *v = freshView();
        const QStringList makes = test::waitFor(VehiclesRepo::suggestMakes(QString()));
        QVERIFY(makes.size() >= 2);
        AutoField *makeField = v->filterField(0);
        AutoField *shelfField = v->filterField(4);
        QVERIFY(!v->filterField(1)->isFieldEnabled());
        QVERIFY(!v->filterField(2)->isFieldEnabled());
        QVERIFY(!shelfField->isFieldEnabled());
        QCOMPARE(makeField->accent(), vehicles::kAccent);
        // A disabled field asks its source nothing.
        shelfField->typeText(QStringLiteral("Fila"));
        QTest::qWait(100);
        QVERIFY(shelfField->shownOptions().isEmpty());

        v->setMake(makes.first());
        QCOMPARE(v->filterRowKey(), QStringLiteral("vc-") + makes.first() + QStringLiteral("--"));
        QVERIFY(v->filterField(0) != makeField); // built afresh
        const QStringList models = test::waitFor(VehiclesRepo::suggestModels(QString(), makes.first()));
        QVERIFY(!models.isEmpty());
        v->addModel(models.first());
        v->addModel(QString()); // ignored
        QCOMPARE(v->models(), QStringList{models.first()});
        AutoField *variantField = v->filterField(2);
        QVERIFY(variantField->isFieldEnabled());
        v->setVariant(QStringLiteral("V1"));
        QCOMPARE(v->filterField(2), variantField); // a variant keeps the row
        v->removeModel(models.first());
        QCOMPARE(v->variant(), std::optional<QString>(QStringLiteral("V1"))); // stays in force, dimmed
        QVERIFY(!v->filterField(2)->isFieldEnabled());
        v->addModel(models.first());
        QVERIFY(!v->variant()); // adding a model clears the variant
        v->setMake(makes.at(1));
        QVERIFY(v->models().isEmpty() && !v->variant());

        const QStringList parks = test::waitFor(VehiclesRepo::suggestParks(QString()));
        QVERIFY(parks.size() >= 2);
        v->setPark(parks.first());
        QVERIFY(v->filterField(4)->isFieldEnabled());
        v->setShelf(QStringLiteral("Fila 1"));
        AutoField *shelf = v->filterField(4);
        v->setShelf(QStringLiteral("Fila 2"));
        QCOMPARE(v->filterField(4), shelf); // a shelf keeps the row
        v->setPark(parks.at(1));
        QVERIFY(!v->shelf());
        QVERIFY(v->filterField(4) != shelf);
        settle(v);
        const VehiclesQuery q = *v->lastQuery();
        QCOMPARE(q.make, std::optional<QString>(makes.at(1)));
        QCOMPARE(q.park, std::optional<QString>(parks.at(1)));
        QVERIFY(!q.shelf);
        for (const VehicleRow &row : v->rows()) {
            QCOMPARE(row.mk, std::optional<QString>(makes.at(1)));
            QCOMPARE(row.park, std::optional<QString>(parks.at(1)));
        }

        // Enter: the park field takes the first match, or with none removes the park.
        AutoField *park = v->filterField(3);
        park->box()->setText(QStringLiteral("no such park"));
        test::waitFor(park->submit());
        QVERIFY(!v->park());
        QCOMPARE(v->filterField(3)->box()->text(), QString());
        const QString needle = makes.first().left(2).toLower();
        v->filterField(0)->box()->setText(needle);
        test::waitFor(v->filterField(0)->submit());
        QCOMPARE(v->make(), std::optional<QString>(test::waitFor(VehiclesRepo::suggestMakes(needle)).first()));
        // The make suggestions do not depend on the state chips.
        v->toggleState(QStringLiteral("inv"), 3);
        QCOMPARE(test::waitFor(VehiclesRepo::suggestMakes(QString())), makes);
        settle(v);
    }

    void oneQueryAfterTheDelay()
    {
        VehiclesView *v = freshView();
        QCOMPARE(v->debounceTimer()->interval(), 400);
        const int before = v->queriesStarted();
        QTest::keyClicks(v->searchField(), QStringLiteral("ab"));
        QTest::keyClicks(v->plateField(), QStringLiteral("-1"));
        QTest::keyClicks(v->vinField(), QStringLiteral("x"));
        QCOMPARE(v->queriesStarted(), before);
        QVERIFY(v->debounceTimer()->isActive());
        QTRY_COMPARE(v->queriesStarted(), before + 1);
        settle(v);
        QTest::qWait(500);
        QCOMPARE(v->queriesStarted(), before + 1);
        const VehiclesQuery q = *v->lastQuery();
        QCOMPARE(q.text, QStringLiteral("ab"));
        QCOMPARE(q.plate, QStringLiteral("-1"));
        QCOMPARE(q.vin, QStringLiteral("x"));
        // Text set by the screen starts nothing.
        v->searchField()->setText(QStringLiteral("programmatic"));
        QVERIFY(!v->debounceTimer()->isActive());
    }

    void plateSearchFindsTheVehicle()
    {
        VehiclesView *v = freshView();
        v->toggleState(QStringLiteral("inv"), 0);
        settle(v);
        const VehicleRow target = v->rows().last();
        QVERIFY(target.plate);
        QTest::keyClicks(v->plateField(), target.plate->mid(1, 4).toLower());
        QTRY_VERIFY(!v->debounceTimer()->isActive());
        settle(v);
        bool found = false;
        for (const VehicleRow &row : v->rows()) {
            QVERIFY(row.plate->toLower().contains(target.plate->mid(1, 4).toLower()));
            found = found || row.vid == target.vid;
        }
        QVERIFY(found);
    }

    void clearAllEmptiesEverything()
    {
        VehiclesView *v = freshView();
        v->setPark(QStringLiteral("no such park"));
        v->toggleWithParts();
        v->toggleState(QStringLiteral("dep"), 2);
        QTest::keyClicks(v->idField(), QStringLiteral("V"));
        QVERIFY(v->debounceTimer()->isActive());
        const int before = v->queriesStarted();
        QTest::mouseClick(v->clearAllButton(), Qt::LeftButton);
        QVERIFY(!v->debounceTimer()->isActive());
        QCOMPARE(v->queriesStarted(), before + 1);
        settle(v);
        QVERIFY(!v->anyFilterActive());
        QVERIFY(!v->clearAllButton()->isVisible());
        const VehiclesQuery q = *v->lastQuery();
        QVERIFY(q.inv.isEmpty() && q.dep.isEmpty() && q.dis.isEmpty() && !q.withParts && !q.park);
        QVERIFY(q.tag.isEmpty());
        QCOMPARE(v->total(), allVehicles().size());
        QTest::qWait(500);
        QCOMPARE(v->queriesStarted(), before + 1);
    }

    // Down and Up in the suggestion fields move through the suggestions and keep the text;
    // Enter takes the highlighted one.
    void suggestionKeys_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("typed");
        QTest::newRow("make, one suggestion") << 0 << "Re";
        QTest::newRow("make, several") << 0 << "e";
    }
    void suggestionKeys()
    {
        QFETCH(int, field);
        QFETCH(QString, typed);
        VehiclesView *v = freshView();
        AutoField *f = v->filterField(field);
        QVERIFY(f && f->isFieldEnabled());
        QString taken;
        test::stepThroughSuggestions(f, typed, v->scrollArea(), &taken);
        if (QTest::currentTestFailed())
            return;
        settle(v);
        QCOMPARE(v->make(), std::optional<QString>(taken));
    }

    void noMatchShowsTheEmptyPanel()
    {
        VehiclesView *v = freshView();
        v->setShelf(QStringLiteral("no such shelf"));
        settle(v);
        QVERIFY(v->showsEmptyPanel());
        QCOMPARE(v->countLineText(), QStringLiteral("0 viaturas"));
    }

    void anOvertakenAnswerIsNeverShown()
    {
        VehiclesView *v = freshView();
        const int applied = v->resultsApplied();
        {
            // Both queries wait behind the held worker, so the first is overtaken before it
            // can answer (a free worker may answer it inside the first call).
            test::ReadWorkerHold hold;
            v->setPark(QStringLiteral("no such park"));
            v->setPark(std::nullopt);
        }
        settle(v);
        QCOMPARE(v->resultsApplied(), applied + 1);
        QVERIFY(!v->rows().isEmpty());
        QVERIFY(!v->lastQuery()->park);
    }

    void syncEndRefreshes()
    {
        VehiclesView *v = freshView();
        const int before = v->queriesStarted();
        Q_EMIT sync()->statusChanged(SyncStatus(true, QStringLiteral("vehicles"), 1, 2, std::nullopt, std::nullopt));
        QCOMPARE(v->queriesStarted(), before);
        Q_EMIT sync()->statusChanged(SyncStatus(false, QStringLiteral("idle"), 0, 0, std::nullopt, std::nullopt));
        QCOMPARE(v->queriesStarted(), before + 1);
        settle(v);
    }

    void detailInPlaceAndBackRunsNoQuery()
    {
        VehiclesView *v = freshView();
        v->toggleWithParts();
        settle(v);
        const QList<VehicleRow> rows = v->rows();
        QTRY_VERIFY(!v->grid()->builtCards().isEmpty());
        const int before = v->queriesStarted();
        VehicleCard *card = v->grid()->builtCards().first();
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(60, 200));
        QCOMPARE(v->openVid(), std::optional<qint64>(rows.first().vid));
        auto *detail = qobject_cast<VehicleDetailView *>(v->detailPage());
        QVERIFY(detail);
        QCOMPARE(detail->vid(), rows.first().vid);
        QVERIFY(detail->isVisible());
        QVERIFY(!v->searchPage()->isVisible());
        v->closeVehicle(); // the back action handed to the detail
        QVERIFY(v->searchPage()->isVisible());
        QVERIFY(!v->openVid());
        QCOMPARE(v->queriesStarted(), before);
        QVERIFY(v->withParts());
        QCOMPARE(v->rows().size(), rows.size());
        QCOMPARE(v->rows().first().vid, rows.first().vid);
        // A fresh screen starts over.
        VehiclesView *again = freshView();
        QVERIFY(!again->withParts());
        QCOMPARE(again->states(QStringLiteral("inv")), QList<int>{1});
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
        auto *v = new VehiclesView(&page);
        layout->addWidget(v);
        page.resize(1400, 900);
        page.show();
        QTRY_VERIFY_WITH_TIMEOUT(v->isReady() && !v->isLoading(), 30000);
        v->setMake(test::waitFor(VehiclesRepo::suggestMakes(QString())).first());
        v->toggleState(QStringLiteral("inv"), 0);
        settle(v);
        QTest::qWait(300);
        const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        QVERIFY(page.grab().save(dir + QStringLiteral("/vehicles_search.png")));
    }

    void notReadyFlow()
    {
        // A fresh service over an empty machine whose passphrase request fails once.
        waitSyncIdle();
        ReadWorker::reset();
        test::waitFor(LocalDb::destroy());
        auto *keys = getIt().find<SyncKeyProvider>();
        test::waitFor(keys->clear());
        getIt().unregister<SyncService>();
        getIt().registerSingleton<SyncService>(std::make_unique<SyncService>(getIt().find<QuorvelApi>(), keys));
        platform.failNext(QStringLiteral("/api/v1/sync/key"), 500);
        view = std::make_unique<VehiclesView>();
        view->show();
        QTRY_VERIFY_WITH_TIMEOUT(sync()->status().lastError().has_value(), 30000);
        QTRY_VERIFY(view->notReadyPanel()->isVisible());
        QVERIFY(!view->isReady());
        auto *button = view->notReadyPanel()->findChild<QWidget *>(QStringLiteral("qv_vehicles_sync_now"));
        QVERIFY(button && button->isEnabled());
        test::waitFor(view->syncNow());
        QTRY_VERIFY_WITH_TIMEOUT(view->isReady(), 30000);
        settle(view.get());
        QVERIFY(view->searchPage()->isVisible());
        QVERIFY(!view->rows().isEmpty());
    }

    // Last: the store goes away under an open screen.
    void aFailedQueryShowsItsReasonAndTheNextClearsIt()
    {
        VehiclesView *v = freshView();
        waitSyncIdle();
        ReadWorker::reset();
        test::waitFor(LocalDb::destroy());
        g_lines.clear();
        test::waitFor(v->refresh());
        QVERIFY(!v->isLoading());
        QVERIFY(!v->showsSpinner());
        QVERIFY(v->showsError());
        QVERIFY(!v->errorText().isEmpty());
        QCOMPARE(v->errorText(), v->lastError());
        QCOMPARE(g_lines.filter(QStringLiteral("[vehicles]")).size(), 1);
        // Filters keep working, and once the store is back the next query clears the failure.
        QVERIFY(test::waitFor(sync()->ensureReady()));
        waitSyncIdle();
        v->toggleState(QStringLiteral("inv"), 0);
        settle(v);
        QVERIFY(!v->showsError());
        QVERIFY(v->lastError().isEmpty());
        QVERIFY(!v->rows().isEmpty());
    }
};

QTEST_MAIN(TstVehiclesView)
#include "tst_vehicles_view.moc"
