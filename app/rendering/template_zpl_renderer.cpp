// The ZPL side of TemplateRenderer.
#include "rendering/label_barcode.h"
#include "rendering/render_scope.h"
#include "rendering/template_elements.h"
#include "rendering/template_renderer.h"
#include "rendering/zebra_zpl.h"
#include "utils/console.h"
#include "utils/size_text.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace qv {

namespace {

using E = TemplateElements;

// Saturates far outside any label, so a hostile size never overflows.
qint64 dots(double mm, double k)
{
    const double v = std::round(mm * k);
    if (std::isnan(v))
        return 0;
    return qint64(std::clamp(v, -1e15, 1e15));
}

constexpr qint64 kMaxModule = 10; // the largest magnification the printer takes
// The character heights and widths the printer's scalable font takes, in dots.
constexpr qint64 kMinFontDots = 10;
constexpr qint64 kMaxFontDots = 32000;
// The largest position, field size, bar height and label side the printer takes, in dots.
constexpr qint64 kMaxDots = 32000;
constexpr qint64 kMaxBlockDots = 9999;     // the widest field block
constexpr qint64 kMaxGraphicBytes = 99999; // the most a graphic field holds
// The height of the "[barcode err]" mark: 6 pt, as the PDF draws it.
constexpr double kBarcodeErrorMm = 6 * 25.4 / 72;

// Code 128 field data as the printer reads it without a mode: subset B, where ">" and the
// character after it are an invocation code. The characters the printer keeps for itself are
// written as the invocation codes that stand for them (">" as ">0", "^" as "><", "~" as ">="),
// the backslash as its ^FH escape, and a run of control characters in subset A (">7", each
// character as the digit pair of its value + 64, then ">6" back to subset B). `symbols` is
// the number of symbol characters the data makes. The value holds ASCII only.
QString code128Data(const QString &value, qint64 *symbols)
{
    QString out;
    qint64 n = 0;
    bool subsetA = false;
    for (QChar ch : value) {
        const char16_t c = ch.unicode();
        if (c < 0x20) {
            if (!subsetA) {
                out += u">7"_qs;
                ++n;
                subsetA = true;
            }
            out += QString::number(c + 64);
            ++n;
            continue;
        }
        if (subsetA) {
            out += u">6"_qs;
            ++n;
            subsetA = false;
        }
        ++n;
        switch (c) {
        case u'>':
            out += u">0"_qs;
            break;
        case u'^':
            out += u"><"_qs;
            break;
        case u'~':
            out += u">="_qs;
            break;
        case u'\\':
            out += u"\\5C"_qs;
            break;
        default:
            out += ch;
        }
    }
    *symbols = n;
    return out;
}

// The modules of a Code 128 symbol of `symbols` data characters: 11 a character with the
// start and check characters, and the 13-module stop.
qint64 code128Modules(qint64 symbols) { return 11 * (symbols + 2) + 13; }

// Field data with ^FH\ escapes for the backslash, caret, tilde and the control characters,
// which the printer would otherwise take for its own or drop.
QString escapeWithControls(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (QChar ch : value) {
        const char16_t c = ch.unicode();
        if (c < 0x20 || c == 0x7F || c == u'\\' || c == u'^' || c == u'~')
            out += u"\\%1"_qs.arg(uint(c), 2, 16, QLatin1Char('0')).toUpper();
        else
            out += ch;
    }
    return out;
}

// The bytes of a graphic field of `side` × `side` modules of `module` dots.
qint64 graphicBytes(qint64 side, qint64 module) { return (side * module + 7) / 8 * side * module; }

// A graphic field of the symbol's dark modules, each `module` dots a side.
QString graphicField(const EncodedBarcode &symbol, qint64 module)
{
    ZebraBitmap bitmap;
    bitmap.width = int(symbol.width * module);
    bitmap.height = int(symbol.height * module);
    bitmap.bytesPerRow = (bitmap.width + 7) / 8;
    bitmap.bytes.reserve(graphicBytes(symbol.width, module));
    QByteArray row(bitmap.bytesPerRow, '\0');
    for (int y = 0; y < symbol.height; ++y) {
        row.fill('\0');
        for (int x = 0; x < symbol.width; ++x) {
            if (!symbol.at(x, y))
                continue;
            for (qint64 d = x * module; d < (x + 1) * module; ++d)
                row[d / 8] = char(uchar(row.at(d / 8)) | (0x80 >> (d % 8)));
        }
        for (qint64 i = 0; i < module; ++i)
            bitmap.bytes += row;
    }
    return QString::fromLatin1(ZebraZpl::graphicField(bitmap));
}

void requireCode39(const QString &value)
{
    static const QString allowed = u"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ -.$/+%"_qs;
    for (QChar c : value)
        if (!allowed.contains(c))
            throw std::invalid_argument(QStringLiteral("character '%1' is not in Code 39").arg(c).toStdString());
}

// The largest module (dots, at most kMaxModule) at which `modules` fit into `room` dots. When
// not even one dot a module fits, the symbol is drawn at one dot and runs past its box; the
// console names it, and the rest of the label prints.
qint64 moduleFor(qint64 room, qint64 modules, const QString &symbology, const QJsonObject &e)
{
    const qint64 m = modules > 0 ? room / modules : 0;
    if (m >= 1)
        return std::min(m, kMaxModule);
    const QString field = E::text(e, u"field"_qs).value_or(E::text(e, u"computed"_qs).value_or(QString()));
    consoleLine(u"tpr"_qs,
                u"%1 barcode of field \"%2\" does not fit its box (%3 modules in %4 dots); drawn at one dot a module"_qs
                    .arg(symbology, field)
                    .arg(modules)
                    .arg(room));
    return 1;
}

// The line of a barcode element in the printer's own symbology, or empty when the symbology
// cannot carry the value (named on the console; the caller marks the element's place).
QString barcodeLine(const QJsonObject &e, const QString &value, qint64 X, qint64 Y, qint64 Wd, qint64 Hd)
{
    const QString symbology = E::text(e, u"symbology"_qs).value_or(u"CODE128"_qs).toUpper();
    const QString origin = u"^FO%1,%2"_qs.arg(X).arg(Y);
    try {
        const BarcodeKind kind = barcodeFor(symbology);
        // The same checks, and the same symbol, as the other renderers; identical symbols of
        // the label are encoded once a render.
        const std::shared_ptr<const EncodedBarcode> encoded = RenderScope::barcode(kind, value);
        const EncodedBarcode &code = *encoded;
        if (kind == BarcodeKind::Code128) {
            qint64 symbols = 0;
            const QString data = code128Data(value, &symbols);
            const qint64 m = moduleFor(Wd, code128Modules(symbols), symbology, e);
            return origin + u"^BY%1^BCN,%2,Y,N,N^FH\\^FD%3^FS"_qs.arg(m).arg(Hd).arg(data);
        }
        if (kind == BarcodeKind::QrCode) {
            qint64 m = moduleFor(std::min(Wd, Hd), code.width, symbology, e);
            // The printer's QR names no character set: a value beyond ASCII is drawn here as a
            // graphic field, with the ECI segment for UTF-8, so that no scanner guesses another.
            // The printer cuts a larger field short, so the module shrinks until it fits (one
            // dot a module always does).
            if (std::any_of(value.cbegin(), value.cend(), [](QChar c) { return c.unicode() > 0x7F; })) {
                while (m > 1 && graphicBytes(code.width, m) > kMaxGraphicBytes)
                    --m;
                const QString field = *RenderScope::once<QString>(u"zpl-qr-field:%1:"_qs.arg(m) + value,
                                                                  [&] { return graphicField(code, m); });
                return origin + field + u"^FS"_qs;
            }
            // The printer's own symbol at the table's error correction, with automatic input.
            return origin
                + u"^BQN,2,%1^FH\\^FD%2A,%3^FS"_qs.arg(m)
                      .arg(QChar::fromLatin1(kQrErrorCorrection))
                      .arg(escapeWithControls(value));
        }
        if (kind == BarcodeKind::Ean13) {
            // The printer adds the check digit to the first 12 digits (a 13th was verified).
            const qint64 m = moduleFor(Wd, 95, symbology, e);
            return origin + u"^BY%1^BEN,%2,Y,N^FH\\^FD%3^FS"_qs.arg(m).arg(Hd).arg(value.left(12));
        }
        requireCode39(value); // the printer's Code 39 has no full ASCII: the value is sent as it is
        // Wide bars three modules: 16 modules a character with its gap, start and stop included.
        const qint64 m = moduleFor(Wd, (qint64(value.size()) + 2) * 16 - 1, symbology, e);
        return origin + u"^BY%1,3^B3N,N,%2,Y,N^FH\\^FD%3^FS"_qs.arg(m).arg(Hd).arg(value);
    } catch (const std::invalid_argument &err) {
        consoleLine(u"tpr"_qs,
                    u"barcode \"%1\" rejected value=\"%2\": %3"_qs.arg(symbology, value, QString::fromUtf8(err.what())));
        return QString();
    }
}

} // namespace

QString TemplateRenderer::zplTooLargeMessage()
{
    return QStringLiteral("The label's ZPL passes %1 MB, the most a label may send; it was not sent.")
        .arg(kMaxZplBytes / (1024 * 1024));
}

QString TemplateRenderer::escapeZplData(const QString &value)
{
    QString out = value;
    // The backslash first: it is the escape indicator itself, so data such as "AB\12" must not
    // be read as an escape sequence.
    out.replace(u'\\', u"\\5C"_qs);
    out.replace(u'^', u"\\5E"_qs);
    out.replace(u'~', u"\\7E"_qs);
    return out;
}

QString TemplateRenderer::renderZpl(const TemplatePayload &payload)
{
    const auto &tmpl = payload.templateInfo;
    if (!tmpl || !tmpl->widthMm || !tmpl->heightMm || !tmpl->layoutJson)
        throw std::runtime_error(E::missingTemplateMessage());
    const double W = *tmpl->widthMm;
    const double H = *tmpl->heightMm;
    if (!(W > 0) || !(H > 0) || !std::isfinite(W) || !std::isfinite(H))
        throw std::runtime_error("Label width and height must be above 0.");
    if (tmpl->dpi <= 0)
        throw std::runtime_error("Label resolution (dpi) must be above 0.");
    const double k = tmpl->dpi / 25.4;
    const qint64 labelW = dots(W, k);
    const qint64 labelDots = dots(H, k);
    if (labelW > kMaxDots || labelDots > kMaxDots)
        throw std::runtime_error(QStringLiteral("The label of %1 × %2 mm at %3 dpi is too large for a ZPL printer "
                                                "(%4 × %5 dots; at most %6 a side).")
                                     .arg(readableSize(W), readableSize(H))
                                     .arg(tmpl->dpi)
                                     .arg(labelW)
                                     .arg(labelDots)
                                     .arg(kMaxDots)
                                     .toStdString());
    // The least width and length the printer takes.
    const qint64 PW = std::max<qint64>(labelW, 2);
    const qint64 LL = std::max<qint64>(labelDots, 1);

    QStringList lines;
    lines << u"^XA"_qs << u"^PW"_qs + QString::number(PW) << u"^LL"_qs + QString::number(LL) << u"^LH0,0"_qs << u"^CI28"_qs;

    // "font_size" is millimetres here, so a relative size becomes millimetres too.
    const QList<QJsonObject> elements = E::normaliseElements(*tmpl->layoutJson, W, H, E::FontRel::Millimetres);
    // The text grows line by line and stops once its characters pass the most a label may
    // send (UTF-8 takes at least a byte a character, so no label that fits is stopped).
    qsizetype counted = 0;
    qsizetype size = 0;
    const auto checkSize = [&] {
        for (; counted < lines.size(); ++counted)
            size += lines.at(counted).size() + 1;
        if (size > kMaxZplBytes)
            throw RenderLimitReached(zplTooLargeMessage().toStdString());
    };
    for (const QJsonObject &e : elements) {
        RenderScope::check();
        checkSize();
        // Field origins within the range the printer takes: one left of or above the label
        // starts at its edge, one far past it stays past it.
        const qint64 X = std::clamp<qint64>(dots(E::asNum(e.value(u"x")), k), 0, kMaxDots);
        const qint64 Y = std::clamp<qint64>(dots(E::asNum(e.value(u"y")), k), 0, kMaxDots);
        const qint64 Wd = std::clamp<qint64>(dots(E::asNum(e.value(u"w")), k), 0, kMaxDots);
        const qint64 Hd = std::clamp<qint64>(dots(E::asNum(e.value(u"h")), k), 0, kMaxDots);
        const QString type = E::text(e, u"type"_qs).value_or(QString());
        if (type == u"text") {
            const QString value = E::resolveText(e, payload.fields);
            if (value.isEmpty() && E::isTrue(e.value(u"hide_if_empty")))
                continue;
            // No glyph taller than the label, and within the sizes the printer takes.
            const qint64 F = std::clamp(dots(E::number(e, u"font_size"_qs).value_or(3.5), k), kMinFontDots,
                                        std::max(kMinFontDots, std::min(LL, kMaxFontDots)));
            // The field block no wider than the label, nor than the printer's widest block.
            lines << u"^FO%1,%2^A0N,%3,%3^FB%4,4,0,L,0^FH\\^FD%5^FS"_qs.arg(X)
                         .arg(Y)
                         .arg(F)
                         .arg(std::min({Wd, PW, kMaxBlockDots}))
                         .arg(escapeZplData(value));
        } else if (type == u"barcode") {
            const QString value = E::resolveText(e, payload.fields);
            if (value.isEmpty())
                continue;
            // Bars at least one dot high.
            const QString line = barcodeLine(e, value, X, Y, Wd, std::max<qint64>(Hd, 1));
            if (!line.isEmpty())
                lines << line;
            else // a rejected value is marked in the element's place, as on the other outputs
                lines << u"^FO%1,%2^A0N,%3,%3^FB%4,4,0,L,0^FH\\^FD[barcode err]^FS"_qs.arg(X)
                             .arg(Y)
                             .arg(std::max(dots(kBarcodeErrorMm, k), kMinFontDots))
                             .arg(std::min({Wd, PW, kMaxBlockDots}));
        }
    }
    checkSize();
    lines << u"^XZ"_qs;
    return lines.join(u'\n') + u'\n';
}

} // namespace qv
