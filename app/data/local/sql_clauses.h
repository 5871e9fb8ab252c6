#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>

namespace qv {

// A read statement: its text and its parameters, bound by position.
struct SqlStatement
{
    QString sql;
    QVariantList params;
};

// Clauses joined by " AND " with their parameters, in the order they were added.
class SqlClauses
{
public:
    void add(const QString &clause, const QVariantList &params = {})
    {
        m_clauses << clause;
        m_params << params;
    }
    // "col IN (?,?,...)" with the values in their order; nothing for an empty list.
    template<typename List>
    void addIn(const QString &column, const List &values)
    {
        if (values.isEmpty())
            return;
        QStringList marks;
        QVariantList params;
        for (const auto &v : values) {
            marks << QStringLiteral("?");
            params << QVariant::fromValue(v);
        }
        add(column + QStringLiteral(" IN (") + marks.join(QLatin1Char(',')) + QLatin1Char(')'), params);
    }

    // As addIn, for a column whose missing value counts as the code nullAs (as the grouped
    // counts read it): when the values hold that code, rows without a value match too.
    // "(col IN (...) OR col IS NULL)" keeps the column's index usable.
    template<typename List>
    void addInCountingNullAs(const QString &column, const List &values, int nullAs)
    {
        addIn(column, values);
        if (!values.contains(nullAs))
            return;
        m_clauses.last() = QLatin1Char('(') + m_clauses.last() + QStringLiteral(" OR ") + column + QStringLiteral(" IS NULL)");
    }

    bool isEmpty() const { return m_clauses.isEmpty(); }
    QString joined() const { return m_clauses.join(QStringLiteral(" AND ")); }
    // "WHERE a AND b", or an empty text without clauses.
    QString where() const { return isEmpty() ? QString() : QStringLiteral("WHERE ") + joined(); }
    const QVariantList &params() const { return m_params; }

private:
    QStringList m_clauses;
    QVariantList m_params;
};

// Present and not empty.
inline bool isGiven(const std::optional<QString> &t) { return t && !t->isEmpty(); }
// Present and not empty after trimming.
inline bool isTrimmedGiven(const std::optional<QString> &t) { return t && !t->trimmed().isEmpty(); }
// "%" + the text trimmed and lower-cased + "%".
inline QString likePattern(const QString &t) { return QLatin1Char('%') + t.trimmed().toLower() + QLatin1Char('%'); }

} // namespace qv
