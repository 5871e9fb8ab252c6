#include "rendering/label_outputs.h"

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// The outputs of this build: Zebra queues are recognised by name; the Zebra bitmap and
// Brother USB outputs are wired in by their own modules through setCurrent.
class BuiltinLabelOutputs final : public LabelOutputs
{
public:
    bool looksLikeZebra(const QString &queue) const override
    {
        const QString n = queue.toLower();
        return n.contains(u"zebra") || n.contains(u"ztc_") || n.contains(u"ztc-") || n.startsWith(u"zd")
            || n.contains(u"_zd") || n.startsWith(u"zt") || n.contains(u"_zt") || n.startsWith(u"zq")
            || n.contains(u"_zpl");
    }
    QCoro::Task<ZebraJobResult> zebraPrint(TemplatePayload, std::optional<double>, std::optional<double>, QString,
                                           bool, std::optional<QString>) override
    {
        co_return ZebraJobResult{false, u"Zebra bitmap output not available"_s, std::nullopt};
    }
    bool brotherAvailable() override { return false; }
    QCoro::Task<std::optional<BrotherProbe>> brotherStatus() override { co_return std::nullopt; }
    QCoro::Task<BrotherJobResult> brotherPrint(int, TemplatePayload, int, bool, double, double) override
    {
        co_return BrotherJobResult{false, u"Brother USB output not available"_s, std::nullopt};
    }
};

LabelOutputs *g_current = nullptr;

} // namespace

LabelOutputs &LabelOutputs::current()
{
    static BuiltinLabelOutputs builtin;
    return g_current ? *g_current : builtin;
}

void LabelOutputs::setCurrent(LabelOutputs *outputs)
{
    g_current = outputs;
}

} // namespace qv
