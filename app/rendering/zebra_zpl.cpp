#include "rendering/zebra_zpl.h"

#include "rendering/printer_dots.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace qv {

std::optional<ZebraHost> ZebraHost::parse(const QString &text, QString *error)
{
    auto fail = [error](const QString &why) -> std::optional<ZebraHost> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const QString t = text.trimmed();
    ZebraHost host;
    QString portText;
    bool hasPort = false;
    if (t.startsWith(u'[')) {
        const qsizetype close = t.indexOf(u']');
        if (close < 0)
            return fail(QStringLiteral("invalid host: %1").arg(t));
        host.name = t.mid(1, close - 1);
        const QString rest = t.mid(close + 1);
        if (rest.startsWith(u':')) {
            hasPort = true;
            portText = rest.mid(1);
        } else if (!rest.isEmpty()) {
            return fail(QStringLiteral("invalid host: %1").arg(t));
        }
    } else if (t.count(u':') > 1) {
        host.name = t; // a bare IPv6 address: no port
    } else {
        const QStringList parts = t.split(u':');
        host.name = parts.at(0);
        if (parts.size() > 1) {
            hasPort = true;
            portText = parts.at(1);
        }
    }
    if (host.name.isEmpty())
        return fail(QStringLiteral("invalid host: %1").arg(t));
    if (hasPort) {
        bool ok = false;
        const qlonglong port = portText.trimmed().toLongLong(&ok);
        if (ok) {
            if (port < 1 || port > 65535)
                return fail(QStringLiteral("invalid port: %1").arg(portText));
            host.port = quint16(port);
        }
    }
    return host;
}

bool ZebraZpl::looksLikeZebra(const QString &name)
{
    const QString n = name.toLower();
    return n.contains(u"zebra") || n.contains(u"ztc_") || n.contains(u"ztc-") || n.startsWith(u"zd") || n.contains(u"_zd")
        || n.startsWith(u"zt") || n.contains(u"_zt") || n.startsWith(u"zq") || n.contains(u"_zpl");
}

int ZebraZpl::dpiFromName(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("(\\d{3,4})\\s*dpi"), QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(name);
    if (!m.hasMatch())
        return 203;
    const int v = m.captured(1).toInt();
    return v >= 100 && v <= 1200 ? v : 203;
}

ZebraFit ZebraZpl::fit(std::optional<double> templateW, std::optional<double> templateH, double mediaW, double mediaH,
                       bool rotate90)
{
    ZebraFit f;
    f.templateW = templateW && *templateW > 0 ? *templateW : (rotate90 ? mediaH : mediaW);
    f.templateH = templateH && *templateH > 0 ? *templateH : (rotate90 ? mediaW : mediaH);
    // Turned by 90 degrees the template's height runs across the media and its width along it.
    const double across = rotate90 ? f.templateH : f.templateW;
    const double along = rotate90 ? f.templateW : f.templateH;
    f.scale = std::min((mediaW - 2 * kPadMm) / across, (mediaH - 2 * kPadMm) / along);
    f.printableW = across * f.scale;
    f.printableH = along * f.scale;
    return f;
}

ZebraBitmap ZebraZpl::packBitmap(const QByteArray &rgba, int width, int height)
{
    ZebraBitmap b;
    b.width = std::max(width, 0);
    b.height = std::max(height, 0);
    b.bytesPerRow = (b.width + 7) / 8;
    b.bytes = QByteArray(qsizetype(b.height) * b.bytesPerRow, '\0');
    const auto *px = reinterpret_cast<const uint8_t *>(rgba.constData());
    const qsizetype needed = qsizetype(b.width) * b.height * 4;
    if (rgba.size() < needed)
        return b; // a short buffer prints nothing rather than reading past its end
    auto *dst = reinterpret_cast<uint8_t *>(b.bytes.data());
    for (int y = 0; y < b.height; ++y) {
        for (int x = 0; x < b.width; ++x) {
            const qsizetype at = (qsizetype(y) * b.width + x) * 4;
            if (isDarkPixel(px[at], px[at + 1], px[at + 2], px[at + 3])) {
                dst[qsizetype(y) * b.bytesPerRow + x / 8] |= uint8_t(0x80 >> (x % 8));
                ++b.dark;
            }
        }
    }
    return b;
}

QByteArray ZebraZpl::buildJob(const ZebraBitmap &bitmap)
{
    const qsizetype n = bitmap.bytes.size();
    QByteArray job;
    job.reserve(n * 2 + 128);
    job += "^XA\n^LH0,0\n^CI28\n^LS0\n";
    job += "^PW" + QByteArray::number(bitmap.width) + "\n";
    job += "^LL" + QByteArray::number(bitmap.height) + "\n";
    job += "^FO0,0\n";
    job += graphicField(bitmap);
    job += "\n^FS\n^PQ1,0,1,Y\n^XZ\n";
    return job;
}

QByteArray ZebraZpl::graphicField(const ZebraBitmap &bitmap)
{
    const QByteArray n = QByteArray::number(bitmap.bytes.size());
    return "^GFA," + n + "," + n + "," + QByteArray::number(bitmap.bytesPerRow) + "," + bitmap.bytes.toHex().toUpper();
}

std::optional<LabelSizeMm> ZebraZpl::parseHostInfo(const QString &text)
{
    static const QRegularExpression width(QStringLiteral("^(\\d+)\\s+PRINT WIDTH\\b"));
    static const QRegularExpression length(QStringLiteral("^0*(\\d+)\\s+LABEL LENGTH\\b"));
    static const QRegularExpression perMm(QStringLiteral("^\\d+\\s+(\\d+)\\s*/MM\\b"));
    std::optional<double> w, l, d;
    for (const QString &raw : text.split(u'\n')) {
        const QString line = raw.trimmed();
        bool ok = false;
        if (auto m = width.match(line); m.hasMatch()) {
            const double v = m.captured(1).toDouble(&ok);
            if (ok)
                w = v;
        }
        if (auto m = length.match(line); m.hasMatch()) {
            const double v = m.captured(1).toDouble(&ok);
            if (ok)
                l = v;
        }
        if (auto m = perMm.match(line); m.hasMatch()) {
            const double v = m.captured(1).toDouble(&ok);
            if (ok)
                d = v;
        }
    }
    if (!w || !l)
        return std::nullopt;
    const double dots = d && *d >= 1 ? *d : 8;
    return LabelSizeMm{*l / dots, *w / dots};
}

LabelSizeMm ZebraZpl::parseLpoptionsMedia(const QString &output)
{
    static const QRegularExpression starred(QStringLiteral("\\*w(\\d+)h(\\d+)\\b"));
    static const QRegularExpression plain(QStringLiteral("\\bw(\\d+)h(\\d+)\\b"));
    for (const QString &raw : output.split(u'\n')) {
        if (!raw.startsWith(QStringLiteral("PageSize/")))
            continue;
        auto m = starred.match(raw);
        if (!m.hasMatch())
            m = plain.match(raw);
        if (!m.hasMatch())
            continue;
        return LabelSizeMm{m.captured(2).toDouble() * 25.4 / 72, m.captured(1).toDouble() * 25.4 / 72};
    }
    return {};
}

QString ZebraZpl::mm1(double v) { return QString::number(v, 'f', 1); }

} // namespace qv
