#include "rendering/printer_caps.h"

#include "platform/command_runner.h"
#include "rendering/spooler_paths.h"
#include "utils/console.h"
#include "utils/size_text.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace qv {

namespace {

const QString kCapsTag = QStringLiteral("caps");

enum class Unit { Inch, Millimetre, Point, BySize };

struct SizeRow
{
    QRegularExpression pattern;
    Unit unit;
};

const QList<SizeRow> &sizeTable()
{
    static const auto ci = QRegularExpression::CaseInsensitiveOption;
    static const QString n = QStringLiteral("(\\d+(?:\\.\\d+)?)");
    static const QList<SizeRow> rows = {
        {QRegularExpression(u'^' + n + "inx" + n + "in$", ci), Unit::Inch},
        {QRegularExpression(u'^' + n + "x" + n + "in$", ci), Unit::Inch},
        {QRegularExpression(u'^' + n + "_x_" + n + "_?in$", ci), Unit::Inch},
        {QRegularExpression("^(?:roll|ROLL|Roll)_" + n + "_x_" + n + "(?:_in)?$", ci), Unit::Inch},
        {QRegularExpression(u'^' + n + "mmx" + n + "mm$", ci), Unit::Millimetre},
        {QRegularExpression(u'^' + n + "x" + n + "mm$", ci), Unit::Millimetre},
        {QRegularExpression(u'^' + n + "_x_" + n + "_?mm$", ci), Unit::Millimetre},
        {QRegularExpression("^(?:roll|ROLL|Roll)_" + n + "_x_" + n + "_mm$", ci), Unit::Millimetre},
        {QRegularExpression("^w" + n + "h" + n + "$", ci), Unit::Point},
        {QRegularExpression("^[a-zA-Z]+_?" + n + "x" + n + "(?:mm)?$", ci), Unit::BySize},
        {QRegularExpression(u'^' + n + "_x_" + n + "$", ci), Unit::BySize},
        {QRegularExpression(u'^' + n + "x" + n + "$", ci), Unit::BySize},
    };
    return rows;
}

double toMm(double v, Unit unit, bool bySizeIsMm)
{
    switch (unit) {
    case Unit::Inch:
        return v * 25.4;
    case Unit::Millimetre:
        return v;
    case Unit::Point:
        return v * 25.4 / 72;
    case Unit::BySize:
        return bySizeIsMm ? v : v * 25.4;
    }
    return v;
}

QString sizedLabel(double w, double h) { return readableSize(w) + QStringLiteral("×") + readableSize(h) + QStringLiteral("mm"); }

long roundHalfAway(double v)
{
    return std::lround(v); // lround rounds halves away from zero
}

} // namespace

std::shared_ptr<const PrinterCapabilities> PrinterCapabilities::fallback()
{
    static const auto instance = [] {
        auto caps = std::make_shared<PrinterCapabilities>();
        caps->acceptsCustom = true;
        return std::shared_ptr<const PrinterCapabilities>(caps);
    }();
    return instance;
}

QHash<QString, std::shared_ptr<const PrinterCapabilities>> &PrinterCaps::cache()
{
    static QHash<QString, std::shared_ptr<const PrinterCapabilities>> c;
    return c;
}

void PrinterCaps::invalidate() { cache().clear(); }

QString PrinterCaps::formatNumber(double v)
{
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15)
        return QString::number(static_cast<qint64>(v));
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

namespace {

QStringList lpoptionsArgs(const QString &queue) { return {QStringLiteral("-p"), queue, QStringLiteral("-l")}; }

void logFailed(const QString &error) { consoleLine(kCapsTag, QStringLiteral("query failed: ") + error); }

void logExit(const CommandResult &r)
{
    consoleLine(kCapsTag, QStringLiteral("lpoptions exit=%1 stderr=%2").arg(r.exitCode).arg(r.errText()));
}

void logParsed(const PrinterCapabilities &caps)
{
    consoleLine(kCapsTag,
                QStringLiteral("%1 -> %2 media, custom=%3")
                    .arg(caps.queue)
                    .arg(caps.media.size())
                    .arg(caps.acceptsCustom ? QStringLiteral("true") : QStringLiteral("false")));
}

} // namespace

QCoro::Task<std::shared_ptr<const PrinterCapabilities>> PrinterCaps::query(QString queue)
{
    if (queue.isEmpty())
        co_return PrinterCapabilities::fallback();
    if (auto it = cache().constFind(queue); it != cache().constEnd())
        co_return it.value();

    const CommandResult r = co_await CommandRunner::run(QString::fromLatin1(kLpoptionsPath), lpoptionsArgs(queue),
                                                        kLpoptionsTimeoutMs);
    if (!r.started || r.timedOut || r.exitCode < 0) {
        logFailed(r.error);
        co_return PrinterCapabilities::fallback();
    }
    if (r.exitCode != 0) {
        logExit(r);
        cache().insert(queue, PrinterCapabilities::fallback());
        co_return PrinterCapabilities::fallback();
    }
    // lpoptions reports a spooler it cannot reach, or a queue it cannot read, on its error
    // output with exit status 0: without any page-size line that is a failed query, not a
    // queue without sizes, and it is not kept. The one exception is the spooler's answer that
    // the queue has no description file (a raw queue): that queue has no sizes, and is kept
    // like any answer, so printing to it does not ask again for every label.
    const bool withoutDescription = r.errText().contains(QStringLiteral("Unable to get PPD file for %1: Not Found").arg(queue));
    if (!r.out.contains("PageSize/") && !r.errText().isEmpty() && !withoutDescription) {
        logFailed(r.errText());
        co_return PrinterCapabilities::fallback();
    }
    auto caps = std::make_shared<const PrinterCapabilities>(parseLpoptions(queue, QString::fromUtf8(r.out)));
    cache().insert(queue, caps);
    logParsed(*caps);
    co_return caps;
}

MediaOption PrinterCaps::optionForToken(const QString &token)
{
    static const QRegularExpression custom(QStringLiteral("^Custom\\.(\\d+(?:\\.\\d+)?)x(\\d+(?:\\.\\d+)?)(mm)?$"));
    static const QRegularExpression columns(QStringLiteral("^(\\d+(?:\\.\\d+)?)mmx(\\d+)$"));
    static const QRegularExpression roll(QStringLiteral("^(\\d+(?:\\.\\d+)?)mm$"));

    MediaOption opt;
    opt.id = token;
    if (auto m = custom.match(token); m.hasMatch()) {
        opt.widthMm = m.captured(1).toDouble();
        opt.heightMm = m.captured(2).toDouble();
        opt.label = sizedLabel(*opt.widthMm, *opt.heightMm);
        return opt;
    }
    if (auto m = columns.match(token); m.hasMatch()) {
        opt.label = readableSize(m.captured(1).toDouble()) + QStringLiteral("mm × ") + m.captured(2) + QStringLiteral(" colunas");
        return opt;
    }
    if (auto m = roll.match(token); m.hasMatch()) {
        opt.widthMm = m.captured(1).toDouble();
        opt.continuous = true;
        opt.label = readableSize(*opt.widthMm) + QStringLiteral("mm contínuo");
        return opt;
    }
    for (const SizeRow &row : sizeTable()) {
        const auto m = row.pattern.match(token);
        if (!m.hasMatch())
            continue;
        const double a = m.captured(1).toDouble();
        const double b = m.captured(2).toDouble();
        const bool bySizeIsMm = a > 12 || b > 12;
        const double w = toMm(a, row.unit, bySizeIsMm);
        const double h = toMm(b, row.unit, bySizeIsMm);
        if (w >= 5 && w <= 400 && h >= 5 && h <= 600) {
            opt.widthMm = w;
            opt.heightMm = h;
            opt.label = sizedLabel(w, h);
            return opt;
        }
    }
    opt.label = token;
    return opt;
}

PrinterCapabilities PrinterCaps::parseLpoptions(const QString &queue, const QString &output)
{
    static const QRegularExpression ws(QStringLiteral("\\s+"));
    PrinterCapabilities caps;
    caps.queue = queue;
    const QStringList lines = output.split(u'\n');
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.startsWith(QStringLiteral("MediaType/"))) {
            const qsizetype colon = line.indexOf(u':');
            if (colon < 0)
                continue;
            for (QString token : line.mid(colon + 1).trimmed().split(ws, Qt::SkipEmptyParts)) {
                if (token.startsWith(u'*'))
                    token.remove(0, 1);
                if (!token.isEmpty())
                    caps.mediaTypes.append(token);
            }
            continue;
        }
        if (line.startsWith(QStringLiteral("Resolution/"))) {
            const qsizetype colon = line.indexOf(u':');
            if (colon < 0)
                continue;
            for (const QString &token : line.mid(colon + 1).trimmed().split(ws, Qt::SkipEmptyParts)) {
                if (token.size() > 1 && token.startsWith(u'*') && !caps.resolution)
                    caps.resolution = token.mid(1);
            }
            continue;
        }
        if (!line.startsWith(QStringLiteral("PageSize/")))
            continue;
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            continue;
        const QStringList tokens = line.mid(colon + 1).trimmed().split(ws, Qt::SkipEmptyParts);
        for (QString token : tokens) {
            bool marked = false;
            if (token.startsWith(u'*')) {
                token.remove(0, 1);
                marked = true;
            }
            if (token.isEmpty())
                continue;
            if (token == u"Custom.WIDTHxHEIGHT" || token == u"Custom") {
                caps.acceptsCustom = true;
                continue;
            }
            caps.media.append(optionForToken(token));
            if (marked && !caps.defaultIndex)
                caps.defaultIndex = caps.media.size() - 1;
        }
    }
    return caps;
}

std::optional<MediaMatch> PrinterCaps::pickMatch(const PrinterCapabilities &caps, double H, double W, double continuousExtraMm)
{
    if (!(W > 0) || !(H > 0))
        return std::nullopt;
    // A die-cut size goes with the queue's die-cut media type where it has one: some drivers
    // otherwise print it as continuous tape.
    const std::optional<QString> labels = caps.mediaTypes.contains(QStringLiteral("Labels"))
        ? std::optional<QString>(QStringLiteral("Labels"))
        : std::nullopt;
    // A roll's own size name may stand for a fixed page (one driver's "62mm" is 62 × 100 mm):
    // where the queue takes custom sizes, a roll is asked for at the length of the page drawn.
    auto rollPage = [&caps](const MediaOption &o, double lengthMm) {
        return caps.acceptsCustom ? QStringLiteral("Custom.%1x%2mm").arg(roundHalfAway(*o.widthMm)).arg(roundHalfAway(lengthMm))
                                  : o.id;
    };
    for (const MediaOption &o : caps.media) {
        if (o.widthMm && o.heightMm && std::fabs(*o.widthMm - W) <= 1 && std::fabs(*o.heightMm - H) <= 1) {
            MediaMatch m;
            m.pageSize = o.id;
            m.strategy = QStringLiteral("exact ") + o.label;
            m.mediaType = labels;
            return m;
        }
    }
    for (const MediaOption &o : caps.media) {
        if (o.widthMm && o.heightMm && std::fabs(*o.widthMm - H) <= 1 && std::fabs(*o.heightMm - W) <= 1) {
            MediaMatch m;
            m.pageSize = o.id;
            m.orient = 4;
            m.strategy = QStringLiteral("rotated ") + o.label;
            m.mediaType = labels;
            return m;
        }
    }
    for (const MediaOption &o : caps.media) {
        if (o.continuous && o.widthMm && std::fabs(*o.widthMm - W) <= 3) {
            MediaMatch m;
            m.pageSize = rollPage(o, H + continuousExtraMm);
            m.rollByName = !caps.acceptsCustom;
            m.strategy = QStringLiteral("continuous ") + o.label;
            return m;
        }
    }
    for (const MediaOption &o : caps.media) {
        if (o.continuous && o.widthMm && std::fabs(*o.widthMm - H) <= 3 && H < W) {
            MediaMatch m;
            // Turned and scaled to the roll's width, the label runs W × roll / H along it.
            m.pageSize = rollPage(o, W * *o.widthMm / H + continuousExtraMm);
            m.rollByName = !caps.acceptsCustom;
            m.strategy = QStringLiteral("continuous-rotated ") + o.label + QStringLiteral(" (rotate+rescale)");
            m.targetW = o.widthMm;
            m.rescale = true;
            m.rotate90 = true;
            return m;
        }
    }
    if (const MediaOption *d = caps.defaultMedia(); d && d->widthMm) {
        MediaMatch m;
        m.pageSize = d->id;
        m.strategy = QStringLiteral("fallback-default ") + d->label + QStringLiteral(" (rescale)");
        m.targetW = d->widthMm;
        m.targetH = d->heightMm;
        m.rescale = true;
        if (d->heightMm && !d->continuous)
            m.mediaType = labels;
        m.rollByName = d->continuous && !d->heightMm && !caps.acceptsCustom;
        if (d->continuous && !d->heightMm && caps.acceptsCustom) {
            // The label scaled to the roll's width, on a page of that length in whole mm (a
            // roll's own name may stand for a fixed page that the spooler would turn the
            // label onto): the page drawn is the page asked for.
            const double length = std::max(1.0, std::ceil(H * *d->widthMm / W + continuousExtraMm - 1e-6));
            m.pageSize = QStringLiteral("Custom.%1x%2mm").arg(roundHalfAway(*d->widthMm)).arg(qint64(length));
            m.targetH = length - continuousExtraMm;
        }
        return m;
    }
    if (caps.acceptsCustom) {
        MediaMatch m;
        m.pageSize = QStringLiteral("Custom.%1x%2mm").arg(roundHalfAway(W)).arg(roundHalfAway(H));
        m.strategy = QStringLiteral("custom");
        return m;
    }
    return std::nullopt;
}

} // namespace qv
