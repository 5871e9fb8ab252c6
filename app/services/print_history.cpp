#include "services/print_history.h"

#include "rendering/json_text.h"
#include "sp_util.h"
#include "utils/clock.h"
#include "utils/json_reader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

namespace qv {

QString printHistoryStatusName(PrintHistoryStatus status)
{
    return status == PrintHistoryStatus::failed ? QStringLiteral("failed") : QStringLiteral("ok");
}

namespace {

QString textOr(const QJsonObject &json, const char16_t *key, const QString &fallback)
{
    return jsonTextForm(json.value(QStringView(key))).value_or(fallback);
}

// ISO-8601 as written by this and earlier versions: with or without fractions of a second,
// "T" or a blank between date and time, an optional zone designator.
std::optional<QDateTime> parseAt(const QString &text)
{
    QString t = text.trimmed();
    if (t.size() > 10 && t.at(10) == QLatin1Char(' '))
        t[10] = QLatin1Char('T');
    // Qt reads up to milliseconds: cut longer fractions (microseconds) to three digits.
    const qsizetype dot = t.indexOf(QLatin1Char('.'), 19);
    if (dot == 19) {
        qsizetype end = dot + 1;
        while (end < t.size() && t.at(end).isDigit())
            ++end;
        if (end - dot - 1 > 3)
            t.remove(dot + 4, end - dot - 4);
    }
    const QDateTime dt = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!dt.isValid())
        return std::nullopt;
    return dt;
}

QString writeAt(const QDateTime &at)
{
    // Local time, no zone designator, with fractions of a second.
    return at.toLocalTime().toString(u"yyyy-MM-ddTHH:mm:ss.zzz"_qs);
}

} // namespace

PrintHistoryEntry PrintHistoryEntry::fromJson(const QJsonObject &json)
{
    PrintHistoryEntry e;
    e.id = textOr(json, u"id", QString());
    if (const auto q = json::optNumber(json, u"queueId"_qs))
        e.queueId = std::isfinite(*q) ? qint64(std::trunc(*q)) : 0;
    e.entityType = textOr(json, u"entityType", u"part"_qs);
    e.partsInternalId = textOr(json, u"partsInternalId", QString());
    e.name = textOr(json, u"name", QString());
    e.templateName = jsonTextForm(json.value(u"templateName"));
    const QJsonValue at = json.value(u"at");
    const auto atText = jsonTextForm(at);
    const auto parsed = atText ? parseAt(*atText) : std::nullopt;
    if (parsed) {
        e.at = *parsed;
    } else {
        e.at = Clock::instance().now();
        e.atKnown = false;
        e.storedAt = at.isUndefined() ? QJsonValue(QJsonValue::Null) : at;
    }
    e.status = jsonTextForm(json.value(u"status")) == u"failed"_qs ? PrintHistoryStatus::failed : PrintHistoryStatus::ok;
    e.error = jsonTextForm(json.value(u"error"));
    e.pdfPath = jsonTextForm(json.value(u"pdfPath"));
    return e;
}

QJsonObject PrintHistoryEntry::toJson() const
{
    QJsonObject o;
    o.insert(u"id", id);
    o.insert(u"queueId", queueId);
    o.insert(u"entityType", entityType);
    o.insert(u"partsInternalId", partsInternalId);
    o.insert(u"name", name);
    o.insert(u"templateName", json::value(templateName));
    o.insert(u"at", atKnown ? QJsonValue(writeAt(at)) : storedAt);
    o.insert(u"status", printHistoryStatusName(status));
    o.insert(u"error", json::value(error));
    o.insert(u"pdfPath", json::value(pdfPath));
    return o;
}

const QString &PrintHistory::preferenceKey()
{
    static const QString key = QStringLiteral("print_history_v1");
    return key;
}

QList<PrintHistoryEntry> PrintHistory::load()
{
    const QString stored = SpUtil::getString(preferenceKey(), QString());
    if (stored.isEmpty())
        return {};
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(stored.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isArray())
        return {};
    QList<PrintHistoryEntry> out;
    for (const QJsonValue &v : doc.array()) {
        if (!v.isObject())
            continue;
        try {
            out.append(PrintHistoryEntry::fromJson(v.toObject()));
        } catch (const std::exception &) {
            // One unreadable entry is skipped; the rest of the history stays.
        }
    }
    return out;
}

QCoro::Task<void> PrintHistory::append(PrintHistoryEntry entry)
{
    QList<PrintHistoryEntry> list = load();
    list.prepend(std::move(entry));
    if (list.size() > kMaxEntries)
        list.resize(kMaxEntries);
    QJsonArray array;
    for (const PrintHistoryEntry &e : std::as_const(list))
        array.append(e.toJson());
    co_await SpUtil::putString(preferenceKey(), QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
}

QCoro::Task<void> PrintHistory::clear()
{
    co_await SpUtil::remove(preferenceKey());
}

int PrintHistory::countPrintedToday()
{
    const QDate today = Clock::instance().today();
    int n = 0;
    for (const PrintHistoryEntry &e : load())
        n += (e.status == PrintHistoryStatus::ok && e.atKnown && e.at.date() == today) ? 1 : 0;
    return n;
}

} // namespace qv
