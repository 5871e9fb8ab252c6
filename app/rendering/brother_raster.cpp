#include "rendering/brother_raster.h"

#include "rendering/printer_dots.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <vector>

namespace qv {

const QList<BrotherModel> &BrotherModel::all()
{
    // Product ids as the USB id list gives them. 0x20A9 is a QL-1100 in its mass-storage
    // mode: not a printer interface, never claimed.
    static const QList<BrotherModel> models = {
        {0x2015, "QL-500", false, false, false, 720},   {0x2016, "QL-550", false, false, false, 720},
        {0x2027, "QL-560", false, true, false, 720},    {0x2028, "QL-570", false, true, false, 720},
        {0x2029, "QL-580N", false, true, false, 720},   {0x201B, "QL-650TD", false, true, false, 720},
        {0x2042, "QL-700", false, true, false, 720},    {0x2043, "QL-710W", true, true, true, 720},
        {0x2044, "QL-720NW", true, true, true, 720},    {0x209B, "QL-800", true, true, true, 720},
        {0x209C, "QL-810W", true, true, true, 720},     {0x209D, "QL-820NWB", true, true, true, 720},
        {0x2020, "QL-1050", false, true, false, 1296},  {0x202A, "QL-1060N", false, true, false, 1296},
        {0x20A7, "QL-1100", true, true, true, 1296},    {0x20A8, "QL-1110NWB", true, true, true, 1296},
        {0x20AB, "QL-1115NWB", true, true, true, 1296},
    };
    return models;
}

const BrotherModel *BrotherModel::find(quint16 productId)
{
    for (const BrotherModel &m : all())
        if (m.productId == productId)
            return &m;
    return nullptr;
}

int BrotherTape::dieCutLengthDots(int lengthMm)
{
    if (lengthMm <= 0)
        return 0;
    return std::max(1, int(std::lround(lengthMm * 300 / 25.4)) - 70);
}

std::optional<BrotherTape> BrotherTape::find(int widthMm, int lengthMm)
{
    // Brother's media tables at 300 dpi: printable width, right offset, printable length.
    static const QList<BrotherTape> tapes = {
        {62, 0, 696, 12},
        {50, 0, 554, 12},
        {38, 0, 413, 12},
        {29, 0, 306, 6},
        {12, 0, 106, 29},
        {54, 0, 590, 0},
        {62, 29, 696, 12, 271},
        {62, 100, 696, 12, 1109},
        {29, 90, 306, 6, 991},
        {29, 42, 306, 6, 425},
        {38, 90, 413, 12, 991},
        {39, 48, 425, 6, 495},
        {52, 29, 578, 0, 271},
        {17, 54, 165, 0, 566},
        {17, 87, 165, 0, 956},
        {23, 23, 202, 42, 202},
        {60, 87, 672, 18, 954},
        // The wide rolls, for the 1296-dot heads only.
        {102, 0, 1164, 12},
        {104, 0, 1200, 12},
        {102, 51, 1164, 12, 526},
        {102, 152, 1164, 12, 1660},
    };
    for (const BrotherTape &t : tapes)
        if (t.widthMm == widthMm && t.lengthMm == lengthMm)
            return t;
    for (const BrotherTape &t : tapes)
        if (t.widthMm == widthMm)
            return BrotherTape{widthMm, lengthMm, t.printableDots, t.offsetDots, dieCutLengthDots(lengthMm)};
    return std::nullopt;
}

BrotherRaster &BrotherRaster::invalidate()
{
    m_bytes.append(200, '\0');
    return *this;
}

BrotherRaster &BrotherRaster::initialize()
{
    m_bytes.append("\x1B\x40", 2);
    return *this;
}

BrotherRaster &BrotherRaster::requestStatus()
{
    m_bytes.append("\x1B\x69\x53", 3);
    return *this;
}

BrotherRaster &BrotherRaster::switchToRasterMode()
{
    m_bytes.append("\x1B\x69\x61\x01", 4);
    return *this;
}

BrotherRaster &BrotherRaster::setPrintInfo(quint8 mediaType, quint32 rows, quint8 widthMm, quint8 lengthMm)
{
    const char info[] = {'\x1B',
                         '\x69',
                         '\x7A',
                         char(0xCE),
                         char(mediaType),
                         char(widthMm),
                         char(lengthMm),
                         char(rows & 0xFF),
                         char((rows >> 8) & 0xFF),
                         char((rows >> 16) & 0xFF),
                         char((rows >> 24) & 0xFF),
                         '\0',
                         '\0'};
    m_bytes.append(info, sizeof info);
    return *this;
}

BrotherRaster &BrotherRaster::setMode()
{
    m_bytes.append("\x1B\x69\x4D\x40", 4);
    return *this;
}

BrotherRaster &BrotherRaster::setCutEvery()
{
    m_bytes.append("\x1B\x69\x41\x01", 4);
    return *this;
}

BrotherRaster &BrotherRaster::setExpandedMode()
{
    m_bytes.append("\x1B\x69\x4B\x08", 4);
    return *this;
}

BrotherRaster &BrotherRaster::setFeedMargin()
{
    m_bytes.append("\x1B\x69\x64\x23\x00", 5);
    return *this;
}

BrotherRaster &BrotherRaster::setCompressionMode()
{
    m_bytes.append("\x4D\x00", 2);
    return *this;
}

BrotherRaster &BrotherRaster::addBitmapRaster(bool compress, int bytesPerRow, const QByteArray &packed, int rows)
{
    for (int r = 0; r < rows; ++r) {
        const qsizetype start = qsizetype(r) * bytesPerRow;
        QByteArray row = packed.mid(start, bytesPerRow);
        if (row.size() < bytesPerRow)
            row.append(bytesPerRow - row.size(), '\0');
        if (compress && std::all_of(row.cbegin(), row.cend(), [](char c) { return c == 0; })) {
            m_bytes.append(char(0x5A));
            continue;
        }
        // The QL series: 67 00 and the row's byte count (one byte), then the row.
        m_bytes.append(char(0x67));
        m_bytes.append('\0');
        m_bytes.append(char(bytesPerRow & 0xFF));
        m_bytes.append(row);
    }
    return *this;
}

BrotherRaster &BrotherRaster::printWithFeed()
{
    m_bytes.append(char(0x1A));
    return *this;
}

QByteArray BrotherRaster::statusRequest() { return BrotherRaster().invalidate().initialize().requestStatus().toBytes(); }

QByteArray BrotherRaster::buildJob(const BrotherModel &model, quint8 mediaType, int widthMm, int lengthMm,
                                   const PackedRaster &raster)
{
    BrotherRaster b;
    b.invalidate().initialize().requestStatus();
    if (model.modeSwitch)
        b.switchToRasterMode();
    b.setPrintInfo(mediaType, quint32(raster.rows), quint8(std::clamp(widthMm, 0, 255)),
                   mediaType == kDieCut ? quint8(std::clamp(lengthMm, 0, 255)) : quint8(0));
    b.setMode().setCutEvery();
    if (model.expandedMode)
        b.setExpandedMode();
    b.setFeedMargin();
    if (model.compression)
        b.setCompressionMode();
    b.addBitmapRaster(model.compression, raster.bytesPerRow, raster.bytes, raster.rows);
    b.printWithFeed();
    return b.toBytes();
}

PackedRaster BrotherRaster::packBitmap(bool mirror, const QByteArray &rgba, int rows, int widthPx, int headDots,
                                       int printableDots, int offsetDots)
{
    PackedRaster out;
    out.bytesPerRow = headDots / 8;
    out.rows = std::max(rows, 0);
    out.bytes = QByteArray(qsizetype(out.rows) * out.bytesPerRow, '\0');
    if (widthPx <= 0 || out.rows == 0 || printableDots <= 0)
        return out;
    printableDots = std::min(printableDots, headDots);
    offsetDots = std::clamp(offsetDots, 0, headDots - printableDots);
    // Head dot (as sent) -> source column, or -1 outside the tape. The label occupies head
    // columns [start, start + printable) counted from the left as drawn; mirroring turns the
    // row around.
    const int start = headDots - offsetDots - printableDots;
    std::vector<int> columnOf(size_t(headDots), -1);
    for (int i = 0; i < headDots; ++i) {
        const int drawn = mirror ? headDots - 1 - i : i;
        const int inLabel = drawn - start;
        if (inLabel < 0 || inLabel >= printableDots)
            continue;
        const qint64 src = qint64(inLabel) * widthPx / printableDots;
        columnOf[size_t(i)] = int(std::clamp<qint64>(src, 0, widthPx - 1));
    }
    const auto *px = reinterpret_cast<const uint8_t *>(rgba.constData());
    const qsizetype available = rgba.size();
    auto *dst = reinterpret_cast<uint8_t *>(out.bytes.data());
    for (int r = 0; r < out.rows; ++r) {
        bool any = false;
        for (int i = 0; i < headDots; ++i) {
            const int c = columnOf[size_t(i)];
            if (c < 0)
                continue;
            const qsizetype at = (qsizetype(r) * widthPx + c) * 4;
            if (at + 3 >= available)
                continue;
            if (isDarkPixel(px[at], px[at + 1], px[at + 2], px[at + 3])) {
                dst[qsizetype(r) * out.bytesPerRow + i / 8] |= uint8_t(0x80 >> (i % 8));
                ++out.dotsSet;
                any = true;
            }
        }
        if (any)
            ++out.nonEmptyRows;
    }
    return out;
}

std::optional<BrotherStatus> BrotherStatus::parse(const QByteArray &bytes)
{
    if (bytes.size() < 32 || quint8(bytes.at(0)) != 0x80)
        return std::nullopt;
    BrotherStatus s;
    s.err1 = quint8(bytes.at(8));
    s.err2 = quint8(bytes.at(9));
    s.width = quint8(bytes.at(10));
    s.kind = quint8(bytes.at(11));
    s.length = quint8(bytes.at(17));
    s.status = quint8(bytes.at(18));
    s.phase = quint8(bytes.at(19));
    return s;
}

QString BrotherStatus::toString() const
{
    QString kindText;
    if (kind == 0x0A)
        kindText = QStringLiteral("continuous");
    else if (kind == 0x0B)
        kindText = QStringLiteral("die-cut");
    else
        kindText = QStringLiteral("none(0x%1)").arg(kind, 0, 16);
    return QStringLiteral("BrotherStatus(width=%1mm, kind=%2, length=%3mm, status=0x%4, phase=0x%5, err=0x%6/0x%7)")
        .arg(width)
        .arg(kindText)
        .arg(length)
        .arg(status, 0, 16)
        .arg(phase, 0, 16)
        .arg(err1, 0, 16)
        .arg(err2, 0, 16);
}

QString BrotherStatus::errorText() const
{
    // Error information 1 and 2 of the QL status reply.
    static const struct
    {
        int byte;
        quint8 bit;
        const char *text;
    } bits[] = {
        {1, 0x01, "sem etiquetas"},
        {1, 0x02, "fim do rolo"},
        {1, 0x04, "cortador encravado"},
        {1, 0x10, "impressora em uso"},
        {1, 0x80, "ventoinha avariada"},
        {2, 0x01, "etiquetas erradas para este trabalho"},
        {2, 0x02, "memória de expansão cheia"},
        {2, 0x04, "erro de comunicação"},
        {2, 0x08, "memória de comunicação cheia"},
        {2, 0x10, "tampa aberta"},
        {2, 0x20, "cancelado na impressora"},
        {2, 0x40, "as etiquetas não avançam"},
        {2, 0x80, "erro de sistema"},
    };
    QStringList parts;
    for (const auto &b : bits)
        if (((b.byte == 1 ? err1 : err2) & b.bit) != 0)
            parts << QString::fromUtf8(b.text);
    return parts.join(QStringLiteral(", "));
}

} // namespace qv
