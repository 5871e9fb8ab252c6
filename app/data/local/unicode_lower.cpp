/*
 * Lower-cases one SQL value, with a byte loop when it is pure ASCII and through QString otherwise,
 * and registers that callback on a connection under the built-in name "lower", so SQL that already
 * calls LOWER needs no change.
 */
#include "data/local/unicode_lower.h"

#include <QString>

#include <cstring>
#include <sqlite3.h>

namespace qv {

namespace {

void unicodeLower(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    // Read after sqlite3_value_text, since that call may convert the value and so change its byte
    // count.
    const int size = sqlite3_value_bytes(argv[0]);
    if (!text) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    bool ascii = true;
    for (int i = 0; i < size && ascii; ++i)
        ascii = static_cast<unsigned char>(text[i]) < 0x80;
    if (ascii) {
        // The common case of a plain ASCII value: fold in place, no detour through UTF-16.
        auto *out = static_cast<char *>(sqlite3_malloc(size + 1));
        if (!out) {
            sqlite3_result_error_nomem(ctx);
            return;
        }
        for (int i = 0; i < size; ++i) {
            const char c = text[i];
            out[i] = (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c;
        }
        out[size] = '\0';
        // SQLite takes over the buffer and frees it with sqlite3_free; below, SQLITE_TRANSIENT
        // makes it copy instead, because lowered is gone on return.
        sqlite3_result_text(ctx, out, size, sqlite3_free);
        return;
    }
    const QByteArray lowered = QString::fromUtf8(text, size).toLower().toUtf8();
    sqlite3_result_text64(ctx, lowered.constData(), sqlite3_uint64(lowered.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
}

} // namespace

void registerUnicodeLower(sqlite3 *db)
{
    sqlite3_create_function_v2(db, "lower", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr, &unicodeLower,
                               nullptr, nullptr, nullptr);
}

} // namespace qv
