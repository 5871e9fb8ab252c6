#pragma once

#include "rendering/template_payload.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace qv {

// What the template print manager needs of the Zebra bitmap and Brother QL USB outputs.
struct ZebraJobResult
{
    bool ok = false;
    std::optional<QString> error;
    std::optional<QString> via;
};

struct BrotherProbe
{
    int width = 0;             // mm
    int kind = 0;              // 0x0A continuous tape, 0x0B die-cut labels
    std::optional<int> length; // mm, labels only
    QString text;              // the status's text form
};

struct BrotherJobResult
{
    bool ok = false;
    std::optional<QString> error;
    std::optional<QString> model;
};

// The label outputs behind the spooler-independent paths. The process-wide instance wires
// the real Zebra and Brother outputs; tests install their own.
class LabelOutputs
{
public:
    virtual ~LabelOutputs() = default;

    virtual bool looksLikeZebra(const QString &queue) const = 0;
    virtual QCoro::Task<ZebraJobResult> zebraPrint(TemplatePayload payload, std::optional<double> heightMm,
                                                   std::optional<double> widthMm, QString queue, bool rotate90,
                                                   std::optional<QString> host) = 0;
    virtual bool brotherAvailable() = 0;
    virtual QCoro::Task<std::optional<BrotherProbe>> brotherStatus() = 0;
    virtual QCoro::Task<BrotherJobResult> brotherPrint(int mediaType, TemplatePayload payload, int tapeWidthMm, bool rotate90,
                                                       double bottomPadMm, double topPadMm, int labelLengthMm) = 0;

    static LabelOutputs &current();
    // nullptr restores the built-in outputs; the caller keeps ownership.
    static void setCurrent(LabelOutputs *outputs);
};

} // namespace qv
