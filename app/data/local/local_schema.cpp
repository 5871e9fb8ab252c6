/*
 * Brings the local database's tables from whatever layout a file was left with to the current one.
 * The layout number is kept in SQLite's user_version: migrate reads it, hands each later number to
 * runStep in rising order, and writes the new number only after the last step has succeeded. The
 * steps work through small helpers that skip a table, index or column already present, so a ladder
 * cut short can be climbed again from the same number. A layout change therefore needs a new case
 * in runStep together with a higher LocalSchema::version.
 */
#include "data/local/local_schema.h"

#include "data/local/sqlite_connection.h"

#include <QStringList>

namespace qv {

namespace {

const char *const kCreateMeta = "CREATE TABLE IF NOT EXISTS qv_l_meta (k TEXT PRIMARY KEY, v TEXT)";

// Already holds the columns steps 2 to 8 add, so on a new file those additions find them present.
// A table from an older file is left as it is by IF NOT EXISTS, so a column written only here
// would never reach it; it needs a step as well.
const char *const kCreateParts = "CREATE TABLE IF NOT EXISTS qv_l_stk ("
                                 "sid INTEGER PRIMARY KEY, uid TEXT, tag TEXT, nm TEXT, qty REAL, p0 REAL, p1 REAL, p2 REAL, "
                                 "vat INTEGER, cnd INTEGER, cnm TEXT, stt INTEGER, snm TEXT, inv INTEGER, act INTEGER, "
                                 "mk TEXT, md TEXT, vr TEXT, fl TEXT, yr INTEGER, mot TEXT, cc INTEGER, kw REAL, cv REAL, "
                                 "ec TEXT, em TEXT, loc TEXT, dsc TEXT, nin TEXT, nex TEXT, refs TEXT, cat TEXT, vid INTEGER, "
                                 "wt REAL, lx REAL, wx REAL, hx REAL, img TEXT, imgs TEXT, vids TEXT, dmgs TEXT, attrs TEXT, "
                                 "refs_obj TEXT, units TEXT, avail INTEGER, del INTEGER DEFAULT 0, c_at TEXT, u_at TEXT)";

// The vehicles table as the first versions laid it out; step 9 always replaces it.
const char *const kCreateVehiclesFirst =
    "CREATE TABLE IF NOT EXISTS qv_l_veh ("
    "vid INTEGER PRIMARY KEY, uid TEXT, tag TEXT, plate TEXT, vin TEXT, mk TEXT, md TEXT, vr TEXT, "
    "yr INTEGER, kms INTEGER, col TEXT, fl TEXT, mot TEXT, ec TEXT, em TEXT, drs INTEGER, "
    "cyl INTEGER, cc INTEGER, kw REAL, cv REAL, inv INTEGER, dep INTEGER, dis INTEGER, act INTEGER, "
    "loc TEXT, arr_at TEXT, ps_at TEXT, pe_at TEXT, neut_at TEXT, dec_at TEXT, cat TEXT, cert TEXT, "
    "c_at TEXT, u_at TEXT)";

// Has no IF NOT EXISTS: step 9 drops the table just before, and a leftover one makes the statement
// fail instead of quietly keeping the old columns. Among other changes kms goes from INTEGER to
// TEXT, which adding columns could not achieve.
const char *const kCreateVehicles =
    "CREATE TABLE qv_l_veh ("
    "vid INTEGER PRIMARY KEY, uid TEXT, tag TEXT, plate TEXT, vin TEXT, mk TEXT, md TEXT, vr TEXT, "
    "fl TEXT, yr INTEGER, kms TEXT, col TEXT, mot TEXT, eng TEXT, ec TEXT, drs INTEGER, cyl INTEGER, "
    "inv INTEGER, inv_lbl TEXT, dep INTEGER, dep_lbl TEXT, dis INTEGER, dis_lbl TEXT, park TEXT, "
    "shelf TEXT, loc TEXT, cat TEXT, cert TEXT, arr_at TEXT, ps_at TEXT, pe_at TEXT, neut_at TEXT, "
    "dec_at TEXT, img TEXT, imgs TEXT, vids TEXT, parts_count INTEGER DEFAULT 0, del INTEGER DEFAULT 0, "
    "c_at TEXT, u_at TEXT)";

const char *const kCreateImages = "CREATE TABLE IF NOT EXISTS qv_l_img (iid INTEGER PRIMARY KEY, kd INTEGER NOT NULL, "
                                  "own INTEGER NOT NULL, url TEXT, path TEXT, st INTEGER NOT NULL DEFAULT 0, u_at TEXT)";

// AUTOINCREMENT keeps SQLite from giving the nid of a deleted row to a later one.
const char *const kCreateNotifications =
    "CREATE TABLE IF NOT EXISTS qv_l_notif (nid INTEGER PRIMARY KEY AUTOINCREMENT, sid TEXT, "
    "ts TEXT NOT NULL, typ TEXT, ttl TEXT, bdy TEXT, data TEXT, rd INTEGER NOT NULL DEFAULT 0)";

const char *const kCreatePhotoSources =
    "CREATE TABLE IF NOT EXISTS qv_l_wasabi (src_url TEXT PRIMARY KEY, kind TEXT NOT NULL, "
    "owner_id INTEGER NOT NULL, wasabi_url TEXT, thumbnail TEXT, attempts INTEGER NOT NULL DEFAULT 0, "
    "next_retry_at TEXT, last_attempt_at TEXT, resolved_at TEXT)";

// Fills only rows where avail is NULL, so values already set survive a repeat. An act of 1 gives
// 1; an act of 0 or NULL gives 2, since NULL = 1 is not true.
const char *const kFixAvailability = "UPDATE qv_l_stk SET avail = CASE WHEN act = 1 THEN 1 ELSE 2 END WHERE avail IS NULL";

const char *const kVehicleColumnsOfStep10[] = {
    "vtype TEXT",   "proc_type INTEGER", "prov TEXT",       "gross_w TEXT",   "tare TEXT",          "int_ref TEXT",
    "ext_ref TEXT", "exp_val TEXT",      "body_w INTEGER",  "steer INTEGER",  "state_park INTEGER", "brand TEXT",
    "booklet TEXT", "approval TEXT",     "owner_name TEXT", "owner_nif TEXT", "owner_email TEXT",   "owner_phone TEXT",
};

void exec(SqliteConnection &db, const char *sql) { db.execute(QString::fromUtf8(sql)); }

// IF NOT EXISTS looks at the index name alone: a changed column list under an old name leaves the
// old index in place. The columns go in as SQL text, so "mk, md" and "ts DESC" both work.
void index(SqliteConnection &db, const char *name, const char *table, const char *columns)
{
    db.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2(%3)")
                   .arg(QLatin1String(name), QLatin1String(table), QLatin1String(columns)));
}

// The column name is the definition's text before the first space: "del INTEGER DEFAULT 0" is
// looked up as "del".
void add(SqliteConnection &db, const char *table, const char *definition)
{
    const QString def = QString::fromUtf8(definition);
    LocalSchema::addColumnIfMissing(db, QString::fromUtf8(table), def.section(QLatin1Char(' '), 0, 0), def);
}

void vehicleIndexes(SqliteConnection &db)
{
    index(db, "ix_veh_plate", "qv_l_veh", "plate");
    index(db, "ix_veh_vin", "qv_l_veh", "vin");
    index(db, "ix_veh_mk", "qv_l_veh", "mk, md");
}

} // namespace

void LocalSchema::runStep(SqliteConnection &db, int step)
{
    switch (step) {
    case 1:
        exec(db, kCreateMeta);
        exec(db, kCreateParts);
        index(db, "ix_stk_tag", "qv_l_stk", "tag");
        index(db, "ix_stk_nm", "qv_l_stk", "nm");
        index(db, "ix_stk_mk", "qv_l_stk", "mk, md");
        index(db, "ix_stk_inv", "qv_l_stk", "inv, act");
        exec(db, kCreateVehiclesFirst);
        vehicleIndexes(db);
        exec(db, kCreateImages);
        index(db, "ix_img_own", "qv_l_img", "kd, own");
        index(db, "ix_img_st", "qv_l_img", "st");
        break;
    case 2:
        add(db, "qv_l_stk", "img TEXT");
        break;
    case 3:
        // Existing rows read NULL in avail, which has no default, until the update below fills
        // them; del reads 0 at once.
        add(db, "qv_l_stk", "avail INTEGER");
        add(db, "qv_l_stk", "del INTEGER DEFAULT 0");
        index(db, "ix_stk_avail", "qv_l_stk", "avail");
        exec(db, kFixAvailability);
        break;
    case 4:
        exec(db, kFixAvailability);
        break;
    case 5:
        add(db, "qv_l_stk", "imgs TEXT");
        add(db, "qv_l_stk", "vids TEXT");
        break;
    case 6:
        add(db, "qv_l_stk", "dmgs TEXT");
        add(db, "qv_l_stk", "attrs TEXT");
        break;
    case 7:
        add(db, "qv_l_stk", "refs_obj TEXT");
        break;
    case 8:
        add(db, "qv_l_stk", "units TEXT");
        break;
    case 9:
        // Dropping the table takes its indexes and the columns of step 10 with it. A rerun from 9
        // always goes on through 10, so both come back.
        exec(db, "DROP TABLE IF EXISTS qv_l_veh;");
        exec(db, kCreateVehicles);
        vehicleIndexes(db);
        index(db, "ix_veh_inv", "qv_l_veh", "inv");
        index(db, "ix_veh_dep", "qv_l_veh", "dep");
        index(db, "ix_veh_dis", "qv_l_veh", "dis");
        break;
    case 10:
        for (const char *definition : kVehicleColumnsOfStep10)
            add(db, "qv_l_veh", definition);
        index(db, "ix_veh_parts", "qv_l_veh", "parts_count");
        break;
    case 11:
        exec(db, kCreateNotifications);
        index(db, "ix_notif_ts", "qv_l_notif", "ts DESC");
        index(db, "ix_notif_rd", "qv_l_notif", "rd");
        index(db, "ix_notif_sid", "qv_l_notif", "sid");
        break;
    case 12:
        exec(db, kCreatePhotoSources);
        index(db, "ix_wasabi_retry", "qv_l_wasabi", "next_retry_at");
        index(db, "ix_wasabi_owner", "qv_l_wasabi", "kind, owner_id");
        break;
    case 13:
        // SQLite adds a NOT NULL column only with a non-null default. Existing rows thus start as
        // 'pending', and the update then marks those with a non-empty wasabi_url.
        add(db, "qv_l_wasabi", "state TEXT NOT NULL DEFAULT 'pending'");
        exec(db, "UPDATE qv_l_wasabi SET state = 'resolved' WHERE wasabi_url IS NOT NULL AND wasabi_url <> '';");
        index(db, "ix_wasabi_state", "qv_l_wasabi", "state");
        break;
    default:
        break;
    }
}

void LocalSchema::migrate(SqliteConnection &db)
{
    const ResultSet rows = db.select(QStringLiteral("PRAGMA user_version;"));
    const int from = rows.isEmpty() ? 0 : int(rows.first().value(0).toLongLong());
    // A file with a higher number than this program knows is left untouched.
    if (from >= version)
        return;

    // The steps run one statement at a time, each taking effect on its own; repeating any of
    // them is harmless, so a failure part-way is repaired by the next open.
    for (int step = from + 1; step <= version; ++step)
        runStep(db, step);

    // The owed rebuild and the version are written together: were the version written first,
    // a crash in between would keep the cursors of a vehicles table step 9 emptied.
    db.execute(QStringLiteral("BEGIN"));
    try {
        // A new file starts at 0 and has no earlier rows or cursors. Any upgrade, even from 12 to
        // 13, sets the mark and drops both cursors.
        if (from > 0) {
            db.execute(QStringLiteral("INSERT INTO qv_l_meta(k, v) VALUES('pending_full_sync', '1') "
                                      "ON CONFLICT(k) DO UPDATE SET v = excluded.v"));
            db.execute(QStringLiteral("DELETE FROM qv_l_meta WHERE k IN ('parts_cursor', 'vehicles_cursor')"));
        }
        db.execute(QStringLiteral("PRAGMA user_version = %1;").arg(version));
        db.execute(QStringLiteral("COMMIT"));
    } catch (...) {
        // SQLite may have ended the transaction itself, and ROLLBACK then fails; that failure is
        // swallowed so the first one reaches the caller.
        try {
            db.execute(QStringLiteral("ROLLBACK"));
        } catch (...) {}
        throw;
    }
}

// SQLite has no IF NOT EXISTS for columns, so the table's column list is read first. Only column
// is compared, case-sensitively, while definition is what runs, so both must name the same column.
bool LocalSchema::addColumnIfMissing(SqliteConnection &db, const QString &table, const QString &column, const QString &definition)
{
    const ResultSet info = db.select(QStringLiteral("PRAGMA table_info(%1);").arg(table));
    for (const ResultSet::Row row : info) {
        if (row.value(QStringLiteral("name")).toString() == column)
            return false;
    }
    db.execute(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2;").arg(table, definition));
    return true;
}

} // namespace qv
