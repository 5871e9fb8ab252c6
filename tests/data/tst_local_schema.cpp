// The schema ladder on real SQLCipher files built by the test in each older version's layout.
#include "data/local/local_db.h"
#include "data/local/local_schema.h"
#include "data/local/sqlite_connection.h"
#include "data/local/sqlite_exception.h"
#include "support/wait_for.h"

#include <QMap>
#include <QTest>

using namespace qv;

namespace {

// Builds a database file as it stood at a chosen version, opens it through LocalDb::open and
// checks what the schema ladder made of it. Preparation and later inspection go through a raw
// connection that uses the same path and key but runs no ladder. The steps come from
// LocalSchema::runStep, so old files are built with the code under test, on top of a handwritten
// first parts table. A raw connection has to leave scope before LocalDb opens the file, which is
// why many tests wrap it in a block or in buildVersion.
const QString kKey = QStringLiteral("schema-test-key");

// Runs a coroutine to its end and hands back its result. An exception thrown inside the task comes
// out here, which the tests of a failing open depend on.
template<typename T>
T wait(QCoro::Task<T> &&task)
{
    return qv::test::waitFor(std::move(task));
}

// The parts table as the first versions created it: without the columns later steps add.
const char *const kFirstPartsTable =
    "CREATE TABLE qv_l_stk (sid INTEGER PRIMARY KEY, uid TEXT, tag TEXT, nm TEXT, qty REAL, p0 REAL, "
    "p1 REAL, p2 REAL, vat INTEGER, cnd INTEGER, cnm TEXT, stt INTEGER, snm TEXT, inv INTEGER, act INTEGER, "
    "mk TEXT, md TEXT, vr TEXT, fl TEXT, yr INTEGER, mot TEXT, cc INTEGER, kw REAL, cv REAL, ec TEXT, "
    "em TEXT, loc TEXT, dsc TEXT, nin TEXT, nex TEXT, refs TEXT, cat TEXT, vid INTEGER, wt REAL, lx REAL, "
    "wx REAL, hx REAL, c_at TEXT, u_at TEXT)";

// The 48 columns in the order a newly created table has them: the 39 of kFirstPartsTable plus img,
// imgs, vids, dmgs, attrs, refs_obj, units, avail and del, placed before c_at and u_at.
const QStringList kPartsColumns =
    QStringLiteral("sid uid tag nm qty p0 p1 p2 vat cnd cnm stt snm inv act mk md vr fl yr mot cc kw cv ec em loc dsc nin "
                   "nex refs cat vid wt lx wx hx img imgs vids dmgs attrs refs_obj units avail del c_at u_at")
        .split(QLatin1Char(' '));

// Compared in this exact order for every start version, so an upgraded file must end with the same
// column order as a new one.
const QStringList kVehicleColumns =
    QStringLiteral("vid uid tag plate vin mk md vr fl yr kms col mot eng ec drs cyl inv inv_lbl dep dep_lbl dis dis_lbl park "
                   "shelf loc cat cert arr_at ps_at pe_at neut_at dec_at img imgs vids parts_count del c_at u_at "
                   "vtype proc_type prov gross_w tare int_ref ext_ref exp_val body_w steer state_park brand booklet approval "
                   "owner_name owner_nif owner_email owner_phone")
        .split(QLatin1Char(' '));

// table → index → its columns
const QMap<QString, QMap<QString, QString>> kIndexes = {
    {QStringLiteral("qv_l_stk"),
     {{QStringLiteral("ix_stk_tag"), QStringLiteral("tag")},
      {QStringLiteral("ix_stk_nm"), QStringLiteral("nm")},
      {QStringLiteral("ix_stk_mk"), QStringLiteral("mk,md")},
      {QStringLiteral("ix_stk_inv"), QStringLiteral("inv,act")},
      {QStringLiteral("ix_stk_avail"), QStringLiteral("avail")}}},
    {QStringLiteral("qv_l_veh"),
     {{QStringLiteral("ix_veh_plate"), QStringLiteral("plate")},
      {QStringLiteral("ix_veh_vin"), QStringLiteral("vin")},
      {QStringLiteral("ix_veh_mk"), QStringLiteral("mk,md")},
      {QStringLiteral("ix_veh_inv"), QStringLiteral("inv")},
      {QStringLiteral("ix_veh_dep"), QStringLiteral("dep")},
      {QStringLiteral("ix_veh_dis"), QStringLiteral("dis")},
      {QStringLiteral("ix_veh_parts"), QStringLiteral("parts_count")}}},
    {QStringLiteral("qv_l_img"),
     {{QStringLiteral("ix_img_own"), QStringLiteral("kd,own")}, {QStringLiteral("ix_img_st"), QStringLiteral("st")}}},
    {QStringLiteral("qv_l_notif"),
     {{QStringLiteral("ix_notif_ts"), QStringLiteral("ts")},
      {QStringLiteral("ix_notif_rd"), QStringLiteral("rd")},
      {QStringLiteral("ix_notif_sid"), QStringLiteral("sid")}}},
    {QStringLiteral("qv_l_wasabi"),
     {{QStringLiteral("ix_wasabi_retry"), QStringLiteral("next_retry_at")},
      {QStringLiteral("ix_wasabi_owner"), QStringLiteral("kind,owner_id")},
      {QStringLiteral("ix_wasabi_state"), QStringLiteral("state")}}},
};

// Opens the file without running the ladder, so a test sees or changes exactly what is on disk.
// The caller owns the connection, and it ends with the caller's scope.
std::unique_ptr<SqliteConnection> openRaw()
{
    auto db = SqliteConnection::open(LocalDb::databasePath());
    // SQLCipher needs the key before the first statement that reads the file; without it the pages
    // can't be decrypted.
    db->key(kKey);
    return db;
}

// First column of the first row, or an invalid QVariant when there are no rows. toInt() turns that
// into 0, so a count of 0 and an empty result look alike to the callers. It is a template because
// both the raw connection and LocalDb are passed in.
template<typename Db>
QVariant scalar(Db &db, const QString &sql)
{
    const ResultSet rows = db.select(sql);
    return rows.isEmpty() ? QVariant() : rows.first().value(0);
}

template<typename Db>
QStringList columnsOf(Db &db, const QString &table)
{
    QStringList names;
    for (const auto row : db.select(QStringLiteral("PRAGMA table_info(%1);").arg(table)))
        names << row[QStringLiteral("name")].toString();
    return names;
}

template<typename Db>
QStringList metaKeys(Db &db)
{
    QStringList keys;
    // Joining with NULL gives NULL in SQL, so ifnull keeps a key without a value visible as "k=".
    // The sort by key gives the list a fixed order to compare with.
    for (const auto row : db.select(QStringLiteral("SELECT k || '=' || ifnull(v, '') FROM qv_l_meta ORDER BY k")))
        keys << row[0].toString();
    return keys;
}

// Writes a database file in the layout version `version` left, with a few rows in it.
void buildVersion(int version)
{
    // Removes the previous file first, so the CREATE TABLE below can't meet a table that is
    // already there.
    wait(LocalDb::destroy());
    auto db = openRaw();
    // Version 0 stands for a new database: no tables and no version number, so the ladder starts
    // at step 1.
    if (version == 0) {
        db->select(QStringLiteral("SELECT count(*) FROM sqlite_master"));
        return;
    }
    // Has to come before step 1, so that the step meets an existing old table and the later steps
    // must add the missing columns to it.
    db->execute(QString::fromUtf8(kFirstPartsTable));
    // Runs the steps up to and including the version: version 2 gets steps 1 and 2. The ladder
    // ends at 13, so version 14 also stops there.
    for (int step = 1; step <= std::min(version, 13); ++step)
        LocalSchema::runStep(*db, step);
    // Gives version 14 a visible difference from 13. If opening it ran step 13 again, the index
    // would come back and the ladder test would notice.
    if (version > 13)
        db->execute(QStringLiteral("DROP INDEX ix_wasabi_state"));
    db->execute(QStringLiteral("PRAGMA user_version = %1;").arg(version));

    // Two cursors that an owed rebuild must clear, and a last sync time that must survive it.
    db->execute(QStringLiteral("INSERT INTO qv_l_meta(k, v) VALUES ('parts_cursor', '2024-05-01T10:00:00'), "
                               "('vehicles_cursor', '2024-05-02T10:00:00'), ('parts_last_sync_at', '2024-05-03T10:00:00')"));
    // Active, inactive and unset: the three cases for filling avail, which become 1, 2 and 2.
    db->execute(QStringLiteral("INSERT INTO qv_l_stk(sid, nm, act) VALUES (1, 'Farol', 1), (2, 'Porta', 0), (3, 'Jante', NULL)"));
    db->execute(QStringLiteral("INSERT INTO qv_l_veh(vid, plate) VALUES (1, 'AA-00-AA')"));
    // An address, an empty one and none at all. In a version 12 file these rows are there before
    // step 13 gives them a state; from version 13 on they are inserted after it and keep the
    // column's default.
    if (version >= 12)
        db->execute(QStringLiteral("INSERT INTO qv_l_wasabi(src_url, kind, owner_id, wasabi_url) VALUES "
                                   "('https://p/1.jpg', 'part', 1, 'https://w/1.jpg'), ('https://p/2.jpg', 'part', 1, ''), "
                                   "('https://p/3.jpg', 'vehicle', 2, NULL)"));
}

} // namespace

class TestLocalSchema : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs after every test function and every data row, also after a failed one, so no open
    // database or file reaches the next.
    void cleanup() { wait(LocalDb::destroy()); }

    void ladder_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("endVersion");
        QTest::addColumn<QStringList>("meta");
        QTest::addColumn<int>("vehicles");
        QTest::addColumn<int>("parts");

        const QString lastSync = QStringLiteral("parts_last_sync_at=2024-05-03T10:00:00");
        // Listed by key, as metaKeys returns them. Both cursors are gone, so the next sync can't
        // carry on from an old position.
        const QStringList rebuildOwed = {lastSync, QStringLiteral("pending_full_sync=1")};
        const QStringList untouched = {QStringLiteral("parts_cursor=2024-05-01T10:00:00"), lastSync,
                                       QStringLiteral("vehicles_cursor=2024-05-02T10:00:00")};
        // With no old data there is nothing to rebuild, so not even pending_full_sync is written.
        QTest::newRow("new database") << 0 << 13 << QStringList() << 0 << 0;
        QTest::newRow("version 2") << 2 << 13 << rebuildOwed << 0 << 3;
        // The vehicle is lost when starting from 8 but kept when starting from 12, so the table is
        // emptied somewhere in steps 9 to 12. The parts stay in both cases.
        QTest::newRow("version 8") << 8 << 13 << rebuildOwed << 0 << 3;
        QTest::newRow("version 12") << 12 << 13 << rebuildOwed << 1 << 3;
        // Already at the end of the ladder: no step runs, and cursors and rows stay as they were.
        QTest::newRow("version 13") << 13 << 13 << untouched << 1 << 3;
        // A version above the ladder is neither lowered nor changed.
        QTest::newRow("version 14") << 14 << 14 << untouched << 1 << 3;
    }
    void ladder()
    {
        QFETCH(int, start);
        QFETCH(int, endVersion);
        QFETCH(QStringList, meta);
        QFETCH(int, vehicles);
        QFETCH(int, parts);
        buildVersion(start);

        LocalDb *db = wait(LocalDb::open(kKey));
        QCOMPARE(db->select(QStringLiteral("PRAGMA user_version;")).first().value(0).toInt(), endVersion);
        QCOMPARE(db->select(QStringLiteral("PRAGMA integrity_check;")).first().value(0).toString(), QStringLiteral("ok"));
        // Compares the whole list, so a leftover cursor fails the test just as a missing rebuild
        // mark does.
        QCOMPARE(metaKeys(*db), meta);
        QCOMPARE(scalar(*db, QStringLiteral("SELECT count(*) FROM qv_l_veh")).toInt(), vehicles);
        QCOMPARE(scalar(*db, QStringLiteral("SELECT count(*) FROM qv_l_stk")).toInt(), parts);

        QStringList partsColumns = columnsOf(*db, QStringLiteral("qv_l_stk"));
        QCOMPARE(partsColumns.size(), 48);
        if (start == 0)
            QCOMPARE(partsColumns, kPartsColumns); // a new table has them in their order
        // ALTER TABLE adds a column at the end, after u_at, so upgraded files have another order
        // than new ones. Sorting both lists compares the names alone.
        partsColumns.sort();
        QStringList expectedParts = kPartsColumns;
        expectedParts.sort();
        QCOMPARE(partsColumns, expectedParts);
        QCOMPARE(columnsOf(*db, QStringLiteral("qv_l_veh")), kVehicleColumns);
        QCOMPARE(columnsOf(*db, QStringLiteral("qv_l_img")),
                 QStringLiteral("iid kd own url path st u_at").split(QLatin1Char(' ')));
        QCOMPARE(columnsOf(*db, QStringLiteral("qv_l_notif")),
                 QStringLiteral("nid sid ts typ ttl bdy data rd").split(QLatin1Char(' ')));
        QCOMPARE(columnsOf(*db, QStringLiteral("qv_l_wasabi")),
                 QStringLiteral("src_url kind owner_id wasabi_url thumbnail attempts next_retry_at last_attempt_at "
                                "resolved_at state")
                     .split(QLatin1Char(' ')));
        const auto stateColumn = db->select(
            QStringLiteral("SELECT \"notnull\", dflt_value FROM pragma_table_info('qv_l_wasabi') WHERE name = 'state'"));
        QCOMPARE(stateColumn.first()[0].toInt(), 1);
        QCOMPARE(stateColumn.first()[1].toString(), QStringLiteral("'pending'"));

        for (auto table = kIndexes.cbegin(); table != kIndexes.cend(); ++table) {
            QMap<QString, QString> found;
            for (const auto index : db->select(QStringLiteral("PRAGMA index_list(%1);").arg(table.key()))) {
                const QString name = index[QStringLiteral("name")].toString();
                // SQLite makes these itself for primary key and unique constraints; they aren't in
                // kIndexes.
                if (name.startsWith(QStringLiteral("sqlite_autoindex")))
                    continue;
                QStringList columns;
                // index_info lists the columns in their order within the index, so "mk,md" would
                // not match an index on md and mk.
                for (const auto column : db->select(QStringLiteral("PRAGMA index_info(%1);").arg(name)))
                    columns << column[QStringLiteral("name")].toString();
                found.insert(name, columns.join(QLatin1Char(',')));
            }
            QMap<QString, QString> expected = table.value();
            if (start > 13)
                expected.remove(QStringLiteral("ix_wasabi_state")); // a newer layout is left as it is
            // Comparing whole maps catches a missing index, an extra one and one on the wrong
            // columns.
            QCOMPARE(found, expected);
        }
    }

    void availabilityFilledFromActive_data()
    {
        QTest::addColumn<int>("start");
        QTest::newRow("from version 2 (step 3)") << 2;
        QTest::newRow("from version 3 (step 4)") << 3;
    }
    void availabilityFilledFromActive()
    {
        QFETCH(int, start);
        buildVersion(start);
        // The block closes the raw connection before LocalDb opens the file.
        if (start >= 3) { // an availability the user already has stays
            auto db = openRaw();
            db->execute(QStringLiteral("UPDATE qv_l_stk SET avail = 5 WHERE sid = 1"));
        }
        LocalDb &db = *wait(LocalDb::open(kKey));
        // The inner ORDER BY feeds the values in by sid. From version 2, act 1, 0 and NULL give
        // "1,2,2"; from version 3, the 5 set above stays and gives "5,2,2". group_concat skips
        // NULL, so a row left unfilled would shorten the text.
        QCOMPARE(db.select(QStringLiteral("SELECT group_concat(avail) FROM (SELECT avail FROM qv_l_stk ORDER BY sid)"))
                     .first()[0]
                     .toString(),
                 start >= 3 ? QStringLiteral("5,2,2") : QStringLiteral("1,2,2"));
        // NULL = 0 is not true in SQL, so a count of 3 also proves that no old row was left with
        // an empty del.
        QCOMPARE(db.select(QStringLiteral("SELECT count(*) FROM qv_l_stk WHERE del = 0")).first()[0].toInt(), 3);
    }

    void photoSourcesResolvedWhereTheyHaveAnAddress()
    {
        buildVersion(12);
        LocalDb &db = *wait(LocalDb::open(kKey));
        QStringList states;
        for (const auto row : db.select(QStringLiteral("SELECT state FROM qv_l_wasabi ORDER BY src_url")))
            states << row[0].toString();
        // In src_url order: 1.jpg has an address and is resolved, while the empty text of 2.jpg
        // and the NULL of 3.jpg both count as not yet found.
        QCOMPARE(states, QStringList({QStringLiteral("resolved"), QStringLiteral("pending"), QStringLiteral("pending")}));
        QCOMPARE(db.meta(QStringLiteral("pending_full_sync")), std::optional<QString>(QStringLiteral("1")));
    }

    // A step that fails stops the open and keeps the old version; the next open runs the ladder
    // again from there.
    void failedStepRunsAgainAtTheNextOpen()
    {
        buildVersion(8);
        {
            auto db = openRaw();
            // Tables and indexes share one set of names in SQLite, so an index can't take the name
            // of this table, not even with IF NOT EXISTS.
            db->execute(QStringLiteral("CREATE TABLE ix_wasabi_state (x)")); // makes step 13's index fail
        }
        QVERIFY_THROWS_EXCEPTION(SqliteException, wait(LocalDb::open(kKey)));
        QVERIFY(!LocalDb::isOpen());
        {
            auto db = openRaw();
            // Still 8, although steps 9 to 12 come before the failing one: the version doesn't
            // move up step by step.
            QCOMPARE(scalar(*db, QStringLiteral("PRAGMA user_version;")).toInt(), 8);
            QVERIFY(metaKeys(*db).contains(QStringLiteral("vehicles_cursor=2024-05-02T10:00:00")));
            QVERIFY(!metaKeys(*db).contains(QStringLiteral("pending_full_sync=1")));
            db->execute(QStringLiteral("DROP TABLE ix_wasabi_state"));
        }
        // Starts from 8 again, so a step has to cope with finding its own work already done.
        LocalDb &db = *wait(LocalDb::open(kKey));
        QCOMPARE(db.select(QStringLiteral("PRAGMA user_version;")).first()[0].toInt(), 13);
        QCOMPARE(db.meta(QStringLiteral("pending_full_sync")), std::optional<QString>(QStringLiteral("1")));
        QCOMPARE(db.meta(QStringLiteral("vehicles_cursor")), std::nullopt);
        QCOMPARE(db.select(QStringLiteral("PRAGMA integrity_check;")).first()[0].toString(), QStringLiteral("ok"));
    }

    // The version is never written without the owed rebuild: if recording the rebuild fails,
    // the version stays old, so the emptied vehicles table never keeps its cursor.
    void versionOnlyWithTheOwedRebuild()
    {
        buildVersion(8);
        {
            auto db = openRaw();
            // Refuses just the row that records the rebuild; other writes to qv_l_meta go through.
            // RAISE(ABORT) makes the insert fail with an error, which ends the open.
            db->execute(QStringLiteral("CREATE TRIGGER block_rebuild BEFORE INSERT ON qv_l_meta WHEN NEW.k = 'pending_full_sync' "
                                       "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
        }
        QVERIFY_THROWS_EXCEPTION(SqliteException, wait(LocalDb::open(kKey)));
        auto db = openRaw();
        QCOMPARE(scalar(*db, QStringLiteral("PRAGMA user_version;")).toInt(), 8);
        // The steps' changes stay in the file even though the open failed. With version 8 kept,
        // the next open goes through the ladder again and can still record the rebuild.
        QCOMPARE(scalar(*db, QStringLiteral("SELECT count(*) FROM qv_l_veh")).toInt(), 0);
        QVERIFY(metaKeys(*db).contains(QStringLiteral("vehicles_cursor=2024-05-02T10:00:00")));
    }

    void addColumnIfMissing()
    {
        wait(LocalDb::destroy());
        auto db = openRaw();
        db->execute(QStringLiteral("CREATE TABLE t (a TEXT)"));
        // SQLite raises schema_version whenever the schema changes, so an equal number shows that
        // no table was altered.
        const auto schemaVersion = [&] { return scalar(*db, QStringLiteral("PRAGMA schema_version;")).toInt(); };
        const int before = schemaVersion();
        QVERIFY(!LocalSchema::addColumnIfMissing(*db, QStringLiteral("t"), QStringLiteral("a"), QStringLiteral("a TEXT")));
        QCOMPARE(schemaVersion(), before); // no ALTER TABLE ran
        QVERIFY(LocalSchema::addColumnIfMissing(*db, QStringLiteral("t"), QStringLiteral("del"),
                                                QStringLiteral("del INTEGER DEFAULT 0")));
        QVERIFY(schemaVersion() > before);
        QCOMPARE(columnsOf(*db, QStringLiteral("t")), QStringList({QStringLiteral("a"), QStringLiteral("del")}));
        db->execute(QStringLiteral("INSERT INTO t(a) VALUES ('x')"));
        // The insert above names no value for del, so the 0 comes from the default in the added
        // column's definition.
        QCOMPARE(scalar(*db, QStringLiteral("SELECT del FROM t")).toInt(), 0);
    }
};

QTEST_GUILESS_MAIN(TestLocalSchema)
#include "tst_local_schema.moc"
