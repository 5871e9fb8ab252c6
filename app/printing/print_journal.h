#pragma once

#include "printing/label_report_outbox.h"

#include <QList>
#include <QString>

namespace qv {

// What the printers were handed and the platform has not been told yet: one line per step in
// "print_journal" under the application support folder, on the disk before the step goes on.
//
//   "sending ID cCOMPANY USER uUUID nNAME"  the label's bytes are about to go to a printer;
//   "printed ID cCOMPANY USER"              the printer took them;
//   "held ID cCOMPANY USER uUUID nNAME"     a send that began in an earlier session and had no
//                                           outcome: the label may have printed, the operator
//                                           was told and prints it by hand only.
//
// The company, uuid and name are percent-encoded; the last line of a label and account holds.
// A line of an earlier version holds "ID cCOMPANY USER" or the id alone: a printed label. A
// label that did not print leaves the journal, and so does one whose report was answered (or
// kept in the LabelReportOutbox). A crash (or a kill) anywhere between the first line and the
// report therefore leaves a trace: printed labels are reported at the next session start,
// never printed again; labels whose send had begun are never printed again by themselves.
class PrintJournal
{
public:
    static constexpr const char *fileName = "print_journal";

    // A label the journal holds a send of, as the "sending" line named it.
    struct Label
    {
        qint64 id = 0;
        PrintAccount account;
        QString uuid;
        QString name;
    };

    static QString path();

    // Before the label's bytes go to a printer: writes the "sending" line and flushes it to the
    // disk on the calling thread. Until its outcome (printed, notPrinted) the send counts as in
    // progress in this process. Answers whether the line reached the disk.
    static bool sending(const Label &label);
    // The printer took the label: the "printed" line, on the disk before this returns.
    static void printed(qint64 id, const PrintAccount &account = {});
    // The label did not print: it leaves the journal.
    static void notPrinted(qint64 id, const PrintAccount &account = {});
    // Sends of this process with a "sending" line and no outcome yet.
    static int sendsInProgress();

    // Every id recorded as printed (whose report is still to be answered), of any account.
    static QList<qint64> ids();
    // Drops the account's id once its report was answered (or kept in the outbox).
    static void remove(qint64 id, const PrintAccount &account = {});
    // Every printed id joins the outbox under its account and leaves the journal; sends without
    // an outcome stay. Answers the ids moved.
    static QList<qint64> moveToOutbox();

    // The sends of account (or of no known account) that began in an earlier session and have
    // no outcome become held; answers them. Sends of this process still in progress are not.
    static QList<Label> holdInterrupted(const PrintAccount &account);
    // Whether id printed with its report still to be answered.
    static bool holdsPrinted(qint64 id);
    // Whether a run of this process is sending id now (the run of an earlier sign-in ending its
    // send, perhaps).
    static bool isBeingSent(qint64 id);
    // Whether id may have printed without its outcome being known (held, or a send without an
    // outcome that is not in progress here): it prints by hand only.
    static bool mayHavePrinted(qint64 id);
};

} // namespace qv
