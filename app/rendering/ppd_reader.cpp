#include "rendering/ppd_reader.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

#include <cmath>

namespace qv {

namespace {

// A PPD that is larger than this is not a description file we want to read whole.
constexpr qint64 kMaxPpdBytes = 16 * 1024 * 1024;

std::optional<QString> readUtf8File(const QString &path)
{
    QFile f(path);
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return std::nullopt;
    if (f.size() > kMaxPpdBytes)
        return std::nullopt;
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QStringList> &folderOverride()
{
    static std::optional<QStringList> folders;
    return folders;
}

} // namespace

void PpdReader::setFolders(std::optional<QStringList> folders) { folderOverride() = std::move(folders); }

QStringList PpdReader::folders()
{
    if (folderOverride())
        return *folderOverride();
    QStringList out;
    const QString root = qEnvironmentVariable("CUPS_SERVERROOT");
    if (!root.isEmpty())
        out << (root.endsWith(u'/') ? root : root + u'/') + QStringLiteral("ppd/");
    out << QStringLiteral("/etc/cups/ppd/") << QStringLiteral("/private/etc/cups/ppd/");
    return out;
}

bool PpdReader::isSafeQueueName(const QString &queue)
{
    if (queue.isEmpty() || queue == u"." || queue == u"..")
        return false;
    return !queue.contains(u'/') && !queue.contains(QChar(0)) && !queue.contains(u'\\');
}

namespace {

// The text of a queue's description file: the first folder's that reads as UTF-8; none for a
// name that may not be used in a path.
std::optional<QString> queueFileText(const QString &queue)
{
    if (!PpdReader::isSafeQueueName(queue))
        return std::nullopt;
    for (const QString &folder : PpdReader::folders()) {
        if (auto text = readUtf8File(folder + queue + QStringLiteral(".ppd")))
            return text;
    }
    return std::nullopt;
}

} // namespace

std::optional<PpdInfo> PpdReader::read(const QString &queue)
{
    const std::optional<QString> text = queueFileText(queue);
    return text ? std::optional<PpdInfo>(parse(*text)) : std::nullopt;
}

PpdInfo PpdReader::parse(const QString &text)
{
    static const QRegularExpression manufacturer(QStringLiteral("^\\*Manufacturer:\\s*\"([^\"]+)\""));
    static const QRegularExpression model(QStringLiteral("^\\*ModelName:\\s*\"([^\"]+)\""));
    static const QRegularExpression nick(QStringLiteral("^\\*NickName:\\s*\"([^\"]+)\""));
    PpdInfo info;
    const QStringList lines = text.split(u'\n');
    for (const QString &raw : lines) {
        if (!raw.startsWith(u'*'))
            continue;
        if (!info.manufacturer) {
            const auto m = manufacturer.match(raw);
            if (m.hasMatch())
                info.manufacturer = m.captured(1);
        }
        if (!info.modelName) {
            const auto m = model.match(raw);
            if (m.hasMatch())
                info.modelName = m.captured(1);
        }
        if (!info.nickName) {
            const auto m = nick.match(raw);
            if (m.hasMatch())
                info.nickName = m.captured(1);
        }
        if (info.manufacturer && info.modelName && info.nickName)
            break;
    }
    return info;
}

namespace {

constexpr double kMmPerPoint = 25.4 / 72;

// The numbers of a quoted value ("4.32 8.40 171.68 73.60"), when there are exactly n of them,
// all finite and not negative.
std::optional<QList<double>> quotedNumbers(const QString &quoted, int n)
{
    const QStringList parts = quoted.simplified().split(u' ', Qt::SkipEmptyParts);
    if (parts.size() != n)
        return std::nullopt;
    QList<double> out;
    for (const QString &p : parts) {
        bool ok = false;
        const double v = p.toDouble(&ok);
        if (!ok || !std::isfinite(v) || v < 0 || v > 1e6)
            return std::nullopt;
        out << v;
    }
    return out;
}

// The value of the first line "*KEY OPTION[/label]: "value"" (OPTION empty: "*KEY:"), quoted
// or bare.
std::optional<QString> keyValue(const QStringList &lines, const QString &key, const QString &option)
{
    const QString head = u'*' + key + (option.isEmpty() ? QString() : u' ' + option);
    for (const QString &raw : lines) {
        if (!raw.startsWith(head))
            continue;
        const QString rest = raw.mid(head.size());
        // The option name ends at "/" (its label follows) or ":".
        if (!rest.startsWith(u'/') && !rest.startsWith(u':'))
            continue;
        const qsizetype colon = rest.indexOf(u':');
        if (colon < 0)
            continue;
        const QString value = rest.mid(colon + 1).trimmed();
        if (!value.startsWith(u'"'))
            return value; // a bare value ("*HWMargins: 4.32 8.40 4.32 8.4")
        const qsizetype close = value.indexOf(u'"', 1);
        if (close < 0)
            continue;
        return value.mid(1, close - 1);
    }
    return std::nullopt;
}

} // namespace

std::optional<PageMargins> PpdReader::parseMargins(const QString &text, const QString &pageSize)
{
    if (pageSize.isEmpty() || pageSize.contains(u' ') || pageSize.contains(u'/') || pageSize.contains(u':'))
        return std::nullopt;
    QStringList lines = text.split(u'\n');
    for (QString &l : lines)
        if (l.endsWith(u'\r'))
            l.chop(1);
    PageMargins m;
    if (pageSize.startsWith(u"Custom.")) {
        const auto v = keyValue(lines, u"HWMargins"_qs, QString());
        const auto n = v ? quotedNumbers(*v, 4) : std::nullopt;
        if (!n)
            return std::nullopt;
        m = PageMargins{n->at(0) * kMmPerPoint, n->at(3) * kMmPerPoint, n->at(2) * kMmPerPoint, n->at(1) * kMmPerPoint};
    } else {
        const auto area = keyValue(lines, u"ImageableArea"_qs, pageSize);
        const auto paper = keyValue(lines, u"PaperDimension"_qs, pageSize);
        const auto a = area ? quotedNumbers(*area, 4) : std::nullopt;
        const auto d = paper ? quotedNumbers(*paper, 2) : std::nullopt;
        if (!a || !d)
            return std::nullopt;
        const double llx = a->at(0), lly = a->at(1), urx = a->at(2), ury = a->at(3);
        const double w = d->at(0), h = d->at(1);
        if (!(urx > llx) || !(ury > lly) || urx > w || ury > h)
            return std::nullopt;
        m = PageMargins{llx * kMmPerPoint, (h - ury) * kMmPerPoint, (w - urx) * kMmPerPoint, lly * kMmPerPoint};
    }
    return m;
}

std::optional<QSizeF> PpdReader::parsePaperSize(const QString &text, const QString &pageSize)
{
    if (pageSize.isEmpty() || pageSize.startsWith(u"Custom.") || pageSize.contains(u' ') || pageSize.contains(u'/')
        || pageSize.contains(u':'))
        return std::nullopt;
    QStringList lines = text.split(u'\n');
    for (QString &l : lines)
        if (l.endsWith(u'\r'))
            l.chop(1);
    const auto paper = keyValue(lines, u"PaperDimension"_qs, pageSize);
    const auto d = paper ? quotedNumbers(*paper, 2) : std::nullopt;
    if (!d || !(d->at(0) > 0) || !(d->at(1) > 0))
        return std::nullopt;
    return QSizeF(d->at(0) * kMmPerPoint, d->at(1) * kMmPerPoint);
}

std::optional<QSizeF> PpdReader::paperSize(const QString &queue, const QString &pageSize)
{
    const std::optional<QString> text = queueFileText(queue);
    return text ? parsePaperSize(*text, pageSize) : std::nullopt;
}

std::optional<DeviceResolution> PpdReader::parseResolution(const QString &choice)
{
    static const QRegularExpression form(QStringLiteral("^(\\d{1,5})(?:x(\\d{1,5}))?(dpi|dpcm)$"));
    const auto m = form.match(choice.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const double unit = m.captured(3) == u"dpcm" ? 2.54 : 1.0;
    const double x = m.captured(1).toDouble() * unit;
    const double y = (m.hasCaptured(2) ? m.captured(2).toDouble() : m.captured(1).toDouble()) * unit;
    // Beyond what any printer rasterises at, and 0, say nothing usable.
    constexpr double kMaxDpi = 10000;
    if (!(x > 0) || !(y > 0) || x > kMaxDpi || y > kMaxDpi)
        return std::nullopt;
    return DeviceResolution{x, y};
}

std::optional<DeviceResolution> PpdReader::parseDefaultResolution(const QString &text)
{
    QStringList lines = text.split(u'\n');
    for (QString &l : lines)
        if (l.endsWith(u'\r'))
            l.chop(1);
    const auto v = keyValue(lines, u"DefaultResolution"_qs, QString());
    return v ? parseResolution(*v) : std::nullopt;
}

std::optional<DeviceResolution> PpdReader::defaultResolution(const QString &queue)
{
    const std::optional<QString> text = queueFileText(queue);
    return text ? parseDefaultResolution(*text) : std::nullopt;
}

std::optional<PageMargins> PpdReader::printableMargins(const QString &queue, const QString &pageSize)
{
    const std::optional<QString> text = queueFileText(queue);
    return text ? parseMargins(*text, pageSize) : std::nullopt;
}

} // namespace qv
