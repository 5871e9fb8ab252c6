#pragma once

#include "printing/label_report_outbox.h"

#include <QCoroTask>
#include <QList>
#include <QString>

namespace qv {

// Labels the printer accepted whose status report has not been answered yet: one line per
// label in "print_journal" under the application support folder, the queue id and the account
// that printed it ("ID cCOMPANY USER", the company percent-encoded; a line of an earlier version
// holds the id alone, and so does one whose account was not known). An id is appended and
// flushed to disk the moment its printer accepts a label, before the report goes out, so that
// a crash (or a kill) between the print and the report leaves a trace: the next session
// start moves the ids into the LabelReportOutbox, and they are never printed again.
class PrintJournal
{
public:
    static constexpr const char *fileName = "print_journal";

    static QString path();
    // Appends the id with its account and flushes it to the disk, off the event loop. The
    // write is handed to the worker before record returns: it happens even when the caller is
    // never resumed (its run ended, the event loop has stopped), and the application's end
    // waits for it.
    static QCoro::Task<void> record(qint64 id, PrintAccount account = {});
    // Every recorded id, of any account.
    static QList<qint64> ids();
    // Drops the account's id once its report was answered (or kept in the outbox).
    static void remove(qint64 id, const PrintAccount &account = {});
    // Every recorded id joins the outbox under its account, and the journal is emptied.
    // Answers those ids.
    static QList<qint64> moveToOutbox();
};

} // namespace qv
