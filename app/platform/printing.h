#pragma once

#include "platform/plugin_registry.h"

#include <QCoroTask>
#include <QList>
#include <QString>

namespace qv {

// One print queue as the printing facility describes it.
struct PrinterRecord
{
    QString name;
    QString url;   // address; the queue name for queues found by lpstat
    QString model; // empty when unknown
    bool isDefault = false;
    bool isAvailable = true;

    bool operator==(const PrinterRecord &) const = default;
};

// The system's printing facility.
class Printing : public Plugin
{
public:
    static constexpr const char *pluginName = "printing";

    // The print queues the system knows.
    virtual QCoro::Task<QList<PrinterRecord>> listPrinters() = 0;

    static Printing *current() { return PluginRegistry::instance().get<Printing>(); }
};

} // namespace qv
