#include "data/local/vehicles_sql.h"

namespace qv::vehicles_sql {

namespace {

const QString kOrder = QStringLiteral("ORDER BY u_at DESC NULLS LAST");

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

std::optional<QString> tagMode(const VehiclesQuery &q)
{
    const QString t = q.tag.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    return t;
}

SqlClauses baseFilters(const VehiclesQuery &q)
{
    SqlClauses c;
    if (!q.text.trimmed().isEmpty()) {
        const QString p = likePattern(q.text);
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
        c.add(QStringLiteral("LOWER(plate) LIKE ?"), {likePattern(q.plate)});
    if (!q.vin.trimmed().isEmpty())
        c.add(QStringLiteral("LOWER(vin) LIKE ?"), {likePattern(q.vin)});
    return c;
}

namespace {

SqlClauses searchFilters(const VehiclesQuery &q)
{
    SqlClauses c = baseFilters(q);
    for (const QString &f : kFacets)
        c.addInCountingNullAs(f, facetSet(q, f), 0);
    if (q.withParts)
        c.add(QStringLiteral("parts_count > 0"));
    return c;
}

} // namespace

SqlStatement searchCount(const VehiclesQuery &q)
{
    if (const auto tag = tagMode(q))
        return {QStringLiteral("SELECT COUNT(*) c FROM qv_l_veh WHERE tag = ?"), {*tag}};
    const SqlClauses c = searchFilters(q);
    return {QStringLiteral("SELECT COUNT(*) c FROM qv_l_veh ") + c.where(), c.params()};
}

SqlStatement searchRows(const VehiclesQuery &q)
{
    if (const auto tag = tagMode(q))
        return {QStringLiteral("SELECT * FROM qv_l_veh WHERE tag = ? ") + kOrder + QStringLiteral(" LIMIT ? OFFSET ?"),
                {*tag, q.limit, q.offset}};
    const SqlClauses c = searchFilters(q);
    QVariantList params = c.params();
    params << q.limit << q.offset;
    return {QStringLiteral("SELECT * FROM qv_l_veh ") + c.where() + QLatin1Char(' ') + kOrder +
                QStringLiteral(" LIMIT ? OFFSET ?"),
            params};
}

QList<QPair<QString, SqlStatement>> countByState(const VehiclesQuery &q)
{
    QList<QPair<QString, SqlStatement>> out;
    for (const QString &facet : kFacets) {
        SqlClauses c = baseFilters(q);
        for (const QString &other : kFacets) {
            if (other != facet)
                c.addInCountingNullAs(other, facetSet(q, other), 0);
        }
        out.append({facet, SqlStatement{QStringLiteral("SELECT COALESCE(") + facet +
                                            QStringLiteral(", 0) a, COUNT(*) c FROM qv_l_veh ") + c.where() +
                                            QStringLiteral(" GROUP BY a"),
                                        c.params()}});
    }
    return out;
}

SqlStatement suggestColumn(const QString &column, const std::optional<QString> &text,
                           const parts_sql::Equalities &equalities)
{
    SqlClauses c;
    c.add(column + QStringLiteral(" IS NOT NULL"));
    c.add(column + QStringLiteral(" <> ''"));
    for (const auto &[col, value] : equalities)
        c.add(col + QStringLiteral(" = ?"), {value});
    if (isTrimmedGiven(text))
        c.add(QStringLiteral("LOWER(") + column + QStringLiteral(") LIKE ?"), {likePattern(*text)});
    return {QStringLiteral("SELECT DISTINCT ") + column + QStringLiteral(" FROM qv_l_veh WHERE ") + c.joined() +
                QStringLiteral(" ORDER BY ") + column + QStringLiteral(" ASC LIMIT 12"),
            c.params()};
}

SqlStatement suggestVariants(const std::optional<QString> &text, const std::optional<QString> &make,
                             const QStringList &models)
{
    SqlClauses c;
    c.add(QStringLiteral("vr IS NOT NULL"));
    c.add(QStringLiteral("vr <> ''"));
    if (make)
        c.add(QStringLiteral("mk = ?"), {*make});
    c.addIn(QStringLiteral("md"), models);
    if (isTrimmedGiven(text))
        c.add(QStringLiteral("LOWER(vr) LIKE ?"), {likePattern(*text)});
    return {QStringLiteral("SELECT DISTINCT vr, md FROM qv_l_veh WHERE ") + c.joined() +
                QStringLiteral(" ORDER BY vr ASC, md ASC LIMIT 30"),
            c.params()};
}

} // namespace qv::vehicles_sql
