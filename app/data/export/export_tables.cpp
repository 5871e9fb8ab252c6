/*
 * Turns the two local tables into semicolon-separated CSV files, and writes other export files
 * from ready-made bytes. Both tables take the same path: each row is appended as cells to a memory
 * buffer, which goes to disk in large pieces and must be closed explicitly for its last bytes to
 * be written. Database columns are found by name from the first row, so their order in the table
 * is free, while the order of the column arrays must match the vocabulary's header names. A write
 * error or a store that closes midway leaves as an exception.
 */
#include "data/export/export_files.h"
#include "data/local/sqlite_connection.h"

#include <QDir>
#include <QFile>

#include <array>

namespace qv::exportfiles {

namespace {

// A file written through a buffer of about a megabyte; every failure throws.
class OutFile
{
public:
    static constexpr qsizetype kChunk = 1 << 20;

    OutFile(const QString &folder, const char *name) : m_file(QDir(folder).filePath(QString::fromLatin1(name)))
    {
        // Truncate drops an earlier file of the same name. Unbuffered turns off QFile's own
        // buffer, as m_buf already gathers the writes.
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
            fail(QStringLiteral("Cannot open file"));
        // The size is tested between rows, so the buffer can run past the chunk; the extra 64 KiB
        // absorbs a moderate overshoot without a reallocation.
        m_buf.reserve(kChunk + 65536);
    }
    QByteArray &buffer() { return m_buf; }
    void maybeFlush()
    {
        if (m_buf.size() >= kChunk)
            flush();
    }
    void flush()
    {
        const char *p = m_buf.constData();
        qint64 left = m_buf.size();
        // write() may take fewer bytes than offered, so the rest is offered again. A result of 0
        // counts as a failure, or the loop would never end.
        while (left > 0) {
            const qint64 n = m_file.write(p, left);
            if (n <= 0)
                fail(QStringLiteral("Cannot write file"));
            p += n;
            left -= n;
        }
        // resize(0) keeps the reserved memory for the next chunk, which clear() would give back.
        m_buf.resize(0);
    }
    // Needed on every successful path: no destructor flushes, so bytes still in m_buf would be
    // lost. The error is tested again after closing because closing can fail by itself.
    void close()
    {
        flush();
        if (!m_file.flush())
            fail(QStringLiteral("Cannot write file"));
        m_file.close();
        if (m_file.error() != QFileDevice::NoError)
            fail(QStringLiteral("Cannot close file"));
    }

private:
    [[noreturn]] void fail(const QString &what)
    {
        const QString reason = m_file.errorString();
        // All three values go into one arg() call, so a path that happens to contain "%3" is not
        // substituted a second time.
        throw ExportFileError(QStringLiteral("%1, path = '%2' (%3)").arg(what, m_file.fileName(), reason));
    }

    QFile m_file;
    QByteArray m_buf;
};

constexpr int scanCacheKiB = 8192;
// Rows written between two looks at whether the store is still open.
constexpr qint64 rowsPerBatch = 100;

// Called from inside the row callbacks, where the exception is what ends the scan early.
void stopWhenClosed(const ReadWorker::Session &session)
{
    if (session.closed())
        throw ReadWorker::Closed();
}

// The UTF-8 byte order mark, by which Excel recognises the encoding; it has to be the very first
// thing in the file.
const QByteArray kBom = QByteArrayLiteral("\xEF\xBB\xBF");

// Adds no line break at the end, since each row starts with its own "\r\n". An empty table
// therefore gives a header alone.
void appendHeader(QByteArray &out, const QStringList &names)
{
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (i)
            out += ';';
        appendField(out, names.at(i).toUtf8());
    }
}

// A column the table lacks (col -1) leaves the cell empty even with whenNull: given "0", a NULL
// prints 0 but a missing column prints nothing.
void appendStored(QByteArray &out, const SqliteRow &row, int col, const char *whenNull = nullptr)
{
    if (col < 0)
        return;
    switch (row.kind(col)) {
    case SqliteRow::Null:
        if (whenNull)
            out += whenNull;
        return;
    case SqliteRow::Integer:
        out += QByteArray::number(row.integer(col));
        return;
    case SqliteRow::Real:
        out += realText(row.real(col));
        return;
    case SqliteRow::Text:
    case SqliteRow::Blob:
        appendField(out, row.bytes(col));
        return;
    }
}

// The whole-number value of a column, when it holds one.
std::optional<qint64> wholeValue(const SqliteRow &row, int col)
{
    if (col < 0)
        return std::nullopt;
    if (row.kind(col) == SqliteRow::Integer)
        return row.integer(col);
    // A real counts only without a fraction: 1.0 gives 1, 1.5 gives nothing. Text such as "1"
    // gives nothing either.
    if (row.kind(col) == SqliteRow::Real) {
        const double d = row.real(col);
        if (d == double(qint64(d)))
            return qint64(d);
    }
    return std::nullopt;
}

// Numbers and NULL read as empty. The result is a view, not a copy, so use it while the row is
// current.
QByteArrayView textOf(const SqliteRow &row, int col)
{
    if (col < 0)
        return {};
    const SqliteRow::Kind k = row.kind(col);
    if (k == SqliteRow::Text || k == SqliteRow::Blob)
        return row.bytes(col);
    return {};
}

// How a cell is made: stored copies the value, zero prints NULL as 0, vat gives the yes or no
// word, avail a label, and the last three flatten structured text.
enum class Rule { stored, zero, vat, avail, list, attrs, dmgs };

struct PartColumn
{
    const char *source;
    Rule rule;
};

// Entry i fills the cell under partsColumns[i], so adding or moving one means the same change in
// every language.
constexpr std::array<PartColumn, 36> kPartColumns{{
    {"tag", Rule::stored},  {"nm", Rule::stored},   {"qty", Rule::zero},   {"p0", Rule::zero},    {"p1", Rule::zero},
    {"p2", Rule::zero},     {"vat", Rule::vat},     {"cnm", Rule::stored}, {"snm", Rule::stored}, {"avail", Rule::avail},
    {"mk", Rule::stored},   {"md", Rule::stored},   {"vr", Rule::stored},  {"fl", Rule::stored},  {"yr", Rule::stored},
    {"mot", Rule::stored},  {"cc", Rule::stored},   {"kw", Rule::stored},  {"cv", Rule::stored},  {"ec", Rule::stored},
    {"em", Rule::stored},   {"loc", Rule::stored},  {"dsc", Rule::stored}, {"nin", Rule::stored}, {"nex", Rule::stored},
    {"refs", Rule::list},   {"attrs", Rule::attrs}, {"dmgs", Rule::dmgs},  {"wt", Rule::stored},  {"lx", Rule::stored},
    {"wx", Rule::stored},   {"hx", Rule::stored},   {"imgs", Rule::list},  {"vids", Rule::list},  {"c_at", Rule::stored},
    {"u_at", Rule::stored},
}};

constexpr std::array<const char *, 16> kVehicleColumns{
    {"tag", "plate", "vin", "mk", "md", "vr", "yr", "kms", "col", "fl", "inv_lbl", "dep_lbl", "dis_lbl", "loc", "c_at", "u_at"}};

// Gives, for each wanted name, its position in the row, or -1 when absent. With result columns
// sid, nm, tag, the wanted "tag" gets 2, "nm" gets 1 and "qty" gets -1; sid is ignored.
template<size_t N, typename Name>
std::array<int, N> resolve(const SqliteRow &row, const Name &nameOf)
{
    std::array<int, N> at;
    at.fill(-1);
    for (int c = 0; c < row.columnCount(); ++c) {
        const QString name = row.columnName(c);
        for (size_t i = 0; i < N; ++i)
            if (name == QLatin1String(nameOf(i)))
                at[i] = c;
    }
    return at;
}

} // namespace

TableCounts writeTables(const ReadWorker::Session &session, const QString &folder, const Vocabulary &v,
                        const ProgressFn &progress)
{
    TableCounts counts;
    std::array<QByteArray, 5> availLabels;
    // Shifted by one so that the stored values 1 to 4 index the labels directly; slot 0 stays
    // empty and is not read.
    for (int i = 0; i < 4; ++i)
        availLabels[size_t(i + 1)] = v.availability.at(i).toUtf8();
    const QByteArray yes = v.yes.toUtf8();
    const QByteArray no = v.no.toUtf8();

    // A scan of every row needs no large page cache; a small one keeps the run's memory flat
    // whatever the size of the tables. The reader's own size comes back afterwards.
    const QString cacheSql = QStringLiteral("PRAGMA cache_size");
    const qint64 cacheBefore = session.select(cacheSql, {}).first().value(0).toLongLong();
    session.select(QStringLiteral("PRAGMA cache_size = -%1").arg(scanCacheKiB), {});
    struct RestoreCache
    {
        const ReadWorker::Session &session;
        qint64 size;
        // Runs on exceptions too, and swallows its own, since one escaping a destructor would
        // terminate the program.
        ~RestoreCache()
        {
            try {
                session.select(QStringLiteral("PRAGMA cache_size = %1").arg(size), {});
            } catch (...) {}
        }
    } restore{session, cacheBefore};

    // Counts and scans share one snapshot because the last progress report depends on n reaching
    // the counted total.
    session.snapshot([&] {
        const qint64 partsTotal =
            session.select(QStringLiteral("SELECT COUNT(*) FROM qv_l_stk"), {}).first().value(0).toLongLong();
        const qint64 vehiclesTotal =
            session.select(QStringLiteral("SELECT COUNT(*) FROM qv_l_veh"), {}).first().value(0).toLongLong();

        {
            OutFile out(folder, partsFile);
            QByteArray &buf = out.buffer();
            buf += kBom;
            appendHeader(buf, v.partsColumns);
            std::array<int, 36> at{};
            bool resolved = false;
            qint64 n = 0;
            const QString sql = QStringLiteral("SELECT * FROM qv_l_stk ORDER BY sid ASC");
            session.step(sql, {}, [&](const SqliteRow &row) {
                if (!resolved) {
                    at = resolve<36>(row, [](size_t i) { return kPartColumns[i].source; });
                    resolved = true;
                }
                buf += "\r\n";
                for (size_t i = 0; i < kPartColumns.size(); ++i) {
                    if (i)
                        buf += ';';
                    const int col = at[i];
                    switch (kPartColumns[i].rule) {
                    case Rule::stored:
                        appendStored(buf, row, col);
                        break;
                    case Rule::zero:
                        appendStored(buf, row, col, "0");
                        break;
                    case Rule::vat:
                        buf += wholeValue(row, col) == 1 ? yes : no;
                        break;
                    case Rule::avail: {
                        const bool isNull = col < 0 || row.kind(col) == SqliteRow::Null;
                        // NULL or a missing column counts as 1, the first label. In English, NULL
                        // gives "Available", 3 gives "Reserved", and 7 or text gives an empty
                        // cell.
                        const std::optional<qint64> a = isNull ? std::optional<qint64>(1) : wholeValue(row, col);
                        if (a && *a >= 1 && *a <= 4)
                            appendField(buf, availLabels[size_t(*a)]);
                        break;
                    }
                    case Rule::list:
                        appendField(buf, flattenList(textOf(row, col)));
                        break;
                    case Rule::attrs:
                        appendField(buf, flattenAttributes(textOf(row, col)));
                        break;
                    case Rule::dmgs:
                        appendField(buf, flattenDamages(textOf(row, col)));
                        break;
                    }
                }
                ++n;
                // With 250 rows this reports at 100, 200 and 250.
                if (n % 100 == 0 || n == partsTotal)
                    progress(QStringLiteral("parts"), n, partsTotal);
                out.maybeFlush();
                if (n % rowsPerBatch == 0)
                    stopWhenClosed(session);
            });
            out.close();
            counts.parts = n;
        }

        // Covers the rows after the last full batch, and an empty parts table, where the callback
        // never ran.
        stopWhenClosed(session);
        progress(QStringLiteral("vehicles"), 0, 0);
        {
            OutFile out(folder, vehiclesFile);
            QByteArray &buf = out.buffer();
            buf += kBom;
            appendHeader(buf, v.vehiclesColumns);
            std::array<int, 16> at{};
            bool resolved = false;
            qint64 n = 0;
            const QString sql = QStringLiteral("SELECT * FROM qv_l_veh ORDER BY vid ASC");
            session.step(sql, {}, [&](const SqliteRow &row) {
                if (!resolved) {
                    at = resolve<16>(row, [](size_t i) { return kVehicleColumns[i]; });
                    resolved = true;
                }
                buf += "\r\n";
                for (size_t i = 0; i < kVehicleColumns.size(); ++i) {
                    if (i)
                        buf += ';';
                    appendStored(buf, row, at[i]);
                }
                ++n;
                if (n % 50 == 0 || n == vehiclesTotal)
                    progress(QStringLiteral("vehicles"), n, vehiclesTotal);
                out.maybeFlush();
                if (n % rowsPerBatch == 0)
                    stopWhenClosed(session);
            });
            out.close();
            counts.vehicles = n;
        }
    });
    return counts;
}

void writeWholeFile(const QString &folder, const char *name, const QByteArray &bytes)
{
    OutFile out(folder, name);
    // Replaces the whole buffer, so the bytes go out as given, with no byte order mark added.
    out.buffer() = bytes;
    out.close();
}

} // namespace qv::exportfiles
