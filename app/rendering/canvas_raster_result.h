#pragma once

#include <QByteArray>

namespace qv {

// A label rendered as opaque RGBA pixels: widthPx × heightPx × 4 bytes (red, green, blue,
// alpha), rows top to bottom, each row left to right. Printer outputs turn it into dots with
// the darkness rule (alpha not 0 and (54 R + 183 G + 19 B) >> 8 below 128 prints black).
struct CanvasRasterResult
{
    QByteArray rgba;
    int widthPx = 0;
    int heightPx = 0;
};

} // namespace qv
