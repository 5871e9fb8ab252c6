#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>

namespace qv {

// Labels the printer accepted whose status report has not been answered yet: one queue id a
// line in "print_journal" under the application support folder. An id is appended and
// flushed to disk the moment its printer accepts a label, before the report goes out, so that
// a crash (or a kill) between the print and the report leaves a trace: the next session
// start moves the ids into the LabelReportOutbox, and they are never printed again.
class PrintJournal
{
public:
    static constexpr const char *fileName = "print_journal";

    static QString path();
    // Appends the id and flushes it to the disk, off the event loop.
    static QCoro::Task<void> record(qint64 id);
    static QList<qint64> ids();
    // Drops the id once its report was answered (or kept in the outbox).
    static void remove(qint64 id);
    // Every recorded id joins the outbox, and the journal is emptied. Answers those ids.
    static QList<qint64> moveToOutbox();
};

} // namespace qv
