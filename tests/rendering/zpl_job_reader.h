#pragma once
// A small reader of ZPL label jobs: it draws the barcode and graphic fields of a job from its
// own commands, as the printer would, so that ZXing can read them back.

#include <QImage>
#include <QList>
#include <QPainter>
#include <QRect>
#include <QRegularExpression>
#include <QString>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <algorithm>
#include <exception>
#include <optional>
#include <string>

namespace qv::test {

// A symbol placed by the job: where its dots lie and its command ("BC", "BQ", ..., "GF").
struct DrawnSymbol
{
    QRect area;
    QString kind;
};

// Field data with the ^FH escapes (\hh) turned back into the bytes the printer gets.
inline QByteArray unescapeFh(const QString &data)
{
    QByteArray out;
    const QByteArray in = data.toUtf8();
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in.at(i) == '\\' && i + 2 < in.size()) {
            out.append(char(in.mid(i + 1, 2).toInt(nullptr, 16)));
            i += 2;
        } else {
            out.append(in.at(i));
        }
    }
    return out;
}

// What a reader gets from ^BC field data without a mode, as the printer encodes it: subset B
// unless a start code opens the data; ">" and the character after it are an invocation code
// (">0" ">", "><" "^", ">=" "~", ">5" ">6" ">7" change subsets, the others are functions that
// carry no text, an unknown one is dropped); subsets A and C take digit pairs. A function that
// a plain text cannot hold gives U+FFFD, which no encoder takes.
inline QString code128Text(const QString &data)
{
    enum class Set { A, B, C };
    Set set = Set::B;
    QString out;
    const QChar unreadable(0xFFFD);
    for (qsizetype i = 0; i < data.size();) {
        const QChar c = data.at(i);
        if (c == u'>') {
            if (i + 1 >= data.size())
                break;
            const QChar code = data.at(i + 1);
            const bool atStart = i == 0;
            i += 2;
            switch (code.unicode()) {
            case u'9':
            case u':':
            case u';':
                if (atStart)
                    set = code == u'9' ? Set::A : code == u':' ? Set::B : Set::C;
                break;
            case u'0':
            case u'<':
                if (set != Set::C)
                    out += code == u'0' ? u'>' : u'^';
                break;
            case u'=':
                if (set != Set::C)
                    out += set == Set::B ? QChar(u'~') : QChar(0x1E);
                break;
            case u'5':
                set = Set::C;
                break;
            case u'6':
                if (set == Set::B)
                    out += unreadable; // FNC 4
                set = Set::B;
                break;
            case u'7':
                if (set == Set::A)
                    out += unreadable; // FNC 4
                set = Set::A;
                break;
            case u'1':
            case u'2':
            case u'3':
            case u'4':
            case u'8':
                out += unreadable;
                break;
            default:
                break;
            }
            continue;
        }
        if (set == Set::B) {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 >= data.size())
            break;
        const QChar d0 = data.at(i), d1 = data.at(i + 1);
        i += 2;
        if (!d1.isDigit())
            continue;
        const int v = (d0.isDigit() ? d0.digitValue() : 0) * 10 + d1.digitValue();
        if (set == Set::C)
            out += QString::number(v).rightJustified(2, u'0');
        else
            out += v < 64 ? QChar(32 + v) : v < 96 ? QChar(v - 64) : unreadable;
    }
    return out;
}

// What a ^BQ symbol holds: its error correction ("H", "Q", "M" or "L", the first character of
// the data) and bytes: after "A," (automatic input) the rest of the data, after "M,B" (manual)
// a four-digit byte count and that many bytes; none for other field data.
struct QrField
{
    char level = 'Q';
    QByteArray bytes;
};

inline std::optional<QrField> qrField(const QByteArray &data)
{
    if (data.isEmpty() || !QByteArray("HQML").contains(data.at(0)))
        return std::nullopt;
    const QByteArray rest = data.mid(1);
    if (rest.startsWith("A,"))
        return QrField{data.at(0), rest.mid(2)};
    if (rest.startsWith("M,B") && rest.size() >= 7) {
        const QByteArray bytes = rest.mid(7);
        if (bytes.size() == rest.mid(3, 4).toInt())
            return QrField{data.at(0), bytes};
    }
    return std::nullopt;
}

// ZXing's error-correction setting (0 to 8) for a level letter.
inline int zxingEccLevel(char level) { return level == 'L' ? 0 : level == 'M' ? 3 : level == 'Q' ? 6 : 8; }

// What a reader gets from ^BX field data whose escape character is "_": "__" is one "_"; any
// other escape sequence is no plain text.
inline QString dataMatrixText(const QString &data)
{
    QString out;
    for (qsizetype i = 0; i < data.size(); ++i) {
        if (data.at(i) != u'_') {
            out += data.at(i);
        } else if (i + 1 < data.size() && data.at(i + 1) == u'_') {
            out += u'_';
            ++i;
        } else {
            out += QChar(0xFFFD);
        }
    }
    return out;
}

// A ^GFA graphic field's dots at its origin: the total byte count twice, the bytes of a row and
// the rows in ASCII hex, the leftmost dot of a byte its most significant bit. As the printer
// does, a count past 99999 is taken as 99999 and the data past the count is ignored; fields
// whose counts disagree or whose data falls short are left out.
inline void drawGraphicField(QPainter &painter, const QRegularExpressionMatch &m, QList<DrawnSymbol> *symbols)
{
    constexpr qsizetype kMaxCount = 99999;
    const int x = m.captured(1).toInt(), y = m.captured(2).toInt();
    const qsizetype total = std::min(m.captured(3).toLongLong(), qint64(kMaxCount));
    const qsizetype perRow = std::min(m.captured(5).toLongLong(), qint64(kMaxCount));
    const QByteArray bits = QByteArray::fromHex(m.captured(6).left(2 * total).toLatin1());
    if (std::min(m.captured(4).toLongLong(), qint64(kMaxCount)) != total || perRow <= 0 || bits.size() != total)
        return;
    const auto set = [&](qsizetype r, qsizetype d) { return (uchar(bits.at(r * perRow + d / 8)) & (0x80 >> (d % 8))) != 0; };
    QRect dark;
    for (qsizetype r = 0; r < total / perRow; ++r) {
        for (qsizetype c = 0; c < perRow * 8;) {
            if (!set(r, c)) {
                ++c;
                continue;
            }
            const qsizetype start = c;
            while (c < perRow * 8 && set(r, c))
                ++c;
            const QRect run(x + int(start), y + int(r), int(c - start), 1);
            painter.fillRect(run, Qt::black);
            dark |= run;
        }
    }
    symbols->append({dark, u"GF"_qs});
}

// Draws the barcode and graphic fields of a job from its commands (^PW, ^LL, ^FO, ^BY, ^BC,
// ^BQ, ^BE, ^B3, ^BX, ^GFA and ^FD, the data read as the printer reads it) with ZXing's encoders
// at the module sizes the job asks for; interpretation lines are not drawn. Data no encoder
// takes leaves the symbol out. ^BQ holds the bytes of its data and names no character set (no
// ECI), whether its input is automatic or manual.
inline QImage drawJob(const QString &zpl, QList<DrawnSymbol> *symbols)
{
    const auto pw = QRegularExpression(u"\\^PW(\\d+)"_qs).match(zpl);
    const auto ll = QRegularExpression(u"\\^LL(\\d+)"_qs).match(zpl);
    QImage image(pw.captured(1).toInt(), ll.captured(1).toInt(), QImage::Format_RGBX8888);
    image.fill(Qt::white);
    QPainter painter(&image);
    static const QRegularExpression field(
        uR"(\^FO(\d+),(\d+)(?:\^BY(\d+)(?:,[\d.]+)?)?\^(BC|BQ|BE|B3|BX)N,([^\^]*)\^FH\\\^FD(.*)\^FS)"_qs);
    static const QRegularExpression graphic(uR"(^\^FO(\d+),(\d+)\^GFA,(\d+),(\d+),(\d+),([0-9A-Fa-f]*)\^FS$)"_qs);
    for (const QString &line : zpl.split(u'\n')) {
        if (const auto g = graphic.match(line); g.hasMatch()) {
            drawGraphicField(painter, g, symbols);
            continue;
        }
        const auto m = field.match(line);
        if (!m.hasMatch())
            continue;
        const int x = m.captured(1).toInt(), y = m.captured(2).toInt();
        const int by = m.captured(3).isEmpty() ? 2 : m.captured(3).toInt();
        const QString kind = m.captured(4);
        const QStringList params = m.captured(5).split(u',');
        const QByteArray bytes = unescapeFh(m.captured(6));
        std::wstring content;
        ZXing::BarcodeFormat format = ZXing::BarcodeFormat::Code128;
        int module = by, height = 0;
        char qrLevel = 'Q';
        if (kind == u"BQ") {
            format = ZXing::BarcodeFormat::QRCode;
            module = params.value(1).toInt();
            // Each byte as the character of its value: ZXing's encoder without a character set
            // writes those bytes as they are, with no ECI.
            const std::optional<QrField> qr = qrField(bytes);
            if (!qr)
                continue;
            qrLevel = qr->level;
            content = QString::fromLatin1(qr->bytes).toStdWString();
        } else {
            QString data = QString::fromUtf8(bytes);
            if (kind == u"BX") {
                format = ZXing::BarcodeFormat::DataMatrix;
                module = params.value(0).toInt();
                data = params.value(5) == u"_" ? dataMatrixText(data) : QString(QChar(0xFFFD));
            } else {
                format = kind == u"BE" ? ZXing::BarcodeFormat::EAN13
                    : kind == u"B3"    ? ZXing::BarcodeFormat::Code39
                                       : ZXing::BarcodeFormat::Code128;
                height = params.value(kind == u"B3" ? 1 : 0).toInt();
                if (kind == u"BC")
                    data = code128Text(data);
            }
            if (data.contains(QChar(0xFFFD)))
                continue;
            content = data.toStdWString();
        }
        ZXing::MultiFormatWriter writer(format);
        writer.setMargin(0);
        if (format == ZXing::BarcodeFormat::QRCode)
            writer.setEccLevel(zxingEccLevel(qrLevel));
        ZXing::BitMatrix bits;
        try {
            bits = writer.encode(content, 0, 0);
        } catch (const std::exception &) {
            continue;
        }
        const bool matrix = format == ZXing::BarcodeFormat::QRCode || format == ZXing::BarcodeFormat::DataMatrix;
        const int rows = matrix ? bits.height() : 1;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < bits.width(); ++c)
                if (bits.get(c, r))
                    painter.fillRect(x + c * module, y + r * module, module, matrix ? module : height, Qt::black);
        symbols->append({QRect(x, y, bits.width() * module, matrix ? rows * module : height), kind});
    }
    return image;
}

} // namespace qv::test
