#include "data/local/sqlite_connection.h"

#include "data/local/bound_values.h"
#include "data/local/locked_heap.h"
#include "data/local/locked_secret.h"
#include "data/local/sqlite_exception.h"
#include "data/local/unicode_lower.h"

// SQLCipher's header (its folder comes first on the include path) declares the keying calls
// only with the codec switch on.
#ifndef SQLITE_HAS_CODEC
#define SQLITE_HAS_CODEC 1
#endif
#include <limits>
#include <mutex>
#include <sqlite3.h>
#include <stdexcept>

namespace qv {

namespace {

constexpr qsizetype kCacheLimit = 64;

bool isBlank(const char *from, const char *to)
{
    for (const char *p = from; p < to; ++p) {
        if (!(*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t' || *p == ';'))
            return false;
    }
    return true;
}

// The number of parameters, checked before anything is bound.
void checkCount(sqlite3_stmt *stmt, qsizetype given)
{
    const int expected = sqlite3_bind_parameter_count(stmt);
    if (expected != given)
        throw std::invalid_argument(QStringLiteral("Invalid argument: the statement takes %1 parameters, %2 given")
                                        .arg(expected)
                                        .arg(given)
                                        .toStdString());
}

// Text and blob values are bound without a copy (each copy would be one more allocation
// inside SQLite, locked and wiped with memory security on): the values outlive the run, and
// the guard clears the bindings.
int bindOne(sqlite3_stmt *stmt, int pos, const BoundValues &values, const BoundValues::Value &v)
{
    switch (v.kind) {
    case BoundValues::Null:
        return sqlite3_bind_null(stmt, pos);
    case BoundValues::Integer:
        return sqlite3_bind_int64(stmt, pos, v.integer);
    case BoundValues::Real:
        return sqlite3_bind_double(stmt, pos, v.real);
    case BoundValues::Text:
        return sqlite3_bind_text64(stmt, pos, values.bytes(v), sqlite3_uint64(v.size), SQLITE_STATIC, SQLITE_UTF8);
    case BoundValues::Blob:
        return sqlite3_bind_blob64(stmt, pos, values.bytes(v), sqlite3_uint64(v.size), SQLITE_STATIC);
    }
    return SQLITE_MISUSE;
}

QVariant columnValue(sqlite3_stmt *stmt, int col)
{
    switch (sqlite3_column_type(stmt, col)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(stmt, col)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt, col));
    case SQLITE_TEXT: {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, col));
        return QVariant(QString::fromUtf8(text, sqlite3_column_bytes(stmt, col)));
    }
    case SQLITE_BLOB: {
        const auto *blob = static_cast<const char *>(sqlite3_column_blob(stmt, col));
        return QVariant(QByteArray(blob, sqlite3_column_bytes(stmt, col)));
    }
    default:
        return QVariant();
    }
}

// The platform's file system with one refusal: no temporary file is ever created. Temporary
// data (sorts, statement journals) holds plain page contents and rows, so it stays in memory;
// a statement that would need a file for it fails (SQLITE_CANTOPEN) instead of writing one.
sqlite3_vfs *g_baseVfs = nullptr;

int openNoTemp(sqlite3_vfs *, const char *name, sqlite3_file *file, int flags, int *outFlags)
{
    constexpr int temporary =
        SQLITE_OPEN_TEMP_DB | SQLITE_OPEN_TRANSIENT_DB | SQLITE_OPEN_TEMP_JOURNAL | SQLITE_OPEN_SUBJOURNAL;
    if (!name || (flags & temporary) != 0)
        return SQLITE_CANTOPEN;
    return g_baseVfs->xOpen(g_baseVfs, name, file, flags, outFlags);
}

bool g_pageCacheInOnePiece = false;

// Before SQLite starts: a connection's page cache is allocated in one piece at its first read,
// as large as the cache is then allowed to grow. With memory security on, every allocation is
// locked on its own, and a large cache made a page at a time splits the locked memory into
// tens of thousands of pieces (slow, and past the system's count of mappings allocations
// fail).
const char *noTempVfs()
{
    static sqlite3_vfs vfs;
    static std::once_flag once;
    std::call_once(once, [] {
        LockedHeap::install(); // before SQLite's first allocation
        // A sort buffer's limit is the larger of the cache and this (in pages of 4 KiB).
        sqlite3_config(SQLITE_CONFIG_PMASZ, unsigned(SqliteConnection::sortBufferBytes / 4096));
        g_pageCacheInOnePiece = sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 1 << 20) == SQLITE_OK;
        g_baseVfs = sqlite3_vfs_find(nullptr);
        vfs = *g_baseVfs; // the same methods and data; only the opening is ours
        vfs.zName = "qv-no-temp-files";
        vfs.pNext = nullptr;
        vfs.xOpen = &openNoTemp;
        sqlite3_vfs_register(&vfs, 0);
    });
    return vfs.zName;
}

// Leaves a statement ready for its next use whatever happens in between.
struct ResetGuard
{
    sqlite3_stmt *stmt;
    bool finalize;
    ~ResetGuard()
    {
        if (finalize) {
            sqlite3_finalize(stmt);
        } else {
            sqlite3_reset(stmt);
            sqlite3_clear_bindings(stmt);
        }
    }
};

} // namespace

std::unique_ptr<SqliteConnection> SqliteConnection::open(const QString &path)
{
    sqlite3 *db = nullptr;
    const QByteArray file = path.toUtf8();
    const int rc = sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, noTempVfs());
    if (rc != SQLITE_OK) {
        const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        const int code = db ? sqlite3_extended_errcode(db) : rc;
        sqlite3_close_v2(db);
        throw SqliteException(code, message);
    }
    sqlite3_extended_result_codes(db, 1);
    std::unique_ptr<SqliteConnection> connection(new SqliteConnection(db));
    registerUnicodeLower(db);
    return connection;
}

SqliteConnection::SqliteConnection(sqlite3 *db) : m_db(db) {}

SqliteConnection::~SqliteConnection() { close(); }

void SqliteConnection::close()
{
    for (sqlite3_stmt *stmt : std::as_const(m_cache))
        sqlite3_finalize(stmt);
    m_cache.clear();
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

qint64 SqliteConnection::cacheUsed() const
{
    requireOpen();
    int current = 0, highest = 0;
    sqlite3_db_status(m_db, SQLITE_DBSTATUS_CACHE_USED, &current, &highest, 0);
    return current;
}

void SqliteConnection::leaveCheckpointsToOthers()
{
    requireOpen();
    if (sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr) != SQLITE_OK)
        fail(QStringLiteral("SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE"));
}

void SqliteConnection::setStopWhen(std::function<bool()> stop)
{
    requireOpen();
    m_stop = std::move(stop);
    if (!m_stop) {
        sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
        return;
    }
    sqlite3_progress_handler(
        m_db, 4000,
        [](void *self) -> int {
            const std::function<bool()> &stop = static_cast<SqliteConnection *>(self)->m_stop;
            return stop && stop() ? 1 : 0;
        },
        this);
}

void SqliteConnection::requireOpen() const
{
    if (!m_db)
        throw SqliteException(SQLITE_MISUSE, QStringLiteral("the connection is closed"));
}

void SqliteConnection::fail(const QString &sql) const
{
    throw SqliteException(sqlite3_extended_errcode(m_db), QString::fromUtf8(sqlite3_errmsg(m_db)), sql);
}

void SqliteConnection::key(const LockedSecret &passphrase)
{
    requireOpen();
    const QByteArrayView utf8 = passphrase.utf8();
    const int rc = sqlite3_key_v2(m_db, "main", utf8.data(), int(utf8.size()));
    if (rc != SQLITE_OK)
        throw SqliteException(rc, QStringLiteral("the connection could not be keyed"));
}

void SqliteConnection::key(const QString &passphrase) { key(LockedSecret(passphrase)); }

QString SqliteConnection::cipherVersion()
{
    const ResultSet rows = select(QStringLiteral("PRAGMA cipher_version;"));
    if (rows.isEmpty() || rows.columnNames().isEmpty())
        return QString();
    return rows.first().value(0).toString();
}

void SqliteConnection::execute(const QString &sql, const QVariantList &params) { run(sql, Params{&params}, nullptr); }

void SqliteConnection::execute(const QString &sql, const BoundValues &values, qsizetype from, qsizetype count)
{
    if (from < 0 || count < 0 || from + count > values.size())
        throw std::invalid_argument("Invalid argument: the values asked lie outside the list");
    run(sql, Params{nullptr, &values, from, count}, nullptr);
}

ResultSet SqliteConnection::select(const QString &sql, const QVariantList &params)
{
    ResultSet rows;
    run(sql, Params{&params}, &rows);
    return rows;
}

void SqliteConnection::forEachRow(const QString &sql, const QVariantList &params, const SqliteRow::Visitor &visit)
{
    run(sql, Params{&params}, nullptr, &visit);
}

int SqliteRow::columnCount() const { return sqlite3_column_count(m_stmt); }

QString SqliteRow::columnName(int column) const { return QString::fromUtf8(sqlite3_column_name(m_stmt, column)); }

SqliteRow::Kind SqliteRow::kind(int column) const
{
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_INTEGER:
        return Integer;
    case SQLITE_FLOAT:
        return Real;
    case SQLITE_TEXT:
        return Text;
    case SQLITE_BLOB:
        return Blob;
    default:
        return Null;
    }
}

qint64 SqliteRow::integer(int column) const { return sqlite3_column_int64(m_stmt, column); }

double SqliteRow::real(int column) const { return sqlite3_column_double(m_stmt, column); }

QByteArrayView SqliteRow::bytes(int column) const
{
    const void *data = sqlite3_column_type(m_stmt, column) == SQLITE_BLOB
        ? sqlite3_column_blob(m_stmt, column)
        : static_cast<const void *>(sqlite3_column_text(m_stmt, column));
    return QByteArrayView(static_cast<const char *>(data), sqlite3_column_bytes(m_stmt, column));
}

qint64 SqliteConnection::lastInsertRowId() const
{
    requireOpen();
    return sqlite3_last_insert_rowid(m_db);
}

int SqliteConnection::changes() const
{
    requireOpen();
    return sqlite3_changes(m_db);
}

void SqliteConnection::prepareLibrary() { noTempVfs(); }

bool SqliteConnection::pageCacheInOnePiece()
{
    prepareLibrary();
    return g_pageCacheInOnePiece;
}

sqlite3_stmt *SqliteConnection::cached(const QString &sql) { return m_cache.value(sql, nullptr); }

void SqliteConnection::run(const QString &sql, const Params &params, ResultSet *rows, const SqliteRow::Visitor *visit)
{
    requireOpen();
    const qsizetype given = params.list ? params.list->size() : params.count;
    // A statement run before needs no text: the cached one is used as it is.
    sqlite3_stmt *const known = cached(sql);
    const QByteArray utf8 = known ? QByteArray() : sql.toUtf8();
    const char *from = known ? nullptr : utf8.constData();
    const char *const end = known ? nullptr : from + utf8.size();
    bool first = true;

    while (first || from < end) {
        sqlite3_stmt *stmt = first ? known : nullptr;
        const char *tail = end;
        bool single = stmt != nullptr;
        if (!stmt) {
            if (from >= end)
                break;
            if (sqlite3_prepare_v3(m_db, from, int(end - from), SQLITE_PREPARE_PERSISTENT, &stmt, &tail) != SQLITE_OK)
                fail(sql);
            if (!stmt) { // only blanks or a comment left
                from = tail;
                continue;
            }
            single = first && isBlank(tail, end);
            if (single) {
                if (m_cache.size() >= kCacheLimit) {
                    for (sqlite3_stmt *old : std::as_const(m_cache))
                        sqlite3_finalize(old);
                    m_cache.clear();
                }
                m_cache.insert(sql, stmt);
            }
        }
        BoundValues converted; // outlives the guard, which clears the bindings
        ResetGuard guard{stmt, !single};
        if (!first || !single) {
            // Several statements in one text take no parameters.
            if (given > 0)
                throw std::invalid_argument("Invalid argument: parameters need a single statement");
        }
        checkCount(stmt, first ? given : 0);
        if (first && given > 0) {
            const BoundValues *values = params.values;
            qsizetype at = params.from;
            if (params.list) {
                // Every value is checked before anything is bound.
                converted.reserve(given, 0);
                for (const QVariant &v : *params.list)
                    converted.append(v);
                values = &converted;
                at = 0;
            }
            for (qsizetype i = 0; i < given; ++i) {
                if (bindOne(stmt, int(i + 1), *values, values->at(at + i)) != SQLITE_OK)
                    fail(sql);
            }
        }

        const bool collect = rows && first;
        const int width = sqlite3_column_count(stmt);
        QList<QVariant> cells;
        for (;;) {
            const int rc = sqlite3_step(stmt);
            if (rc == SQLITE_DONE)
                break;
            if (rc != SQLITE_ROW)
                fail(sql);
            if (collect) {
                for (int c = 0; c < width; ++c)
                    cells.append(columnValue(stmt, c));
            } else if (visit && first) {
                (*visit)(SqliteRow(stmt));
            }
        }
        if (collect) {
            QStringList names;
            names.reserve(width);
            for (int c = 0; c < width; ++c)
                names << QString::fromUtf8(sqlite3_column_name(stmt, c));
            *rows = ResultSet(std::move(names), std::move(cells));
        }
        first = false;
        from = tail;
    }
}

} // namespace qv
