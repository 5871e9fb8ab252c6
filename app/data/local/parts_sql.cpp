/*
 * Turns a parts query or a suggestion request into SQL text and the list of values for its
 * placeholders; nothing is run here. Placeholders are positional, so each value must be appended
 * in the order its question mark appears in the finished text. The count, the rows and the counts
 * by state share filters(), which keeps a list's total in step with its pages. Where the
 * availability set holds code 1, a statement is built from two halves that carry the same other
 * filters.
 */
#include "data/local/parts_sql.h"

namespace qv {

QString orderClause(PartsSort sort)
{
    switch (sort) {
    case PartsSort::updatedDesc:
        return QStringLiteral("ORDER BY u_at DESC NULLS LAST");
    case PartsSort::priceDesc:
        return QStringLiteral("ORDER BY p1 DESC NULLS LAST");
    case PartsSort::priceAsc:
        return QStringLiteral("ORDER BY p1 ASC NULLS LAST");
    case PartsSort::qtyDesc:
        return QStringLiteral("ORDER BY qty DESC NULLS LAST");
    case PartsSort::nameAsc:
        return QStringLiteral("ORDER BY nm ASC NULLS LAST");
    }
    // Reached just for a value outside the enum; having no default label lets the compiler warn
    // about a sort left out of the switch.
    return QStringLiteral("ORDER BY u_at DESC NULLS LAST");
}

namespace parts_sql {

// A given tag replaces the whole filter set: the callers return before filters() is reached, so
// text, make and availability have no effect. filters() itself does not look at the tag.
std::optional<QString> tagMode(const PartsQuery &q)
{
    if (isTrimmedGiven(q.tag))
        return q.tag->trimmed();
    return std::nullopt;
}

bool availabilityTakesMissing(const QList<int> &availability) { return availability.contains(1); }

namespace {

// One half of an availability clause.
void addAvailability(SqlClauses &c, const QList<int> &availability, AvailabilityPart part)
{
    if (part == AvailabilityPart::missing)
        c.add(QStringLiteral("avail IS NULL"));
    else
        c.addIn(QStringLiteral("avail"), availability);
}

// The parameters of two halves, in statement order.
QVariantList joinedParams(const SqlClauses &a, const SqlClauses &b)
{
    // Matches statements that write the stored half before the missing half; swapping the halves
    // in the text would bind values to the wrong placeholders.
    QVariantList params = a.params();
    params << b.params();
    return params;
}

} // namespace

// The order of the clauses here is also the order of their parameters. The tests for a given value
// keep an unset field from adding a clause at all.
SqlClauses filters(const PartsQuery &q, bool withAvailability, TextForm form, AvailabilityPart part)
{
    const bool fused = form == TextForm::fused;
    SqlClauses c;
    if (withAvailability)
        addAvailability(c, q.availability, part);
    if (isTrimmedGiven(q.text)) {
        // The plain form binds the pattern three times, the fused form once, so text and parameter
        // list must change together. The parentheses keep the OR apart from the clauses around it.
        const QString p = likePattern(*q.text);
        if (fused)
            c.add(QStringLiteral("qv_lower_like(?, nm, tag, refs)"), {p});
        else
            c.add(QStringLiteral("(LOWER(nm) LIKE ? OR LOWER(tag) LIKE ? OR LOWER(refs) LIKE ?)"), {p, p, p});
    }
    if (isGiven(q.make))
        c.add(QStringLiteral("mk = ?"), {*q.make});
    c.addIn(QStringLiteral("md"), q.models);
    if (isGiven(q.variant))
        c.add(QStringLiteral("vr = ?"), {*q.variant});
    c.addIn(QStringLiteral("nm"), q.partNames);
    if (isTrimmedGiven(q.reference))
        c.add(fused ? QStringLiteral("qv_lower_like(?, refs)") : QStringLiteral("LOWER(refs) LIKE ?"),
              {likePattern(*q.reference)});
    if (isTrimmedGiven(q.location))
        c.add(fused ? QStringLiteral("qv_lower_like(?, loc)") : QStringLiteral("LOWER(loc) LIKE ?"), {likePattern(*q.location)});
    return c;
}

SqlStatement searchCount(const PartsQuery &q, TextForm form)
{
    if (const auto tag = tagMode(q))
        return {QStringLiteral("SELECT COUNT(*) c FROM qv_l_stk WHERE tag = ?"), {*tag}};
    const SqlClauses c = filters(q, true, form);
    if (availabilityTakesMissing(q.availability)) {
        const SqlClauses m = filters(q, true, form, AvailabilityPart::missing);
        // For the set {1, 2} the first subquery counts avail IN (1, 2) and the second avail IS
        // NULL. No part is in both, so 40 and 5 add up to 45 without counting one twice.
        return {QStringLiteral("SELECT (SELECT COUNT(*) FROM qv_l_stk ") + c.where()
                    + QStringLiteral(") + (SELECT COUNT(*) FROM qv_l_stk ") + m.where() + QStringLiteral(") c"),
                joinedParams(c, m)};
    }
    return {QStringLiteral("SELECT COUNT(*) c FROM qv_l_stk ") + c.where(), c.params()};
}

SqlStatement searchRows(const PartsQuery &q, TextForm form)
{
    const QString order = orderClause(q.sort);
    if (const auto tag = tagMode(q))
        return {QStringLiteral("SELECT * FROM qv_l_stk WHERE tag = ? ") + order + QStringLiteral(" LIMIT ? OFFSET ?"),
                {*tag, q.limit, q.offset}};
    const SqlClauses c = filters(q, true, form);
    if (availabilityTakesMissing(q.availability)) {
        // Each half walks its own index in the list's order; the two are merged.
        const SqlClauses m = filters(q, true, form, AvailabilityPart::missing);
        QVariantList params = joinedParams(c, m);
        // Limit and offset come last because their placeholders close the statement, after those
        // of both halves.
        params << q.limit << q.offset;
        // UNION ALL is enough because the halves cannot share a part. ORDER BY, LIMIT and OFFSET
        // apply to the merged list, not to the second half: limit 200 with offset 400 returns
        // merged rows 401 to 600.
        return {QStringLiteral("SELECT * FROM qv_l_stk ") + c.where() + QStringLiteral(" UNION ALL SELECT * FROM qv_l_stk ")
                    + m.where() + QLatin1Char(' ') + order + QStringLiteral(" LIMIT ? OFFSET ?"),
                params};
    }
    QVariantList params = c.params();
    params << q.limit << q.offset;
    return {QStringLiteral("SELECT * FROM qv_l_stk ") + c.where() + QLatin1Char(' ') + order
                + QStringLiteral(" LIMIT ? OFFSET ?"),
            params};
}

SqlStatement countByState(const PartsQuery &q, TextForm form)
{
    if (const auto tag = tagMode(q))
        return {QStringLiteral("SELECT COALESCE(avail, 1) a, COUNT(*) c FROM qv_l_stk WHERE tag = ? GROUP BY a"), {*tag}};
    // The availability filter is left out on purpose of this count: with it, choosing one state
    // would leave the other states without their numbers.
    const SqlClauses c = filters(q, false, form);
    if (form == TextForm::fused) {
        // Grouped by the stored value along the index, without a temporary tree; the caller
        // adds the empty group to code 1, as COALESCE(avail, 1) would.
        return {QStringLiteral("SELECT avail a, COUNT(*) c FROM qv_l_stk ") + c.where() + QStringLiteral(" GROUP BY avail"),
                c.params()};
    }
    return {QStringLiteral("SELECT COALESCE(avail, 1) a, COUNT(*) c FROM qv_l_stk ") + c.where() + QStringLiteral(" GROUP BY a"),
            c.params()};
}

// Parts without u_at sort last, so they are the first to fall past the limit.
SqlStatement forVehicle(qint64 vid, int limit)
{
    return {QStringLiteral("SELECT * FROM qv_l_stk WHERE vid = ? ") + orderClause(PartsSort::updatedDesc)
                + QStringLiteral(" LIMIT ?"),
            {vid, limit}};
}

// Table and column names are written into the statement text, so they must be fixed identifiers
// from the code; values from a user belong in the fields that are bound.
SqlStatement suggestion(const Suggestion &s)
{
    const QString &column = s.column;
    const auto clauses = [&](AvailabilityPart part) {
        SqlClauses c;
        // Added unconditionally, so the joined clauses are never empty and can follow the literal
        // WHERE below.
        c.add(column + QStringLiteral(" IS NOT NULL"));
        c.add(column + QStringLiteral(" <> ''"));
        for (const auto &[col, value] : s.equalities)
            c.add(col + QStringLiteral(" = ?"), {value});
        for (const auto &[col, values] : s.inSets)
            c.addIn(col, values);
        addAvailability(c, s.availability, part);
        if (isTrimmedGiven(s.text)) {
            if (s.form == TextForm::fused)
                c.add(QStringLiteral("qv_lower_like(?, ") + column + QStringLiteral(")"), {likePattern(*s.text)});
            else
                c.add(QStringLiteral("LOWER(") + column + QStringLiteral(") LIKE ?"), {likePattern(*s.text)});
        }
        return c;
    };
    // With a second column, distinctness applies to the pair: variant "GT" under models "A" and
    // "B" gives two rows, not one.
    const QString selected = s.alsoSelected.isEmpty() ? column : column + QStringLiteral(", ") + s.alsoSelected;
    const QString order = s.alsoSelected.isEmpty() ? column + QStringLiteral(" ASC")
                                                   : column + QStringLiteral(" ASC, ") + s.alsoSelected + QStringLiteral(" ASC");
    const QString from = QStringLiteral(" FROM ") + s.table + QStringLiteral(" WHERE ");
    // The limit is written as a number and not bound, so the clause parameters are the complete
    // list. In the UNION form this tail orders and cuts the combined result.
    const QString tail = QStringLiteral(" ORDER BY ") + order + QStringLiteral(" LIMIT ") + QString::number(s.limit);
    const SqlClauses c = clauses(AvailabilityPart::stored);
    if (availabilityTakesMissing(s.availability)) {
        // UNION keeps each value once, as DISTINCT does.
        const SqlClauses m = clauses(AvailabilityPart::missing);
        return {QStringLiteral("SELECT ") + selected + from + c.joined() + QStringLiteral(" UNION SELECT ") + selected + from
                    + m.joined() + tail,
                joinedParams(c, m)};
    }
    return {QStringLiteral("SELECT DISTINCT ") + selected + from + c.joined() + tail, c.params()};
}

SqlStatement suggestColumn(const QString &column, const std::optional<QString> &text, int limit, const Equalities &equalities,
                           const QList<int> &availability, const InSets &inSets, TextForm form)
{
    // Filled by position: the struct takes inSets before availability, the reverse of this
    // function's arguments. The last {} leaves alsoSelected empty.
    return suggestion({QStringLiteral("qv_l_stk"), column, text, limit, equalities, inSets, availability, form, {}});
}

// The availability set must not be empty, or VALUES would have no row. For the set {1, 2} three
// walks start: 1, 2 and NULL. If code 1 has makes "A" and "B", its walk yields "A", "B", then
// NULL, where the recursion stops. The final DISTINCT merges makes found under several codes, and
// v <> '' also drops the closing NULL rows.
SqlStatement suggestMakesAlongIndex(const std::optional<QString> &text, int limit, const QList<int> &availability, TextForm form)
{
    // walk(a, v): code a's makes in index order, each row's v the first make above the one
    // before it (NULL past the last). "avail IS ?" is "avail = ?" for a code and seeks the
    // parts without one for NULL.
    const auto next = [](const QString &code, const QString &above) {
        return QStringLiteral("(SELECT mk FROM qv_l_stk WHERE avail IS ") + code + QStringLiteral(" AND mk ") + above
            + QStringLiteral(" ORDER BY mk LIMIT 1)");
    };
    QStringList codes;
    QVariantList params;
    for (const int code : availability) {
        codes << QStringLiteral("(?)");
        params << code;
    }
    // Written as a literal, so it adds no parameter and the bound codes stay aligned with their
    // placeholders.
    if (availabilityTakesMissing(availability))
        codes << QStringLiteral("(NULL)");
    QString sql = QStringLiteral("WITH RECURSIVE walk(a, v) AS (SELECT column1, ")
        + next(QStringLiteral("column1"), QStringLiteral("IS NOT NULL")) + QStringLiteral(" FROM (VALUES ")
        + codes.join(QLatin1Char(',')) + QStringLiteral(") UNION ALL SELECT a, ")
        + next(QStringLiteral("walk.a"), QStringLiteral("> walk.v"))
        + QStringLiteral(" FROM walk WHERE v IS NOT NULL) SELECT DISTINCT v mk FROM walk WHERE v <> ''");
    // The text is tested outside the recursion, because a make that does not match must still lead
    // the walk to the next one. Its placeholder therefore follows those of the codes.
    if (isTrimmedGiven(text)) {
        sql += form == TextForm::fused ? QStringLiteral(" AND qv_lower_like(?, v)") : QStringLiteral(" AND LOWER(v) LIKE ?");
        params << likePattern(*text);
    }
    return {sql + QStringLiteral(" ORDER BY v ASC LIMIT ") + QString::number(limit), params};
}

SqlStatement suggestVariants(const std::optional<QString> &text, const QList<int> &availability,
                             const std::optional<QString> &make, const QStringList &models)
{
    Equalities equalities;
    // Presence alone decides here, so a caller that wants no filter on make passes nullopt; an
    // empty string would be compared as a value.
    if (make)
        equalities.append({QStringLiteral("mk"), *make});
    return suggestion({QStringLiteral("qv_l_stk"),
                       QStringLiteral("vr"),
                       text,
                       30,
                       equalities,
                       {{QStringLiteral("md"), models}},
                       availability,
                       TextForm::plain,
                       QStringLiteral("md")});
}

std::optional<SqlStatement> suggestReferences(const std::optional<QString> &text, const std::optional<QString> &make,
                                              const QStringList &models, const QStringList &partNames,
                                              const std::optional<QString> &variant)
{
    if (!isTrimmedGiven(text))
        return std::nullopt;
    SqlClauses c;
    if (make)
        c.add(QStringLiteral("mk = ?"), {*make});
    if (variant)
        c.add(QStringLiteral("vr = ?"), {*variant});
    c.addIn(QStringLiteral("md"), models);
    c.addIn(QStringLiteral("nm"), partNames);
    // The column and the text are both lower-cased: "AB1" binds as %ab1% and matches anywhere
    // within refs.
    c.add(QStringLiteral("LOWER(refs) LIKE ?"), {QLatin1Char('%') + text->toLower() + QLatin1Char('%')});
    // The limit counts parts, not separate references: each row returns its whole refs value, in
    // no set order, and equal values can repeat.
    return SqlStatement{QStringLiteral("SELECT refs FROM qv_l_stk WHERE ") + c.joined() + QStringLiteral(" LIMIT 200"),
                        c.params()};
}

} // namespace parts_sql
} // namespace qv
