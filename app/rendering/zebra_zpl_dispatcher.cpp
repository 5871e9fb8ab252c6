#include "rendering/zebra_zpl_dispatcher.h"

#include "platform/command_runner.h"
#include "rendering/host_info_collector.h"
#include "rendering/libusb.h"
#include "rendering/spool_file.h"
#include "rendering/spooler_paths.h"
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

const QString kTag = QStringLiteral("zebra-zpl");

ZebraZplDispatcher::HostInfoLimits &limits()
{
    static ZebraZplDispatcher::HostInfoLimits l;
    return l;
}

void log(const QString &message)
{
    consoleLine(kTag, message);
}

QString decodeLossy(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    return decoder.decode(bytes);
}

} // namespace

ZebraZplDispatcher::HostInfoLimits ZebraZplDispatcher::hostInfoLimits()
{
    return limits();
}

void ZebraZplDispatcher::setHostInfoLimits(const HostInfoLimits &l)
{
    limits() = l;
}

QCoro::Task<QByteArray> ZebraZplDispatcher::readHostInfoOverTcp(ZebraHost host)
{
    const HostInfoLimits l = limits();
    QTcpSocket socket;
    const bool connected = co_await qCoro(socket).connectToHost(host.name, host.port, std::chrono::milliseconds(l.connectMs));
    if (!connected) {
        log(QStringLiteral("HH via TCP failed: ") + socket.errorString());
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
            log(QStringLiteral("HH via TCP failed: ") + error);
    }
    if (received.isEmpty()) {
        std::unique_ptr<Libusb> usb;
        try {
            usb = Libusb::load();
            // Only devices that offer a printer interface: a scanner of the same vendor is
            // never opened or taken from its driver.
            received = co_await usb->queryDevice(
                {0x81, 0x82}, 0x01, QByteArray("^XA^HH^XZ"), {0x0A5F, 0x05E0},
                [](Libusb &u, const UsbDeviceInfo &d) { return u.hasPrinterInterface(d.device); });
        } catch (const LibusbException &e) {
            log(QStringLiteral("HH via libusb failed: ") + e.text());
        } catch (const std::exception &e) {
            log(QStringLiteral("HH via libusb failed: ") + QString::fromUtf8(e.what()));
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
    const CommandResult r = co_await CommandRunner::run(QString::fromLatin1(kLpoptionsPath),
                                                        {QStringLiteral("-p"), queue, QStringLiteral("-l")},
                                                        kLpoptionsTimeoutMs);
    if (!r.started || r.timedOut || r.exitCode < 0) {
        log(QStringLiteral("queryMediaMm failed: ") + r.error);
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
            log(QStringLiteral("live calibration: sensor LABEL LENGTH ") + ZebraZpl::mm1(hm) + QStringLiteral("mm"));
        }
    }
    if (!(wm > 0 && hm > 0) && !queue.isEmpty()) {
        const LabelSizeMm q = co_await queryMediaMm(queue);
        if (q.widthMm && q.heightMm) {
            if (wm <= 0)
                wm = *q.widthMm;
            if (hm <= 0)
                hm = *q.heightMm;
            log(QStringLiteral("queue media (fallback): ") + ZebraZpl::mm1(*q.widthMm) + QStringLiteral("×")
                + ZebraZpl::mm1(*q.heightMm) + QStringLiteral("mm"));
        }
    }
    if (wm <= 0)
        wm = 60;
    if (hm <= 0)
        hm = 40;
    co_return LabelSizeMm{hm, wm};
}

QCoro::Task<ZebraResult> ZebraZplDispatcher::sendBitmap(QByteArray rgba, int widthPx, int heightPx,
                                                        double mediaHeightMm, int dpi, QString queue,
                                                        std::optional<QString> host)
{
    const ZebraBitmap bitmap = ZebraZpl::packBitmap(rgba, widthPx, heightPx);
    log(QStringLiteral("bitmap %1×%2, %3 bytes/row, %4 dark dots")
            .arg(bitmap.width)
            .arg(bitmap.height)
            .arg(bitmap.bytesPerRow)
            .arg(bitmap.dark));
    const int lengthDots = int(std::lround(mediaHeightMm * dpi / 25.4));
    const QByteArray job = ZebraZpl::buildJob(bitmap, lengthDots);
    log(QStringLiteral("ZPL stream: %1 bytes").arg(job.size()));

    if (host && !host->isEmpty()) {
        const ZebraResult tcp = co_await sendOverTcp(*host, job);
        if (tcp.ok)
            co_return tcp;
        log(QStringLiteral("TCP failed (") + tcp.error.value_or(QString()) + QStringLiteral("); trying queue path"));
    }
    if (!queue.isEmpty())
        co_return co_await sendViaCupsRaw(queue, job);
    co_return ZebraResult{false,
                          QStringLiteral("Sem caminho disponível: define um IP em \"zebra_host\" ou instala a "
                                         "impressora Zebra no sistema."),
                          std::nullopt};
}

QCoro::Task<ZebraResult> ZebraZplDispatcher::sendOverTcp(QString host, QByteArray bytes)
{
    QString error;
    const auto parsed = ZebraHost::parse(host, &error);
    if (!parsed)
        co_return ZebraResult{false, QStringLiteral("TCP send failed: ") + error, QStringLiteral("tcp")};
    QTcpSocket socket;
    auto s = qCoro(socket);
    if (!co_await s.connectToHost(parsed->name, parsed->port, std::chrono::milliseconds(5000)))
        co_return ZebraResult{false, QStringLiteral("TCP send failed: ") + socket.errorString(), QStringLiteral("tcp")};
    if (socket.write(bytes) != bytes.size())
        co_return ZebraResult{false, QStringLiteral("TCP send failed: ") + socket.errorString(), QStringLiteral("tcp")};
    while (socket.bytesToWrite() > 0) {
        const auto written = co_await s.waitForBytesWritten(std::chrono::milliseconds(5000));
        if (!written || *written <= 0) {
            const QString why = socket.error() == QAbstractSocket::UnknownSocketError
                                    ? QStringLiteral("write timed out")
                                    : socket.errorString();
            socket.abort();
            co_return ZebraResult{false, QStringLiteral("TCP send failed: ") + why, QStringLiteral("tcp")};
        }
    }
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState)
        co_await s.waitForDisconnected(std::chrono::milliseconds(5000));
    co_return ZebraResult{true, std::nullopt, QStringLiteral("tcp:%1:%2").arg(parsed->name).arg(parsed->port)};
}

QCoro::Task<ZebraResult> ZebraZplDispatcher::sendViaCupsRaw(QString queue, QByteArray bytes)
{
    QString error;
    const auto spool = SpoolFile::create(QStringLiteral("qv_zpl_"), QStringLiteral(".zpl"), bytes, &error);
    if (!spool)
        co_return ZebraResult{false, error, QStringLiteral("cups-raw")};
    const QStringList args = {QStringLiteral("-d"), queue, QStringLiteral("-o"), QStringLiteral("raw"), spool->path()};
    log(QStringLiteral("lp ") + args.join(u' '));
    const CommandResult r = co_await CommandRunner::run(QString::fromLatin1(kLpPath), args, kLpZebraRawTimeoutMs);
    // The spool file goes with `spool`, on every path.
    if (r.timedOut)
        co_return ZebraResult{false, QStringLiteral("CUPS raw não respondeu em 15s."), QStringLiteral("cups-raw")};
    if (!r.started || r.exitCode < 0)
        co_return ZebraResult{false, r.error, QStringLiteral("cups-raw")};
    if (r.exitCode != 0) {
        const QString err = r.errText().isEmpty() ? QStringLiteral("lp exit %1").arg(r.exitCode) : r.errText();
        co_return ZebraResult{false, err, QStringLiteral("cups-raw")};
    }
    co_return ZebraResult{true, std::nullopt, QStringLiteral("cups-raw")};
}

} // namespace qv
