#pragma once

#include "rendering/template_payload.h"
#include "rendering/zebra_zpl.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>

namespace qv {

// The result of one Zebra print: `via` is "tcp:HOST:PORT", "tcp" or "cups-raw" (absent when
// the job never reached a channel).
struct ZebraResult
{
    bool ok = false;
    std::optional<QString> error;
    std::optional<QString> via;
};

// Prints a label on a Zebra as one bitmap in a ZPL job, over TCP or as a raw spooler job,
// and finds the loaded label size (settings, the printer's "^HH" report, the spooler).
class ZebraZplDispatcher
{
public:
    // The whole print: media size cascade, fit, render at the queue's resolution (at most
    // 20 s), pack, then TCP to the host or a raw job on the queue.
    static QCoro::Task<ZebraResult> print(TemplatePayload payload, std::optional<double> heightOverrideMm,
                                          std::optional<double> widthOverrideMm, QString queue, bool rotate90,
                                          std::optional<QString> host);

    static bool looksLikeZebra(const QString &name) { return ZebraZpl::looksLikeZebra(name); }
    static int dpiFromName(const QString &name) { return ZebraZpl::dpiFromName(name); }

    // The media size cascade of a print: overrides (0 or absent: unknown), the printer's
    // report, the queue's default page size, then 60 × 40 mm.
    static QCoro::Task<LabelSizeMm> resolveMedia(std::optional<double> heightOverrideMm, std::optional<double> widthOverrideMm,
                                                 QString queue, std::optional<QString> host);

    // Packs a rendered label and sends it; "^LL" is the bitmap's height.
    static QCoro::Task<ZebraResult> sendBitmap(QByteArray rgba, int widthPx, int heightPx, QString queue,
                                               std::optional<QString> host);

    static QCoro::Task<LabelSizeMm> queryMediaMm(QString queue);
    // The printer's own report over TCP (when a host is given), else over USB.
    static QCoro::Task<std::optional<LabelSizeMm>> queryPhysicalMediaViaUsb(std::optional<QString> host);
    static QCoro::Task<ZebraResult> sendOverTcp(QString host, QByteArray bytes);
    static QCoro::Task<ZebraResult> sendViaCupsRaw(QString queue, QByteArray bytes);

    // Bounds on reading a "^HH" report over TCP: the connection limit, the wait for more data,
    // the whole read and the reply's size.
    struct HostInfoLimits
    {
        int connectMs = 3000;
        int idleMs = 3000;
        int totalMs = 8000;
        qsizetype maxBytes = 64 * 1024;
    };
    static HostInfoLimits hostInfoLimits();
    static void setHostInfoLimits(const HostInfoLimits &limits);

    // The "^HH" report bytes over TCP, bounded by the limits; empty on failure.
    static QCoro::Task<QByteArray> readHostInfoOverTcp(ZebraHost host);
};

} // namespace qv
