/*
 * Keeps a query's values in one flat list behind a shared pointer and finds them by arithmetic on
 * the column count. Names are first turned into positions through a hash. A Row shares the data,
 * so it stays readable after its ResultSet is gone.
 */
#include "data/local/result_set.h"

namespace qv {

ResultSet::ResultSet() : m_data(std::make_shared<Data>()) {}

ResultSet::ResultSet(QStringList columns, QList<QVariant> cells)
{
    auto data = std::make_shared<Data>();
    data->columns = std::move(columns);
    // Where two columns share a name, the first one answers to it.
    for (int i = int(data->columns.size()) - 1; i >= 0; --i)
        data->index.insert(data->columns.at(i), i);
    data->cells = std::move(cells);
    m_data = std::move(data);
}

qsizetype ResultSet::size() const
{
    // Without columns there is no width to divide by; 6 cells under 3 columns give 2 rows.
    const qsizetype width = m_data->columns.size();
    return width == 0 ? 0 : m_data->cells.size() / width;
}

ResultSet::Row ResultSet::at(qsizetype row) const
{
    Q_ASSERT(row >= 0 && row < size());
    return Row(m_data, row);
}

QVariant ResultSet::value(qsizetype row, int column) const { return at(row).value(column); }

QVariant ResultSet::Row::value(int column) const
{
    const qsizetype width = m_data->columns.size();
    // With 3 columns, row 2 column 1 is cell 7. An unchecked column 3 in row 0 would read row 1's
    // first value.
    if (column < 0 || column >= width)
        return {};
    return m_data->cells.at(m_row * width + column);
}

QVariant ResultSet::Row::value(const QString &column) const
{
    const auto it = m_data->index.constFind(column);
    return it == m_data->index.constEnd() ? QVariant() : value(it.value());
}

QVariantMap ResultSet::Row::toMap() const
{
    QVariantMap map;
    for (int i = 0; i < columnCount(); ++i)
        map.insert(m_data->columns.at(i), value(i));
    return map;
}

} // namespace qv
