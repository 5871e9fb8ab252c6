// The ZPL side of TemplateRenderer.
#include "rendering/label_barcode.h"
#include "rendering/template_elements.h"
#include "rendering/template_renderer.h"
#include "utils/console.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <algorithm>
#include <cctype>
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

// The modules of a Code 128 symbol as the printer lays the value out: subset B throughout (no
// mode is given), 11 a character, with the start and check characters and the 13-module stop.
qint64 code128Modules(const QString &value) { return 11 * (qint64(value.toUtf8().size()) + 2) + 13; }

// The modules across one side of the smallest square ECC 200 Data Matrix that holds value,
// counted for ASCII encodation (digit pairs one codeword, other ASCII one, the rest two): the
// printer's own choice of encodation is never larger.
int dataMatrixSide(const QByteArray &utf8)
{
    int codewords = 0;
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const auto c = uchar(utf8.at(i));
        if (std::isdigit(c) && i + 1 < utf8.size() && std::isdigit(uchar(utf8.at(i + 1)))) {
            ++codewords;
            ++i;
        } else {
            codewords += c < 128 ? 1 : 2;
        }
    }
    static const struct
    {
        int side, capacity;
    } squares[] = {
        {10, 3},   {12, 5},   {14, 8},   {16, 12},  {18, 18},   {20, 22},    {22, 30},    {24, 36},
        {26, 44},  {32, 62},  {36, 86},  {40, 114}, {44, 144},  {48, 174},   {52, 204},   {64, 280},
        {72, 368}, {80, 456}, {88, 576}, {96, 696}, {104, 816}, {120, 1050}, {132, 1304}, {144, 1558},
    };
    for (const auto &sq : squares)
        if (codewords <= sq.capacity)
            return sq.side;
    throw std::invalid_argument("too long for a Data Matrix symbol");
}

// The QR symbol's modules across at error correction Q, as the printer draws it for "QA,".
int qrSide(const QString &value)
{
    ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
    writer.setMargin(0);
    writer.setEccLevel(6); // level Q
    writer.setEncoding(ZXing::CharacterSet::UTF8);
    try {
        return writer.encode(value.toStdWString(), 0, 0).width();
    } catch (const std::exception &e) {
        throw std::invalid_argument(e.what());
    }
}

void requireCode39(const QString &value)
{
    static const QString allowed = u"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ -.$/+%"_qs;
    for (QChar c : value)
        if (!allowed.contains(c))
            throw std::invalid_argument(QStringLiteral("character '%1' is not in Code 39").arg(c).toStdString());
}

// The largest module (dots) at which `modules` fit into `room` dots; a symbol that does not
// fit at one dot cannot be printed in its box.
qint64 moduleFor(qint64 room, qint64 modules, const QString &symbology)
{
    const qint64 m = modules > 0 ? room / modules : 0;
    if (m < 1)
        throw std::runtime_error(QStringLiteral("The %1 barcode does not fit its box (%2 modules in %3 dots).")
                                     .arg(symbology)
                                     .arg(modules)
                                     .arg(room)
                                     .toStdString());
    return std::min(m, kMaxModule);
}

// The line of a barcode element in the printer's own symbology, or empty when the symbology
// refuses the value (logged; the field is left out). A symbol that cannot fit its box at the
// smallest module throws.
QString barcodeLine(const QJsonObject &e, const QString &value, qint64 X, qint64 Y, qint64 Wd, qint64 Hd)
{
    const QString symbology = E::text(e, u"symbology"_qs).value_or(u"CODE128"_qs).toUpper();
    const QString origin = u"^FO%1,%2"_qs.arg(X).arg(Y);
    const QString data = TemplateRenderer::escapeZplData(value);
    try {
        if (symbology == u"DATAMATRIX") {
            ZXing::MultiFormatWriter check(ZXing::BarcodeFormat::DataMatrix);
            try {
                check.encode(value.toStdWString(), 0, 0);
            } catch (const std::exception &err) {
                throw std::invalid_argument(err.what());
            }
            const qint64 m = moduleFor(std::min(Wd, Hd), dataMatrixSide(value.toUtf8()), symbology);
            return origin + u"^BXN,%1,200^FH\\^FD%2^FS"_qs.arg(m).arg(data);
        }
        const BarcodeKind kind = barcodeFor(symbology);
        if (kind == BarcodeKind::Code128) {
            // The largest whole module that keeps the bars inside the box; 1 when none does.
            const qint64 m = std::clamp<qint64>(Wd / code128Modules(value), 1, kMaxModule);
            return origin + u"^BY%1^BCN,%2,Y,N,N^FH\\^FD%3^FS"_qs.arg(m).arg(Hd).arg(data);
        }
        encodeBarcode(kind, value); // the same checks as the other renderers
        if (kind == BarcodeKind::QrCode) {
            const qint64 m = moduleFor(std::min(Wd, Hd), qrSide(value), symbology);
            return origin + u"^BQN,2,%1^FH\\^FDQA,%2^FS"_qs.arg(m).arg(data);
        }
        if (kind == BarcodeKind::Ean13) {
            // The printer adds the check digit to the first 12 digits (a 13th was verified).
            const qint64 m = moduleFor(Wd, 95, symbology);
            return origin + u"^BY%1^BEN,%2,Y,N^FH\\^FD%3^FS"_qs.arg(m).arg(Hd).arg(value.left(12));
        }
        requireCode39(value);
        // Wide bars three modules: 16 modules a character with its gap, start and stop included.
        const qint64 m = moduleFor(Wd, (qint64(value.size()) + 2) * 16 - 1, symbology);
        return origin + u"^BY%1,3^B3N,N,%2,Y,N^FH\\^FD%3^FS"_qs.arg(m).arg(Hd).arg(data);
    } catch (const std::invalid_argument &err) {
        consoleLine(u"tpr"_qs,
                    u"barcode \"%1\" rejected value=\"%2\": %3"_qs.arg(symbology, value, QString::fromUtf8(err.what())));
        return QString();
    }
}

} // namespace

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
    const qint64 labelDots = dots(H, k);

    QStringList lines;
    lines << u"^XA"_qs << u"^PW"_qs + QString::number(dots(W, k)) << u"^LL"_qs + QString::number(dots(H, k)) << u"^LH0,0"_qs
          << u"^CI28"_qs;

    // "font_size" is millimetres here, so a relative size becomes millimetres too.
    const QList<QJsonObject> elements = E::normaliseElements(*tmpl->layoutJson, W, H, E::FontRel::Millimetres);
    for (const QJsonObject &e : elements) {
        const qint64 X = dots(E::asNum(e.value(u"x")), k);
        const qint64 Y = dots(E::asNum(e.value(u"y")), k);
        const qint64 Wd = dots(E::asNum(e.value(u"w")), k);
        const qint64 Hd = dots(E::asNum(e.value(u"h")), k);
        const QString type = E::text(e, u"type"_qs).value_or(QString());
        if (type == u"text") {
            const QString value = E::resolveText(e, payload.fields);
            if (value.isEmpty() && E::isTrue(e.value(u"hide_if_empty")))
                continue;
            // No glyph taller than the label, and within the sizes the printer takes.
            const qint64 F = std::clamp(dots(E::number(e, u"font_size"_qs).value_or(3.5), k), kMinFontDots,
                                        std::max(kMinFontDots, std::min(labelDots, kMaxFontDots)));
            lines << u"^FO%1,%2^A0N,%3,%3^FB%4,4,0,L,0^FH\\^FD%5^FS"_qs.arg(X).arg(Y).arg(F).arg(Wd).arg(escapeZplData(value));
        } else if (type == u"barcode") {
            const QString value = E::resolveText(e, payload.fields);
            if (value.isEmpty())
                continue;
            const QString line = barcodeLine(e, value, X, Y, Wd, Hd);
            if (!line.isEmpty())
                lines << line;
        }
    }
    lines << u"^XZ"_qs;
    return lines.join(u'\n') + u'\n';
}

} // namespace qv
