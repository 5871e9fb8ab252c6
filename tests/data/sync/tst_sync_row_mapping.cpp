// How platform items become rows of the parts and vehicles tables, on a real SQLCipher file,
// with the sqlcipher shell's typeof() as the independent check of what was stored.
#include "data/local/local_db.h"
#include "data/sync/sync_row_mapping.h"
#include "support/sqlcipher_shell.h"
#include "support/wait_for.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <stdexcept>

using namespace qv;

namespace {

// The one key for both readers: LocalDb opens the file with it and valuesBindByType passes it to
// the shell, so the two must agree or the shell cannot decrypt what was written.
const QString kKey = QStringLiteral("mapping-key");

// Goes through the JSON parser rather than a QJsonObject literal, so values arrive in the kinds
// that parsed text gives. Text that is not a JSON object yields an empty object, not an error.
QJsonObject parse(const QByteArray &text) { return QJsonDocument::fromJson(text).object(); }

} // namespace

// The tests share one database opened once for the class, so each test that writes first empties
// the table it uses. Expected rows are then counted over the whole table, and no test depends on
// the order the others ran in.
class TestSyncRowMapping : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Must come before open, so that the tables do not start from a copy left by an earlier
        // run.
        qv::test::waitFor(LocalDb::destroy());
        qv::test::waitFor(LocalDb::open(kKey));
    }

    void cleanupTestCase() { qv::test::waitFor(LocalDb::close()); }

    void columnsFollowTheTables_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<int>("count");
        QTest::newRow("parts") << "parts" << 48;
        QTest::newRow("vehicles") << "vehicles" << 58;
    }
    void columnsFollowTheTables()
    {
        QFETCH(QString, which);
        QFETCH(int, count);
        // Any name but "parts" selects the vehicles table.
        const SyncTable &t = which == u"parts" ? SyncTable::parts() : SyncTable::vehicles();
        QCOMPARE(t.columns.size(), count);
        QStringList schema;
        for (const auto &row : LocalDb::instance().select(QStringLiteral("PRAGMA table_info(") + t.table + ")"))
            schema << row.value(QStringLiteral("name")).toString();
        // Compares order as well as names: values are bound by position, so a column listed out of
        // place would put data under its neighbour.
        QCOMPARE(t.columns, schema);
        const QString sql = t.upsertSql();
        QVERIFY(sql.startsWith(QStringLiteral("INSERT INTO ") + t.table + "(" + t.key + ","));
        // The key picks the row to update and is never assigned itself, which the next check
        // confirms. One placeholder per column keeps the statement in step with the list that
        // rowValues gives.
        QVERIFY(sql.contains(QStringLiteral(" ON CONFLICT(") + t.key + ") DO UPDATE SET uid=excluded.uid,tag=excluded.tag,"));
        QVERIFY(!sql.contains(t.key + "=excluded." + t.key));
        QCOMPARE(sql.count(QLatin1Char('?')), count);
    }

    // Each JSON kind through the upsert, read back by the shell: (column, JSON value,
    // typeof, stored text).
    void valuesBindByType_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("stored");
        QTest::newRow("integer in INTEGER") << "yr" << QByteArray("2015") << "integer"
                                            << "2015";
        QTest::newRow("integer in REAL") << "qty" << QByteArray("3") << "real"
                                         << "3.0";
        QTest::newRow("decimal in REAL") << "p1" << QByteArray("12.5") << "real"
                                         << "12.5";
        // INTEGER affinity in SQLite converts a real only when nothing is lost, so 1.5 keeps its
        // fraction and its real type.
        QTest::newRow("decimal in INTEGER stays real") << "cc" << QByteArray("1.5") << "real"
                                                       << "1.5";
        QTest::newRow("integer in TEXT") << "tag" << QByteArray("123") << "text"
                                         << "123";
        QTest::newRow("decimal in TEXT") << "tag" << QByteArray("12.5") << "text"
                                         << "12.5";
        // This is 2^53 + 1, the first whole number a double cannot hold. Passing through a double
        // anywhere on the way would store 9007199254740992.
        QTest::newRow("large integer") << "vid" << QByteArray("9007199254740993") << "integer"
                                       << "9007199254740993";
        QTest::newRow("true") << "vat" << QByteArray("true") << "integer"
                              << "1";
        QTest::newRow("false") << "act" << QByteArray("false") << "integer"
                               << "0";
        QTest::newRow("null") << "avail" << QByteArray("null") << "null"
                              << "";
        // The empty byte array is a marker, not JSON: the test body then leaves the column out of
        // the item. A missing key must store NULL just as an explicit null does.
        QTest::newRow("missing") << "avail" << QByteArray() << "null"
                                 << "";
        QTest::newRow("text") << "nm" << QByteArray("\"Óleo\"") << "text"
                              << "Óleo";
        // A string that happens to contain a list is ordinary text and is stored unchanged; a real
        // JSON list is refused, as listValueRollsBackItsPage shows.
        QTest::newRow("json text") << "imgs" << QByteArray("\"[\\\"a\\\"]\"") << "text"
                                   << "[\"a\"]";
    }
    void valuesBindByType()
    {
        QFETCH(QString, column);
        QFETCH(QByteArray, json);
        QFETCH(QString, type);
        QFETCH(QString, stored);
        LocalDb &db = LocalDb::instance();
        db.execute(QStringLiteral("DELETE FROM qv_l_stk"));
        QJsonObject item{{"sid", 7}, {"nm", "Farol"}};
        // The value is wrapped in an object because QJsonDocument parses only an object or array
        // at the top level. For the column nm, the insert replaces the default "Farol".
        if (!json.isEmpty())
            item.insert(column, parse("{\"v\":" + json + "}").value("v"));
        db.transaction([&] { db.execute(SyncTable::parts().upsertSql(), rowValues(SyncTable::parts(), item)); });
        qv::test::waitFor(LocalDb::close());
        const auto shell = test::runSqlcipher(LocalDb::databasePath(), kKey,
                                              QStringLiteral(".mode tabs\nSELECT typeof(%1), %1 FROM qv_l_stk;").arg(column));
        // Reopened before the checks, because a failed QVERIFY2 or QCOMPARE returns from the
        // function at once and would leave the database closed for the tests that follow.
        qv::test::waitFor(LocalDb::open(kKey));
        QVERIFY2(shell.ok(), qPrintable(shell.err));
        // Both sides are trimmed because a NULL prints as "null", a tab and nothing more; trimming
        // leaves "null" on each side.
        QCOMPARE(shell.out.trimmed(), (type + "\t" + stored).trimmed());
    }

    void upsertUpdatesEveryColumnButTheKey()
    {
        LocalDb &db = LocalDb::instance();
        db.execute(QStringLiteral("DELETE FROM qv_l_veh"));
        const SyncTable &t = SyncTable::vehicles();
        QJsonObject item{{"vid", 5}, {"plate", "AA-00-00"}, {"owner_phone", "1"}, {"parts_count", 4}};
        db.execute(t.upsertSql(), rowValues(t, item));
        // Same vid but without owner_phone and parts_count: the second upsert has to clear them
        // instead of keeping "1" and 4.
        item = QJsonObject{{"vid", 5}, {"plate", "BB-11-11"}};
        db.execute(t.upsertSql(), rowValues(t, item));
        const ResultSet rows = db.select(QStringLiteral("SELECT vid, plate, owner_phone, parts_count FROM qv_l_veh"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().value("plate").toString(), QStringLiteral("BB-11-11"));
        QVERIFY(!rows.first().value("owner_phone").isValid()); // missing key: NULL
        QVERIFY(!rows.first().value("parts_count").isValid());
    }

    void listValueRollsBackItsPage()
    {
        LocalDb &db = LocalDb::instance();
        db.execute(QStringLiteral("DELETE FROM qv_l_stk"));
        const SyncTable &t = SyncTable::parts();
        // The bad item sits in the middle, so row 1 is already written when the exception comes.
        // The count of 0 below therefore proves a rollback, not merely that nothing was attempted.
        const QList<QJsonObject> page{QJsonObject{{"sid", 1}}, parse(R"({"sid": 2, "imgs": ["a.png"]})"),
                                      QJsonObject{{"sid", 3}}};
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, db.transaction([&] {
            for (const QJsonObject &item : page)
                db.execute(t.upsertSql(), rowValues(t, item));
        }));
        QCOMPARE(db.select(QStringLiteral("SELECT COUNT(*) c FROM qv_l_stk")).first().value("c").toLongLong(), 0);
        // An object is refused the same way.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 db.execute(t.upsertSql(), rowValues(t, parse(R"({"sid": 4, "units": {"q": 1}})"))));
    }

    // A page is written in groups of upsertBatch rows per statement and one by one for the
    // rest: every row lands, in page order (a repeated id keeps its last values), at any size.
    void pagesUpsertEveryRowInOrder_data()
    {
        QTest::addColumn<int>("size");
        // Sizes on both sides of the group boundary: rows written singly only, exactly one group,
        // one group plus one row, and two groups plus ten rows.
        for (const int n : {1, upsertBatch - 1, upsertBatch, upsertBatch + 1, 2 * upsertBatch + 10})
            QTest::addRow("%d rows", n) << n;
    }
    void pagesUpsertEveryRowInOrder()
    {
        QFETCH(int, size);
        LocalDb &db = LocalDb::instance();
        db.execute(QStringLiteral("DELETE FROM qv_l_stk"));
        // Row 1 already exists with a tag that the page does not send, so the page has to update
        // it and set the tag to NULL.
        db.execute(QStringLiteral("INSERT INTO qv_l_stk(sid, nm, tag) VALUES(1, 'old', 'T-old')"));
        QJsonArray items;
        for (int i = 0; i < size; ++i)
            items.append(QJsonObject{{"sid", i + 1}, {"nm", QStringLiteral("n%1").arg(i + 1)}, {"qty", i + 0.5}});
        // The replaced item had id size - 1, which now never arrives, so size - 1 rows remain.
        // Above 3, index size - 2 is at least 2 and cannot fall on the second row itself; with a
        // size of 1 it would be negative.
        if (size > 3) // the one before last repeats the second row's id
            items[size - 2] = QJsonObject{{"sid", 2}, {"nm", "last"}};
        db.transaction([&] { upsertItems(db, SyncTable::parts(), items); });

        const ResultSet rows = db.select(QStringLiteral("SELECT sid, nm, tag, qty FROM qv_l_stk ORDER BY sid"));
        QCOMPARE(rows.size(), size > 3 ? size - 1 : size);
        QCOMPARE(rows.first().value("nm").toString(), QStringLiteral("n1"));
        QVERIFY(!rows.first().value("tag").isValid()); // updated in full, not merged
        for (const auto &row : rows) {
            const qint64 sid = row.value("sid").toLongLong();
            // The repeated item carries no qty, so this row is checked by name. The others follow
            // from qty = i + 0.5 and sid = i + 1: sid 3 holds 2.5, and halves are exact in a
            // double.
            if (size > 3 && sid == 2)
                QCOMPARE(row.value("nm").toString(), QStringLiteral("last"));
            else
                QCOMPARE(row.value("qty").toDouble(), sid - 0.5);
        }
    }

    // A list value fails the page wherever it falls, in a group or in the rest.
    void listValueInABatchedPageRollsItBack_data()
    {
        QTest::addColumn<int>("bad");
        // Index upsertBatch + 3 lies in the second group, so a whole group has been written before
        // the failure. The other case falls among the last ten rows, after two groups.
        QTest::newRow("in a group") << upsertBatch + 3;
        QTest::newRow("in the rest") << 2 * upsertBatch + 5;
    }
    void listValueInABatchedPageRollsItBack()
    {
        QFETCH(int, bad);
        LocalDb &db = LocalDb::instance();
        db.execute(QStringLiteral("DELETE FROM qv_l_stk"));
        QJsonArray items;
        for (int i = 0; i < 2 * upsertBatch + 10; ++i)
            items.append(QJsonObject{{"sid", i + 1}});
        items[bad] = parse(R"({"sid": 999, "imgs": ["a.png"]})");
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, db.transaction([&] { upsertItems(db, SyncTable::parts(), items); }));
        // Zero rows means the groups written before the bad item were undone too, not just the
        // statement that contained it.
        QCOMPARE(db.select(QStringLiteral("SELECT COUNT(*) c FROM qv_l_stk")).first().value("c").toLongLong(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSyncRowMapping)
#include "tst_sync_row_mapping.moc"
