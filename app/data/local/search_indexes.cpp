#include "data/local/search_indexes.h"

#include "data/local/local_db.h"

#include <array>

namespace qv::SearchIndexes {

namespace {

struct Definition
{
    const char *name;
    const char *table;
    const char *columns;
};

constexpr std::array kIndexes{
    // Covers every column a parts filter or sort reads, so a free-text search scans this
    // narrow index instead of the wide rows.
    Definition{"ix_stk_find", "qv_l_stk", "avail, nm, tag, refs, mk, md, vr, loc, u_at, p1, qty"},
    // The newest parts first, overall and per availability.
    Definition{"ix_stk_uat", "qv_l_stk", "u_at"},
    Definition{"ix_stk_avail_uat", "qv_l_stk", "avail, u_at"},
    // Suggestions of makes over an availability set, in make order.
    Definition{"ix_stk_avail_mk", "qv_l_stk", "avail, mk"},
    // The parts of one vehicle, newest first.
    Definition{"ix_stk_vid", "qv_l_stk", "vid, u_at"},
    Definition{"ix_veh_uat", "qv_l_veh", "u_at"},
    // Covers every column a vehicles filter, count or order reads, so the screen's counts scan
    // this narrow index instead of the wide rows.
    Definition{"ix_veh_find", "qv_l_veh", "inv, dep, dis, parts_count, u_at, plate, vin, tag, mk, md, vr, park, shelf"},
    // A scanned or typed ID finds its vehicle at once.
    Definition{"ix_veh_tag", "qv_l_veh", "tag"},
};

QString createStatement(const Definition &d)
{
    return QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2(%3)")
        .arg(QLatin1String(d.name), QLatin1String(d.table), QLatin1String(d.columns));
}

} // namespace

void ensure(LocalDb &db)
{
    for (const Definition &d : kIndexes)
        db.execute(createStatement(d));
}

QStringList createStatements(const QString &table)
{
    QStringList out;
    for (const Definition &d : kIndexes) {
        if (table == QLatin1String(d.table))
            out << createStatement(d);
    }
    return out;
}

} // namespace qv::SearchIndexes
