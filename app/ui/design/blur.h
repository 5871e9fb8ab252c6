#pragma once

#include <QImage>

namespace qv {

// An approximate Gaussian blur of standard deviation sigma (pixels of image): three box blurs,
// computed at a reduced scale for large sigmas. The result has image's size.
QImage gaussianBlur(const QImage &image, double sigma);

} // namespace qv
