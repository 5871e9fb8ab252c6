// The parts repository against a real SQLCipher file, read through the worker connection
// as the application does.
#include "data/data_errors.h"
#include "data/local/local_db.h"
#include "data/local/parts_repo.h"
#include "data/local/read_worker.h"
#include "data/local/search_indexes.h"
#include "support/wait_for.h"
#include "utils/console.h"

#include <QTest>

using namespace qv;

namespace {

// Everything that opens the file uses this one key: the main handle, the worker connection, and
// the reopening in notOpenFails, which could not read the same encrypted file with another key.
const QString kKey = QStringLiteral("parts-repo-key");

// The list is a function-local static, built on first use, so sink can append to it whenever a
// line arrives. It keeps growing across tests, so a test that counts lines must clear it first.
QStringList &consoleLines()
{
    static QStringList lines;
    return lines;
}
void sink(const QString &line) { consoleLines() << line; }

// Columns, marks and values are filled in one pass over the map, so the n-th mark always belongs
// to the n-th column. The map iterates in key order: {sid, mk} becomes "(mk,sid) VALUES(?,?)".
// Keys go into the SQL text unescaped and must be plain column names; only the values are bound.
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

// Keeps the order of the result, so comparing with an expected list checks the sorting as well as
// which parts matched.
QList<qint64> sids(const PartsSearchResult &r)
{
    QList<qint64> out;
    for (const PartRow &p : r.rows)
        out << p.sid;
    return out;
}

// The limit is set before the edit runs, so a case can still lower it, as the "limit" row does. An
// empty std::function must not be called, since that throws, hence the check.
PartsQuery query(std::function<void(PartsQuery &)> edit = {})
{
    PartsQuery q;
    q.limit = 200;
    if (edit)
        edit(q);
    return q;
}

} // namespace

// Lets QTest::addColumn and QFETCH carry a PartsQuery inside a test table. The macro has to stand
// at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(PartsQuery)

class TestPartsRepo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The worker is let go before the old file is destroyed, and it is configured again only once
    // the new file is open and its search indexes are ensured. The rows are written afterwards
    // through the main handle, so the searches also rely on the worker seeing what that handle
    // wrote.
    void initTestCase()
    {
        setConsoleSink(&sink);
        ReadWorker::reset();
        qv::test::waitFor(LocalDb::destroy());
        LocalDb &db = *qv::test::waitFor(LocalDb::open(kKey));
        SearchIndexes::ensure(db);
        ReadWorker::configure(&db, LocalDb::databasePath(), kKey);
        // sid, tag, nm, mk, md, vr, refs, loc, avail, p1, qty, u_at
        const QList<QVariantList> rows{
            {1, "P1", "Farol esquerdo", "Renault", "Clio", "1.5 dCi", R"(["8200A1","ab-1"])", "Armazém 1 / A", 1, 50.0, 1.0,
             "2024-01-01T10:00:00.000Z"},
            {2, "P2", "Farol direito", "Renault", "Clio", "1.2", R"(["AB-1"])", "Armazém 2 / B", 2, 80.0, 2.0,
             "2024-01-02T10:00:00.000Z"},
            {3, "P3", "ÓLEO de motor", "Peugeot", "208", "1.2", R"(["ab 7"])", "Armazém 1 / C", 3, QVariant(), 3.0,
             "2024-01-03T10:00:00.000Z"},
            {4, "P123", "Porta", "Peugeot", "308", "1.6", "[]", "Reserva", QVariant(), 10.0, QVariant(), QVariant()},
            {5, "P5", "Espelho", "BMW", "320", "2.0", "not json", "Armazém 3", 5, 20.0, 1.0, "2024-01-05T10:00:00.000Z"},
            {6, "123", "Jante", "bmw", "x1", "", R"(["X%Y"])", "Armazém 3", 4, 30.0, 1.0, "2024-01-06T10:00:00.000Z"},
        };
        // The rows differ where rules meet: part 4 has no availability, quantity or time, part 3
        // has no price, part 5 has an availability outside 1 to 4 and references that are not
        // JSON, and parts 5 and 6 spell their make in different case.
        for (const QVariantList &r : rows) {
            insert({{"sid", r[0]},
                    {"tag", r[1]},
                    {"nm", r[2]},
                    {"mk", r[3]},
                    {"md", r[4]},
                    {"vr", r[5]},
                    {"refs", r[6]},
                    {"loc", r[7]},
                    {"avail", r[8]},
                    {"p1", r[9]},
                    {"qty", r[10]},
                    {"u_at", r[11]}});
        }
    }

    // Same order as at the start: the worker goes first, then the main handle.
    void cleanupTestCase()
    {
        ReadWorker::reset();
        qv::test::waitFor(LocalDb::close());
    }

    // Each row holds a query, the expected sids in order, and the total. Unless a sort is set, the
    // order is newest change first with part 4, which has no time, at the end.
    void search_data()
    {
        QTest::addColumn<PartsQuery>("q");
        QTest::addColumn<QList<qint64>>("rows");
        QTest::addColumn<qint64>("total");
        QTest::newRow("no filter: newest first, no time last") << query() << QList<qint64>{6, 5, 3, 2, 1, 4} << qint64(6);
        // The total counts all matches, not the returned page: two rows come back out of six.
        QTest::newRow("limit") << query([](PartsQuery &q) { q.limit = 2; }) << QList<qint64>{6, 5} << qint64(6);
        // A part without availability counts as 1, in the counts and in the list alike.
        QTest::newRow("availability {1}: also the part without one")
            << query([](PartsQuery &q) { q.availability = {1}; }) << QList<qint64>{1, 4} << qint64(2);
        QTest::newRow("availability {2,3}") << query([](PartsQuery &q) {
            q.availability = {2, 3};
        }) << QList<qint64>{3, 2} << qint64(2);
        // The text is trimmed and matched without regard to case, so "  FAROL " finds "Farol
        // esquerdo" and "Farol direito".
        QTest::newRow("text in name, any case")
            << query([](PartsQuery &q) { q.text = "  FAROL "; }) << QList<qint64>{2, 1} << qint64(2);
        // "p12" is found inside "P123" of part 4. Part 6 has the tag "123" and does not match, as
        // it lacks the letter.
        QTest::newRow("text in tag") << query([](PartsQuery &q) { q.text = "p12"; }) << QList<qint64>{4} << qint64(1);
        QTest::newRow("text in raw references")
            << query([](PartsQuery &q) { q.text = "8200a"; }) << QList<qint64>{1} << qint64(1);
        // SQLite's own LIKE ignores case for ASCII letters only, so matching "óleo" with the
        // stored "ÓLEO" needs folding that also covers accented letters.
        QTest::newRow("accented text") << query([](PartsQuery &q) { q.text = "óleo"; }) << QList<qint64>{3} << qint64(1);
        QTest::newRow("unaccented part of it") << query([](PartsQuery &q) { q.text = "leo"; }) << QList<qint64>{3} << qint64(1);
        // The underscore stands for any one character, here the percent sign in the stored
        // reference "X%Y".
        QTest::newRow("underscore is a wildcard")
            << query([](PartsQuery &q) { q.text = "x_y"; }) << QList<qint64>{6} << qint64(1);
        // The make filter respects case: part 6, stored as "bmw", stays out.
        QTest::newRow("make exact") << query([](PartsQuery &q) { q.make = "BMW"; }) << QList<qint64>{5} << qint64(1);
        QTest::newRow("models any") << query([](PartsQuery &q) {
            q.models = {"208", "308"};
        }) << QList<qint64>{3, 4} << qint64(2);
        QTest::newRow("variant exact") << query([](PartsQuery &q) { q.variant = "1.2"; }) << QList<qint64>{3, 2} << qint64(2);
        QTest::newRow("part names") << query([](PartsQuery &q) {
            q.partNames = {"Porta", "Jante"};
        }) << QList<qint64>{6, 4} << qint64(2);
        // The reference is trimmed and its case ignored: " AB-1 " finds "ab-1" of part 1 and
        // "AB-1" of part 2, but not "ab 7" of part 3.
        QTest::newRow("reference") << query([](PartsQuery &q) { q.reference = " AB-1 "; }) << QList<qint64>{2, 1} << qint64(2);
        QTest::newRow("location") << query([](PartsQuery &q) { q.location = "armazém 1"; }) << QList<qint64>{3, 1} << qint64(2);
        // Filters narrow each other: make and text leave parts 1 and 2, and availability 2 then
        // leaves part 2.
        QTest::newRow("filters together") << query([](PartsQuery &q) {
            q.make = "Renault";
            q.text = "farol";
            q.availability = {2};
        }) << QList<qint64>{2} << qint64(1);
        // An empty make is dropped here, whereas suggestModels keeps an empty make as a filter and
        // finds nothing.
        QTest::newRow("blank texts are no filter") << query([](PartsQuery &q) {
            q.text = "  ";
            q.reference = " ";
            q.location = "";
            q.make = "";
        }) << QList<qint64>{6, 5, 3, 2, 1, 4} << qint64(6);
        // The tag is trimmed and compared whole, so "P123" is not found. Part 6 has availability 4
        // and make "bmw", so it would be missing if either of the other two filters still applied.
        QTest::newRow("tag mode ignores the rest") << query([](PartsQuery &q) {
            q.tag = " 123 ";
            q.availability = {1};
            q.make = "Renault";
        }) << QList<qint64>{6} << qint64(1);
        QTest::newRow("price high to low, none last")
            << query([](PartsQuery &q) { q.sort = PartsSort::priceDesc; }) << QList<qint64>{2, 1, 6, 5, 4, 3} << qint64(6);
        // Part 3 has no price and stays last in both directions. SQLite puts NULL first in an
        // ascending sort unless told otherwise, so the statement has to treat missing prices
        // apart.
        QTest::newRow("price low to high, none last")
            << query([](PartsQuery &q) { q.sort = PartsSort::priceAsc; }) << QList<qint64>{4, 5, 6, 1, 2, 3} << qint64(6);
        // Part 4 is let in by code 1 although it has no availability stored, and comes last
        // because it has no quantity either.
        QTest::newRow("stock, none last") << query([](PartsQuery &q) {
            q.sort = PartsSort::qtyDesc;
            q.availability = {1, 2, 3};
        }) << QList<qint64>{3, 2, 1, 4} << qint64(4);
        // Names sort by character code, not by language rules: "Porta" comes before "ÓLEO de
        // motor" because Ó has a higher code than P.
        QTest::newRow("name") << query([](PartsQuery &q) {
            q.sort = PartsSort::nameAsc;
            q.make = "Peugeot";
        }) << QList<qint64>{4, 3}
                              << qint64(2);
    }
    void search()
    {
        QFETCH(PartsQuery, q);
        QFETCH(QList<qint64>, rows);
        QFETCH(qint64, total);
        const PartsSearchResult r = qv::test::waitFor(PartsRepo::search(q));
        QCOMPARE(sids(r), rows);
        QCOMPARE(r.total, total);
    }

    // With no other filter, code 1 counts parts 1 and 4, and codes 2, 3 and 4 count parts 2, 3 and
    // 6. That makes five of the six parts, as part 5 has code 5.
    void countByState_data()
    {
        QTest::addColumn<PartsQuery>("q");
        QTest::addColumn<QList<qint64>>("counts"); // codes 1..4
        // Empty availability counts under 1; 5 under none; the query's availability is not applied.
        QTest::newRow("all") << query([](PartsQuery &q) { q.availability = {2}; }) << QList<qint64>{2, 1, 1, 1};
        QTest::newRow("text") << query([](PartsQuery &q) { q.text = "farol"; }) << QList<qint64>{1, 1, 0, 0};
        // The tag finds part 4, a Peugeot, so the make is ignored for counts too, and its missing
        // availability puts it under code 1.
        QTest::newRow("tag only") << query([](PartsQuery &q) {
            q.tag = "P123";
            q.make = "BMW";
        }) << QList<qint64>{1, 0, 0, 0};
        QTest::newRow("nothing matches") << query([](PartsQuery &q) { q.text = "zzz"; }) << QList<qint64>{0, 0, 0, 0};
    }
    // All four codes are present even when their count is zero. QMap returns values in key order,
    // so they line up with the expected list.
    void countByState()
    {
        QFETCH(PartsQuery, q);
        QFETCH(QList<qint64>, counts);
        const QMap<int, qint64> m = qv::test::waitFor(PartsRepo::countByState(q));
        QCOMPARE(m.keys(), (QList<int>{1, 2, 3, 4}));
        QCOMPARE(m.values(), counts);
    }

    // An unknown sid gives an empty optional, not an error. The last line compares in UTC, so the
    // result does not depend on the time zone of the machine.
    void countAndFind()
    {
        QCOMPARE(qv::test::waitFor(PartsRepo::count()), 6);
        QVERIFY(!qv::test::waitFor(PartsRepo::findBySid(999)).has_value());
        const PartRow p = *qv::test::waitFor(PartsRepo::findBySid(4));
        QCOMPARE(p.tag, std::optional<QString>("P123"));
        QCOMPARE(p.avail, 1); // empty reads 1
        QCOMPARE(p.qty, 0.0); // empty reads 0
        QVERIFY(!p.u_at.has_value());
        QCOMPARE(qv::test::waitFor(PartsRepo::findBySid(1))->u_at->toUTC(), QDateTime(QDate(2024, 1, 1), QTime(10, 0), Qt::UTC));
    }

    void suggestions()
    {
        QCOMPARE(qv::test::waitFor(PartsRepo::suggestMakes(QString(), {})), (QStringList{"BMW", "Peugeot", "Renault", "bmw"}));
        QCOMPARE(qv::test::waitFor(PartsRepo::suggestMakes("bm", {})), (QStringList{"BMW", "bmw"}));
        // Peugeot gets in only through part 4, whose missing availability counts as 1; the other
        // Peugeot, part 3, has code 3.
        QCOMPARE(qv::test::waitFor(PartsRepo::suggestMakes(QString(), {1, 2})), (QStringList{"Peugeot", "Renault"}));
        QCOMPARE(qv::test::waitFor(PartsRepo::suggestMakes(QString(), {2, 3})), (QStringList{"Peugeot", "Renault"}));
        QCOMPARE(qv::test::waitFor(PartsRepo::suggestMakes(QString(), {4})), (QStringList{"bmw"}));
        QCOMPARE(qv::test::waitFor(PartsRepo::suggestModels(QString(), {}, QString("Peugeot"))), (QStringList{"208", "308"}));
        // An empty make still filters.
        QCOMPARE(qv::test::waitFor(PartsRepo::suggestModels(QString(), {}, QString(""))), QStringList());
        // The pairs are ordered by variant first and then by model: 208 and Clio share "1.2" and
        // lead the list, ahead of 308 with "1.6".
        const QList<ModelVariant> variants = qv::test::waitFor(
            PartsRepo::suggestVariantsWithModel(QString(), {}, std::nullopt, {}));
        QCOMPARE(variants.size(), 5); // the empty variant of part 6 is left out
        QCOMPARE(variants.at(0), (ModelVariant{"208", "1.2"}));
        QCOMPARE(variants.at(1), (ModelVariant{"Clio", "1.2"}));
        QCOMPARE(qv::test::waitFor(PartsRepo::suggestPartNames(QString(), {}, QString("Renault"), {"Clio"}, QString("1.2"))),
                 (QStringList{"Farol direito"}));
        QCOMPARE(qv::test::waitFor(PartsRepo::suggestLocations("armazém", {1, 3})),
                 (QStringList{"Armazém 1 / A", "Armazém 1 / C"}));

        // Thirteen makes give the first twelve by character code.
        LocalDb &db = LocalDb::instance();
        // Adds "Amk" to "Mmk" under sids 100 to 112. With the stored makes the order begins Amk,
        // BMW, Bmk, since capital M sorts before small m, and the twelfth entry is Kmk.
        for (int i = 0; i < 13; ++i)
            insert({{"sid", 100 + i}, {"mk", QString(QChar('A' + i)) + "mk"}, {"avail", 1}});
        const QStringList makes = qv::test::waitFor(PartsRepo::suggestMakes(QString(), {}));
        // The rows are removed before the checks, because a failing QCOMPARE leaves the function
        // at once and the extra parts would then upset the tests that follow.
        db.execute("DELETE FROM qv_l_stk WHERE sid >= 100");
        QCOMPARE(makes.size(), 12);
        QCOMPARE(makes.first(), QStringLiteral("Amk"));
        QCOMPARE(makes.at(1), QStringLiteral("BMW"));
        QCOMPARE(makes.last(), QStringLiteral("Kmk")); // upper case before lower case: no "bmw"
    }

    // Blank text gives no suggestions at all, not every reference. Otherwise the single matching
    // codes are returned, not the whole array: part 1 gives "ab-1" but not "8200A1". Codes that
    // differ only in case stay separate.
    void suggestReferences()
    {
        QCOMPARE(qv::test::waitFor(PartsRepo::suggestReferences("  ", std::nullopt, {}, {}, std::nullopt)), QStringList());
        QCOMPARE(qv::test::waitFor(PartsRepo::suggestReferences("AB", std::nullopt, {}, {}, std::nullopt)),
                 (QStringList{"ab-1", "AB-1", "ab 7"}));
        // The trailing space counts as part of the text: trimmed to "ab" it would match all three
        // codes, but as given it fits only "ab 7".
        QCOMPARE(qv::test::waitFor(PartsRepo::suggestReferences("ab ", std::nullopt, {}, {}, std::nullopt)),
                 (QStringList{"ab 7"}));
        QCOMPARE(
            qv::test::waitFor(PartsRepo::suggestReferences("ab", QString("Renault"), {"Clio"}, {"Farol direito"}, std::nullopt)),
            (QStringList{"AB-1"}));
    }

    // Bad JSON never fails a read; a stray value of another type reads as empty with one line.
    // One vehicle's parts: every availability (none and an unknown code included), newest
    // change first with the part without a change time last, other vehicles' parts left out,
    // and the cap.
    void forVehicle()
    {
        // These parts carry only the columns the read depends on. All three reads finish before
        // the rows are deleted, and the checks come last, so a failure leaves nothing behind for
        // later tests.
        LocalDb &db = LocalDb::instance();
        // sid, vid, avail, u_at
        const QList<QVariantList> rows{
            {701, 70, 2, "2024-02-01T10:00:00.000Z"},
            {702, 70, QVariant(), "2024-02-03T10:00:00.000Z"},
            {703, 70, 4, QVariant()},
            {704, 70, 7, "2024-02-02T10:00:00.000Z"},
            {705, 71, 1, "2024-02-09T10:00:00.000Z"},
            {706, QVariant(), 1, "2024-02-08T10:00:00.000Z"},
        };
        for (const QVariantList &r : rows)
            insert({{"sid", r[0]}, {"vid", r[1]}, {"avail", r[2]}, {"u_at", r[3]}});
        const QList<PartRow> all = qv::test::waitFor(PartsRepo::forVehicle(70));
        const QList<PartRow> capped = qv::test::waitFor(PartsRepo::forVehicle(70, 2));
        const QList<PartRow> none = qv::test::waitFor(PartsRepo::forVehicle(72));
        db.execute("DELETE FROM qv_l_stk WHERE sid BETWEEN 701 AND 706");
        QList<qint64> got, avail;
        for (const PartRow &p : all) {
            got << p.sid;
            avail << p.avail;
        }
        // The change times run 3, 2 and 1 February for 702, 704 and 701, and 703 has none. With a
        // cap of 2 the cut comes after sorting, so 702 is still first.
        QCOMPARE(got, (QList<qint64>{702, 704, 701, 703}));
        QCOMPARE(avail, (QList<qint64>{1, 7, 2, 4})); // stored without one: read as 1
        QCOMPARE(capped.size(), 2);
        QCOMPARE(capped.at(0).sid, 702);
        QVERIFY(none.isEmpty());
    }

    void decodingFallbacks()
    {
        LocalDb &db = LocalDb::instance();
        // Each column gets a value its decoder has to cope with: JSON null or an object in place
        // of a list, empty text, a quantity given as text, blank codes, a list with a non-object
        // in it, and text where a number or a time belongs.
        insert({{"sid", 50},
                {"refs", "null"},
                {"imgs", "{}"},
                {"vids", ""},
                {"units", R"([{"qty":"1","location":"A"}])"},
                {"refs_obj", R"([{"c":"  ","m":1},{"c":" R1 ","m":1,"cnd":2},{"c":"R2"}])"},
                {"img", "   "},
                {"attrs", R"([{"label":"Lado","value":null},{"label":"n","value":3}])"},
                {"dmgs", R"([{"a":1},2])"},
                {"yr", "abc"},
                {"avail", 1},
                {"vat", 1},
                {"act", 0},
                {"u_at", "not a time"}});
        // Cleared so that only this read is counted. The count is checked before the search below,
        // which reads the same row again and could add lines of its own.
        consoleLines().clear();
        const std::optional<PartRow> found = qv::test::waitFor(PartsRepo::findBySid(50));
        QVERIFY(found.has_value());
        const PartRow p = *found;
        QCOMPARE(consoleLines().filter("qv_l_stk.yr holds a text").size(), 1);
        const PartsSearchResult all = qv::test::waitFor(PartsRepo::search(query([](PartsQuery &q) { q.availability = {1}; })));
        db.execute("DELETE FROM qv_l_stk WHERE sid = 50");
        QVERIFY(p.refs.isEmpty());
        QVERIFY(p.imgs.isEmpty());
        QVERIFY(p.vids.isEmpty());
        QVERIFY(p.units.isEmpty());
        QCOMPARE(p.refs_obj.size(), 2);
        // The entry with the blank code is dropped and " R1 " is trimmed, so two of the three
        // entries remain. R2 has no "m" and therefore reads as not main.
        QCOMPARE(p.refs_obj.at(0), (PartReference{"R1", true, 2, std::nullopt}));
        QCOMPARE(p.refs_obj.at(1).is_main, false);
        QVERIFY(!p.img.has_value());
        QCOMPARE(p.attrs.size(), 2);
        // A null value becomes an empty string and the number 3 becomes the text "3", so both
        // attributes are kept.
        QCOMPARE(p.attrs.at(0).value("value"), QString());
        QCOMPARE(p.attrs.at(1).value("value"), QStringLiteral("3"));
        QCOMPARE(p.dmgs.size(), 1);
        QVERIFY(p.vat);
        QVERIFY(!p.act);
        QVERIFY(!p.u_at.has_value());
        QVERIFY(!p.yr.has_value()); // the stray text in an INTEGER column
        QCOMPARE(all.total, 3);     // and the search goes on (parts 1, 4 without availability, 50)
    }

    // With the worker reset and the file closed, reads must raise StateError. Blank reference text
    // is the exception: it is answered with an empty list without needing a database. The file is
    // then opened again with its six parts, which also shows that earlier tests removed the rows
    // they added.
    void notOpenFails()
    {
        ReadWorker::reset();
        qv::test::waitFor(LocalDb::close());
        QVERIFY_THROWS_EXCEPTION(StateError, qv::test::waitFor(PartsRepo::count()));
        QVERIFY_THROWS_EXCEPTION(StateError, qv::test::waitFor(PartsRepo::search(query())));
        QVERIFY_THROWS_EXCEPTION(StateError, qv::test::waitFor(PartsRepo::forVehicle(70)));
        QCOMPARE(qv::test::waitFor(PartsRepo::suggestReferences(" ", std::nullopt, {}, {}, std::nullopt)), QStringList());
        LocalDb &db = *qv::test::waitFor(LocalDb::open(kKey));
        // Without the worker the main handle answers the same.
        QCOMPARE(qv::test::waitFor(PartsRepo::count()), 6);
        // Puts the worker back as initTestCase left it, so the shared state is the same after this
        // test as before it.
        ReadWorker::configure(&db, LocalDb::databasePath(), kKey);
    }
};

QTEST_GUILESS_MAIN(TestPartsRepo)
#include "tst_parts_repo.moc"
