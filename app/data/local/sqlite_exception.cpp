/*
 * Formats the what() text once, at construction, from the code, message and statement, while the
 * three parts are also kept apart so that callers can read them without parsing the text.
 */
#include "data/local/sqlite_exception.h"

namespace qv {

namespace {

std::string describe(int code, const QString &message, const QString &statement)
{
    QString text = QStringLiteral("SqliteException(%1): %2").arg(code).arg(message);
    if (!statement.isEmpty())
        text += QStringLiteral("\n  Causing statement: ") + statement;
    return text.toStdString();
}

} // namespace

SqliteException::SqliteException(int extendedCode, const QString &message, const QString &statement)
    : std::runtime_error(describe(extendedCode, message, statement))
    , m_extendedCode(extendedCode)
    , m_message(message)
    , m_statement(statement)
{}

} // namespace qv
