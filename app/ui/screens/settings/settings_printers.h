#pragma once

#include "rendering/printer_caps.h"
#include "rendering/printer_detect.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace qv {

// What the spooler listed: queue names in its order and the non-empty descriptions.
struct PrinterProbe
{
    QStringList names;
    QHash<QString, QString> descriptions;
};

// Queue names of "lpstat -p" output: the second word of each line that starts with a word;
// names that begin with "-" or hold ":" are skipped.
QStringList parseLpstatQueues(const QString &output);
// Descriptions of "lpstat -l -p" output: an indented "Description:" line (or its translation)
// under a queue's header line, trimmed; an empty one gives none, a later one replaces it.
QHash<QString, QString> parseLpstatDescriptions(const QString &output);

// Runs both lpstat commands (3 s each, killed at the limit) and writes the console lines. A
// command that cannot run or times out ends the probe with what was gathered; a non-zero
// exit status only adds nothing. With an owner, the probe ends with it: a command under way is
// killed when the owner goes, and nothing more is run or written to the console.
QCoro::Task<PrinterProbe> probePrinterQueues(QString lpstat, QPointer<QObject> owner = {});

// The queue a visit of the settings screen selects, and whether it writes it as the stored
// queue (and the controller's choice).
struct QueueResolution
{
    std::optional<QString> queue;
    bool detected = false; // the queue is one the spooler listed
    bool store = false;    // nothing was stored: the chosen queue becomes "printer_name"
};

// A stored queue always stays selected, listed or not (a driverless queue vanishes while its
// printer is off; opening the screen must not send later labels elsewhere). With nothing
// stored: the controller's queue when listed, else the first listed queue, else none.
QueueResolution resolveValid(const std::optional<QString> &controller, const QString &stored, const QSet<QString> &detected,
                             const QStringList &list);

// The text of the supported-sizes box; none when the box is not shown (no media).
std::optional<QString> capsSummary(const PrinterCapabilities &caps);

// "Brother", "Zebra", "Genérica".
QString kindBadgeText(PrinterKind kind);
QColor kindColor(PrinterKind kind);

// The routing row's description for the switch and the detected kinds.
QString autoRoutingText(bool on, const QList<PrinterKind> &kinds);
bool bothKindsPresent(const QList<PrinterKind> &kinds);

} // namespace qv
