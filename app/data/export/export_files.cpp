/*
 * Turns stored values into the text an export writes: CSV fields, one-line forms of JSON columns,
 * UTC times, the manifest and the readme. The functions keep no state between calls and touch no
 * files, so their order does not matter. Each flatten function parses its column with parseJson
 * and prints the pieces through textForm, which hands reals to realText and nested values to
 * compactJson. compactJson calls realText in turn, so a number looks the same at any depth. The
 * flattened text is not yet quoted; that is the work of appendField.
 */
#include "data/export/export_files.h"

#include "data/export/export_json.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <charconv>
#include <cmath>
#include <cstring>

namespace qv::exportfiles {

// Takes the digits and the exponent apart and places the point anew. For 1234.5 to_chars gives
// 1.2345e+03, so digits is 12345, k is 5 and n is 4, and the point goes after the fourth digit.
QByteArray realText(double value)
{
    if (std::isnan(value))
        return QByteArrayLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QByteArrayLiteral("Infinity") : QByteArrayLiteral("-Infinity");
    QByteArray out;
    // signbit also sees the sign of negative zero, which a comparison with 0 would miss, so -0.0
    // prints as "-0.0".
    if (std::signbit(value))
        out += '-';
    const double a = std::fabs(value);
    if (a == 0) {
        out += "0.0";
        return out;
    }
    // Shortest digits that read back to the same value, as d.ddd e±x.
    char buf[64];
    // The shortest scientific form fits the buffer with ease. One byte is held back for the
    // terminator, which to_chars does not write and atoi below needs.
    const auto res = std::to_chars(buf, buf + sizeof buf - 1, a, std::chars_format::scientific);
    *res.ptr = '\0';
    const char *e = static_cast<const char *>(std::memchr(buf, 'e', size_t(res.ptr - buf)));
    QByteArray digits;
    for (const char *p = buf; p < e; ++p)
        if (*p != '.')
            digits += *p;
    const int exponent = std::atoi(e + 1);
    const int k = int(digits.size());
    const int n = exponent + 1; // position of the decimal point after the first n digits
    // Whole numbers: 1200 has digits 12 and n = 4, so two zeros are added to give 1200.0. The
    // limit of 21 makes 1e20 the last power of ten written out.
    if (k <= n && n <= 21) {
        out += digits;
        out += QByteArray(n - k, '0');
        out += ".0";
    } else if (0 < n && n <= 21) {
        out += digits.left(n);
        out += '.';
        out += digits.mid(n);
    } else if (-6 < n && n <= 0) {
        // Small fractions: 0.00012 has digits 12 and n = -3, so three zeros follow the point.
        out += "0.";
        out += QByteArray(-n, '0');
        out += digits;
    } else {
        // Exponent form puts the point after the first digit, hence n - 1: 1.5e-7 has n = -6 and
        // prints exponent -7. A single digit gets no point, as in 1e+21.
        out += digits.left(1);
        if (k > 1) {
            out += '.';
            out += digits.mid(1);
        }
        out += 'e';
        out += n - 1 >= 0 ? '+' : '-';
        out += QByteArray::number(std::abs(n - 1));
    }
    return out;
}

// Works on bytes, which is sound for UTF-8 because no byte of a multi-byte character equals one of
// the four ASCII marks. The field a;"b" becomes "a;""b""". The separator between fields is left to
// the caller.
void appendField(QByteArray &out, QByteArrayView utf8)
{
    bool quote = false;
    for (char c : utf8) {
        if (c == ';' || c == '"' || c == '\r' || c == '\n') {
            quote = true;
            break;
        }
    }
    if (!quote) {
        out.append(utf8);
        return;
    }
    out += '"';
    qsizetype from = 0;
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8[i] == '"') {
            // Copies the run up to and including the quote, then adds the second one. After a
            // quote at the very end, from equals the size and the last slice is empty.
            out.append(utf8.sliced(from, i - from + 1));
            out += '"';
            from = i + 1;
        }
    }
    out.append(utf8.sliced(from));
    out += '"';
}

namespace {

// The text form of one JSON value: texts unchanged, integers in decimal, other numbers by
// the real rule, true/false/null as words, lists and objects as compact JSON.
QByteArray textForm(const JsonNode *v)
{
    // An absent member prints like an explicit null, so callers can pass the result of member()
    // unchecked.
    if (!v)
        return QByteArrayLiteral("null");
    switch (v->kind) {
    case JsonNode::Text:
        return v->text;
    case JsonNode::Bool:
        return v->boolean ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
    case JsonNode::Integer:
        return QByteArray::number(v->integer);
    case JsonNode::Real:
        return realText(v->real);
    case JsonNode::List:
    case JsonNode::Object:
        return compactJson(*v);
    case JsonNode::Null:
        break;
    }
    return QByteArrayLiteral("null");
}

const QByteArray kBar = QByteArrayLiteral(" | ");

// An empty list passes and flattens to empty text. One item of another kind rejects the whole
// list.
bool isListOfObjects(const std::optional<JsonNode> &doc)
{
    if (!doc || doc->kind != JsonNode::List)
        return false;
    for (const JsonNode &item : doc->items)
        if (item.kind != JsonNode::Object)
            return false;
    return true;
}

} // namespace

// Text that does not parse, or is not a list, is returned unchanged so that its content still
// reaches the export. ["a",3,null] becomes a | 3 | null.
QByteArray flattenList(QByteArrayView text)
{
    if (text.isEmpty() || text == "[]")
        return {};
    const std::optional<JsonNode> doc = parseJson(text);
    if (!doc || doc->kind != JsonNode::List)
        return text.toByteArray();
    QByteArray out;
    for (qsizetype i = 0; i < doc->items.size(); ++i) {
        if (i)
            out += kBar;
        out += textForm(&doc->items.at(i));
    }
    return out;
}

// Unlike flattenList, anything but a list of objects gives empty text.
// [{"label":"Doors","value":5}] becomes Doors: 5, and an object without a label starts with null.
QByteArray flattenAttributes(QByteArrayView text)
{
    if (text.isEmpty())
        return {};
    const std::optional<JsonNode> doc = parseJson(text);
    if (!isListOfObjects(doc))
        return {};
    QByteArray out;
    for (qsizetype i = 0; i < doc->items.size(); ++i) {
        const JsonNode &o = doc->items.at(i);
        if (i)
            out += kBar;
        out += textForm(o.member("label"));
        out += ": ";
        out += textForm(o.member("value"));
    }
    return out;
}

// Joins location and type with a slash, then adds description and rating behind dashes, leaving
// out what is empty. Location Door, type Scratch and rating 2 give Door / Scratch — rating=2.
QByteArray flattenDamages(QByteArrayView text)
{
    if (text.isEmpty())
        return {};
    const std::optional<JsonNode> doc = parseJson(text);
    if (!isListOfObjects(doc))
        return {};
    const QByteArray dash = QByteArrayLiteral(" \xE2\x80\x94 ");
    QByteArray out;
    for (qsizetype i = 0; i < doc->items.size(); ++i) {
        const JsonNode &o = doc->items.at(i);
        // A missing or null field counts as empty; any other kind than text spoils the field.
        bool bad = false;
        auto textOf = [&o, &bad](const char *key) -> QByteArray {
            const JsonNode *v = o.member(key);
            if (!v || v->kind == JsonNode::Null)
                return QByteArray();
            if (v->kind != JsonNode::Text) {
                bad = true;
                return QByteArray();
            }
            // The detour through QString trims Unicode blanks too; trimming the bytes would remove
            // only ASCII ones.
            return QString::fromUtf8(v->text).trimmed().toUtf8();
        };
        const QByteArray location = textOf("location");
        const QByteArray type = textOf("type");
        const QByteArray description = textOf("description");
        // One spoiled field empties the whole column, including the damages already added to out.
        if (bad)
            return {};
        QByteArray head = location;
        if (!type.isEmpty()) {
            if (!head.isEmpty())
                head += " / ";
            head += type;
        }
        QList<QByteArray> pieces;
        if (!head.isEmpty())
            pieces << head;
        if (!description.isEmpty())
            pieces << description;
        // The rating may be of any kind and does not spoil the column; textForm prints it, so 4.0
        // stays 4.0.
        const JsonNode *rating = o.member("rating");
        if (rating && rating->kind != JsonNode::Null)
            pieces << QByteArrayLiteral("rating=") + textForm(rating);
        if (i)
            out += QByteArrayLiteral(" || ");
        // An object with nothing to show still takes its place, leaving an empty piece beside the
        // separator.
        out += pieces.join(dash);
    }
    return out;
}

// The Z is plain text added at the end, so the conversion to UTC must come first for it to be
// true. 14:00 at +02:00 prints as 12:00:00.000Z.
QString isoUtc(const QDateTime &t) { return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z'); }

// Also reads back what isoUtc writes. Empty or malformed text gives nothing, which getSchedule
// uses as "has not run yet". Times with Z or an offset come back in UTC.
std::optional<QDateTime> parseIso(const QString &text)
{
    static const QRegularExpression re(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})[T ](\\d{2}):(\\d{2})(?::(\\d{2})(?:\\.(\\d{1,6}))?)?(Z|z|[+-]\\d{2}(?::?\\d{2})?)?$"));
    const QRegularExpressionMatch m = re.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    int ms = 0;
    // Padding and cutting to three digits yields milliseconds: "5" becomes 500, and "123456"
    // becomes 123, cut rather than rounded.
    if (m.hasCaptured(7) && !m.captured(7).isEmpty())
        ms = (m.captured(7) + QStringLiteral("000")).left(3).toInt();
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(),
                     m.hasCaptured(6) && !m.captured(6).isEmpty() ? m.captured(6).toInt() : 0, ms);
    // The pattern only counts digits, so 30 February or hour 25 is refused here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QString zone = m.captured(8);
    if (zone.isEmpty())
        return QDateTime(date, time);
    if (zone == u"Z" || zone == u"z")
        return QDateTime(date, time, Qt::UTC);
    const int sign = zone.at(0) == u'-' ? -1 : 1;
    const QString digits = zone.mid(1).remove(QLatin1Char(':'));
    // The sign covers hours and minutes together: -03:30 gives -(10800 + 1800) = -12600 seconds.
    const int offset = sign * (digits.left(2).toInt() * 3600 + (digits.size() > 2 ? digits.mid(2, 2).toInt() * 60 : 0));
    return QDateTime(date, time, Qt::OffsetFromUTC, offset).toUTC();
}

namespace {

// The UTF-16 counterpart of appendString in the JSON writer. Non-ASCII characters pass as they are
// and become UTF-8 at the end.
QByteArray jsonString(const QString &s)
{
    QString out(QLatin1Char('"'));
    for (QChar c : s) {
        switch (c.unicode()) {
        case u'"':
            out += QLatin1String("\\\"");
            break;
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        case u'\b':
            out += QLatin1String("\\b");
            break;
        case u'\f':
            out += QLatin1String("\\f");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out.toUtf8();
}

} // namespace

// Written by hand because QJsonObject would sort the keys. listHistoryNow reads "exported_at" and
// "parts" under "counts" back from this text, so renaming them would make the history lose those
// values.
QByteArray manifestText(const ManifestData &m)
{
    // Whole seconds, cut down: 2.9 s counts as 2. A clock set back during the run gives 0 instead
    // of a negative duration.
    const qint64 duration = std::max<qint64>(0, m.startedAt.msecsTo(m.exportedAt) / 1000);
    QByteArray out;
    out += "{\n";
    out += "  \"app\": \"DA Vezuvedi Desktop\",\n";
    out += "  \"export_version\": 2,\n";
    out += "  \"exported_at\": " + jsonString(isoUtc(m.exportedAt)) + ",\n";
    out += "  \"started_at\": " + jsonString(isoUtc(m.startedAt)) + ",\n";
    out += "  \"duration_seconds\": " + QByteArray::number(duration) + ",\n";
    out += "  \"language_at_export\": " + jsonString(m.language) + ",\n";
    out += "  \"counts\": {\n";
    out += "    \"parts\": " + QByteArray::number(m.parts) + ",\n";
    out += "    \"vehicles\": " + QByteArray::number(m.vehicles) + "\n";
    out += "  }\n";
    out += "}";
    return out;
}

// The vocabulary must hold ten readme texts, as at() does not accept an index past the end.
QByteArray readmeText(const Vocabulary &v)
{
    const QStringList &r = v.readme;
    QStringList lines;
    // The underline is as long as the title. The file names are typed out with padding to line up
    // their descriptions, so a change to the file name constants must be repeated here.
    lines << r.at(0) << QString(r.at(0).size(), QLatin1Char('=')) << QString() << r.at(1) << QString() << r.at(2)
          << QStringLiteral("  pecas.csv      ") + r.at(3) << QStringLiteral("  viaturas.csv   ") + r.at(4)
          << QStringLiteral("  MANIFEST.json  ") + r.at(5) << QString() << r.at(6) << QStringLiteral("  ") + r.at(7) << QString()
          << r.at(8) << QString() << r.at(9);
    return (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

} // namespace qv::exportfiles
