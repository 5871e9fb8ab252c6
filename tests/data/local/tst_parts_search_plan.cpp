// The statements the read worker runs for a parts search give the same answers as the plain
// statements, on one real file: every filter, odd stored values, wildcards, accents.
#include "../../../bench/inventory_fixture.h"
#include "data/local/local_db.h"
#include "data/local/parts_repo.h"
#include "data/local/parts_search_plan.h"
#include "data/local/parts_sql.h"
#include "data/local/read_worker.h"
#include "data/local/search_indexes.h"
#include "data/sync/sync_row_mapping.h"
#include "support/wait_for.h"

#include <QTest>

using namespace qv;

namespace {

// Shared by the main handle and the worker, which open the same encrypted file.
const QString kKey = QStringLiteral("plan-key");

// Calls the edit without a check, so a caller must pass one. Limit and offset keep the defaults of
// PartsQuery unless the edit sets them.
PartsQuery query(std::function<void(PartsQuery &)> edit)
{
    PartsQuery q;
    edit(q);
    return q;
}

} // namespace

// Needed at global scope so that the test tables can hold a PartsQuery.
Q_DECLARE_METATYPE(PartsQuery)

class TestPartsSearchPlan : public QObject
{
    Q_OBJECT

    ReadWorker::Select m_main;

private Q_SLOTS:
    // Order matters: the worker is released before the old file goes, the parts are stored before
    // the search indexes are ensured, and the worker is configured last, on a filled file.
    void initTestCase()
    {
        ReadWorker::reset();
        qv::test::waitFor(LocalDb::destroy());
        LocalDb &db = *qv::test::waitFor(LocalDb::open(kKey));
        bench::Rng r(3);
        const SyncTable &t = SyncTable::parts();
        // One transaction around the 3000 writes. Without it SQLite would commit after each
        // statement, which is far slower on a real file.
        db.transaction([&] {
            for (int i = 0; i < 3000; ++i) {
                QJsonObject p = bench::makePart(i, r);
                // Each case from 0 to 11 changes every fiftieth part, 60 of the 3000, so 720 parts
                // carry an odd value and the other 2280 stay as generated.
                switch (i % 50) {
                case 0:
                    p["avail"] = 5;
                    break;
                case 1:
                    // Text and, in the next case, a fraction in the availability column: values
                    // that equal none of the codes the queries ask for, and on which both kinds of
                    // statement have to agree.
                    p["avail"] = "x";
                    break;
                case 2:
                    p["avail"] = 1.5;
                    break;
                case 3:
                    // Serves two searches at once: the accented capital for "óleo", and the
                    // percent sign for "100%".
                    p["nm"] = "ÓLEO 100% sintético";
                    break;
                case 4:
                    // A number in place of a name. The search for "123" can meet it, as 1234
                    // contains those digits.
                    p["nm"] = 1234;
                    break;
                case 5:
                    // QJsonValue() is a JSON null, so the key stays in the object with no value.
                    // An undefined value would remove the key instead.
                    p["refs"] = QJsonValue();
                    p["u_at"] = QJsonValue();
                    break;
                case 6:
                    // Lets "farol" and "far_l" match through the tag, even where the name does not
                    // contain the word.
                    p["tag"] = "farol_1";
                    break;
                case 7:
                    p["loc"] = QJsonValue();
                    p["p1"] = QJsonValue();
                    break;
                case 8:
                    // An empty make, as distinct from the missing make of the next case.
                    p["mk"] = "";
                    break;
                case 9:
                    p["mk"] = QJsonValue();
                    break;
                case 10:
                    p["mk"] = "citroën";
                    // The suggestion tests look for it as "CITROËN", which only matches if Ë and ë
                    // are treated as equal.
                    break;
                case 11: // a make only parts without an availability have
                    p["avail"] = QJsonValue();
                    p["mk"] = "Lada";
                    break;
                default:
                    break;
                }
                // Parts go in through the sync table's own upsert and row mapping, not through a
                // hand-written INSERT, so the odd values take the path that mapping gives them.
                db.execute(t.upsertSql(), rowValues(t, p));
            }
        });
        SearchIndexes::ensure(db);
        ReadWorker::configure(&db, LocalDb::databasePath(), kKey);
        // Runs a statement on the main handle, bypassing the worker. It holds a reference to the
        // open database, so it may be called only until cleanupTestCase closes it.
        m_main = [&db](const QString &sql, const QVariantList &params) { return db.select(sql, params); };
    }

    void cleanupTestCase()
    {
        ReadWorker::reset();
        qv::test::waitFor(LocalDb::close());
    }

    // The rows hold queries only. The expected answer is worked out at run time from the plain
    // statements, so a new case needs no list of sids.
    void sameAnswers_data()
    {
        QTest::addColumn<PartsQuery>("q");
        QTest::newRow("text") << query([](PartsQuery &q) {
            q.text = "farol";
            q.availability = {1};
        });
        QTest::newRow("text, no availability") << query([](PartsQuery &q) { q.text = " Porta "; });
        QTest::newRow("text in tag") << query([](PartsQuery &q) { q.text = "p00105"; });
        // Naming all four codes is not the same as naming none: parts with code 5 are left out
        // here but not in a query without availability.
        QTest::newRow("text in refs") << query([](PartsQuery &q) {
            q.text = "a1";
            q.availability = {1, 2, 3, 4};
        });
        QTest::newRow("number stored in a text column") << query([](PartsQuery &q) { q.text = "123"; });
        QTest::newRow("accented") << query([](PartsQuery &q) { q.text = "óleo"; });
        QTest::newRow("accented capitals") << query([](PartsQuery &q) { q.text = "ÓLEO"; });
        QTest::newRow("percent wildcard") << query([](PartsQuery &q) { q.text = "100%"; });
        QTest::newRow("underscore wildcard") << query([](PartsQuery &q) { q.text = "far_l"; });
        QTest::newRow("reference and location") << query([](PartsQuery &q) {
            q.reference = "5";
            q.location = "corredor a";
        });
        QTest::newRow("everything") << query([](PartsQuery &q) {
            q.text = "e";
            q.make = "Renault";
            q.models = {"Clio", "Megane"};
            q.partNames = {"Farol esquerdo", "Radiador", "Porta frente direita"};
            q.location = "armazém";
            q.availability = {1, 2};
        });
        // Rows are compared one by one, so parts with equal prices must come in the same order
        // from both statements, also at the cut after 300.
        QTest::newRow("price order") << query([](PartsQuery &q) {
            q.text = "o";
            q.sort = PartsSort::priceAsc;
            q.limit = 300;
        });
        // The offset makes the test depend on order as well: both sides must skip the same 20
        // parts.
        QTest::newRow("name order") << query([](PartsQuery &q) {
            q.text = "a";
            q.sort = PartsSort::nameAsc;
            q.offset = 20;
        });
        QTest::newRow("nothing") << query([](PartsQuery &q) { q.text = "zzzz"; });
    }
    // The plain plan runs on the main handle, the repository's search through the worker. The row
    // counts are compared before the loop, since the loop indexes both lists by the same number.
    // The counts by availability are checked for the same query.
    void sameAnswers()
    {
        QFETCH(PartsQuery, q);
        const PartsSearchPlan plain = PartsSearchPlan::specified(q);
        const PartsSearchResult expected = plain.run(m_main);
        const PartsSearchResult got = qv::test::waitFor(PartsRepo::search(q));
        QCOMPARE(got.total, expected.total);
        QCOMPARE(got.rows.size(), expected.rows.size());
        for (int i = 0; i < got.rows.size(); ++i)
            QCOMPARE(got.rows[i].sid, expected.rows[i].sid);
        QCOMPARE(qv::test::waitFor(PartsRepo::countByState(q)), plain.countByState(m_main));
    }

    // The availability chips count what the list then holds: a part stored without an
    // availability is counted as code 1, and the search for code 1 lists it.
    void chipCountIsTheListTotal_data()
    {
        QTest::addColumn<PartsQuery>("q");
        QTest::addColumn<QList<int>>("availability");
        // Four sets with three queries each give twelve rows. The set is kept in a column of its
        // own, because the test needs the query first without it and then with it. The set {1,3}
        // gives names such as "text 1,3".
        for (const QList<int> &set : {QList<int>{1}, QList<int>{2}, QList<int>{1, 3}, QList<int>{2, 3, 4}}) {
            QStringList name;
            for (int a : set)
                name << QString::number(a);
            const QByteArray n = name.join(QLatin1Char(',')).toUtf8();
            QTest::newRow("no text " + n) << PartsQuery() << set;
            QTest::newRow("text " + n) << query([](PartsQuery &q) { q.text = "o"; }) << set;
            QTest::newRow("make " + n) << query([](PartsQuery &q) { q.make = "Renault"; }) << set;
        }
    }
    void chipCountIsTheListTotal()
    {
        QFETCH(PartsQuery, q);
        QFETCH(QList<int>, availability);
        const QMap<int, qint64> chips = qv::test::waitFor(PartsRepo::countByState(q));
        qint64 chipTotal = 0;
        // Adding up the chips is right only because a part is counted under one code at most. A
        // code missing from the map adds zero.
        for (int a : availability)
            chipTotal += chips.value(a);
        q.availability = availability;
        // Well above the 3000 stored parts, so the list is not cut and its length can be compared
        // with the total.
        q.limit = 100000;
        const PartsSearchResult found = qv::test::waitFor(PartsRepo::search(q));
        QCOMPARE(found.total, chipTotal);
        QCOMPARE(qint64(found.rows.size()), chipTotal);
        for (const PartRow &row : found.rows)
            QVERIFY(availability.contains(row.avail));
        // The plain statements agree.
        QCOMPARE(PartsSearchPlan::specified(q).run(m_main).total, chipTotal);
        // Zero on both sides would pass the comparisons above without testing anything, so sets
        // with code 1 must find parts.
        if (availability.contains(1))
            QVERIFY(chipTotal > 0);
    }

    void sameSuggestions_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("availability");
        QTest::newRow("makes") << "mk"
                               << "" << QList<int>{1};
        QTest::newRow("makes, text") << "mk"
                                     << "re" << QList<int>{1, 2};
        QTest::newRow("makes, accented") << "mk"
                                         << "CITROËN" << QList<int>{};
        // Unlike the row above, this one applies an availability filter, though it names every
        // code from 1 to 4.
        QTest::newRow("makes, accented, every code") << "mk"
                                                     << "CITROËN" << QList<int>{1, 2, 3, 4};
        // Without code 1, parts that have no availability must stay out, so Lada may not be
        // suggested.
        QTest::newRow("makes, codes without 1") << "mk"
                                                << "" << QList<int>{2, 3};
        // The codes come as 4, 1 to check that the answer does not depend on their order.
        QTest::newRow("makes, codes out of order") << "mk"
                                                   << "a" << QList<int>{4, 1};
        QTest::newRow("makes of parts without an availability") << "mk"
                                                                << "LADA" << QList<int>{1};
        QTest::newRow("names") << "nm"
                               << "óleo" << QList<int>{};
        QTest::newRow("locations") << "loc"
                                   << "corredor b" << QList<int>{3, 4};
    }
    // The column name chooses the repository call; any name but "mk" and "nm" goes to the
    // locations. The plain statement is limited to 12, so the locations are cut to 12 before
    // comparing. Both order and content must agree, and an empty expectation fails, as two empty
    // lists would prove nothing.
    void sameSuggestions()
    {
        QFETCH(QString, column);
        QFETCH(QString, text);
        QFETCH(QList<int>, availability);
        const SqlStatement plain = parts_sql::suggestColumn(column, text, 12, {}, availability);
        QStringList expected;
        for (const auto &row : m_main(plain.sql, plain.params))
            expected << row.value(0).toString();
        QStringList got;
        if (column == u"mk")
            got = qv::test::waitFor(PartsRepo::suggestMakes(text, availability));
        else if (column == u"nm")
            got = qv::test::waitFor(PartsRepo::suggestPartNames(text, availability, std::nullopt, {}, std::nullopt));
        else
            got = qv::test::waitFor(PartsRepo::suggestLocations(text, availability)).mid(0, 12);
        QCOMPARE(got, expected);
        QVERIFY(!expected.isEmpty());
    }
};

// Needs no display. The moc output is included because the class lives in this source file.
QTEST_GUILESS_MAIN(TestPartsSearchPlan)
#include "tst_parts_search_plan.moc"
