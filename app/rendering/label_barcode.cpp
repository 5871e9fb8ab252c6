#include "rendering/label_barcode.h"

#include <QPainter>
#include <QPainterPath>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <algorithm>
#include <cmath>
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

// Calls add(start, end, y) for every run of dark modules [start, end) of row y.
template<typename Add>
void forEachDarkRun(const EncodedBarcode &code, Add add)
{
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
            add(start, x, y);
        }
    }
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
        static_assert(kQrErrorCorrection == 'L');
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
        forEachDarkRun(code, [&](int start, int end, int y) {
            path.addRect(QRectF(left + start * module, top + y * module, (end - start) * module, module));
        });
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

QuietZone quietZoneOf(BarcodeKind kind)
{
    switch (kind) {
    case BarcodeKind::Ean13:
        return {11, 7};
    case BarcodeKind::QrCode:
        return {4, 4};
    case BarcodeKind::Code39:
    case BarcodeKind::Code128:
        break;
    }
    return {10, 10};
}

namespace {

// One device axis of the box: the whole pixels [lo, lo + count) that lie inside it.
struct DotSpan
{
    int lo = 0;
    int count = 0;
};

DotSpan dotsWithin(double a, double b)
{
    constexpr double kSlack = 1e-6;  // an edge that lands on a pixel boundary up to rounding
    constexpr double kFar = 1 << 24; // far beyond any bitmap: a box past it is cut there
    const double lo = std::clamp(std::ceil(std::min(a, b) - kSlack), -kFar, kFar);
    const double hi = std::clamp(std::floor(std::max(a, b) + kSlack), -kFar, kFar);
    if (!(hi > lo))
        return {};
    return {int(lo), int(hi - lo)};
}

// The module (whole dots) for `modules` modules plus `quiet` in `dots`: with the quiet zone
// when it fits, else without; 0 when not even one dot a module fits. A module of one dot is at
// the edge of what handheld scanners read: when the whole quiet zone would leave one dot but
// the box holds two or more, the larger module wins and keeps what the box leaves of the
// quiet zone.
int moduleDots(int dots, int modules, int quiet, bool *withQuiet)
{
    const int full = dots / (modules + quiet);
    const int bare = dots / modules;
    *withQuiet = full >= 2 || (full == 1 && bare < 2);
    return *withQuiet ? full : bare;
}

// fillBarcodeOnDots on a grid of dots: toDots maps the painter's device coordinates to dots;
// inset (in dots) narrows every dark area at each edge that borders light.
bool fillOnGrid(QPainter &painter, const EncodedBarcode &code, const QRectF &box, const QTransform &toDots,
                const QuietZone &quiet, double inset)
{
    if (code.width <= 0 || code.height <= 0 || box.width() <= 0 || box.height() <= 0)
        return false;
    const QTransform t = painter.combinedTransform() * toDots;
    constexpr double kFlat = 1e-9;
    // Which device axis the symbol's x runs along, and in which direction each axis runs.
    const QPointF ux = t.map(QPointF(1, 0)) - t.map(QPointF(0, 0));
    const QPointF uy = t.map(QPointF(0, 1)) - t.map(QPointF(0, 0));
    bool xAlongDeviceX;
    if (std::fabs(ux.y()) < kFlat && std::fabs(uy.x()) < kFlat && t.type() <= QTransform::TxRotate)
        xAlongDeviceX = true;
    else if (std::fabs(ux.x()) < kFlat && std::fabs(uy.y()) < kFlat && t.type() <= QTransform::TxRotate)
        xAlongDeviceX = false;
    else {
        fillBarcode(painter, code, box);
        return false;
    }
    // A matrix code's modules are square on paper: its dots must be square too.
    if (code.isMatrix() && std::fabs(std::fabs(toDots.m11()) - std::fabs(toDots.m22())) > 1e-9 * std::fabs(toDots.m11())) {
        fillBarcode(painter, code, box);
        return false;
    }
    const bool xForward = xAlongDeviceX ? ux.x() > 0 : ux.y() > 0;
    const bool yForward = xAlongDeviceX ? uy.y() > 0 : uy.x() > 0;
    const QRectF device = t.mapRect(box);
    const DotSpan dx = dotsWithin(device.left(), device.right());
    const DotSpan dy = dotsWithin(device.top(), device.bottom());
    const DotSpan along = xAlongDeviceX ? dx : dy;  // the symbol's x
    const DotSpan across = xAlongDeviceX ? dy : dx; // the symbol's y

    // Module m and the symbol's first dot on each axis (the lowest device coordinate).
    int m = 0;
    int startAlong = 0;
    int startAcross = across.lo;
    int rowsAcross = across.count; // a linear code's bars span the box
    bool withQuiet = false;
    if (code.isMatrix()) {
        const int room = std::min(along.count, across.count);
        m = room > 0 ? moduleDots(room, std::max(code.width, code.height), quiet.before + quiet.after, &withQuiet) : 0;
        if (m >= 1) {
            startAlong = along.lo + (along.count - m * code.width) / 2;
            startAcross = across.lo + (across.count - m * code.height) / 2;
            rowsAcross = m * code.height;
        }
    } else if (along.count > 0 && across.count > 0) {
        m = moduleDots(along.count, code.width, quiet.before + quiet.after, &withQuiet);
        if (m >= 1) {
            if (withQuiet) {
                // The quiet zones may differ before and after: centre the symbol with them.
                const int before = xForward ? quiet.before : quiet.after;
                const int total = m * (code.width + quiet.before + quiet.after);
                startAlong = along.lo + (along.count - total) / 2 + m * before;
            } else {
                startAlong = along.lo + (along.count - m * code.width) / 2;
            }
        }
    }
    if (m < 1) {
        fillBarcode(painter, code, box);
        return false;
    }

    // Runs of dark modules in dots; an axis that runs backwards turns the symbol round. Each
    // edge that borders a light module (or the symbol's edge) is moved `inset` dots inwards.
    const auto dark = [&](int x, int y) { return x >= 0 && y >= 0 && x < code.width && y < code.height && code.at(x, y); };
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    const auto addSpan = [&](int fromModule, int toModule, int row, bool insetBefore, bool insetAfter, bool insetAbove,
                             bool insetBelow) {
        const int a0 = xForward ? fromModule : code.width - toModule;
        double alongLo = startAlong + a0 * m;
        double alongHi = alongLo + (toModule - fromModule) * m;
        alongLo += (xForward ? insetBefore : insetAfter) ? inset : 0;
        alongHi -= (xForward ? insetAfter : insetBefore) ? inset : 0;
        double acrossLo = startAcross;
        double acrossHi = startAcross + rowsAcross;
        if (code.isMatrix()) {
            const int r = yForward ? row : code.height - 1 - row;
            acrossLo = startAcross + r * m;
            acrossHi = acrossLo + m;
            acrossLo += (yForward ? insetAbove : insetBelow) ? inset : 0;
            acrossHi -= (yForward ? insetBelow : insetAbove) ? inset : 0;
        }
        if (xAlongDeviceX)
            path.addRect(QRectF(QPointF(alongLo, acrossLo), QPointF(alongHi, acrossHi)));
        else
            path.addRect(QRectF(QPointF(acrossLo, alongLo), QPointF(acrossHi, alongHi)));
    };
    forEachDarkRun(code, [&](int start, int end, int row) {
        if (!code.isMatrix() || inset == 0) {
            addSpan(start, end, row, true, true, true, true);
            return;
        }
        // A matrix run in pieces whose neighbours above and below are alike, so that edges
        // shared with a dark module stay where they are.
        int x = start;
        while (x < end) {
            const bool above = dark(x, row - 1);
            const bool below = dark(x, row + 1);
            int j = x + 1;
            while (j < end && dark(j, row - 1) == above && dark(j, row + 1) == below)
                ++j;
            addSpan(x, j, row, x == start, j == end, !above, !below);
            x = j;
        }
    });
    painter.save();
    painter.resetTransform();
    painter.setTransform(toDots.inverted());
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillPath(path, Qt::black);
    painter.restore();
    return true;
}

} // namespace

bool fillBarcodeOnDots(QPainter &painter, const EncodedBarcode &code, const QRectF &box)
{
    return fillOnGrid(painter, code, box, QTransform(), quietZoneOf(code.kind), 0);
}

bool fillBarcodeOnDotGrid(QPainter &painter, const EncodedBarcode &code, const QRectF &box, double dotsPerUnitX,
                          double dotsPerUnitY)
{
    if (!(dotsPerUnitX > 0) || !(dotsPerUnitY > 0) || !std::isfinite(dotsPerUnitX) || !std::isfinite(dotsPerUnitY)) {
        fillBarcode(painter, code, box);
        return false;
    }
    // Rasterisers differ at an edge that lies on a dot boundary: one paints the dot beyond it
    // (any part of a dot), another does not (the dot's centre). Edges a fifth of a dot inside
    // give the same whole dots under both rules.
    constexpr double kEdgeInsetDots = 0.2;
    return fillOnGrid(painter, code, box, QTransform::fromScale(dotsPerUnitX, dotsPerUnitY), QuietZone{}, kEdgeInsetDots);
}

} // namespace qv
