#include "data/notifications/notif_store.h"

#include "data/local/local_db.h"
#include "utils/clock.h"
#include "utils/json_reader.h"
#include "utils/json_text_form.h"
#include "utils/shown_text.h"

#include <QJsonDocument>

namespace qv::notif_store {

namespace {

QvNotification fromRow(const ResultSet::Row &row)
{
    QvNotification n;
    const QVariant data = row.value(u"data"_qs);
    if (data.isValid())
        n.data = json::parseObject(data.toString().toUtf8()).value_or(QJsonObject());
    const QVariant sid = row.value(u"sid"_qs);
    if (sid.isValid()) {
        n.id = sid.toString();
        n.platformId = !n.id.startsWith(u"local-");
    } else {
        n.id = row.value(u"nid"_qs).toString();
        n.platformId = false; // a row number names nothing on the platform
    }
    const QVariant ts = row.value(u"ts"_qs);
    QDateTime at = ts.isValid() ? QDateTime::fromString(ts.toString(), Qt::ISODateWithMs) : QDateTime();
    n.ts = at.isValid() ? at : Clock::instance().now();
    const QVariant ttl = row.value(u"ttl"_qs);
    const QVariant bdy = row.value(u"bdy"_qs);
    const QVariant typ = row.value(u"typ"_qs);
    // Rows stored before texts were cut on arrival are cut as they are read.
    n.title = ttl.isValid() ? boundedText(ttl.toString(), kNameTextChars) : QString();
    n.body = bdy.isValid() ? boundedText(bdy.toString(), kBodyTextChars) : QString();
    n.type = typ.isValid() ? boundedText(typ.toString(), kShortTextChars) : u"general"_qs;
    const QVariant rd = row.value(u"rd"_qs);
    n.read = rd.isValid() && rd.toLongLong() == 1;
    n.rowId = row.value(u"nid"_qs).toLongLong();
    return n;
}

QList<QvNotification> rows(const ResultSet &rs)
{
    QList<QvNotification> out;
    out.reserve(rs.size());
    for (const ResultSet::Row &row : rs)
        out.append(fromRow(row));
    return out;
}

} // namespace

bool isOpen() { return LocalDb::isOpen(); }

QString tsText(const QDateTime &time) { return time.toUTC().toString(Qt::ISODateWithMs); }

void insert(const QvNotification &n)
{
    LocalDb::instance().execute(u"INSERT INTO qv_l_notif(sid, ts, typ, ttl, bdy, data, rd) VALUES (?, ?, ?, ?, ?, ?, ?)"_qs,
                                {n.id, tsText(n.ts), n.type, n.title, n.body,
                                 QString::fromUtf8(QJsonDocument(n.data).toJson(QJsonDocument::Compact)), n.read ? 1 : 0});
}

bool containsSid(const QString &sid)
{
    return !LocalDb::instance().select(u"SELECT 1 FROM qv_l_notif WHERE sid = ? LIMIT 1"_qs, {sid}).isEmpty();
}

QList<QvNotification> newest(int limit, std::optional<QDateTime> before)
{
    if (before)
        return rows(LocalDb::instance().select(u"SELECT * FROM qv_l_notif WHERE ts < ? ORDER BY ts DESC LIMIT ?"_qs,
                                               {tsText(*before), limit}));
    return rows(LocalDb::instance().select(u"SELECT * FROM qv_l_notif ORDER BY ts DESC LIMIT ?"_qs, {limit}));
}

QString historyPageSql()
{
    // "ts <= ?" is the range the index ix_notif_ts walks from the cut, newest first; the rows
    // of the cut's own time that come before it (nid not below the cut's) are passed over.
    // So a page costs the same however many rows are older.
    return u"SELECT * FROM qv_l_notif WHERE ts <= ? AND (ts < ? OR nid < ?) ORDER BY ts DESC, nid DESC LIMIT ?"_qs;
}

QList<QvNotification> historyPage(int limit, const std::optional<QvNotification> &after)
{
    if (!after)
        return rows(LocalDb::instance().select(u"SELECT * FROM qv_l_notif ORDER BY ts DESC, nid DESC LIMIT ?"_qs, {limit}));
    const QString ts = tsText(after->ts);
    return rows(LocalDb::instance().select(historyPageSql(), {ts, ts, after->rowId, limit}));
}

qint64 count()
{
    const ResultSet rs = LocalDb::instance().select(u"SELECT COUNT(*) c FROM qv_l_notif"_qs);
    if (rs.isEmpty())
        return 0;
    const QVariant c = rs.first().value(u"c"_qs);
    return c.isValid() ? c.toLongLong() : 0;
}

void setRead(const QString &sid) { LocalDb::instance().execute(u"UPDATE qv_l_notif SET rd = ? WHERE sid = ?"_qs, {1, sid}); }

void markAllRead() { LocalDb::instance().execute(u"UPDATE qv_l_notif SET rd = 1 WHERE rd = 0"_qs); }

void deleteSid(const QString &sid) { LocalDb::instance().execute(u"DELETE FROM qv_l_notif WHERE sid = ?"_qs, {sid}); }

void deleteByIds(const QStringList &ids)
{
    if (ids.isEmpty())
        return;
    QStringList marks;
    QVariantList params;
    for (const QString &id : ids) {
        marks.append(u"?"_qs);
        params.append(id);
    }
    for (const QString &id : ids)
        params.append(json::parseWholeNumber(id).value_or(-1));
    const QString placeholders = marks.join(u',');
    LocalDb::instance().execute(u"DELETE FROM qv_l_notif WHERE sid IN ("_qs + placeholders + u") OR (sid IS NULL AND nid IN ("_qs
                                    + placeholders + u"))"_qs,
                                params);
}

void deleteAll() { LocalDb::instance().execute(u"DELETE FROM qv_l_notif"_qs); }

} // namespace qv::notif_store
