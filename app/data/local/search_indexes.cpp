#include "data/local/search_indexes.h"

#include "data/local/local_db.h"

namespace qv::SearchIndexes {

void ensure(LocalDb &db)
{
    // Covers every column a parts filter or sort reads, so a free-text search scans this
    // narrow index instead of the wide rows.
    db.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS ix_stk_find ON qv_l_stk(avail, nm, tag, refs, mk, md, vr, "
                              "loc, u_at, p1, qty)"));
    // The newest parts first, overall and per availability.
    db.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS ix_stk_uat ON qv_l_stk(u_at)"));
    db.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS ix_stk_avail_uat ON qv_l_stk(avail, u_at)"));
    // Suggestions of makes over an availability set, in make order.
    db.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS ix_stk_avail_mk ON qv_l_stk(avail, mk)"));
    // The parts of one vehicle, newest first.
    db.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS ix_stk_vid ON qv_l_stk(vid, u_at)"));
    db.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS ix_veh_uat ON qv_l_veh(u_at)"));
    // Covers every column a vehicles filter, count or order reads, so the screen's counts scan
    // this narrow index instead of the wide rows.
    db.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS ix_veh_find ON qv_l_veh(inv, dep, dis, parts_count, u_at, plate, vin, "
                              "tag, mk, md, vr, park, shelf)"));
    // A scanned or typed ID finds its vehicle at once.
    db.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS ix_veh_tag ON qv_l_veh(tag)"));
}

} // namespace qv::SearchIndexes
