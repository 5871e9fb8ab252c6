/*
 * Connects the LabelOutputs interface to the Zebra and Brother dispatchers. Each print or status
 * call is forwarded to a static dispatcher function, awaited, and its result copied into the
 * interface's own structs, so callers do not depend on dispatcher types. LabelOutputs::current()
 * picks the installed replacement if there is one, else the built-in object.
 */
#include "rendering/label_outputs.h"

#include "rendering/brother_usb_dispatcher.h"
#include "rendering/zebra_zpl_dispatcher.h"

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// The real outputs: the Zebra bitmap job and the Brother QL over USB.
class BuiltinLabelOutputs final : public LabelOutputs
{
public:
    bool looksLikeZebra(const QString &queue) const override { return ZebraZplDispatcher::looksLikeZebra(queue); }
    QCoro::Task<ZebraJobResult> zebraPrint(TemplatePayload payload, std::optional<double> heightMm, std::optional<double> widthMm,
                                           QString queue, bool rotate90, std::optional<QString> host) override
    {
        const ZebraResult r = co_await ZebraZplDispatcher::print(std::move(payload), heightMm, widthMm, std::move(queue),
                                                                 rotate90, std::move(host));
        co_return ZebraJobResult{r.ok, r.error, r.via};
    }
    bool brotherAvailable() override { return BrotherUsbDispatcher::isAvailable(); }
    QCoro::Task<std::optional<BrotherProbe>> brotherStatus() override
    {
        const std::optional<BrotherStatus> st = co_await BrotherUsbDispatcher::queryStatus();
        if (!st)
            co_return std::nullopt;
        BrotherProbe p;
        p.width = st->width;
        p.kind = st->kind;
        // A length of 0 is passed on as an empty optional, so callers test for presence rather
        // than for zero.
        if (st->length > 0)
            p.length = st->length;
        p.text = st->toString();
        co_return p;
    }
    QCoro::Task<BrotherJobResult> brotherPrint(int mediaType, TemplatePayload payload, int tapeWidthMm, bool rotate90,
                                               double bottomPadMm, double topPadMm, int labelLengthMm) override
    {
        // Only the low byte of mediaType survives the cast; 0x0A and 0x0B pass unchanged.
        const BrotherUsbResult r = co_await BrotherUsbDispatcher::print(quint8(mediaType), std::move(payload), tapeWidthMm,
                                                                        rotate90, bottomPadMm, topPadMm, labelLengthMm);
        co_return BrotherJobResult{r.ok, r.error, r.model};
    }
};

// Not owned: an installed object must outlive its use here, or be removed with setCurrent(nullptr)
// before it is destroyed.
LabelOutputs *g_current = nullptr;

} // namespace

LabelOutputs &LabelOutputs::current()
{
    static BuiltinLabelOutputs builtin;
    return g_current ? *g_current : builtin;
}

void LabelOutputs::setCurrent(LabelOutputs *outputs) { g_current = outputs; }

} // namespace qv
