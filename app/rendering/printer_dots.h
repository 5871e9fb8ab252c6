#pragma once

#include <cstdint>

namespace qv {

// The printer darkness rule: a pixel prints black when it is not fully transparent and its
// luma (54 R + 183 G + 19 B) >> 8 is below 128.
inline bool isDarkPixel(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { return a != 0 && ((54 * r + 183 * g + 19 * b) >> 8) < 128; }

} // namespace qv
