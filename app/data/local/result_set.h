#pragma once

#include <QHash>
#include <QList>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>

namespace qv {

// The rows of one query: the column names and the values in order. A value is nothing
// (invalid QVariant) for NULL, qint64 for INTEGER, double for REAL, QString for TEXT and
// QByteArray for BLOB. Rows can be read by position or by column name.
class ResultSet
{
    struct Data
    {
        QStringList columns;
        QHash<QString, int> index;
        QList<QVariant> cells; // row-major
    };

public:
    class Row
    {
    public:
        int columnCount() const { return int(m_data->columns.size()); }
        bool contains(const QString &column) const { return m_data->index.contains(column); }
        // Nothing for a position or column name the result does not have.
        QVariant value(int column) const;
        QVariant value(const QString &column) const;
        QVariant operator[](int column) const { return value(column); }
        QVariant operator[](const QString &column) const { return value(column); }
        QVariantMap toMap() const;

    private:
        friend class ResultSet;
        Row(std::shared_ptr<const Data> data, qsizetype row) : m_data(std::move(data)), m_row(row) {}
        std::shared_ptr<const Data> m_data;
        qsizetype m_row;
    };

    class const_iterator
    {
    public:
        using value_type = Row;
        using difference_type = qsizetype;
        const_iterator(const ResultSet *rs, qsizetype i) : m_rs(rs), m_i(i) {}
        Row operator*() const { return m_rs->at(m_i); }
        const_iterator &operator++()
        {
            ++m_i;
            return *this;
        }
        bool operator==(const const_iterator &o) const { return m_i == o.m_i; }
        bool operator!=(const const_iterator &o) const { return m_i != o.m_i; }

    private:
        const ResultSet *m_rs;
        qsizetype m_i;
    };

    ResultSet();
    ResultSet(QStringList columns, QList<QVariant> cells);

    const QStringList &columnNames() const { return m_data->columns; }
    // The position of a column, or -1.
    int columnIndex(const QString &column) const { return m_data->index.value(column, -1); }
    qsizetype size() const;
    bool isEmpty() const { return size() == 0; }
    Row at(qsizetype row) const;
    Row operator[](qsizetype row) const { return at(row); }
    Row first() const { return at(0); }
    QVariant value(qsizetype row, int column) const;

    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }

private:
    std::shared_ptr<const Data> m_data;
};

} // namespace qv
