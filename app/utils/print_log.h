#pragma once

#include <QString>

namespace qv {

// An optional append-only log of the printer paths, for troubleshooting: off until start-up
// switches it on (preference "enable_print_log"). Each record is one UTF-8 line
// "[<local ISO time>] [<tag>] <message>" in "da-vezuvedi-print.log" in the temporary folder,
// and "[<tag>] <message>" on the console. Tags in use: "tpm", "brother-usb", "brother-status".
//
// The file is opened without following links, created with mode 0600, and used only when it is
// a regular file of this user with a single name, so nobody else can pre-create or redirect it;
// otherwise records go to the console only.
class PrintLog
{
public:
    static void setEnabled(bool enabled);
    static bool isEnabled();

    // Synchronous; never fails.
    static void write(const QString &tag, const QString &message);

    // The log file's path.
    static QString filePath();

    // Closes the file so the next record resolves it again (tests).
    static void resetForTests();
};

} // namespace qv
