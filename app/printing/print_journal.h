#pragma once

#include "printing/label_report_outbox.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace qv {

// What the printers were handed and the platform has not been told yet: one line per step in
// "print_journal" under the application support folder (user-only, 0600).
//
//   "sending ID cCOMPANY USER uUUID nNAME tSECS ."  the label's bytes are about to go to a printer;
//   "printed ID cCOMPANY USER tSECS ."              the printer took them;
//   "held ID cCOMPANY USER uUUID nNAME tSECS ."     a send that began in an earlier session and
//                                                   had no outcome: the label may have printed,
//                                                   the operator was told and prints it by hand;
//   "done ID cCOMPANY USER ."                       it did not print, or its report was answered
//                                                   (or kept in the LabelReportOutbox).
//
// The company, uuid and name are percent-encoded, SECS is the time of the line (seconds since
// the epoch); the last line of a label and account holds. A line is read only when it is whole:
// its fields all there and the closing "." (a line cut by a power cut or a full disk is
// ignored, and an append first ends such a tail with a line feed, so it never runs into the
// next line). Lines of earlier versions are read as they were written: "ID cCOMPANY USER" or
// the id alone (a printed label) and the state lines without time and ".".
//
// What the journal holds is kept in memory, read from the file once per process; the lines are
// written in order by one writer thread, the "sending" and outcome lines synced to the disk,
// and the file is rewritten from memory now and then (at start-up, and when it holds many
// more lines than labels). Held lines older than kHeldDays are dropped.
//
// A crash (or a kill) anywhere between the first line and the report therefore leaves a trace:
// printed labels are reported at the next session start, never printed again; labels whose
// send had begun are never printed again by themselves.
class PrintJournal
{
public:
    static constexpr const char *fileName = "print_journal";
    static constexpr int kHeldDays = 30;

    // A label the journal holds a send of, as the "sending" line named it.
    struct Label
    {
        qint64 id = 0;
        PrintAccount account;
        QString uuid;
        QString name;
    };

    // Why the last line could not be written.
    enum class Problem { full, readOnly, notAFile, other };
    struct WriteFailure
    {
        Problem problem = Problem::other;
        QString path;
        QString detail; // the system's own text, for the console
    };

    static QString path();

    // Before the label's bytes go to a printer: the "sending" line, written and synced by the
    // writer thread. Until its outcome (printed, notPrinted) is on the disk the send counts as
    // in progress in this process. Answers whether the line reached the disk; when it did not,
    // the journal is as before and writeFailure() says why.
    static QCoro::Task<bool> sending(Label label);
    // The printer took the label: the "printed" line, synced, after every line before it.
    static void printed(qint64 id, const PrintAccount &account = {});
    // The label did not print: it leaves the journal.
    static void notPrinted(qint64 id, const PrintAccount &account = {});
    // Sends of this process whose outcome is not on the disk yet.
    static int sendsInProgress();
    // Blocks until every line asked for is written (a quit, tests).
    static void waitForWrites();
    // The last write failed: what and where; nothing once a write succeeded again.
    static std::optional<WriteFailure> writeFailure();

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

    // Reads the file again, as the start of a new process does (the journal is otherwise read
    // once, at its first use). Waits for the lines still being written first.
    static void reload();
    // Lines the last reading of the file went through (whole or not).
    static qsizetype linesRead();
};

} // namespace qv
