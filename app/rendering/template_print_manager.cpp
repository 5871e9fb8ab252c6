/*
 * Gets one label to a printer by trying routes in a fixed order and stopping at the first that
 * reports success. printPayload chooses printZpl or printPdf by engine name; printZpl may hand
 * over to printPdf but never the reverse, so the chain cannot loop. printPdf first settles the
 * page (size, turn, lp options, driver resolution), then tries the direct Zebra and Brother jobs,
 * and ends in printPdfViaCups. Failures come back as TemplatePrintResult values, whose error text
 * is logged or collected. Coroutine arguments are passed by value, since a reference could dangle
 * once the coroutine suspends.
 */
#include "rendering/template_print_manager.h"

#include "platform/command_runner.h"
#include "platform/preferences.h"
#include "rendering/label_outputs.h"
#include "rendering/ppd_reader.h"
#include "rendering/printer_caps.h"
#include "rendering/printer_detect.h"
#include "rendering/render_scope.h"
#include "rendering/render_within.h"
#include "rendering/spool_file.h"
#include "rendering/spooler_paths.h"
#include "rendering/tcp_connect.h"
#include "rendering/template_renderer.h"
#include "utils/completion.h"
#include "utils/console.h"
#include "utils/detach.h"
#include "utils/preference_keys.h"
#include "utils/print_log.h"

#include <QCoroAbstractSocket>
#include <QCoroSignal>
#include <QDeadlineTimer>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>
#include <exception>
#include <memory>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

const QString kTag = u"tpm"_s;

void line(const QString &msg) { consoleLine(kTag, msg); }

// For log text only: an absent value shows as "null", so a missing size can be told from a size of
// 0.
QString num(std::optional<double> v) { return v ? PrinterCaps::formatNumber(*v) : u"null"_s; }

QString boolText(bool b) { return b ? u"true"_s : u"false"_s; }

QString errorText(const std::exception &e) { return QString::fromUtf8(e.what()); }

// A render that failed; one that ran out of time says so, for the print run to try it later.
TemplatePrintResult renderFailure(const std::exception &e)
{
    TemplatePrintResult result = TemplatePrintResult::failed(PrintOutcome::renderFailed, errorText(e));
    // The cast finds the real exception type because the handlers catch by reference; catching by
    // value would slice the object and lose the timeout mark.
    result.renderTimedOut = dynamic_cast<const RenderTimedOut *>(&e) != nullptr;
    return result;
}

// A preference read for one queue: "KEY__QUEUE" first, then "KEY"; empty counts as absent.
QString perQueueText(const QString &key, const QString &queue)
{
    // Without a current Preferences object the answer is an empty string, the same as for a key
    // that is not set.
    Preferences *prefs = Preferences::current();
    if (!prefs)
        return {};
    // The queue name is appended as it stands, so the key is case-sensitive in it. A queue entry
    // holding only spaces is trimmed to empty and falls through to the general key.
    QString v = prefs->value(key + u"__"_s + queue).toString().trimmed();
    if (v.isEmpty())
        v = prefs->value(key).toString().trimmed();
    return v;
}

// Absent, empty and unparsable text all give nullopt. The conversion uses the C locale, so "62.5"
// gives 62.5 while "62,5" gives nullopt. The range is not checked: "0" comes back as 0, not as
// absent.
std::optional<double> perQueueNumber(const QString &key, const QString &queue)
{
    bool ok = false;
    const double d = perQueueText(key, queue).toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

int g_tcpSendTimeoutMs = 10000;

// The blank drawn before and after a label on continuous tape.
constexpr double kContinuousPadMm = 3;

} // namespace

int TemplatePrintManager::tcpSendTimeoutMs() { return g_tcpSendTimeoutMs; }

// Shared by the whole process. sendZplOverTcp reads it once, after connecting, so a change affects
// sends that reach that point later and not one already writing.
void TemplatePrintManager::setTcpSendTimeoutMs(int ms) { g_tcpSendTimeoutMs = ms; }

QCoro::Task<TemplatePrintResult> TemplatePrintManager::printPayload(TemplatePayload payload,
                                                                    std::optional<QString> engineOverride,
                                                                    std::optional<QString> queue,
                                                                    std::optional<QString> zebraHost)
{
    // Order of choice: a non-empty override, then the template's own engine, then "pdf". An empty
    // override counts as no override.
    QString engine = u"pdf"_s;
    if (engineOverride && !engineOverride->isEmpty())
        engine = *engineOverride;
    else if (payload.templateInfo)
        engine = payload.templateInfo->engine;
    // From here on an empty string means "no queue" or "no host"; the methods below test isEmpty()
    // and do not see the optionals.
    const QString queueName = queue.value_or(QString());
    const QString host = zebraHost.value_or(QString());
    // The match is exact and case-sensitive. Any engine name other than "zpl" takes the PDF route,
    // where the host argument plays no part: printPdf reads the Zebra host from the preferences.
    if (engine == u"zpl")
        co_return co_await printZpl(std::move(payload), queueName, host);
    co_return co_await printPdf(std::move(payload), queueName);
}

// Tries TCP when there is a host, then the raw spooler job and the PDF when there is a queue. Each
// failed attempt adds a line to a list that forms the final error. A failed ZPL render ends the
// run at once, because both ZPL paths would send the same bytes.
QCoro::Task<TemplatePrintResult> TemplatePrintManager::printZpl(TemplatePayload payload, QString queue, QString host)
{
    // Checked before anything is rendered or sent, so a queue that looks like a Zebra takes the
    // bitmap route even when a host was given.
    if (!queue.isEmpty() && LabelOutputs::current().looksLikeZebra(queue)) {
        line(u"engine=zpl + Zebra queue → routing through bitmap pipeline for fidelity"_s);
        co_return co_await printPdf(std::move(payload), queue);
    }
    QStringList attempts;
    // Rendered once, when a path first needs it, and sent as it is on every path.
    std::optional<QByteArray> zpl;
    if (!host.isEmpty()) {
        try {
            zpl = co_await renderZplWithin(RenderLimit::time(), payload);
        } catch (const std::exception &e) {
            line(u"ZPL render failed: "_s + errorText(e));
            co_return renderFailure(e);
        }
        // The bytes are kept after this call, since the raw spooler path below sends them again if
        // TCP fails.
        TemplatePrintResult r = co_await sendZplOverTcp(host, *zpl);
        if (r.ok())
            co_return r;
        const QString err = r.error.value_or(QString());
        attempts.append(u"TCP "_s + host + u": "_s + err);
        line(u"ZPL TCP failed ("_s + err + u") — trying alternatives"_s);
    }
    if (!queue.isEmpty()) {
        // Empty here only when no host was given: with a host, the block above has either filled
        // it or returned.
        if (!zpl) {
            try {
                zpl = co_await renderZplWithin(RenderLimit::time(), payload);
            } catch (const std::exception &e) {
                line(u"ZPL render failed: "_s + errorText(e));
                co_return renderFailure(e);
            }
        }
        TemplatePrintResult r = co_await sendZplViaCupsRaw(queue, *zpl);
        if (r.ok())
            co_return r;
        const QString err = r.error.value_or(QString());
        attempts.append(u"CUPS raw \""_s + queue + u"\": "_s + err);
        line(u"ZPL CUPS raw failed ("_s + err + u") — falling back to PDF render via Zebra driver"_s);

        // Queues that look like a Zebra left at the top of this method, so printPdf passes over
        // its bitmap job here and goes on to its other routes.
        TemplatePrintResult pdf = co_await printPdf(payload, queue);
        if (pdf.ok())
            co_return pdf;
        attempts.append(u"PDF via \""_s + queue + u"\": "_s + pdf.error.value_or(QString()));
    }
    QString msg = u"Falha a imprimir Zebra.\n"_s;
    // The list is empty only when both host and queue were empty, as each path that fails to send
    // adds its own entry. The user is then told to set up a printer instead of being shown a list
    // of attempts.
    if (attempts.isEmpty())
        msg += u"Configura uma impressora Zebra em Configurações (IP de rede ou impressora USB instalada)."_s;
    else
        msg += u"Tentativas:\n• "_s + attempts.join(u"\n• "_s);
    co_return TemplatePrintResult::failed(PrintOutcome::sendFailed, msg);
}

// Port 0 and ports above 65535 also give 9100: "host:0" and "host:70000" both become (host, 9100).
// Spaces around either part are dropped.
std::pair<QString, quint16> TemplatePrintManager::splitHost(const QString &host)
{
    const QStringList parts = host.split(u':');
    quint16 port = 9100;
    // The first part can be read without a check, because splitting an empty string still yields
    // one empty element.
    if (parts.size() > 1) {
        bool ok = false;
        const uint p = parts.at(1).trimmed().toUInt(&ok);
        if (ok && p > 0 && p <= 65535)
            port = quint16(p);
    }
    return {parts.at(0).trimmed(), port};
}

QCoro::Task<TemplatePrintResult> TemplatePrintManager::sendZplOverTcp(QString host, QByteArray bytes)
{
    const auto [name, port] = splitHost(host);
    QTcpSocket socket;
    // Adds the socket's own message only when an error has been recorded; UnknownSocketError is
    // the value a socket holds before any error. The text is not doubled when both messages are
    // the same.
    auto fail = [&socket](const QString &why) {
        const QString detail = socket.error() != QAbstractSocket::UnknownSocketError ? socket.errorString() : QString();
        return TemplatePrintResult::failed(PrintOutcome::sendFailed,
                                           detail.isEmpty() || detail == why ? why : why + u": "_s + detail);
    };
    const std::chrono::milliseconds connectLimit(kTcpConnectTimeoutMs);
    if (co_await connectTcp(socket, name, port, connectLimit) != TcpConnect::connected)
        co_return fail(u"Sem ligação a "_s + name + u":"_s + QString::number(port));

    // Started after the connection is up, so connecting has its own limit. This one deadline
    // covers both the writing and the closing.
    QDeadlineTimer deadline(tcpSendTimeoutMs());
    qint64 written = 0;
    while (written < bytes.size()) {
        // write() only queues the bytes in the socket's buffer and may take fewer than offered, so
        // the loop moves on by the count it returns. Reaching the end of this loop does not mean
        // anything has left the machine.
        const qint64 n = socket.write(bytes.constData() + written, bytes.size() - written);
        if (n < 0)
            co_return fail(u"Falha ao enviar para a Zebra"_s);
        written += n;
    }
    // Every byte handed to the connection, then an orderly close: each within the limit.
    while (socket.bytesToWrite() > 0) {
        // Tested before each wait, so a dropped connection or a passed deadline ends the loop. The
        // message counts what left the buffer: with 1000 bytes in the job and 400 still queued it
        // reports 600 of 1000.
        if (socket.state() != QAbstractSocket::ConnectedState || deadline.hasExpired())
            co_return fail(u"Envio incompleto para a Zebra ("_s + QString::number(bytes.size() - socket.bytesToWrite())
                           + u" de "_s + QString::number(bytes.size()) + u" bytes)"_s);
        // The wait's own result is not used, because the loop condition and the test above decide.
        // At least 1 ms is passed even when the remaining time has just reached 0.
        co_await qCoro(&socket).waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    if (socket.error() != QAbstractSocket::UnknownSocketError)
        co_return fail(u"Falha ao enviar para a Zebra"_s);
    socket.disconnectFromHost();
    // The close can finish at once when nothing is pending; waiting then would be for a disconnect
    // that has already happened.
    if (socket.state() != QAbstractSocket::UnconnectedState) {
        if (!co_await qCoro(&socket).waitForDisconnected(int(qMax<qint64>(1, deadline.remainingTime())))) {
            // Drops the connection at once instead of leaving the close pending while the socket
            // is destroyed.
            socket.abort();
            co_return TemplatePrintResult::failed(PrintOutcome::sendFailed, u"A Zebra não fechou a ligação a tempo."_s);
        }
    }
    // A reset by the printer while closing means the job may not have arrived whole.
    if (socket.error() != QAbstractSocket::UnknownSocketError && socket.error() != QAbstractSocket::RemoteHostClosedError)
        co_return fail(u"Falha ao fechar a ligação à Zebra"_s);
    // Reaching this point with RemoteHostClosedError counts as success: a printer that hangs up
    // first, after the whole job has left the buffer, has closed in the normal way.
    co_return TemplatePrintResult::success();
}

// The spool object stays in scope until lp has finished, so its path remains valid for as long as
// lp may read it.
QCoro::Task<TemplatePrintResult> TemplatePrintManager::sendZplViaCupsRaw(QString queue, QByteArray bytes)
{
    QString spoolError;
    auto spool = SpoolFile::create(u"qv_zpl_"_s, u".zpl"_s, bytes, &spoolError);
    if (!spool)
        co_return TemplatePrintResult::failed(PrintOutcome::sendFailed, spoolError);
    // "-o raw" makes CUPS pass the bytes on without filtering; otherwise the ZPL could be treated
    // as a document to convert.
    const QStringList args{u"-d"_s, queue, u"-o"_s, u"raw"_s, spool->path()};
    line(u"lp "_s + args.join(u' '));
    const CommandResult r = co_await CommandRunner::run(QString::fromUtf8(kLpPath), args, kLpRawTimeoutMs);
    // A timeout and a failure to start are handled before the exit code, which means something
    // only for a process that ran to its end. The 10 s in the message is fixed text, not built
    // from kLpRawTimeoutMs, so the two have to be changed together.
    if (r.timedOut)
        co_return TemplatePrintResult::failed(PrintOutcome::sendFailed, u"CUPS raw não respondeu em 10s."_s);
    if (!r.started)
        co_return TemplatePrintResult::failed(PrintOutcome::sendFailed, r.error);
    line(u"lp -o raw exit="_s + QString::number(r.exitCode) + u" stderr=\""_s + r.errText() + u"\""_s);
    if (r.exitCode == 0)
        co_return TemplatePrintResult::success();
    co_return TemplatePrintResult::failed(PrintOutcome::sendFailed,
                                          r.errText().isEmpty() ? u"lp -o raw saiu com código "_s + QString::number(r.exitCode)
                                                                : r.errText());
}

// A loose test on the lower-cased name: "Brother_QL-1110" matches, but so does any name containing
// "1100". It is enough to start the status probe; the USB job in printPdf also needs PrinterDetect
// to report a Brother.
bool TemplatePrintManager::looksLikeQl(const QString &queue)
{
    const QString n = queue.toLower();
    for (const char *t : {"ql_", "ql-", "_ql", "1100", "1110", "1115"})
        if (n.contains(QLatin1String(t)))
            return true;
    return false;
}

bool TemplatePrintManager::brotherRotate(std::optional<double> w, std::optional<double> h, int kind, double width,
                                         std::optional<double> length)
{
    // Without both label sizes there is nothing to compare, so the label stays upright.
    if (!w || !h)
        return false;
    // Continuous tape: turn when the label's height fits across the tape and its width is either
    // too wide for it or the longer side. On 62 mm tape 100×50 turns (50 fits, 100 does not) and
    // 50×30 turns (50 > 30), while 30×50 stays upright.
    if (kind == 0x0A)
        return *h <= width && (*w > width || *w > *h);
    // Other media: turn only when the label does not fit upright but does fit turned. On 62×100
    // media a 100×62 label turns, while a 50×30 label fits as it is and stays. An unknown length
    // counts as unlimited.
    const double len = length.value_or(std::numeric_limits<double>::infinity());
    return !(*w <= width && *h <= len) && (*h <= width && *w <= len);
}

QCoro::Task<TemplatePrintResult> TemplatePrintManager::printPdf(TemplatePayload payload, QString queue)
{
    line(u"_printPdf start, printerName="_s + queue);
    bool continuous = false;
    std::optional<double> targetW;
    std::optional<double> targetH;
    bool rotate90 = false;
    QStringList opts;
    std::optional<QString> pageSize;
    bool pageTurned = false;
    std::optional<DeviceResolution> resolution;
    const std::optional<double> tw = payload.templateInfo ? payload.templateInfo->widthMm : std::nullopt;
    const std::optional<double> th = payload.templateInfo ? payload.templateInfo->heightMm : std::nullopt;
    LabelOutputs &outputs = LabelOutputs::current();

    // The media comes from a live probe or from the queue's description, never a mix: after a good
    // probe resolveMedia is skipped, so opts and pageSize stay empty.
    bool probed = false;
    if (!queue.isEmpty() && looksLikeQl(queue)) {
        const std::optional<BrotherProbe> st = co_await outputs.brotherStatus();
        if (st && st->kind != 0 && st->width > 0) {
            probed = true;
            targetW = st->width;
            // When targetH stays unset, the renderer derives the page height from the width: a
            // label drawn at 30×50 on 62 mm tape gives 62 / 30 × 50 ≈ 103.3 mm, before padding.
            if (st->kind == 0x0B && st->length)
                targetH = *st->length;
            continuous = st->kind == 0x0A;
            rotate90 = brotherRotate(tw, th, st->kind, st->width, st->length ? std::optional<double>(*st->length) : std::nullopt);
            PrintLog::write(kTag,
                            u"Brother live probe (authoritative): "_s + st->text + u" → tape width="_s + num(targetW)
                                + u"mm height="_s + (targetH ? num(targetH) : u"(continuous)"_s) + u" continuous="_s
                                + boolText(continuous) + u" | template="_s + num(tw) + u"×"_s + num(th) + u"mm rotate90="_s
                                + boolText(rotate90));
        } else {
            PrintLog::write(kTag,
                            u"Brother live probe FAILED or no media (probe="_s + (st ? st->text : u"null"_s)
                                + u"); falling back to platform-specific config"_s);
        }
    }
    if (!probed && !queue.isEmpty()) {
        const MediaResolution m = co_await resolveMedia(queue, payload);
        continuous = m.isContinuous;
        targetW = m.targetW;
        targetH = m.targetH;
        rotate90 = m.rotate90;
        opts = m.opts;
        pageSize = m.pageSize;
        pageTurned = m.turned;
        resolution = m.resolution;
    }

    if (!queue.isEmpty() && outputs.looksLikeZebra(queue)) {
        line(u"Zebra detected — rendering bitmap and sending ZPL ^GFA"_s);
        const std::optional<double> zw = perQueueNumber(prefs::zebraLabelWidth.name(), queue);
        const std::optional<double> zh = perQueueNumber(prefs::zebraLabelHeight.name(), queue);
        const QString host = perQueueText(prefs::zebraHost.name(), queue);
        line(u"Zebra label override (queue="_s + queue + u"): "_s + (zw ? num(zw) : u"(none)"_s) + u"×"_s
             + (zh ? num(zh) : u"(none)"_s) + u"mm host="_s + (host.isEmpty() ? u"(none)"_s : host));
        // Arguments are named locals: temporaries made inside a co_await expression are not
        // destroyed reliably by this compiler.
        const std::optional<QString> zebraHost = host.isEmpty() ? std::nullopt : std::optional(host);
        const ZebraJobResult z = co_await outputs.zebraPrint(payload, zh, zw, queue, rotate90, zebraHost);
        if (z.ok) {
            line(u"Zebra OK via "_s + z.via.value_or(u"null"_s));
            co_return TemplatePrintResult::success();
        }
        // Control then runs on through the Brother test to the PDF, using the media settled above.
        line(u"Zebra dispatcher failed ("_s + z.error.value_or(u"null"_s) + u"); falling back to PDF via CUPS"_s);
    }

    // The name is tested before detect() is awaited, so other queues do not pay for the detection.
    if (!queue.isEmpty() && looksLikeQl(queue) && outputs.brotherAvailable()
        && co_await PrinterDetect::detect(queue) == PrinterKind::brother) {
        line(u"Brother QL detected — trying USB direct first"_s);
        // The USB job takes whole millimetres. The width is the settled media width, else the
        // template's, else 62.
        const int tape = int(std::lround(targetW.value_or(tw.value_or(62))));
        const int media = continuous ? 0x0A : 0x0B;
        const double pad = continuous ? 3 : 0;
        // 0 stands for "no fixed length": it is sent for continuous tape and also when no target
        // height is known.
        const int labelLength = continuous ? 0 : int(std::lround(targetH.value_or(0)));
        const BrotherJobResult b = co_await outputs.brotherPrint(media, payload, tape, rotate90, pad, pad, labelLength);
        if (b.ok) {
            line(u"Brother USB direct OK ("_s + b.model.value_or(u"null"_s) + u")"_s);
            co_return TemplatePrintResult::success();
        }
        line(u"Brother USB direct failed: "_s + b.error.value_or(u"null"_s) + u"; falling back to CUPS"_s);
    }

    const double pad = continuous ? kContinuousPadMm : 0;
    // What the printer cannot reach of the page, when the queue's description says so: the
    // label is fitted inside the rest, as on the direct paths. Without it the page is as drawn.
    std::optional<PageMargins> printable;
    if (pageSize) {
        printable = PpdReader::printableMargins(queue, *pageSize);
        if (printable && pageTurned)
            printable = printable->turned();
        line(u"printable margins for "_s + *pageSize + u": "_s
             + (printable ? num(printable->left) + u"/"_s + num(printable->top) + u"/"_s + num(printable->right) + u"/"_s
                        + num(printable->bottom) + u"mm"_s
                          : u"(none)"_s));
    }
    // The dots the driver rasterises the page at: the resolution the job is sent at, else the
    // description's default. Barcodes are drawn on those dots; without them, as they fall.
    if (!queue.isEmpty()) {
        if (!resolution)
            resolution = PpdReader::defaultResolution(queue);
        // The margins and the resolution describe the sheet as it is fed, while the PDF is drawn
        // before the spooler turns it. The axes therefore swap: 300×600 dpi becomes 600×300 for
        // the renderer.
        if (resolution && pageTurned)
            resolution = DeviceResolution{resolution->yDpi, resolution->xDpi};
        line(u"driver resolution: "_s
             + (resolution ? num(resolution->xDpi) + u"×"_s + num(resolution->yDpi) + u" dpi"_s : u"(unknown)"_s));
        // The page is the media, and its dots count from its top-left corner: the spooler
        // would otherwise centre the page, whose size the PDF gives in whole points, and move
        // every bar by a part of a dot.
        if (resolution && pageSize)
            opts << u"-o"_s << u"position=top-left"_s;
    }
    QByteArray pdf;
    try {
        // The same pad goes in above and below and is added to the target height: a 94 mm target
        // on continuous media gives a 100 mm page.
        pdf = co_await renderPdfWithin(RenderLimit::time(), payload, targetH, targetW, rotate90, pad, pad, printable, resolution);
    } catch (const std::exception &e) {
        line(u"PDF render failed: "_s + errorText(e));
        co_return renderFailure(e);
    }
    QString rendered = u"PDF rendered ("_s + QString::number(pdf.size()) + u" bytes)"_s;
    if (targetW)
        rendered += u" RESCALED to "_s + num(targetW) + u"×"_s + (targetH ? num(targetH) : u"auto"_s) + u"mm"_s;
    if (rotate90)
        rendered += u" ROTATED 90°"_s;
    if (pad > 0)
        rendered += u" +"_s + num(pad) + u"mm dead-zone padding"_s;
    line(rendered);
    co_return co_await printPdfViaCups(pdf, queue, opts);
}

QCoro::Task<MediaResolution> TemplatePrintManager::resolveMedia(QString queue, TemplatePayload payload)
{
    // Each early return in this method gives a default MediaResolution: no lp options and no
    // target size, so printPdf draws the label at its own size and leaves the media to the driver.
    if (!payload.templateInfo)
        co_return MediaResolution{};
    const std::optional<double> w = payload.templateInfo->widthMm;
    const std::optional<double> h = payload.templateInfo->heightMm;
    if (!w || !h || *w <= 0 || *h <= 0)
        co_return MediaResolution{};
    const std::shared_ptr<const PrinterCapabilities> caps = co_await PrinterCaps::query(queue);
    // An empty media list alone is not enough to give up, since a queue that accepts custom sizes
    // or has a default can still be matched.
    if (!caps || (caps->media.isEmpty() && !caps->acceptsCustom && !caps->defaultIndex))
        co_return MediaResolution{};
    // Height goes before width here. The last argument is the total blank printPdf adds on
    // continuous media, 3 mm at each end, so 6 mm.
    const std::optional<MediaMatch> match = PrinterCaps::pickMatch(*caps, *h, *w, 2 * kContinuousPadMm);
    if (!match) {
        const MediaOption *def = caps->defaultMedia();
        line(u"No media match (caps="_s + QString::number(caps->media.size()) + u", default="_s + (def ? def->label : u"null"_s)
             + u", acceptsCustom="_s + boolText(caps->acceptsCustom) + u") — letting driver default."_s);
        co_return MediaResolution{};
    }
    line(u"media match strategy="_s + match->strategy + u" pageSize="_s + match->pageSize + u" orient="_s
         + (match->orient ? QString::number(*match->orient) : u"null"_s) + u" rescale="_s + boolText(match->rescale)
         + u" target="_s + num(match->targetW) + u"×"_s + num(match->targetH) + u"mm"_s);
    MediaResolution m;
    m.opts = {u"-o"_s, u"PageSize="_s + match->pageSize};
    m.pageSize = match->pageSize;
    // An orientation request means the spooler turns the page. That is separate from rotate90,
    // where the renderer turns the label inside the PDF.
    m.turned = match->orient.has_value();
    if (match->orient)
        m.opts << u"-o"_s << u"orientation-requested="_s + QString::number(*match->orient);
    if (match->mediaType)
        m.opts << u"-o"_s << u"MediaType="_s + *match->mediaType;
    const MediaOption *def = caps->defaultMedia();
    // The strategy is matched by the start of its text, so renaming a strategy in PrinterCaps
    // changes the result here. The driver's default counts as continuous only when its own entry
    // says so.
    m.isContinuous = match->strategy.startsWith(u"continuous")
        || (def && def->continuous && match->strategy.startsWith(u"fallback-default"));
    // Without rescale the targets stay empty and the label keeps its drawn size.
    if (match->rescale) {
        m.targetW = match->targetW;
        m.targetH = match->targetH;
    }
    if (m.isContinuous && match->rollByName) {
        // A roll the queue takes at its own name only: that name stands for a fixed page, and
        // a label drawn at another size would be turned or scaled onto it. The page is drawn
        // at that size, the label upright at its top (turned first when the match turns it),
        // scaled to the roll's width and, when longer than the page, to its length.
        if (const std::optional<QSizeF> paper = PpdReader::paperSize(queue, match->pageSize);
            paper && paper->height() > 2 * kContinuousPadMm) {
            m.targetW = paper->width();
            // The two pads are taken off because the renderer adds them back: a 62×100 mm page
            // gives a 94 mm target, and 94 + 3 + 3 fills the page exactly. The test above keeps
            // this target greater than 0.
            m.targetH = paper->height() - 2 * kContinuousPadMm;
            line(u"fixed page of "_s + match->pageSize + u": "_s + num(paper->width()) + u"×"_s + num(paper->height()) + u"mm"_s);
        }
    }
    m.rotate90 = match->rotate90;
    // Left empty when the queue names no resolution; printPdf then asks for the default one.
    if (caps->resolution)
        m.resolution = PpdReader::parseResolution(*caps->resolution);
    co_return m;
}

// The last route for a PDF. The result carries the PDF bytes on failure as well as on success, so
// a caller can still use the document that did not print.
QCoro::Task<TemplatePrintResult> TemplatePrintManager::printPdfViaCups(QByteArray pdf, QString queue, QStringList opts)
{
    QString spoolError;
    auto spool = SpoolFile::create(u"qv_print_"_s, u".pdf"_s, pdf, &spoolError);
    if (!spool) {
        line(u"lp threw: "_s + spoolError);
        co_return TemplatePrintResult::failed(PrintOutcome::sendFailed, spoolError, pdf);
    }
    QStringList args;
    // With no queue "-d" is left out, and lp sends the job to the default destination.
    if (!queue.isEmpty())
        args << u"-d"_s << queue;
    args << opts << spool->path();
    line(u"lp "_s + args.join(u' '));
    const CommandResult r = co_await CommandRunner::run(QString::fromUtf8(kLpPath), args, kLpPdfTimeoutMs);
    if (r.timedOut) {
        line(u"lp TIMED OUT (>10s)"_s);
        co_return TemplatePrintResult::failed(PrintOutcome::sendFailed,
                                              u"CUPS não respondeu em 10s. Verifica que a impressora está ligada."_s, pdf);
    }
    if (!r.started) {
        line(u"lp threw: "_s + r.error);
        co_return TemplatePrintResult::failed(PrintOutcome::sendFailed, r.error, pdf);
    }
    line(u"lp exit="_s + QString::number(r.exitCode));
    line(u"lp stdout=\""_s + QString::fromUtf8(r.out).trimmed() + u"\""_s);
    line(u"lp stderr=\""_s + r.errText() + u"\""_s);
    // Exit code 0 means lp accepted the job, not that the label has come out of the printer.
    if (r.exitCode == 0)
        co_return TemplatePrintResult::success(pdf);
    co_return TemplatePrintResult::failed(
        PrintOutcome::sendFailed, r.errText().isEmpty() ? u"lp saiu com código "_s + QString::number(r.exitCode) : r.errText(),
        pdf);
}

} // namespace qv
