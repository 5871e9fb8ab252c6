#include "rendering/zebra_zpl_dispatcher.h"

#include "platform/command_runner.h"
#include "rendering/canvas_render_limit.h"
#include "rendering/render_scope.h"
#include "rendering/host_info_collector.h"
#include "rendering/libusb.h"
#include "rendering/spool_file.h"
#include "rendering/spooler_paths.h"
#include "rendering/tcp_connect.h"
#include "utils/console.h"

#include <QCoroAbstractSocket>
#include <QCoroSignal>
#include <QElapsedTimer>
#include <QPointer>
#include <QStringDecoder>
#include <QTcpSocket>
#include <QTimer>

#include <cmath>

namespace qv {

namespace {

const QString kTag = QString::fromUtf8("zebra-zpl");
constexpr int kTcpConnectMs = 5000;

ZebraZplDispatcher::HostInfoLimits &limits()
{
    static ZebraZplDispatcher::HostInfoLimits l;
    return l;
}

void log(const QString &message) { consoleLine(kTag, message); }

QString decodeLossy(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    return decoder.decode(bytes);
}

// The system's reason for a refusal; a printer that did not answer in time has none.
QString connectFailure(const QTcpSocket &socket, TcpConnect outcome)
{
    return outcome == TcpConnect::timedOut ? QString::fromUtf8("connect timed out") : socket.errorString();
}

QList<quint8> zebraInEndpoints() { return {0x81, 0x82}; }

QList<quint16> zebraVendors() { return {0x0A5F, 0x05E0}; }

bool printersOnly(Libusb &usb, const UsbDeviceInfo &device) { return usb.hasPrinterInterface(device.device); }

QStringList lpoptionsArgs(const QString &queue) { return {QStringLiteral("-p"), queue, QStringLiteral("-l")}; }

QStringList rawArgs(const QString &queue, const QString &file)
{
    return {QStringLiteral("-d"), queue, QStringLiteral("-o"), QStringLiteral("raw"), file};
}

} // namespace

ZebraZplDispatcher::HostInfoLimits ZebraZplDispatcher::hostInfoLimits() { return limits(); }

void ZebraZplDispatcher::setHostInfoLimits(const HostInfoLimits &l) { limits() = l; }

QCoro::Task<QByteArray> ZebraZplDispatcher::readHostInfoOverTcp(ZebraHost host)
{
    const HostInfoLimits l = limits();
    QTcpSocket socket;
    const std::chrono::milliseconds limit(l.connectMs);
    const TcpConnect connected = co_await connectTcp(socket, host.name, host.port, limit);
    if (connected != TcpConnect::connected) {
        log(QString::fromUtf8("HH via TCP failed: ") + connectFailure(socket, connected));
        co_return QByteArray();
    }
    socket.write("^XA^HH^XZ");
    socket.flush();
    HostInfoCollector collector(&socket, l);
    collector.start();
    if (!collector.isDone())
        co_await qCoro(&collector, &HostInfoCollector::finished);
    const QByteArray data = collector.data();
    socket.abort();
    co_return data;
}

QCoro::Task<std::optional<LabelSizeMm>> ZebraZplDispatcher::queryPhysicalMediaViaUsb(std::optional<QString> host)
{
    QByteArray received;
    if (host && !host->trimmed().isEmpty()) {
        QString error;
        if (const auto parsed = ZebraHost::parse(*host, &error))
            received = co_await readHostInfoOverTcp(*parsed);
        else
            log(QString::fromUtf8("HH via TCP failed: ") + error);
    }
    if (received.isEmpty()) {
        std::unique_ptr<Libusb> usb;
        try {
            usb = Libusb::load();
            // Only devices that offer a printer interface: a scanner of the same vendor is
            // never opened or taken from its driver.
            const QList<quint8> inEndpoints = zebraInEndpoints();
            const QList<quint16> vendors = zebraVendors();
            received = co_await usb->queryDevice(inEndpoints, 0x01, QByteArray("^XA^HH^XZ"), vendors, printersOnly);
        } catch (const LibusbException &e) {
            log(QString::fromUtf8("HH via libusb failed: ") + e.text());
        } catch (const std::exception &e) {
            log(QString::fromUtf8("HH via libusb failed: ") + QString::fromUtf8(e.what()));
        }
        if (usb)
            usb->dispose();
    }
    if (received.isEmpty())
        co_return std::nullopt;
    co_return ZebraZpl::parseHostInfo(decodeLossy(received));
}

QCoro::Task<LabelSizeMm> ZebraZplDispatcher::queryMediaMm(QString queue)
{
    const QStringList args = lpoptionsArgs(queue);
    const CommandResult r = co_await CommandRunner::run(QString::fromLatin1(kLpoptionsPath), args, kLpoptionsTimeoutMs);
    if (!r.started || r.timedOut || r.exitCode < 0) {
        log(QString::fromUtf8("queryMediaMm failed: ") + r.error);
        co_return LabelSizeMm{};
    }
    if (r.exitCode != 0)
        co_return LabelSizeMm{};
    co_return ZebraZpl::parseLpoptionsMedia(QString::fromUtf8(r.out));
}

QCoro::Task<LabelSizeMm> ZebraZplDispatcher::resolveMedia(std::optional<double> heightOverrideMm,
                                                          std::optional<double> widthOverrideMm, QString queue,
                                                          std::optional<QString> host)
{
    double wm = widthOverrideMm.value_or(0);
    double hm = heightOverrideMm.value_or(0);
    if (!(wm > 0))
        wm = 0;
    if (!(hm > 0)) {
        hm = 0;
        if (const auto live = co_await queryPhysicalMediaViaUsb(host); live && live->heightMm && *live->heightMm > 0) {
            hm = *live->heightMm;
            log(QString::fromUtf8("live calibration: sensor LABEL LENGTH ") + ZebraZpl::mm1(hm) + QString::fromUtf8("mm"));
        }
    }
    if (!(wm > 0 && hm > 0) && !queue.isEmpty()) {
        const LabelSizeMm q = co_await queryMediaMm(queue);
        if (q.widthMm && q.heightMm) {
            if (wm <= 0)
                wm = *q.widthMm;
            if (hm <= 0)
                hm = *q.heightMm;
            log(QString::fromUtf8("queue media (fallback): ") + ZebraZpl::mm1(*q.widthMm) + QString::fromUtf8("×")
                + ZebraZpl::mm1(*q.heightMm) + QString::fromUtf8("mm"));
        }
    }
    if (wm <= 0)
        wm = 60;
    if (hm <= 0)
        hm = 40;
    co_return LabelSizeMm{hm, wm};
}

QCoro::Task<ZebraResult> ZebraZplDispatcher::print(TemplatePayload payload, std::optional<double> heightOverrideMm,
                                                   std::optional<double> widthOverrideMm, QString queue, bool rotate90,
                                                   std::optional<QString> host)
{
    const int dpi = ZebraZpl::dpiFromName(queue);
    const LabelSizeMm media = co_await resolveMedia(heightOverrideMm, widthOverrideMm, queue, host);
    const double wm = *media.widthMm;
    const double hm = *media.heightMm;
    std::optional<double> tw, th;
    if (payload.templateInfo) {
        tw = payload.templateInfo->widthMm;
        th = payload.templateInfo->heightMm;
    }
    const ZebraFit f = ZebraZpl::fit(tw, th, wm, hm, rotate90);
    log(QString::fromUtf8("fit: template ") + QString::number(f.templateW) + QString::fromUtf8("×") + QString::number(f.templateH)
        + QString::fromUtf8("mm → ") + ZebraZpl::mm1(f.printableW) + QString::fromUtf8("×") + ZebraZpl::mm1(f.printableH)
        + QString::fromUtf8("mm on media ") + ZebraZpl::mm1(wm) + QString::fromUtf8("×") + ZebraZpl::mm1(hm)
        + QString::fromUtf8("mm"));
    log(QString::fromUtf8("queue=%1 dpi=%2 rotate=%3 printableW=%4mm printableH=%5mm")
            .arg(queue)
            .arg(dpi)
            .arg(rotate90 ? QString::fromUtf8("true") : QString::fromUtf8("false"))
            .arg(ZebraZpl::mm1(f.printableW), ZebraZpl::mm1(f.printableH)));

    CanvasRasterResult raster;
    QString renderError;
    try {
        // The pads lie inside the media: the image (label and pads) is never longer than it.
        const double pad = ZebraZpl::kPadMm;
        const double paperWidth = f.printableW + 2 * pad;
        const std::optional<double> length = f.printableH;
        raster = co_await renderCanvasWithin(RenderLimit::time(), std::move(payload), dpi, length, rotate90, pad, pad, pad,
                                             pad, paperWidth);
    } catch (const std::exception &e) {
        renderError = QString::fromUtf8(e.what());
    } catch (...) {
        renderError = QString::fromUtf8("unknown failure");
    }
    if (!renderError.isNull())
        co_return ZebraResult{false, QString::fromUtf8("Render canvas falhou: ") + renderError, std::nullopt};
    co_return co_await sendBitmap(raster.rgba, raster.widthPx, raster.heightPx, queue, host);
}

QCoro::Task<ZebraResult> ZebraZplDispatcher::sendBitmap(QByteArray rgba, int widthPx, int heightPx, QString queue,
                                                        std::optional<QString> host)
{
    const ZebraBitmap bitmap = ZebraZpl::packBitmap(rgba, widthPx, heightPx);
    log(QString::fromUtf8("bitmap %1×%2, %3 bytes/row, %4 dark dots")
            .arg(bitmap.width)
            .arg(bitmap.height)
            .arg(bitmap.bytesPerRow)
            .arg(bitmap.dark));
    const QByteArray job = ZebraZpl::buildJob(bitmap);
    log(QString::fromUtf8("ZPL stream: %1 bytes").arg(job.size()));

    if (host && !host->isEmpty()) {
        const ZebraResult tcp = co_await sendOverTcp(*host, job);
        if (tcp.ok)
            co_return tcp;
        log(QString::fromUtf8("TCP failed (") + tcp.error.value_or(QString()) + QString::fromUtf8("); trying queue path"));
    }
    if (!queue.isEmpty())
        co_return co_await sendViaCupsRaw(queue, job);
    co_return ZebraResult{false,
                          QString::fromUtf8("Sem caminho disponível: define um IP em \"zebra_host\" ou instala a "
                                            "impressora Zebra no sistema."),
                          std::nullopt};
}

QCoro::Task<ZebraResult> ZebraZplDispatcher::sendOverTcp(QString host, QByteArray bytes)
{
    QString error;
    const auto parsed = ZebraHost::parse(host, &error);
    if (!parsed)
        co_return ZebraResult{false, QString::fromUtf8("TCP send failed: ") + error, QString::fromUtf8("tcp")};
    QTcpSocket socket;
    auto s = qCoro(socket);
    const std::chrono::milliseconds limit(kTcpConnectMs);
    const TcpConnect connected = co_await connectTcp(socket, parsed->name, parsed->port, limit);
    if (connected != TcpConnect::connected)
        co_return ZebraResult{false, QString::fromUtf8("TCP send failed: ") + connectFailure(socket, connected),
                              QString::fromUtf8("tcp")};
    if (socket.write(bytes) != bytes.size())
        co_return ZebraResult{false, QString::fromUtf8("TCP send failed: ") + socket.errorString(), QString::fromUtf8("tcp")};
    while (socket.bytesToWrite() > 0) {
        const auto written = co_await s.waitForBytesWritten(std::chrono::milliseconds(5000));
        if (!written || *written <= 0) {
            const QString why = socket.error() == QAbstractSocket::UnknownSocketError ? QString::fromUtf8("write timed out")
                                                                                      : socket.errorString();
            socket.abort();
            co_return ZebraResult{false, QString::fromUtf8("TCP send failed: ") + why, QString::fromUtf8("tcp")};
        }
    }
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState)
        co_await s.waitForDisconnected(std::chrono::milliseconds(5000));
    co_return ZebraResult{true, std::nullopt, QString::fromUtf8("tcp:%1:%2").arg(parsed->name).arg(parsed->port)};
}

QCoro::Task<ZebraResult> ZebraZplDispatcher::sendViaCupsRaw(QString queue, QByteArray bytes)
{
    QString error;
    const auto spool = SpoolFile::create(QString::fromUtf8("qv_zpl_"), QString::fromUtf8(".zpl"), bytes, &error);
    if (!spool)
        co_return ZebraResult{false, error, QString::fromUtf8("cups-raw")};
    const QStringList args = rawArgs(queue, spool->path());
    log(QString::fromUtf8("lp ") + args.join(u' '));
    const CommandResult r = co_await CommandRunner::run(QString::fromLatin1(kLpPath), args, kLpZebraRawTimeoutMs);
    // The spool file goes with `spool`, on every path.
    if (r.timedOut)
        co_return ZebraResult{false, QString::fromUtf8("CUPS raw não respondeu em 15s."), QString::fromUtf8("cups-raw")};
    if (!r.started || r.exitCode < 0)
        co_return ZebraResult{false, r.error, QString::fromUtf8("cups-raw")};
    if (r.exitCode != 0) {
        const QString err = r.errText().isEmpty() ? QString::fromUtf8("lp exit %1").arg(r.exitCode) : r.errText();
        co_return ZebraResult{false, err, QString::fromUtf8("cups-raw")};
    }
    co_return ZebraResult{true, std::nullopt, QString::fromUtf8("cups-raw")};
}

} // namespace qv
