#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <memory>
#include <optional>

namespace qv::exportfiles {

// A decoded JSON value that keeps what the literal said: 3 stays an integer, 3.0 a real,
// and object members keep their order. Texts are kept as UTF-8.
struct JsonNode
{
    enum Kind { Null, Bool, Integer, Real, Text, List, Object };
    Kind kind = Null;
    bool boolean = false;
    qint64 integer = 0;
    double real = 0;
    QByteArray text;
    QList<JsonNode> items;  // List
    QList<QByteArray> keys; // Object, with items as the values

    // The value of the last member named key, or nothing.
    const JsonNode *member(QByteArrayView key) const;
};

// Strict JSON (RFC 8259, surrounding blanks allowed); nothing when text is not JSON.
std::optional<JsonNode> parseJson(QByteArrayView text);

// Compact JSON text of a node (members in their order, non-ASCII left unescaped).
QByteArray compactJson(const JsonNode &node);

} // namespace qv::exportfiles
