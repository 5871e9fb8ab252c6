#pragma once

#include <QRectF>
#include <QString>

#include <vector>

class QPainter;

namespace qv {

// The barcode kinds labels use.
enum class BarcodeKind { Code128, Code39, Ean13, QrCode };

// The error correction of every QR code a label carries, on every output (the ZPL printer's
// own symbol included): L, so that the longest values fit.
inline constexpr char kQrErrorCorrection = 'L';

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
// the largest module that fits the box with the symbology's quiet zone inside the box, the
// symbol centred with its quiet zones. Where that module would be one dot but two or more
// fit the box, the larger module is taken, centred with what the box leaves of the quiet
// zone. Without room for the quiet zone, the largest module that fits, centred. box is in the
// painter's coordinates, whose transform may scale, move and turn by quarter turns. When not
// even one dot per module fits (or the transform is not one of those), draws as fillBarcode
// does and answers false.
bool fillBarcodeOnDots(QPainter &painter, const EncodedBarcode &code, const QRectF &box);

// The same drawing on a page that a printer's driver rasterises later (a PDF): each module a
// whole number of the driver's dots and every bar on the dot grid. Device coordinate ×
// dotsPerUnit = dot, the grid starting at the device's origin (the page's corner). Like
// fillBarcode, the symbol takes the box without a quiet zone inside it: the largest module of
// whole dots that fits, centred. Dark edges that border light lie a fifth of a dot inside the
// grid lines, so rasterisers that paint any touched dot and those that sample dot centres
// give the same dots. A matrix code needs square dots (equal factors), else it is drawn as
// fillBarcode does. Answers false when drawn as fillBarcode does.
bool fillBarcodeOnDotGrid(QPainter &painter, const EncodedBarcode &code, const QRectF &box, double dotsPerUnitX,
                          double dotsPerUnitY);

} // namespace qv
