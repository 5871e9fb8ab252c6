#pragma once

#include <QString>

#include <stdexcept>

namespace qv {

// A statement or connection failure reported by SQLite. The text names the result code, the
// library's message and the statement text (statements never carry secrets: values are bound
// and the connection is keyed through the C interface).
class SqliteException : public std::runtime_error
{
public:
    SqliteException(int extendedCode, const QString &message, const QString &statement = QString());

    int extendedCode() const { return m_extendedCode; }
    int resultCode() const { return m_extendedCode & 0xff; }
    QString message() const { return m_message; }
    QString statement() const { return m_statement; }
    QString text() const { return QString::fromStdString(what()); }

private:
    int m_extendedCode;
    QString m_message;
    QString m_statement;
};

} // namespace qv
