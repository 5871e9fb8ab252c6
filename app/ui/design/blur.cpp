/*
 * Blurs an image by running three box blurs along its rows, turning rows into columns, and running
 * them again, so a single row routine serves both directions. Large blurs are done on a shrunken
 * copy and scaled back up.
 */
#include "ui/design/blur.h"

#include <cmath>
#include <vector>

namespace qv {

namespace {

// One horizontal box blur of radius r over premultiplied ARGB rows.
void boxBlurRows(QImage &img, int r)
{
    if (r <= 0)
        return;
    const int w = img.width(), h = img.height();
    std::vector<quint32> row(static_cast<size_t>(w));
    const int window = 2 * r + 1;
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<quint32 *>(img.scanLine(y));
        // The sums still need pixels that this row has already overwritten, so they read from a
        // copy.
        std::copy(line, line + w, row.begin());
        int sum[4] = {0, 0, 0, 0};
        // Beyond the edges the border pixel repeats, so the window holds 2 r + 1 samples
        // everywhere.
        auto at = [&](int x) { return row[size_t(std::clamp(x, 0, w - 1))]; };
        for (int x = -r; x <= r; ++x) {
            const quint32 px = at(x);
            for (int c = 0; c < 4; ++c)
                sum[c] += int((px >> (8 * c)) & 0xFF);
        }
        for (int x = 0; x < w; ++x) {
            quint32 out = 0;
            for (int c = 0; c < 4; ++c)
                out |= quint32(sum[c] / window) << (8 * c);
            line[x] = out;
            // Slides the window instead of summing anew: with r = 2, going from x = 5 to 6 adds
            // pixel 8 and drops pixel 3. The cost does not grow with r.
            const quint32 add = at(x + r + 1), sub = at(x - r);
            for (int c = 0; c < 4; ++c)
                sum[c] += int((add >> (8 * c)) & 0xFF) - int((sub >> (8 * c)) & 0xFF);
        }
    }
}

QImage transposed(const QImage &img) { return img.transformed(QTransform(0, 1, 1, 0, 0, 0)); }

} // namespace

QImage gaussianBlur(const QImage &image, double sigma)
{
    if (image.isNull() || sigma <= 0)
        return image;
    // Work at a scale where sigma is about 4 pixels.
    const double scale = sigma > 4 ? 4.0 / sigma : 1.0;
    const QSize small(std::max(1, int(image.width() * scale)), std::max(1, int(image.height() * scale)));
    QImage img =
        image.convertToFormat(QImage::Format_ARGB32_Premultiplied).scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const double s = sigma * scale;
    // Box radius whose three passes approximate a Gaussian of deviation s.
    const int r = std::max(1, int(std::lround((std::sqrt(12.0 * s * s / 3.0 + 1.0) - 1.0) / 2.0)));
    // At s = 4 the radius is (sqrt(65) - 1) / 2 = 3.53, rounded to 4.
    for (int pass = 0; pass < 3; ++pass)
        boxBlurRows(img, r);
    img = transposed(img);
    for (int pass = 0; pass < 3; ++pass)
        boxBlurRows(img, r);
    img = transposed(img);
    return img.scaled(image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace qv
