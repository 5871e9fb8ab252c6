#include "rendering/brother_usb_dispatcher.h"

#include "rendering/canvas_render_limit.h"
#include "rendering/render_scope.h"
#include "rendering/libusb.h"
#include "rendering/printer_dots.h"
#include "utils/console.h"
#include "utils/off_thread.h"
#include "utils/print_log.h"

#include <QStringList>

#include <cmath>
#include <functional>
#include <memory>
#include <mutex>

namespace qv {

namespace {

const QString kTag = QStringLiteral("brother-usb");
const QString kStatusTag = QStringLiteral("brother-status");

const QString kUnavailable = QStringLiteral(
    "libusb não está disponível neste sistema. Em macOS: `brew install libusb`. Em Windows, instala "
    "libusb-1.0.dll na pasta da app.");
const QString kNoPrinter = QStringLiteral(
    "Nenhuma Brother QL detectada por USB. Verifica o cabo e que a impressora está ligada.");

std::optional<bool> &availability()
{
    static std::optional<bool> a;
    return a;
}

void console(const QString &message) { consoleLine(kTag, message); }

QString hexBytes(const QByteArray &bytes)
{
    QStringList parts;
    for (char c : bytes)
        parts << QStringLiteral("%1").arg(quint8(c), 2, 16, QLatin1Char('0'));
    return parts.join(u' ');
}

QString boolText(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }

// A supported QL: vendor 0x04F9 and a product id of the model table.
bool isSupportedQl(const UsbDeviceInfo &d) { return d.vendorId == BrotherModel::kVendorId && BrotherModel::find(d.productId); }

bool acceptSupportedQl(Libusb &, const UsbDeviceInfo &d) { return isSupportedQl(d); }

const UsbDeviceInfo *firstSupported(const UsbDeviceList &list)
{
    for (const UsbDeviceInfo &d : list.devices)
        if (isSupportedQl(d))
            return &d;
    return nullptr;
}

QString failureText(const std::exception &e)
{
    if (const auto *u = dynamic_cast<const LibusbException *>(&e))
        return u->text();
    return QString::fromUtf8(e.what());
}

void logBitmapDiagnostics(const QByteArray &rgba, int w, int h)
{
    const auto *p = reinterpret_cast<const uint8_t *>(rgba.constData());
    const qsizetype n = rgba.size();
    qsizetype stride = qsizetype(w) * 4 / 200;
    if (stride == 0)
        stride = 4;
    qint64 darkSamples = 0;
    for (qsizetype at = 0; at + 2 < n; at += stride)
        if (((54 * p[at] + 183 * p[at + 1] + 19 * p[at + 2]) >> 8) < 128)
            ++darkSamples;
    console(QStringLiteral("raster %1×%2, %3 bytes, dark samples in 200-stride: %4").arg(w).arg(h).arg(n).arg(darkSamples));
    qint64 a0 = 0, a255 = 0, other = 0;
    qsizetype firstNonZero = -1, firstMid = -1;
    const qsizetype pixels = n / 4;
    for (qsizetype i = 0; i < pixels; ++i) {
        const uint8_t *px = p + i * 4;
        if (px[3] == 0)
            ++a0;
        else if (px[3] == 255)
            ++a255;
        else
            ++other;
        if (firstNonZero < 0 && (px[0] | px[1] | px[2] | px[3]) != 0)
            firstNonZero = i * 4;
        const int sum = px[0] + px[1] + px[2];
        if (firstMid < 0 && i < pixels - 1 && sum > 0 && sum < 600)
            firstMid = i * 4;
    }
    console(QStringLiteral("alpha histogram: a=0 → %1, a=255 → %2, 0<a<255 → %3 (total %4 pixels)")
                .arg(a0)
                .arg(a255)
                .arg(other)
                .arg(a0 + a255 + other));
    auto pixelText = [p](qsizetype at) {
        return QStringLiteral("b0=%1 b1=%2 b2=%3 b3=%4").arg(p[at]).arg(p[at + 1]).arg(p[at + 2]).arg(p[at + 3]);
    };
    if (firstNonZero < 0) {
        console(QStringLiteral("WARNING: raster buffer is ALL ZEROS"));
    } else {
        console(QStringLiteral("first nonzero pixel @ byte %1: ").arg(firstNonZero) + pixelText(firstNonZero));
        if (firstMid >= 0)
            console(QStringLiteral("first mid-luma pixel @ byte %1: ").arg(firstMid) + pixelText(firstMid));
    }
}

QString numberOrNull(const std::optional<double> &v) { return v ? QString::number(*v) : QStringLiteral("null"); }

// The libusb object of one task, disposed when the owner goes (on every path).
class UsbSession
{
public:
    explicit UsbSession(std::unique_ptr<Libusb> usb) : m_usb(std::move(usb)) {}
    ~UsbSession()
    {
        if (m_usb)
            m_usb->dispose();
    }
    UsbSession(const UsbSession &) = delete;
    UsbSession &operator=(const UsbSession &) = delete;

    Libusb *operator->() const { return m_usb.get(); }
    Libusb &operator*() const { return *m_usb; }

private:
    std::unique_ptr<Libusb> m_usb;
};

struct FirstScan
{
    std::optional<quint16> productId;
    QString error; // null when the scan worked
};

// What the worker part of a print found; its console lines are written on the caller's thread.
struct JobOutcome
{
    QStringList lines;
    QString failure; // null when no USB step failed
    QString printerError;
    std::optional<QString> model;
    bool noDevice = false;
};

// Reads the replies a job provokes until the printer reports the end of printing or an
// error, or stays silent.
QByteArray readJobReplies(Libusb &usb, libusb_device_handle *handle)
{
    QByteArray replies;
    int silent = 0;
    for (int reads = 0; reads < 40 && silent < 3; ++reads) {
        const QByteArray chunk = usb.bulkIn(handle, BrotherUsbDispatcher::kInEndpoint, BrotherUsbDispatcher::kStatusReadMs);
        if (chunk.isEmpty()) {
            ++silent;
            continue;
        }
        silent = 0;
        replies += chunk;
        bool completed = false;
        if (!BrotherUsbDispatcher::verdictFromReplies(replies, &completed).isEmpty() || completed)
            break;
    }
    return replies;
}

} // namespace

bool BrotherUsbDispatcher::isAvailable()
{
    if (availability())
        return *availability();
    try {
        Libusb::load();
        availability() = true;
    } catch (const std::exception &e) {
        console(QStringLiteral("libusb unavailable: ") + failureText(e));
        availability() = false;
    }
    return *availability();
}

void BrotherUsbDispatcher::resetAvailabilityForTests() { availability().reset(); }

BrotherTape BrotherUsbDispatcher::tapeFor(int tapeWidthMm, int labelLengthMm, int headDots)
{
    const int extra = headDots > 720 ? BrotherModel::kWideHeadOffsetDots : 0;
    if (auto t = BrotherTape::find(tapeWidthMm, labelLengthMm)) {
        t->offsetDots += extra;
        return *t;
    }
    const int dots = int(std::lround(std::max(tapeWidthMm, 1) * double(kDpi) / 25.4));
    return BrotherTape{tapeWidthMm, labelLengthMm, std::min(dots, headDots - extra), extra,
                       BrotherTape::dieCutLengthDots(labelLengthMm)};
}

QString BrotherUsbDispatcher::verdictFromReplies(const QByteArray &replies, bool *completed)
{
    if (completed)
        *completed = false;
    for (qsizetype at = 0; at + 32 <= replies.size(); at += 32) {
        const auto s = BrotherStatus::parse(replies.mid(at, 32));
        if (!s)
            continue;
        if (s->hasError()) {
            const QString text = s->errorText();
            return QStringLiteral("A impressora Brother reportou um erro: ")
                + (text.isEmpty() ? QStringLiteral("erro desconhecido") : text) + QStringLiteral(" (") + s->toString() + u')';
        }
        if (s->status == BrotherStatus::kPrintingCompleted && completed)
            *completed = true;
    }
    return {};
}

QCoro::Task<std::optional<BrotherStatus>> BrotherUsbDispatcher::queryStatus()
{
    if (!isAvailable())
        co_return std::nullopt;
    // The whole conversation runs on a worker, from loading the library to the end of the
    // context: a real libusb_exit joins libusb's event thread, and the write, the settle wait
    // and the reads block for seconds on a silent printer.
    struct Probe
    {
        QByteArray reply;
        QString failure; // null when the probe worked
    };
    const std::function<Probe()> ask = [] {
        Probe out;
        try {
            const UsbSession session(Libusb::load());
            const QList<quint8> in = {kInEndpoint};
            const QList<quint16> vendors = {BrotherModel::kVendorId};
            const Libusb::DeviceFilter accept = acceptSupportedQl;
            const std::lock_guard<std::mutex> device(Libusb::deviceLock());
            // Only a supported printer is asked: another device of the vendor (a scanner, a QL
            // in mass-storage mode) is never claimed.
            out.reply = session->queryDeviceBlocking(in, kOutEndpoint, BrotherRaster::statusRequest(), vendors, accept,
                                                     kStatusReadMs, kStatusSettleMs);
        } catch (const std::exception &e) {
            out.failure = failureText(e);
        } catch (...) {
            out.failure = QStringLiteral("unknown failure");
        }
        return out;
    };
    const Probe probe = co_await offThread(WorkPool::label, ask);
    if (!probe.failure.isNull()) {
        PrintLog::write(kStatusTag, QStringLiteral("[mac] probe FAILED: ") + probe.failure + u'\n');
        co_return std::nullopt;
    }
    PrintLog::write(kStatusTag,
                    QStringLiteral("[mac] reply %1 bytes: ").arg(probe.reply.size()) + hexBytes(probe.reply.left(32)));
    const std::optional<BrotherStatus> status = BrotherStatus::parse(probe.reply);
    PrintLog::write(kStatusTag, QStringLiteral("[mac] parsed: ") + (status ? status->toString() : QStringLiteral("null")));
    co_return status;
}

QCoro::Task<BrotherUsbResult> BrotherUsbDispatcher::print(quint8 mediaType, TemplatePayload payload, int tapeWidthMm,
                                                          bool rotate90, double bottomPadMm, double topPadMm, int labelLengthMm)
{
    if (!isAvailable())
        co_return BrotherUsbResult{false, kUnavailable, std::nullopt};

    // First scan: which model is attached. Any failure here leaves the print to the next path.
    const std::function<FirstScan()> scan = [] {
        FirstScan out;
        try {
            const UsbSession session(Libusb::load());
            session->initialise();
            const UsbDeviceListOwner devices(*session);
            if (const UsbDeviceInfo *d = firstSupported(devices.list()))
                out.productId = d->productId;
        } catch (const std::exception &e) {
            out.error = failureText(e);
        }
        return out;
    };
    const FirstScan first = co_await offThread(WorkPool::label, scan);
    const std::optional<quint16> productId = first.productId;
    const QString scanError = first.error;
    if (!scanError.isNull())
        co_return BrotherUsbResult{false, QStringLiteral("USB falhou: ") + scanError, std::nullopt};
    if (!productId)
        co_return BrotherUsbResult{false, kNoPrinter, std::nullopt};

    const BrotherModel *model = BrotherModel::find(*productId);
    const BrotherTape tape = tapeFor(tapeWidthMm, labelLengthMm, model->headDots);
    // Drawn at the tape's printable width, so the label lands on the dots that reach the tape.
    const double paperWidthMm = tape.printableDots * 25.4 / kDpi;
    // A die-cut label takes no more rows than it can print: the template is fitted into its
    // printable length as well as its width, the pads inside.
    std::optional<double> targetLengthMm;
    if (mediaType == BrotherRaster::kDieCut && tape.lengthDots > 0) {
        const double length = tape.lengthDots * 25.4 / kDpi - topPadMm - bottomPadMm;
        if (length > 0)
            targetLengthMm = length;
    }
    const std::optional<double> tw = payload.templateInfo ? payload.templateInfo->widthMm : std::nullopt;
    const std::optional<double> th = payload.templateInfo ? payload.templateInfo->heightMm : std::nullopt;

    CanvasRasterResult raster;
    QString renderError;
    try {
        raster = co_await renderCanvasWithin(RenderLimit::time(), std::move(payload), kDpi, targetLengthMm, rotate90,
                                             bottomPadMm, kSideMarginMm, kSideMarginMm, topPadMm, paperWidthMm);
    } catch (const std::exception &e) {
        renderError = QString::fromUtf8(e.what());
    } catch (...) {
        renderError = QStringLiteral("unknown failure");
    }
    if (!renderError.isNull())
        co_return BrotherUsbResult{false, QStringLiteral("Render canvas falhou: ") + renderError, std::nullopt};

    logBitmapDiagnostics(raster.rgba, raster.widthPx, raster.heightPx);
    PrintLog::write(kTag,
                    QStringLiteral("render: template=%1×%2mm rollWidthMm=%3 canvas=%4×%5px rotate90=%6 "
                                   "mirrorX=true mediaType=0x%7")
                        .arg(numberOrNull(tw), numberOrNull(th))
                        .arg(tapeWidthMm)
                        .arg(raster.widthPx)
                        .arg(raster.heightPx)
                        .arg(boolText(rotate90))
                        .arg(mediaType, 0, 16));
    co_return co_await printRaster(mediaType, raster.rgba, raster.widthPx, raster.heightPx, tapeWidthMm, labelLengthMm,
                                   *productId);
}

QCoro::Task<BrotherUsbResult> BrotherUsbDispatcher::printRaster(quint8 mediaType, QByteArray rgba, int widthPx, int heightPx,
                                                                int tapeWidthMm, int labelLengthMm, quint16 productId)
{
    const BrotherModel *model = BrotherModel::find(productId);
    if (!model)
        co_return BrotherUsbResult{false, kNoPrinter, std::nullopt};
    if (widthPx <= 0 || heightPx <= 0)
        co_return BrotherUsbResult{false, QStringLiteral("Render canvas falhou: empty bitmap"), std::nullopt};
    const BrotherTape tape = tapeFor(tapeWidthMm, labelLengthMm, model->headDots);

    // Packing, the second scan, the write and the wait for the printer's verdict block for up
    // to a minute on a jammed printer: they run on a worker, one USB job at a time. Their
    // console lines are written here afterwards, in their order.
    const std::function<JobOutcome()> send = [=] {
        JobOutcome out;
        const PackedRaster packed = BrotherRaster::packBitmap(true, rgba, heightPx, widthPx, model->headDots, tape.printableDots,
                                                              tape.offsetDots);
        out.lines << QStringLiteral("packed: %1 dots set across %2/%3 non-empty rows")
                         .arg(packed.dotsSet)
                         .arg(packed.nonEmptyRows)
                         .arg(packed.rows);
        const QByteArray job = BrotherRaster::buildJob(*model, mediaType, tapeWidthMm, labelLengthMm, packed);
        out.lines << QStringLiteral("stream: %1 bytes, %2 raster lines × %3 bytes/row")
                         .arg(job.size())
                         .arg(packed.rows)
                         .arg(packed.bytesPerRow);
        out.lines << QStringLiteral("header hex (offset 200..230): ") + hexBytes(job.mid(200, 30));

        const std::lock_guard<std::mutex> device(Libusb::deviceLock());
        try {
            const UsbSession session(Libusb::load());
            session->initialise();
            const UsbDeviceListOwner devices(*session);
            const UsbDeviceInfo *target = firstSupported(devices.list());
            if (!target) {
                out.noDevice = true;
                return out;
            }
            const BrotherModel *m = BrotherModel::find(target->productId);
            out.lines << QStringLiteral("target: %1 (%2) mode_setting=%3 expanded_mode=%4")
                             .arg(m->modelName(), target->vidPidHex(), boolText(m->modeSwitch), boolText(m->expandedMode));
            const UsbClaimedDevice claimed(*session, target->device);
            out.lines << QStringLiteral("reset_device → %1").arg(session->resetDevice(claimed.handle()));
            out.lines << QStringLiteral("clear_halt(0x02) → %1").arg(session->clearHalt(claimed.handle()));
            session->bulkOut(claimed.handle(), kOutEndpoint, job, kWriteTimeoutMs);
            out.lines << QStringLiteral("bulk write OK");
            // A job written is not yet a label printed: the printer reports the end of
            // printing, or why it could not print (cover open, no or wrong media).
            bool completed = false;
            const QByteArray replies = readJobReplies(*session, claimed.handle());
            out.printerError = verdictFromReplies(replies, &completed);
            if (out.printerError.isEmpty() && !completed)
                out.lines << QStringLiteral("no completion status after the job (%1 reply bytes)").arg(replies.size());
            out.model = m->modelName();
        } catch (const std::exception &e) {
            out.failure = failureText(e);
        }
        return out;
    };
    const JobOutcome outcome = co_await offThread(WorkPool::label, send);
    for (const QString &line : outcome.lines)
        console(line);
    if (!outcome.failure.isNull())
        co_return BrotherUsbResult{false, QStringLiteral("USB write falhou: ") + outcome.failure, std::nullopt};
    if (outcome.noDevice)
        co_return BrotherUsbResult{false, kNoPrinter, std::nullopt};
    if (!outcome.printerError.isEmpty()) {
        console(outcome.printerError);
        co_return BrotherUsbResult{false, outcome.printerError, std::nullopt};
    }
    co_return BrotherUsbResult{true, std::nullopt, outcome.model};
}

} // namespace qv
