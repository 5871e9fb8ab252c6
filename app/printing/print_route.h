#pragma once

#include "rendering/printer_detect.h"
#include "utils/preference_keys.h"
#include "utils/setting.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace qv {

// The printer settings one print run reads: the same values decide whether a run may start
// and where each label goes.
struct PrintSettings
{
    static inline const Setting<QString> &printerName = prefs::printerName;
    static inline const Setting<QString> &zebraHostSetting = prefs::zebraHost;
    static inline const Setting<bool> &autoRoutingSetting = prefs::printerAutoRouting;

    // "printer_name" when the store holds that key (even empty), else the chosen queue; an
    // empty text counts as none.
    std::optional<QString> printer;
    // "zebra_host"; empty counts as none.
    std::optional<QString> zebraHost;
    // "printer_auto_routing", true when absent or when the store is not ready.
    bool autoRouting = true;

    static PrintSettings read(const QString &selectedPrinter);
    // A run can print somewhere: a print queue or a Zebra host is set.
    bool hasTarget() const { return printer.has_value() || zebraHost.has_value(); }
};

struct PrintRouteInputs
{
    QString engine; // the template's engine, "pdf" without a template
    PrintSettings settings;
    // The kind of the chosen queue: from the detection map with automatic routing, detected
    // alone without it; generic when there is no queue.
    PrinterKind printerKind = PrinterKind::generic;
    // With automatic routing: every known queue's kind in the order of the known queues.
    QList<std::pair<QString, PrinterKind>> knownKinds;
};

struct PrintRoute
{
    QString note;                          // for the console line
    std::optional<QString> engineOverride; // "pdf" when a ZPL template prints as PDF
    std::optional<QString> printer;        // the queue handed to the print manager
    std::optional<QString> zebraHost;      // always the "zebra_host" setting
};

// Where one label goes. Pure: every input is given.
PrintRoute decidePrintRoute(const PrintRouteInputs &in);

} // namespace qv
