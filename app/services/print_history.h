#pragma once

#include "services/print_outcome.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace qv {

enum class PrintHistoryStatus { ok, failed };

QString printHistoryStatusName(PrintHistoryStatus status);

// One print attempt as the history keeps it.
struct PrintHistoryEntry
{
    QString id;
    qint64 queueId = 0;
    QString entityType = QStringLiteral("part");
    QString partsInternalId;
    QString name;
    std::optional<QString> templateName;
    QDateTime at; // in the zone its stored text names (local when none)
    PrintHistoryStatus status = PrintHistoryStatus::ok;
    std::optional<QString> error;
    std::optional<QString> pdfPath;

    // False when the stored "at" was absent or not a date: `at` then holds the reading time
    // (for display), the entry never counts as printed today, and toJson writes the stored
    // value back unchanged.
    bool atKnown = true;
    QJsonValue storedAt;

    // Throws JsonTypeError when "queueId" is present and not a number.
    static PrintHistoryEntry fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
};

// The last 200 print attempts of this computer, newest first, in the preference
// "print_history_v1" (through SpUtil).
class PrintHistory
{
public:
    static constexpr int kMaxEntries = 200;
    static const QString &preferenceKey();

    // Newest first. A stored value that is not a JSON array reads as empty; elements that are
    // not objects or cannot be read are skipped, the others kept.
    static QList<PrintHistoryEntry> load();
    // Prepends the entry and keeps the newest 200; the preview of an entry that leaves is
    // deleted unless a kept entry refers to it. load() sees it at once; the preference is
    // written kWriteDelayMs later, once for all entries appended meanwhile (a print run), and
    // when the application quits.
    static QCoro::Task<void> append(PrintHistoryEntry entry);
    // Writes entries not yet stored now.
    static QCoro::Task<void> flush();
    static constexpr int kWriteDelayMs = 250;
    // Forgets every entry and deletes their stored previews.
    static QCoro::Task<void> clear();
    // Entries with status ok whose date is today's date (by the application clock).
    static int countPrintedToday();
    // Whether a failed entry of that label (queue id and uuid) with that error is kept: a
    // label retried while it keeps failing the same way needs no second one.
    static bool holdsFailure(qint64 queueId, const QString &id, const std::optional<QString> &error);

    // Entries of a label the check answers true for (a label that may have printed, whose
    // outcome the operator has still to find out) are not pushed out by newer ones.
    using KeptWhile = bool (*)(qint64 queueId);
    static void setKeptWhile(KeptWhile keep);

    // The folder the previews are written to; only files directly inside it are ever deleted.
    static QString previewFolder();
};

} // namespace qv
