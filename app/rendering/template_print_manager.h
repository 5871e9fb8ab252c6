#pragma once

#include "rendering/device_resolution.h"
#include "rendering/template_payload.h"
#include "rendering/template_print_result.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace qv {

// How a PDF label fits the loaded media.
struct MediaResolution
{
    bool isContinuous = false;
    QStringList opts;
    bool rotate90 = false;
    std::optional<double> targetH;
    std::optional<double> targetW;
    // The page size asked for and whether the spooler turns the page.
    std::optional<QString> pageSize;
    bool turned = false;
    // The resolution the queue sends jobs at (its marked "Resolution" choice), when it names one.
    std::optional<DeviceResolution> resolution;
};

// Prints one label on the chosen printer: ZPL templates over TCP to a Zebra host, then as a
// raw spooler job, then as PDF; every other template through the Brother probe and the
// spooler's media, the Zebra bitmap job, the Brother QL USB job and finally a PDF through the
// spooler. A failing path is logged and the next one is tried. No state between prints.
class TemplatePrintManager
{
public:
    // Rendering waits RenderLimit::time() (20 s) on every path.
    static constexpr int kRenderTimeoutMs = 20000;
    static constexpr int kTcpConnectTimeoutMs = 5000;
    // Writing the whole job and closing the connection, after connecting (10 s).
    static int tcpSendTimeoutMs();
    static void setTcpSendTimeoutMs(int ms);

    static QCoro::Task<TemplatePrintResult> printPayload(TemplatePayload payload, std::optional<QString> engineOverride,
                                                         std::optional<QString> queue, std::optional<QString> zebraHost);

    static QCoro::Task<TemplatePrintResult> printZpl(TemplatePayload payload, QString queue, QString host);
    static QCoro::Task<TemplatePrintResult> printPdf(TemplatePayload payload, QString queue);
    static QCoro::Task<TemplatePrintResult> printPdfViaCups(QByteArray pdf, QString queue, QStringList opts);
    static QCoro::Task<TemplatePrintResult> sendZplViaCupsRaw(QString queue, QByteArray bytes);
    // Succeeds only when every byte was written and the connection closed cleanly in time.
    static QCoro::Task<TemplatePrintResult> sendZplOverTcp(QString host, QByteArray bytes);
    static QCoro::Task<MediaResolution> resolveMedia(QString queue, TemplatePayload payload);

    static bool looksLikeQl(const QString &queue);
    // "host" → (host, 9100); "host:6101" → (host, 6101); a port that is not a number → 9100.
    static std::pair<QString, quint16> splitHost(const QString &host);
    // Whether a Brother label of W × H mm is turned for the probed media (Brother probe rule).
    static bool brotherRotate(std::optional<double> w, std::optional<double> h, int kind, double width,
                              std::optional<double> length);
};

} // namespace qv
