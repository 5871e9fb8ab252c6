#pragma once

#include <QString>

namespace qv::test {

struct ShellResult
{
    int exitCode = -1;
    QString out;
    QString err;
    bool ok() const { return exitCode == 0; }
};

// Runs the `sqlcipher` command-line shell on a database file as an independent reader or
// writer: the script is preceded by "PRAGMA key = '…';" (quotes doubled) and the shell stops
// at the first error. An empty key runs the script on an unkeyed connection.
ShellResult runSqlcipher(const QString &path, const QString &key, const QString &script);

// Doubles every single quote, for a value placed between single quotes in SQL text.
QString sqlQuoted(const QString &text);

} // namespace qv::test
