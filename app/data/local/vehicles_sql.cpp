/*
 * Builds the SQL text and parameters for searching, counting and suggesting vehicles; nothing is
 * run here. baseFilters yields the clauses shared by the search and the facet counts, and
 * searchFilters adds the state facets and the parts filter. searchCount and searchRows take the
 * same filters, so that the total and the page describe the same set. Parameters are bound by
 * position, so each list must follow the order of the question marks in its statement.
 */
#include "data/local/vehicles_sql.h"

namespace qv::vehicles_sql {

namespace {

// SQLite already puts nulls last for DESC, so NULLS LAST spells the order out without changing it.
const QString kOrder = QStringLiteral("ORDER BY u_at DESC NULLS LAST");

// Any name other than "inv" and "dep" yields dis, so pass only names from kFacets. The reference
// points into q and lives no longer than it.
const QList<int> &facetSet(const VehiclesQuery &q, const QString &facet)
{
    if (facet == u"inv")
        return q.inv;
    if (facet == u"dep")
        return q.dep;
    return q.dis;
}

const QStringList kFacets{QStringLiteral("inv"), QStringLiteral("dep"), QStringLiteral("dis")};

} // namespace

// A tag that is blank after trimming counts as absent. Otherwise the search matches the trimmed
// tag exactly and drops all other filters; countByState does not look at the tag.
std::optional<QString> tagMode(const VehiclesQuery &q)
{
    const QString t = q.tag.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    return t;
}

SqlClauses baseFilters(const VehiclesQuery &q, TextForm form)
{
    const bool fused = form == TextForm::fused;
    SqlClauses c;
    // Trimming only decides whether the filter applies; likePattern receives the text as it was
    // entered.
    if (!q.text.trimmed().isEmpty()) {
        const QString p = likePattern(q.text);
        // The fused call takes the pattern once for all five columns, while the plain form has
        // five question marks and needs it five times.
        if (fused)
            c.add(QStringLiteral("qv_lower_like(?, plate, vin, tag, mk, md)"), {p});
        else
            c.add(QStringLiteral("(LOWER(plate) LIKE ? OR LOWER(vin) LIKE ? OR LOWER(tag) LIKE ? OR LOWER(mk) LIKE ? OR "
                                 "LOWER(md) LIKE ?)"),
                  {p, p, p, p, p});
    }
    if (isGiven(q.make))
        c.add(QStringLiteral("mk = ?"), {*q.make});
    c.addIn(QStringLiteral("md"), q.models);
    if (isGiven(q.variant))
        c.add(QStringLiteral("vr = ?"), {*q.variant});
    if (isGiven(q.park))
        c.add(QStringLiteral("park = ?"), {*q.park});
    if (isGiven(q.shelf))
        c.add(QStringLiteral("shelf = ?"), {*q.shelf});
    if (!q.plate.trimmed().isEmpty())
        c.add(fused ? QStringLiteral("qv_lower_like(?, plate)") : QStringLiteral("LOWER(plate) LIKE ?"), {likePattern(q.plate)});
    if (!q.vin.trimmed().isEmpty())
        c.add(fused ? QStringLiteral("qv_lower_like(?, vin)") : QStringLiteral("LOWER(vin) LIKE ?"), {likePattern(q.vin)});
    return c;
}

namespace {

SqlClauses searchFilters(const VehiclesQuery &q, TextForm form)
{
    SqlClauses c = baseFilters(q, form);
    // The 0 is the code a null state is matched as, in line with COALESCE(facet, 0) in the plain
    // facet counts.
    for (const QString &f : kFacets)
        c.addInCountingNullAs(f, facetSet(q, f), 0);
    if (q.withParts)
        c.add(QStringLiteral("parts_count > 0"));
    return c;
}

} // namespace

SqlStatement searchCount(const VehiclesQuery &q, TextForm form)
{
    if (const auto tag = tagMode(q))
        return {QStringLiteral("SELECT COUNT(*) c FROM qv_l_veh WHERE tag = ?"), {*tag}};
    const SqlClauses c = searchFilters(q, form);
    return {QStringLiteral("SELECT COUNT(*) c FROM qv_l_veh ") + c.where(), c.params()};
}

SqlStatement searchRows(const VehiclesQuery &q, TextForm form)
{
    if (const auto tag = tagMode(q))
        return {QStringLiteral("SELECT * FROM qv_l_veh WHERE tag = ? ") + kOrder + QStringLiteral(" LIMIT ? OFFSET ?"),
                {*tag, q.limit, q.offset}};
    const SqlClauses c = searchFilters(q, form);
    QVariantList params = c.params();
    // Limit and offset go last because their question marks follow those of the WHERE clause.
    params << q.limit << q.offset;
    // The outer statement repeats the ORDER BY because membership in an IN set carries no order.
    if (form == TextForm::fused) {
        // The page is chosen on the narrow covering index (ix_veh_find) and only its rows are
        // read whole: sorting every match's wide row is what makes the plain form slow.
        return {QStringLiteral("SELECT * FROM qv_l_veh WHERE vid IN (SELECT vid FROM qv_l_veh ") + c.where() + QLatin1Char(' ')
                    + kOrder + QStringLiteral(" LIMIT ? OFFSET ?) ") + kOrder,
                params};
    }
    return {QStringLiteral("SELECT * FROM qv_l_veh ") + c.where() + QLatin1Char(' ') + kOrder
                + QStringLiteral(" LIMIT ? OFFSET ?"),
            params};
}

QList<QPair<QString, SqlStatement>> countByState(const VehiclesQuery &q, TextForm form)
{
    QList<QPair<QString, SqlStatement>> out;
    for (const QString &facet : kFacets) {
        SqlClauses c = baseFilters(q, form);
        // With inv = {1} and dep = {2} selected, the "inv" counts are filtered by dep 2 alone and
        // the "dep" counts by inv 1 alone, so each facet shows what its other states would give.
        for (const QString &other : kFacets) {
            if (other != facet)
                c.addInCountingNullAs(other, facetSet(q, other), 0);
        }
        if (form == TextForm::fused) {
            // Three counts along the indexes instead of one grouped count: grouping sorts every
            // matching row, and with the cipher's locked memory each sorted row costs dearly.
            QStringList selects;
            QVariantList params;
            // A COUNT without GROUP BY returns a row even when nothing matches, so each code
            // appears, if need be with 0.
            for (int code = 1; code <= 3; ++code) {
                selects << QStringLiteral("SELECT %1 a, COUNT(*) c FROM qv_l_veh WHERE ").arg(code)
                        + (c.isEmpty() ? QString() : c.joined() + QStringLiteral(" AND ")) + facet
                        + QStringLiteral(" = %1").arg(code);
                // The filter text is repeated in each of the three SELECTs, so its parameters are
                // too: two question marks in c make six in the union.
                params << c.params();
            }
            out.append({facet, SqlStatement{selects.join(QStringLiteral(" UNION ALL ")), params}});
            continue;
        }
        // Null and 0 share group 0 here and states without matches have no row, whereas the fused
        // form lists exactly the codes 1 to 3.
        out.append({facet,
                    SqlStatement{QStringLiteral("SELECT COALESCE(") + facet + QStringLiteral(", 0) a, COUNT(*) c FROM qv_l_veh ")
                                     + c.where() + QStringLiteral(" GROUP BY a"),
                                 c.params()}});
    }
    return out;
}

SqlStatement suggestColumn(const QString &column, const std::optional<QString> &text, const parts_sql::Equalities &equalities)
{
    // Uses the plain text form, so the statement does not depend on qv_lower_like.
    return parts_sql::suggestion({QStringLiteral("qv_l_veh"), column, text, 12, equalities, {}, {}, TextForm::plain, {}});
}

SqlStatement suggestVariants(const std::optional<QString> &text, const std::optional<QString> &make, const QStringList &models)
{
    parts_sql::Equalities equalities;
    // The make is a single value and goes in as an equality; models can name several and is passed
    // as a list for md.
    if (make)
        equalities.append({QStringLiteral("mk"), *make});
    return parts_sql::suggestion({QStringLiteral("qv_l_veh"),
                                  QStringLiteral("vr"),
                                  text,
                                  30,
                                  equalities,
                                  {{QStringLiteral("md"), models}},
                                  {},
                                  TextForm::plain,
                                  QStringLiteral("md")});
}

} // namespace qv::vehicles_sql
