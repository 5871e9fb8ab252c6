#pragma once

#include "model/label_list_data.h"
#include "printing/label_report_outbox.h"
#include "printing/print_dialogs.h"
#include "printing/queue_work.h"
#include "rendering/template_print_result.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace qv {

class HomeController;
class QuorvelRepository;

// The print run of the queue controller: prints the selected labels one by one in queue order
// (decode, route, print, preview, history, status report) and removes the printed ones from
// the queue. Lives as long as its controller, whose processSelectedLabels it serves.
//
// Every label id prints at most once: a label that printed is never printed again, even when
// a later step of its attempt failed. Before a label's bytes go to a printer the PrintJournal
// (on disk) holds its send, and the outcome after, so that even a crash during the send or
// before the report cannot print it twice by itself; a status report that could not be delivered waits in the LabelReportOutbox,
// and ids held there, or delivered from there in this session, count as printed.
class PrintRun : public QObject
{
    Q_OBJECT
public:
    // Becomes the controller's print run; owned by it.
    static PrintRun *attach(HomeController *controller);

    QCoro::Task<void> processSelectedLabels(QObject *context, QueueWork work = QueueWork::byHand);
    // Labels of the signed-in account whose send began in an earlier session and has no
    // outcome: they may have printed. They stay queued for the operator to print by hand (an
    // automatic run passes them by); the operator is told once, in context, and each gets a
    // history entry.
    QCoro::Task<void> holdInterruptedSends(QObject *context);
    QCoro::Task<void> printSingle(QObject *context, LabelListData label);

    // What became of a status report.
    // failed: not answered; unreadable: not JSON; refused: the envelope says it failed (all
    // three kept in the outbox); notFound: the platform knows no such label for the account.
    enum class Report { delivered, failed, unreadable, refused, notFound };
    QCoro::Task<Report> apiCallForLabelUpdateStatus(QObject *context, std::optional<qint64> id);

    // Sends the reports kept from earlier runs; answers how many got through. The labels
    // delivered count as printed for the controller (and leave its queue).
    QCoro::Task<int> flushOutbox();

    bool printedThisSession(qint64 id) const { return m_printed.contains(id); }
    // Printed in this session, or earlier with its report still journalled, kept or delivered now.
    bool countsAsPrinted(qint64 id) const;

    // The folder of the PDF previews: application support + "/print_previews".
    static QString previewFolder();

    // The one line "[print] <local ISO time> step=<step> id=<id> <details>".
    static QString stepLine(const QString &step, std::optional<qint64> id, const QString &details);

private:
    explicit PrintRun(HomeController *controller);
    // The account of the controller's signed-in user (unknown without one).
    PrintAccount account() const;
    QCoro::Task<void> doPrintSelected(QObject *context, QStringList ids);
    // One label; answers whether it printed (and so leaves the queue).
    QCoro::Task<bool> printOne(QObject *context, const LabelListData &label, int count, int total);
    // The "sending" line could not be written: whether the label goes out all the same. An
    // automatic run never sends it (the operator is told once while the journal stays
    // unwritable); a run by hand asks the operator, once for the run.
    QCoro::Task<bool> mayGoUnmarked(QObject *context, const LabelListData &label);
    // What is wrong with the journal and where, in the operator's words.
    static QString unmarkedReason();
    static std::optional<QString> writePreview(const QByteArray &pdf, std::optional<qint64> id);
    // Waits for the status report still travelling, if any.
    QCoro::Task<void> settleReport();
    void showPrintDialog(QObject *context, const QString &message, const QString &title);
    // A label that did not print: by hand the print dialog at once; in background a line of
    // the run's one notice (tellFailures), which says nothing new while the same labels keep
    // failing for the same causes.
    void labelFailed(QObject *context, const LabelListData &label, const QString &title, const QString &message,
                     const QString &cause);
    // The background run's notice: the labels printed, and the ones that fail grouped by cause
    // when any of them is new since the last notice.
    void tellFailures(QObject *context, int printedCount);
    // Answers whether a screen was there to show it.
    bool toast(QObject *context, const QString &message, int durationMs = 4000);
    // A label whose render ran out of time is tried again by a later automatic run, after a
    // pause that doubles with each time-out in a row, so one that always times out does not
    // hold the label worker back to back; by hand it always renders again.
    bool waitsAfterTimeOut(qint64 id) const;
    void noteRenderTime(std::optional<qint64> id, const TemplatePrintResult &result);

    // A label that failed in the background run in progress, and why.
    struct Failure
    {
        QString label; // the queue id (or uuid) in text form
        QString title;
        QString cause;
        bool operator==(const Failure &) const = default;
    };

    QPointer<HomeController> m_controller;
    QuorvelRepository *m_repository = nullptr;
    QSet<qint64> m_printed;
    PrintDialogId m_dialog = 0;
    // The last printed label's status report: at most one travels while the next label
    // prints; each is answered before the next one goes out and before the run ends.
    std::optional<QCoro::Task<Report>> m_reportInFlight;
    // Who started the run in progress (by hand while none runs).
    QueueWork m_work = QueueWork::byHand;
    QList<Failure> m_failures;     // of the background run in progress
    QList<Failure> m_toldFailures; // as the last background notice told them
    QString m_toldRefusal;         // the last refusal of a background run told ("" after a run)
    struct TimedOut
    {
        int times = 0;          // in a row
        qint64 notBeforeMs = 0; // on the clock's steady count
    };
    QHash<qint64, TimedOut> m_timedOut;
    bool m_unmarked = false;          // this run stopped at a label the journal could not mark
    bool m_unmarkedConfirmed = false; // the operator chose to print this run without marks
    bool m_toldUnmarked = false;      // the operator was told the journal cannot be written
    // The label that may have printed which the operator chose to print again, during printSingle.
    std::optional<qint64> m_confirmedHeld;
};

} // namespace qv
