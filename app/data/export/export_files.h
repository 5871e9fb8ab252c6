#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace qv::exportfiles {

// The fixed texts of an export in one language.
struct Vocabulary
{
    QString language;            // pt, en, es, fr, de or it
    QStringList partsColumns;    // 36 names of "pecas.csv"
    QStringList vehiclesColumns; // 16 names of "viaturas.csv"
    QStringList availability;    // labels of the values 1..4
    QString yes, no;
    QStringList readme; // title, introduction, file-list label, parts file, vehicles
                        // file, manifest, Excel label, Excel steps, other programs, photos
};

// The vocabulary for a stored interface language: empty or unknown languages use Portuguese.
const Vocabulary &vocabulary(const QString &storedLanguage);

// A real number in its shortest round-trip form with at least one digit after the point
// (3.0, 12.5), in exponent form from 1e21 up and below 1e-6 (1e+21, 1e-7).
QByteArray realText(double value);

// Appends one CSV field: between double quotes (inner ones doubled) when it holds ';', '"',
// CR or LF, else unchanged.
void appendField(QByteArray &out, QByteArrayView utf8);

// The flattenings of the JSON text columns (UTF-8 in, UTF-8 out); see the column table.
QByteArray flattenList(QByteArrayView text);
QByteArray flattenAttributes(QByteArrayView text);
QByteArray flattenDamages(QByteArrayView text);

// UTC ISO-8601 with milliseconds and a trailing "Z".
QString isoUtc(const QDateTime &t);
// Reads an ISO-8601 time with 0 to 6 fractional digits; without an offset it is local time.
std::optional<QDateTime> parseIso(const QString &text);

struct ManifestData
{
    QDateTime exportedAt, startedAt;
    QString language; // as stored
    qint64 parts = 0, vehicles = 0;
};
// The manifest's text: keys in their fixed order, two-space indent, non-ASCII unescaped.
QByteArray manifestText(const ManifestData &m);
// README.txt's sixteen lines, each ending with a line feed.
QByteArray readmeText(const Vocabulary &v);

} // namespace qv::exportfiles

#include "data/data_errors.h"
#include "data/local/read_worker.h"

#include <functional>

namespace qv {

// A file of an export could not be written ("FileSystemException: " + what failed).
class ExportFileError : public AppError
{
public:
    using AppError::AppError;
    QString text() const override { return QStringLiteral("FileSystemException: ") + message(); }
};

namespace exportfiles {

inline constexpr const char *partsFile = "pecas.csv";
inline constexpr const char *vehiclesFile = "viaturas.csv";
inline constexpr const char *manifestFile = "MANIFEST.json";
inline constexpr const char *readmeFile = "README.txt";

// Called from the reading thread with the phase ("parts", "vehicles"), rows done and total.
using ProgressFn = std::function<void(const QString &phase, qint64 done, qint64 total)>;

struct TableCounts
{
    qint64 parts = 0;
    qint64 vehicles = 0;
};

// Reads both tables in one snapshot, row by row, and writes "pecas.csv" and "viaturas.csv"
// into folder as it goes. Reports "parts" progress after every 100th row and the last, then
// "vehicles" 0 of 0, then after every 50th vehicle and the last. Throws on a failed read or
// write (ExportFileError), and ReadWorker::Closed within a batch of rows once the store was
// closed (a sign-out).
TableCounts writeTables(const ReadWorker::Session &session, const QString &folder, const Vocabulary &v,
                        const ProgressFn &progress);

// Writes bytes to folder/name, replacing the file; throws ExportFileError.
void writeWholeFile(const QString &folder, const char *name, const QByteArray &bytes);

} // namespace exportfiles
} // namespace qv
