#include "data/local/deferred_indexes.h"

#include "data/local/local_db.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace qv::DeferredIndexes {

namespace {

const QString kMetaPrefix = QStringLiteral("deferred_indexes_");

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
    for (const QString &name : names)
        db.execute(QStringLiteral("DROP INDEX \"%1\"").arg(QString(name).replace(u'"', u"\"\""_qs)));
}

QStringList pending(LocalDb &db, const QString &table) { return stored(db, table); }

void done(LocalDb &db, const QString &table) { db.setMeta(kMetaPrefix + table, std::nullopt); }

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
