#pragma once

#include <QByteArray>
#include <QList>
#include <QVariant>

namespace qv {

// Statement parameters already in the form SQLite takes them: numbers as they bind, texts and
// blobs as bytes (texts in UTF-8) kept together in one buffer. Filling it does the work a
// statement would do while binding QVariants (checking the kind, converting to UTF-8), so it
// can be filled on one thread and bound on another without either copying or converting.
// The mapping and the refusals are SqliteConnection's.
class BoundValues
{
public:
    enum Kind : quint8 { Null, Integer, Real, Text, Blob };

    struct Value
    {
        Kind kind = Null;
        qint64 integer = 0; // Integer; for Text and Blob the offset of the bytes
        double real = 0;    // Real
        qsizetype size = 0; // Text and Blob: the number of bytes
    };

    void reserve(qsizetype values, qsizetype bytes);
    // Appends the value as a statement would bind it; throws std::invalid_argument (the
    // position counted from 1 in this list) for a kind the statement refuses.
    void append(const QVariant &value);
    void appendNull();
    void appendInteger(qint64 value);
    void appendReal(double value);
    void appendText(QStringView text);

    qsizetype size() const { return m_values.size(); }
    bool isEmpty() const { return m_values.isEmpty(); }
    const Value &at(qsizetype i) const { return m_values.at(i); }
    // The bytes of a Text or Blob value; valid while this list is unchanged.
    const char *bytes(const Value &value) const { return m_bytes.constData() + value.integer; }

private:
    void appendBytes(Kind kind, QByteArrayView bytes);

    QList<Value> m_values;
    QByteArray m_bytes;
};

} // namespace qv
