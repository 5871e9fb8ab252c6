// The vehicles repository against a real SQLCipher file, read through the worker connection.
#include "data/local/local_db.h"
#include "data/local/read_worker.h"
#include "data/local/search_indexes.h"
#include "data/local/vehicles_repo.h"
#include "support/wait_for.h"

#include <QTest>

using namespace qv;

namespace {

// Used for the main handle and again for the worker, as both read the same encrypted file.
const QString kKey = QStringLiteral("vehicles-repo-key");

// Without an edit this is the default query, limit included. The check is needed because calling
// an empty std::function throws.
VehiclesQuery query(std::function<void(VehiclesQuery &)> edit = {})
{
    VehiclesQuery q;
    if (edit)
        edit(q);
    return q;
}

// Preserves the order of the result, so the tests check sorting and matching in one comparison.
QList<qint64> vids(const VehiclesSearchResult &r)
{
    QList<qint64> out;
    for (const VehicleRow &v : r.rows)
        out << v.vid;
    return out;
}

} // namespace

// Makes VehiclesQuery usable as a column type in the search table below; it has to be outside the
// anonymous namespace.
Q_DECLARE_METATYPE(VehiclesQuery)

class TestVehiclesRepo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The worker is reset before the old file is destroyed and configured once the new one is open
    // and its indexes are ensured.
    void initTestCase()
    {
        ReadWorker::reset();
        qv::test::waitFor(LocalDb::destroy());
        LocalDb &db = *qv::test::waitFor(LocalDb::open(kKey));
        SearchIndexes::ensure(db);
        ReadWorker::configure(&db, LocalDb::databasePath(), kKey);
        // vid, tag, plate, vin, mk, md, vr, park, shelf, inv, dep, dis, parts_count, u_at
        const QList<QVariantList> rows{
            {1, "55", "AA-11-BB", "VF1AAA", "Renault", "Clio", "1.5", "Parque A", "Fila 1", 1, 2, 1, 3, "2024-02-01T00:00:00Z"},
            {2, "V2", "CC-22-DD", "VF3BBB", "Peugeot", "208", "1.2", "Parque A", "Fila 2", 1, 1, 2, 0, "2024-02-02T00:00:00Z"},
            {3, "V3", "EE-33-FF", "WBA555", "BMW", "320", "2.0", "Parque B", "Fila 1", 2, 2, 3, QVariant(),
             "2024-02-03T00:00:00Z"},
            {4, "V4", "GG-44-HH", "VF1CCC", "Renault", "Megane", "1.5", "Parque B", "Fila 9", QVariant(), 3, 3, 1, QVariant()},
            {5, "V5", "II-55-JJ", "ZFA777", "Fiat", "Punto", "1.3", "Parque C", "Fila 3", 3, 2, 1, 2, "2024-02-05T00:00:00Z"},
        };
        for (const QVariantList &r : rows) {
            // The fourteen marks take the fourteen values of a row in order. The last three
            // columns are the same for each vehicle: a date without a time, an image list with a
            // stray number, and a blank image name, all checked in rowsAndSuggestions.
            db.execute("INSERT INTO qv_l_veh(vid, tag, plate, vin, mk, md, vr, park, shelf, inv, dep, dis, parts_count, u_at, "
                       "arr_at, imgs, img) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?, '2023-05-04', '[\"a.png\",3]', ' ')",
                       r);
        }
    }

    void cleanupTestCase()
    {
        ReadWorker::reset();
        qv::test::waitFor(LocalDb::close());
    }

    // Expected vids are in result order: newest change first, and vehicle 4, which has no time,
    // last. The total ignores limit and offset.
    void search_data()
    {
        QTest::addColumn<VehiclesQuery>("q");
        QTest::addColumn<QList<qint64>>("rows");
        QTest::addColumn<qint64>("total");
        QTest::newRow("empty query: newest first, no time last") << query() << QList<qint64>{5, 3, 2, 1, 4} << qint64(5);
        // The order is 5, 3, 2, 1, 4. Skipping one and taking two gives 3 and 2, while the total
        // stays five.
        QTest::newRow("limit and offset") << query([](VehiclesQuery &q) {
            q.limit = 2;
            q.offset = 1;
        }) << QList<qint64>{3, 2} << qint64(5);
        QTest::newRow("text in plate") << query([](VehiclesQuery &q) { q.text = " cc-22 "; }) << QList<qint64>{2} << qint64(1);
        // Case is ignored: "vf1" is found in the VINs VF1AAA and VF1CCC, but not in VF3BBB.
        QTest::newRow("text in VIN, make or model")
            << query([](VehiclesQuery &q) { q.text = "vf1"; }) << QList<qint64>{1, 4} << qint64(2);
        QTest::newRow("text in model") << query([](VehiclesQuery &q) { q.text = "PUNTO"; }) << QList<qint64>{5} << qint64(1);
        QTest::newRow("make, models, variant") << query([](VehiclesQuery &q) {
            q.make = "Renault";
            q.models = {"Clio", "Megane"};
            q.variant = "1.5";
        }) << QList<qint64>{1, 4} << qint64(2);
        // Vehicle 1 also stands on "Fila 1", but in another park, so both conditions are needed to
        // single out vehicle 3.
        QTest::newRow("park and shelf") << query([](VehiclesQuery &q) {
            q.park = "Parque B";
            q.shelf = "Fila 1";
        }) << QList<qint64>{3} << qint64(1);
        // Each field matches part of the value in any case. The VIN alone would also give vehicle
        // 4; the plate "aa" leaves vehicle 1.
        QTest::newRow("plate and vin fields") << query([](VehiclesQuery &q) {
            q.plate = "aa";
            q.vin = "vf1";
        }) << QList<qint64>{1} << qint64(1);
        QTest::newRow("inv set: no code, no match") << query([](VehiclesQuery &q) {
            q.inv = {1, 2};
        }) << QList<qint64>{3, 2, 1} << qint64(3);
        QTest::newRow("inv code 0: also the vehicle without a code, as its count has it")
            << query([](VehiclesQuery &q) { q.inv = {0}; }) << QList<qint64>{4} << qint64(1);
        // inv 1 holds for vehicles 1 and 2, dep 2 for vehicles 1, 3 and 5, so only vehicle 1 meets
        // both.
        QTest::newRow("states together") << query([](VehiclesQuery &q) {
            q.inv = {1};
            q.dep = {2};
        }) << QList<qint64>{1} << qint64(1);
        // Vehicle 2 has a count of zero and vehicle 3 has none stored; both are treated as having
        // no parts.
        QTest::newRow("with parts") << query([](VehiclesQuery &q) { q.withParts = true; }) << QList<qint64>{5, 1, 4} << qint64(3);
        // The tag is trimmed and compared whole, so the 55 in other plates and VINs does not
        // count. Vehicle 1 has inv 1 and is a Renault, so the other filters would have excluded
        // it.
        QTest::newRow("tag mode ignores the rest") << query([](VehiclesQuery &q) {
            q.tag = " 55 ";
            q.inv = {3};
            q.withParts = false;
            q.make = "BMW";
        }) << QList<qint64>{1} << qint64(1);
    }
    void search()
    {
        QFETCH(VehiclesQuery, q);
        QFETCH(QList<qint64>, rows);
        QFETCH(qint64, total);
        const VehiclesSearchResult r = qv::test::waitFor(VehiclesRepo::search(q));
        QCOMPARE(vids(r), rows);
        QCOMPARE(r.total, total);
    }

    void countByState()
    {
        // Each facet without its own selection, under the others'.
        const VehicleStateCounts c = qv::test::waitFor(VehiclesRepo::countByState(query([](VehiclesQuery &q) {
            q.inv = {1};
            q.dep = {2};
            // Neither this switch nor the tag narrows the counts: vehicle 3 has no parts and
            // another tag, yet it is counted under inv 2 below.
            q.withParts = true;
            q.tag = "55";
        })));
        // The facets come in key order, and each lists its codes 1 to 3, zeros included, so the
        // values can be compared by position.
        QCOMPARE(c.keys(), (QStringList{"dep", "dis", "inv"}));
        QCOMPARE(c["inv"].values(), (QList<qint64>{1, 1, 1})); // dep {2}: vehicles 1, 3, 5
        // Vehicle 1 has dep 2 and vehicle 2 has dep 1, so codes 1 and 2 get one each and code 3
        // gets zero.
        QCOMPARE(c["dep"].values(), (QList<qint64>{1, 1, 0})); // inv {1}: vehicles 1, 2
        QCOMPARE(c["dis"].values(), (QList<qint64>{1, 0, 0})); // both: vehicle 1
        // No selection: a vehicle without a code is counted nowhere.
        const VehicleStateCounts all = qv::test::waitFor(VehiclesRepo::countByState(query()));
        // Vehicles 1 and 2 have code 1, vehicle 3 has code 2 and vehicle 5 has code 3: four of the
        // five vehicles.
        QCOMPARE(all["inv"].values(), (QList<qint64>{2, 1, 1}));
        QCOMPARE(all["inv"].keys(), (QList<int>{1, 2, 3}));
        // The with-parts switch leaves the counts as they are.
        QCOMPARE(qv::test::waitFor(VehiclesRepo::countByState(query([](VehiclesQuery &q) { q.withParts = true; })))["inv"],
                 all["inv"]);
    }

    // An unknown vid gives an empty optional. In the row that is found, the number in the image
    // list is dropped, the blank image name reads as none, and the date without a time is still
    // parsed.
    void rowsAndSuggestions()
    {
        QCOMPARE(qv::test::waitFor(VehiclesRepo::count()), 5);
        QVERIFY(!qv::test::waitFor(VehiclesRepo::findByVid(77)).has_value());
        const VehicleRow v = *qv::test::waitFor(VehiclesRepo::findByVid(3));
        QCOMPARE(v.parts_count, 0); // empty reads 0
        QCOMPARE(v.imgs, QStringList{"a.png"});
        QVERIFY(!v.img.has_value());
        QCOMPARE(v.arr_at->date(), QDate(2023, 5, 4));
        QCOMPARE(v.inv, std::optional<qint64>(2));

        // The text may stand anywhere in the make: "e" is in Peugeot and Renault, but not in BMW
        // or Fiat.
        QCOMPARE(qv::test::waitFor(VehiclesRepo::suggestMakes("e")), (QStringList{"Peugeot", "Renault"}));
        QCOMPARE(qv::test::waitFor(VehiclesRepo::suggestModels(QString(), QString("Renault"))), (QStringList{"Clio", "Megane"}));
        QCOMPARE(qv::test::waitFor(VehiclesRepo::suggestParks(QString())), (QStringList{"Parque A", "Parque B", "Parque C"}));
        QCOMPARE(qv::test::waitFor(VehiclesRepo::suggestShelves(QString(), QString("Parque B"))),
                 (QStringList{"Fila 1", "Fila 9"}));
        // No park means all parks. "Fila 1" occurs in two of them but is suggested once, so five
        // vehicles give four shelves.
        QCOMPARE(qv::test::waitFor(VehiclesRepo::suggestShelves("fila", std::nullopt)).size(), 4);
        const QList<ModelVariant> variants = qv::test::waitFor(
            VehiclesRepo::suggestVariantsWithModel(QString(), QString("Renault"), {}));
        // The variant "1.5" appears twice because entries are pairs: the same variant under two
        // models remains two suggestions.
        QCOMPARE(variants, (QList<ModelVariant>{{"Clio", "1.5"}, {"Megane", "1.5"}}));
    }
};

// Starts the tests without a GUI application; the include below brings in the moc code for the
// class above.
QTEST_GUILESS_MAIN(TestVehiclesRepo)
#include "tst_vehicles_repo.moc"
