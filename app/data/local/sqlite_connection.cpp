#include "data/local/sqlite_connection.h"

#include "data/local/sqlite_exception.h"
#include "data/local/unicode_lower.h"

// SQLCipher's header (its folder comes first on the include path) declares the keying calls
// only with the codec switch on.
#ifndef SQLITE_HAS_CODEC
#define SQLITE_HAS_CODEC 1
#endif
#include <limits>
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

[[noreturn]] void badParameter(int index, const QVariant &value)
{
    throw std::invalid_argument(QStringLiteral("Invalid argument at position %1: a value of type %2 cannot be bound")
                                    .arg(index + 1)
                                    .arg(QString::fromLatin1(value.typeName() ? value.typeName() : "unknown"))
                                    .toStdString());
}

// Checks every parameter before anything is bound, so a bad one fails before the run.
void checkParameters(sqlite3_stmt *stmt, const QVariantList &params)
{
    const int expected = sqlite3_bind_parameter_count(stmt);
    if (expected != params.size())
        throw std::invalid_argument(QStringLiteral("Invalid argument: the statement takes %1 parameters, %2 given")
                                        .arg(expected)
                                        .arg(params.size())
                                        .toStdString());
    for (int i = 0; i < params.size(); ++i) {
        const QVariant &v = params.at(i);
        if (!v.isValid())
            continue;
        switch (v.typeId()) {
        case QMetaType::Nullptr:
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::QString:
        case QMetaType::QByteArray:
            break;
        case QMetaType::ULong:
        case QMetaType::ULongLong:
            if (v.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
                badParameter(i, v);
            break;
        default:
            badParameter(i, v);
        }
    }
}

// Text and blob values are bound without a copy (each copy would be one more allocation
// inside SQLite, locked and wiped with memory security on): `keep` holds their bytes until
// the statement has run and its bindings are cleared.
int bindOne(sqlite3_stmt *stmt, int pos, const QVariant &v, QList<QByteArray> &keep)
{
    if (!v.isValid())
        return sqlite3_bind_null(stmt, pos);
    switch (v.typeId()) {
    case QMetaType::Nullptr:
        return sqlite3_bind_null(stmt, pos);
    case QMetaType::Bool:
        return sqlite3_bind_int(stmt, pos, v.toBool() ? 1 : 0);
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(stmt, pos, v.toDouble());
    case QMetaType::QString: {
        keep.append(v.toString().toUtf8());
        const QByteArray &utf8 = keep.constLast();
        return sqlite3_bind_text64(stmt, pos, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_STATIC, SQLITE_UTF8);
    }
    case QMetaType::QByteArray: {
        keep.append(v.toByteArray());
        const QByteArray &bytes = keep.constLast();
        return sqlite3_bind_blob64(stmt, pos, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_STATIC);
    }
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return sqlite3_bind_int64(stmt, pos, sqlite3_int64(v.toULongLong()));
    default:
        return sqlite3_bind_int64(stmt, pos, v.toLongLong());
    }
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
    const int rc = sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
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

void SqliteConnection::requireOpen() const
{
    if (!m_db)
        throw SqliteException(SQLITE_MISUSE, QStringLiteral("the connection is closed"));
}

void SqliteConnection::fail(const QString &sql) const
{
    throw SqliteException(sqlite3_extended_errcode(m_db), QString::fromUtf8(sqlite3_errmsg(m_db)), sql);
}

void SqliteConnection::key(const QString &passphrase)
{
    requireOpen();
    const QByteArray utf8 = passphrase.toUtf8();
    const int rc = sqlite3_key_v2(m_db, "main", utf8.constData(), int(utf8.size()));
    if (rc != SQLITE_OK)
        throw SqliteException(rc, QStringLiteral("the connection could not be keyed"));
}

QString SqliteConnection::cipherVersion()
{
    const ResultSet rows = select(QStringLiteral("PRAGMA cipher_version;"));
    if (rows.isEmpty() || rows.columnNames().isEmpty())
        return QString();
    return rows.first().value(0).toString();
}

void SqliteConnection::execute(const QString &sql, const QVariantList &params) { run(sql, params, nullptr); }

ResultSet SqliteConnection::select(const QString &sql, const QVariantList &params)
{
    ResultSet rows;
    run(sql, params, &rows);
    return rows;
}

void SqliteConnection::forEachRow(const QString &sql, const QVariantList &params, const SqliteRow::Visitor &visit)
{
    run(sql, params, nullptr, &visit);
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

sqlite3_stmt *SqliteConnection::cached(const QString &sql) { return m_cache.value(sql, nullptr); }

void SqliteConnection::run(const QString &sql, const QVariantList &params, ResultSet *rows, const SqliteRow::Visitor *visit)
{
    requireOpen();
    const QByteArray utf8 = sql.toUtf8();
    const char *from = utf8.constData();
    const char *const end = from + utf8.size();
    bool first = true;

    while (from < end) {
        sqlite3_stmt *stmt = first ? cached(sql) : nullptr;
        const char *tail = end;
        bool single = stmt != nullptr;
        if (!stmt) {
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
        QList<QByteArray> keep; // outlives the guard, which clears the bindings
        ResetGuard guard{stmt, !single};
        if (!first || !single) {
            // Several statements in one text take no parameters.
            if (!params.isEmpty())
                throw std::invalid_argument("Invalid argument: parameters need a single statement");
        }
        checkParameters(stmt, first ? params : QVariantList());
        if (first) {
            keep.reserve(params.size());
            for (int i = 0; i < params.size(); ++i) {
                if (bindOne(stmt, i + 1, params.at(i), keep) != SQLITE_OK)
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
