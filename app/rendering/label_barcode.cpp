#include "rendering/label_barcode.h"

#include <QPainter>
#include <QPainterPath>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <stdexcept>

namespace qv {

BarcodeKind barcodeFor(const QString &upperSymbology)
{
    if (upperSymbology == u"QR" || upperSymbology == u"QRCODE")
        return BarcodeKind::QrCode;
    if (upperSymbology == u"CODE39")
        return BarcodeKind::Code39;
    if (upperSymbology == u"EAN13")
        return BarcodeKind::Ean13;
    return BarcodeKind::Code128;
}

namespace {

ZXing::BarcodeFormat formatOf(BarcodeKind kind)
{
    switch (kind) {
    case BarcodeKind::Code39:
        return ZXing::BarcodeFormat::Code39;
    case BarcodeKind::Ean13:
        return ZXing::BarcodeFormat::EAN13;
    case BarcodeKind::QrCode:
        return ZXing::BarcodeFormat::QRCode;
    case BarcodeKind::Code128:
        break;
    }
    return ZXing::BarcodeFormat::Code128;
}

int eanCheckDigit(const QString &twelve)
{
    int sum = 0;
    for (int i = 0; i < 12; ++i)
        sum += (twelve.at(i).unicode() - '0') * (i % 2 ? 3 : 1);
    return (10 - sum % 10) % 10;
}

} // namespace

EncodedBarcode encodeBarcode(BarcodeKind kind, const QString &value)
{
    if (value.isEmpty())
        throw std::invalid_argument("empty value");
    if (kind == BarcodeKind::Ean13) {
        // The encoder appends the check digit to 12 digits and verifies a 13th.
        for (QChar c : value) {
            if (c < u'0' || c > u'9')
                throw std::invalid_argument("EAN-13 takes digits only");
        }
        if (value.size() != 12 && value.size() != 13)
            throw std::invalid_argument("EAN-13 takes 12 or 13 digits");
    }
    if (kind == BarcodeKind::Code128 || kind == BarcodeKind::Code39) {
        for (QChar c : value) {
            if (c.unicode() > 126)
                throw std::invalid_argument(QStringLiteral("character '%1' cannot be encoded").arg(c).toStdString());
        }
    }

    ZXing::MultiFormatWriter writer(formatOf(kind));
    writer.setMargin(0);
    if (kind == BarcodeKind::QrCode) {
        writer.setEccLevel(0); // level L
        writer.setEncoding(ZXing::CharacterSet::UTF8);
    }
    ZXing::BitMatrix matrix;
    try {
        matrix = writer.encode(value.toStdWString(), 0, 0);
    } catch (const std::exception &e) {
        throw std::invalid_argument(e.what());
    }
    if (matrix.width() <= 0 || matrix.height() <= 0)
        throw std::invalid_argument("the encoder produced no symbol");

    EncodedBarcode code;
    code.kind = kind;
    code.width = matrix.width();
    code.height = kind == BarcodeKind::QrCode ? matrix.height() : 1;
    code.dark.resize(size_t(code.width) * size_t(code.height));
    for (int y = 0; y < code.height; ++y)
        for (int x = 0; x < code.width; ++x)
            code.dark[size_t(y) * size_t(code.width) + size_t(x)] = matrix.get(x, y);

    if (kind == BarcodeKind::Ean13)
        code.humanReadable = value.size() == 12 ? value + QString::number(eanCheckDigit(value)) : value;
    else if (kind != BarcodeKind::QrCode)
        code.humanReadable = value;
    return code;
}

void fillBarcode(QPainter &painter, const EncodedBarcode &code, const QRectF &box)
{
    if (code.width <= 0 || box.width() <= 0 || box.height() <= 0)
        return;
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    if (code.isMatrix()) {
        const double module = std::min(box.width() / code.width, box.height() / code.height);
        const double left = box.left() + (box.width() - module * code.width) / 2;
        const double top = box.top() + (box.height() - module * code.height) / 2;
        for (int y = 0; y < code.height; ++y) {
            int x = 0;
            while (x < code.width) {
                if (!code.at(x, y)) {
                    ++x;
                    continue;
                }
                const int start = x;
                while (x < code.width && code.at(x, y))
                    ++x;
                path.addRect(QRectF(left + start * module, top + y * module, (x - start) * module, module));
            }
        }
    } else {
        const double module = box.width() / code.width;
        int x = 0;
        while (x < code.width) {
            if (!code.at(x, 0)) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < code.width && code.at(x, 0))
                ++x;
            path.addRect(QRectF(box.left() + start * module, box.top(), (x - start) * module, box.height()));
        }
    }
    painter.fillPath(path, Qt::black);
}

} // namespace qv
