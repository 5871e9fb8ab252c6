#pragma once

#include <QRectF>
#include <QString>

#include <vector>

class QPainter;

namespace qv {

// The barcode kinds labels use.
enum class BarcodeKind { Code128, Code39, Ean13, QrCode };

// The encoder for an upper-cased "symbology": "QR"/"QRCODE" → QR Code (error correction L),
// "CODE39", "EAN13", anything else → Code 128.
BarcodeKind barcodeFor(const QString &upperSymbology);

// A value laid out as modules: width × height cells (height 1 for linear codes), dark when set.
struct EncodedBarcode
{
    BarcodeKind kind = BarcodeKind::Code128;
    int width = 0;
    int height = 0;
    std::vector<bool> dark;
    // The human-readable line of a linear code (EAN-13 with its check digit); empty for QR.
    QString humanReadable;

    bool isMatrix() const { return kind == BarcodeKind::QrCode; }
    bool at(int x, int y) const { return dark[size_t(y) * size_t(width) + size_t(x)]; }
};

// Validates and encodes a value; throws std::invalid_argument with the encoder's reason when
// the value cannot be encoded in that kind.
EncodedBarcode encodeBarcode(BarcodeKind kind, const QString &value);

// Fills the dark modules in black into box as one path: a linear code's bars span the box
// height and its modules share the box width; a matrix code keeps square modules, centred.
void fillBarcode(QPainter &painter, const EncodedBarcode &code, const QRectF &box);

// The least light margin a reader needs on each side, in modules: before and after the bars of
// a linear code, around a matrix code.
struct QuietZone
{
    int before = 0;
    int after = 0;
};
QuietZone quietZoneOf(BarcodeKind kind);

// The same drawing on a bitmap, each module a whole number of device pixels (printer dots):
// the largest module that fits the box, with the symbology's quiet zone inside the box when it
// fits there too, the symbol centred. box is in the painter's coordinates, whose transform
// may scale, move and turn by quarter turns. When not even one dot per module fits (or the
// transform is not one of those), draws as fillBarcode does and answers false.
bool fillBarcodeOnDots(QPainter &painter, const EncodedBarcode &code, const QRectF &box);

} // namespace qv
