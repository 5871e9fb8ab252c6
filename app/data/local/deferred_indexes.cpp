#include "data/local/deferred_indexes.h"

#include "data/local/local_db.h"
#include "data/local/sqlite_connection.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace qv::DeferredIndexes {

namespace {

const QString kMetaPrefix = QStringLiteral("deferred_indexes_");
// Not under kMetaPrefix: tables() lists the keys there.
const QString kRowsPrefix = QStringLiteral("stored_rows_");
// The tables a first fill sets aside.
const char *const kFollowed[] = {"qv_l_stk", "qv_l_veh"};

// The definition as SQLite keeps it, made to do nothing when the index exists; nothing for a
// form it does not know.
QString idempotent(const QString &sql)
{
    for (const QString &head : {QStringLiteral("CREATE INDEX "), QStringLiteral("CREATE UNIQUE INDEX ")}) {
        if (sql.startsWith(head, Qt::CaseInsensitive) && !sql.mid(head.size()).startsWith(u"IF ", Qt::CaseInsensitive))
            return head + QStringLiteral("IF NOT EXISTS ") + sql.mid(head.size());
    }
    return {};
}

QStringList stored(LocalDb &db, const QString &table)
{
    QStringList out;
    const std::optional<QString> text = db.meta(kMetaPrefix + table);
    if (!text)
        return out;
    for (const QJsonValue &v : QJsonDocument::fromJson(text->toUtf8()).array())
        out << v.toString();
    return out;
}

} // namespace

void setAside(LocalDb &db, const QString &table)
{
    if (db.meta(kMetaPrefix + table))
        return;
    // Indexes SQLite makes for a constraint have no definition and stay.
    const ResultSet rows = db.select(
        QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = ? AND sql IS NOT NULL"), {table});
    QJsonArray definitions;
    QStringList names;
    for (const ResultSet::Row &row : rows) {
        const QString statement = idempotent(row.value(1).toString());
        if (statement.isEmpty())
            continue;
        definitions.append(statement);
        names << row.value(0).toString();
    }
    db.setMeta(kMetaPrefix + table, QString::fromUtf8(QJsonDocument(definitions).toJson(QJsonDocument::Compact)));
    // Counted while the indexes are still there (a first fill's table is empty).
    const qint64 held = db.select(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(QString(table).replace(u'"', u"\"\""_qs)))
                            .first()
                            .value(0)
                            .toLongLong();
    db.setMeta(kRowsPrefix + table, QString::number(held));
    for (const QString &name : names)
        db.execute(QStringLiteral("DROP INDEX \"%1\"").arg(QString(name).replace(u'"', u"\"\""_qs)));
}

QStringList pending(LocalDb &db, const QString &table) { return stored(db, table); }

void done(LocalDb &db, const QString &table)
{
    db.setMeta(kMetaPrefix + table, std::nullopt);
    db.setMeta(kRowsPrefix + table, std::nullopt);
}

std::optional<qint64> storedRows(LocalDb &db, const QString &table)
{
    if (!db.meta(kMetaPrefix + table))
        return std::nullopt;
    const std::optional<QString> text = db.meta(kRowsPrefix + table);
    bool ok = false;
    const qint64 rows = text ? text->toLongLong(&ok) : 0;
    if (!ok || rows < 0)
        return std::nullopt;
    return rows;
}

void followStoredRows(SqliteConnection &db)
{
    // An upsert that finds its row updates it: only a row really added fires the first.
    for (const char *name : kFollowed) {
        const QString table = QString::fromLatin1(name);
        const QString key = kRowsPrefix + table;
        for (const auto &[event, step] : {std::pair{"INSERT", "+ 1"}, std::pair{"DELETE", "- 1"}})
            db.execute(QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS qv_rows_%1_%2 AFTER %3 ON main.%2 BEGIN "
                                      "UPDATE qv_l_meta SET v = CAST(v AS INTEGER) %4 WHERE k = '%5'; END")
                           .arg(QString::fromLatin1(event).toLower(), table, QString::fromLatin1(event),
                                QString::fromLatin1(step), key));
    }
}

QStringList tables(LocalDb &db)
{
    const ResultSet rows = db.select(QStringLiteral("SELECT k FROM qv_l_meta WHERE substr(k, 1, ?) = ? ORDER BY k"),
                                     {kMetaPrefix.size(), kMetaPrefix});
    QStringList out;
    for (const ResultSet::Row &row : rows)
        out << row.value(0).toString().mid(kMetaPrefix.size());
    return out;
}

} // namespace qv::DeferredIndexes
