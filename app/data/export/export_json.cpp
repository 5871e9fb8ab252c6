/*
 * Reads JSON text into a tree of JsonNode values and prints such a tree back without blanks. The
 * parser descends recursively, one method per kind of value, moving a single cursor forward over
 * the caller's bytes. The first method to fail makes all its callers fail, and parseJson then
 * returns nothing rather than a partial tree. Nodes copy what they keep, so the input need only
 * live as long as the parse. Reals are printed by realText, the rule the CSV fields use.
 */
#include "data/export/export_json.h"

#include "data/export/export_files.h"

#include <charconv>

namespace qv::exportfiles {

// Searching from the back makes the last duplicate win: {"a":1,"a":2} answers 2, though
// compactJson still prints both. Kinds without keys answer nothing. The pointer leads into this
// node's items and lives no longer than they do.
const JsonNode *JsonNode::member(QByteArrayView key) const
{
    for (qsizetype i = keys.size() - 1; i >= 0; --i)
        if (keys.at(i) == key)
            return &items.at(i);
    return nullptr;
}

namespace {

// Serves one document, since p is used up by the parse. Each method that succeeds leaves p just
// behind what it read. The view need not end in a zero byte, so p is compared with end before it
// is read.
class Parser
{
public:
    explicit Parser(QByteArrayView text) : p(text.data()), end(text.data() + text.size()) {}

    // Only blanks may follow the value, so "1 2" is refused, as is empty text.
    std::optional<JsonNode> document()
    {
        JsonNode node;
        blanks();
        if (!value(node, 0))
            return std::nullopt;
        blanks();
        if (p != end)
            return std::nullopt;
        return node;
    }

private:
    // Bounds the recursion, and with it the stack used by parsing and by printing a parsed tree.
    // The root has depth 0, so 513 nested lists are accepted and 514 are not.
    static constexpr int kMaxDepth = 512;
    const char *p;
    const char *end;

    void blanks()
    {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
    }
    // Checks no boundary after the word: for "truex" it succeeds, and the caller then stumbles
    // over the x. A mismatch leaves p inside the word, which is harmless because the parse ends
    // there.
    bool literal(const char *word)
    {
        for (const char *w = word; *w; ++w, ++p)
            if (p >= end || *p != *w)
                return false;
        return true;
    }

    // The first byte decides the kind. Callers skip blanks beforehand, as a blank here would be
    // taken for a number and refused.
    bool value(JsonNode &out, int depth)
    {
        if (p >= end || depth > kMaxDepth)
            return false;
        switch (*p) {
        case '{':
            return object(out, depth);
        case '[':
            return list(out, depth);
        case '"':
            out.kind = JsonNode::Text;
            return string(out.text);
        case 't':
            out.kind = JsonNode::Bool;
            out.boolean = true;
            return literal("true");
        case 'f':
            out.kind = JsonNode::Bool;
            return literal("false");
        case 'n':
            out.kind = JsonNode::Null;
            return literal("null");
        default:
            // Whatever starts no other value lands here, and number() refuses it unless it begins
            // with a digit or a minus.
            return number(out);
        }
    }

    bool list(JsonNode &out, int depth)
    {
        out.kind = JsonNode::List;
        ++p;
        blanks();
        // The empty list is settled before the loop because the loop demands a value on every
        // round. That is also what refuses [1,]: after the comma, value() meets the closing
        // bracket.
        if (p < end && *p == ']') {
            ++p;
            return true;
        }
        for (;;) {
            JsonNode item;
            blanks();
            if (!value(item, depth + 1))
                return false;
            out.items.append(std::move(item));
            blanks();
            if (p >= end)
                return false;
            if (*p == ',') {
                ++p;
                continue;
            }
            if (*p == ']') {
                ++p;
                return true;
            }
            return false;
        }
    }

    // Same course as list(), with a key and a colon before each value.
    bool object(JsonNode &out, int depth)
    {
        out.kind = JsonNode::Object;
        ++p;
        blanks();
        if (p < end && *p == '}') {
            ++p;
            return true;
        }
        for (;;) {
            blanks();
            QByteArray key;
            if (p >= end || *p != '"' || !string(key))
                return false;
            blanks();
            if (p >= end || *p != ':')
                return false;
            ++p;
            blanks();
            JsonNode item;
            if (!value(item, depth + 1))
                return false;
            // Key and value are added together, once both are read, so keys and items stay
            // parallel. Duplicate names are kept here and settled by member().
            out.keys.append(std::move(key));
            out.items.append(std::move(item));
            blanks();
            if (p >= end)
                return false;
            if (*p == ',') {
                ++p;
                continue;
            }
            if (*p == '}') {
                ++p;
                return true;
            }
            return false;
        }
    }

    static int hex(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }
    bool unit(char32_t &u)
    {
        if (end - p < 4)
            return false;
        u = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = hex(p[i]);
            if (h < 0)
                return false;
            u = u * 16 + char32_t(h);
        }
        p += 4;
        return true;
    }
    // Picks one to four bytes by the size of u: U+00E9 gives C3 A9. Halves of surrogate pairs must
    // not come here; string() replaces them first.
    static void utf8(QByteArray &out, char32_t u)
    {
        if (u < 0x80) {
            out += char(u);
        } else if (u < 0x800) {
            out += char(0xC0 | (u >> 6));
            out += char(0x80 | (u & 0x3F));
        } else if (u < 0x10000) {
            out += char(0xE0 | (u >> 12));
            out += char(0x80 | ((u >> 6) & 0x3F));
            out += char(0x80 | (u & 0x3F));
        } else {
            out += char(0xF0 | (u >> 18));
            out += char(0x80 | ((u >> 12) & 0x3F));
            out += char(0x80 | ((u >> 6) & 0x3F));
            out += char(0x80 | (u & 0x3F));
        }
    }

    // Collects plain bytes as a run and copies them in one piece when an escape or the closing
    // quote ends it. Expects p on the opening quote.
    bool string(QByteArray &out)
    {
        ++p; // opening quote
        const char *run = p;
        while (p < end) {
            const char c = *p;
            if (c == '"') {
                out.append(run, p - run);
                ++p;
                return true;
            }
            // Control characters must be escaped in JSON. The cast matters where char is signed:
            // bytes of non-ASCII text would be negative and fall below 0x20.
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\') {
                ++p;
                continue;
            }
            out.append(run, p - run);
            ++p;
            if (p >= end)
                return false;
            const char e = *p++;
            switch (e) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                char32_t u = 0;
                if (!unit(u))
                    return false;
                if (u >= 0xD800 && u <= 0xDBFF && end - p >= 6 && p[0] == '\\' && p[1] == 'u') {
                    const char *back = p;
                    p += 2;
                    char32_t low = 0;
                    if (unit(low) && low >= 0xDC00 && low <= 0xDFFF)
                        u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                    else
                        p = back;
                }
                if (u >= 0xD800 && u <= 0xDFFF)
                    u = 0xFFFD; // a lone half of a pair
                utf8(out, u);
                break;
            }
            default:
                return false;
            }
            // The next run starts behind the escape; otherwise its raw characters would be copied
            // as well.
            run = p;
        }
        return false;
    }

    // Checks the grammar first and converts afterwards, because from_chars alone would accept
    // forms JSON forbids. For 01 it stops after the zero and the caller refuses the 1.
    bool number(JsonNode &out)
    {
        const char *start = p;
        // Cleared by a point or an exponent, so 1e2 is a real and prints as 100.0.
        bool whole = true;
        if (p < end && *p == '-')
            ++p;
        if (p >= end)
            return false;
        if (*p == '0') {
            ++p;
        } else if (*p >= '1' && *p <= '9') {
            while (p < end && *p >= '0' && *p <= '9')
                ++p;
        } else {
            return false;
        }
        if (p < end && *p == '.') {
            whole = false;
            ++p;
            if (p >= end || *p < '0' || *p > '9')
                return false;
            while (p < end && *p >= '0' && *p <= '9')
                ++p;
        }
        if (p < end && (*p == 'e' || *p == 'E')) {
            whole = false;
            ++p;
            if (p < end && (*p == '+' || *p == '-'))
                ++p;
            if (p >= end || *p < '0' || *p > '9')
                return false;
            while (p < end && *p >= '0' && *p <= '9')
                ++p;
        }
        if (whole) {
            // An integer too large for 64 bits falls through to the real branch:
            // 9223372036854775808 is kept as a double and prints as 9223372036854776000.0.
            qint64 v = 0;
            const auto r = std::from_chars(start, p, v);
            if (r.ec == std::errc() && r.ptr == p) {
                out.kind = JsonNode::Integer;
                out.integer = v;
                return true;
            }
        }
        double d = 0;
        const auto r = std::from_chars(start, p, d);
        if (r.ptr != p && r.ec != std::errc::result_out_of_range)
            return false;
        out.kind = JsonNode::Real;
        out.real = d;
        return true;
    }
};

void appendString(QByteArray &out, const QByteArray &text)
{
    out += '"';
    for (char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
                out += "\\u00" + QByteArray::number(int(c), 16).rightJustified(2, '0');
            else
                out += c;
        }
    }
    out += '"';
}

// Adds to out as it descends, so nested values share one buffer. [1, 2.50, {"a": null}] becomes
// [1,2.5,{"a":null}].
void appendCompact(QByteArray &out, const JsonNode &n)
{
    switch (n.kind) {
    case JsonNode::Null:
        out += "null";
        return;
    case JsonNode::Bool:
        out += n.boolean ? "true" : "false";
        return;
    case JsonNode::Integer:
        out += QByteArray::number(n.integer);
        return;
    case JsonNode::Real:
        // realText leaves a point or an exponent in the number, so 3.0 is still a real when parsed
        // again.
        out += realText(n.real);
        return;
    case JsonNode::Text:
        appendString(out, n.text);
        return;
    case JsonNode::List:
        out += '[';
        for (qsizetype i = 0; i < n.items.size(); ++i) {
            if (i)
                out += ',';
            appendCompact(out, n.items.at(i));
        }
        out += ']';
        return;
    case JsonNode::Object:
        out += '{';
        for (qsizetype i = 0; i < n.items.size(); ++i) {
            if (i)
                out += ',';
            // Relies on keys being as long as items, which the parser guarantees; a node built by
            // hand must keep to it.
            appendString(out, n.keys.at(i));
            out += ':';
            appendCompact(out, n.items.at(i));
        }
        out += '}';
        return;
    }
}

} // namespace

std::optional<JsonNode> parseJson(QByteArrayView text) { return Parser(text).document(); }

QByteArray compactJson(const JsonNode &node)
{
    QByteArray out;
    appendCompact(out, node);
    return out;
}

} // namespace qv::exportfiles
