#include "rendering/logo_print_prep.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace qv {

namespace {

// Rounded to the nearest integer, halves away from zero.
int roundHalfAway(double v) { return int(std::round(v)); }

// Every pixel with alpha below 255 blended onto white; answers whether any pixel changed.
bool flattenOnWhite(QByteArray &rgba)
{
    bool changed = false;
    auto *p = reinterpret_cast<uchar *>(rgba.data());
    const qsizetype n = rgba.size() / 4;
    for (qsizetype i = 0; i < n; ++i, p += 4) {
        const int a = p[3];
        if (a == 255)
            continue;
        const double f = a / 255.0;
        for (int c = 0; c < 3; ++c)
            p[c] = uchar(roundHalfAway(p[c] * a / 255.0 + (1 - f) * 255));
        p[3] = 255;
        changed = true;
    }
    return changed;
}

QByteArray pixelsOf(const QImage &image)
{
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    if (rgba.isNull())
        return QByteArray();
    const int w = rgba.width();
    const int h = rgba.height();
    QByteArray out(qsizetype(w) * h * 4, Qt::Uninitialized);
    for (int y = 0; y < h; ++y)
        std::memcpy(out.data() + qsizetype(y) * w * 4, rgba.constScanLine(y), size_t(w) * 4);
    return out;
}

QImage imageOf(const QByteArray &rgba, int w, int h)
{
    QImage image(w, h, QImage::Format_RGBA8888);
    if (image.isNull())
        return image;
    for (int y = 0; y < h; ++y)
        std::memcpy(image.scanLine(y), rgba.constData() + qsizetype(y) * w * 4, size_t(w) * 4);
    return image;
}

} // namespace

QImage LogoPrintPrep::decodeCapped(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > kMaxDecodedSide || size.height() > kMaxDecodedSide)) {
        if (size.width() < size.height()) {
            reader.setScaledSize(
                QSize(std::max(1, roundHalfAway(double(size.width()) * kMaxDecodedSide / size.height())), kMaxDecodedSide));
        } else {
            reader.setScaledSize(
                QSize(kMaxDecodedSide, std::max(1, roundHalfAway(double(size.height()) * kMaxDecodedSide / size.width()))));
        }
    } else if (!size.isValid()) {
        // Without a readable size the image cannot be bounded before decoding: refuse it.
        return QImage();
    }
    return reader.read(); // the first frame
}

std::optional<RgbColour> LogoPrintPrep::detectBackground(const QByteArray &rgba, int w, int h)
{
    if (w <= 0 || h <= 0)
        return std::nullopt;
    struct Bucket
    {
        int count = 0;
        qint64 r = 0, g = 0, b = 0;
    };
    std::vector<Bucket> buckets;
    std::vector<int> index(4096, -1);
    const auto *px = reinterpret_cast<const uchar *>(rgba.constData());
    qint64 samples = 0;
    auto sample = [&](int x, int y) {
        const uchar *p = px + (qsizetype(y) * w + x) * 4;
        const int key = ((p[0] >> 4) << 8) | ((p[1] >> 4) << 4) | (p[2] >> 4);
        if (index[size_t(key)] < 0) {
            index[size_t(key)] = int(buckets.size());
            buckets.push_back({});
        }
        Bucket &b = buckets[size_t(index[size_t(key)])];
        ++b.count;
        b.r += p[0];
        b.g += p[1];
        b.b += p[2];
        ++samples;
    };
    for (int x = 0; x < w; ++x) {
        sample(x, 0);
        if (h > 1)
            sample(x, h - 1);
    }
    for (int y = 1; y <= h - 2; ++y) {
        sample(0, y);
        if (w > 1)
            sample(w - 1, y);
    }
    const Bucket *best = nullptr;
    for (const Bucket &b : buckets) {
        if (!best || b.count > best->count)
            best = &b;
    }
    if (!best || best->count < 0.6 * double(samples))
        return std::nullopt;
    return RgbColour{roundHalfAway(double(best->r) / best->count), roundHalfAway(double(best->g) / best->count),
                     roundHalfAway(double(best->b) / best->count)};
}

LogoPrepResult LogoPrintPrep::prepareCore(const QByteArray &input, int w, int h)
{
    QByteArray rgba = input;
    const bool hasTransparency = flattenOnWhite(rgba);
    std::optional<RgbColour> bg = detectBackground(rgba, w, h);
    if (!bg && hasTransparency)
        bg = RgbColour{255, 255, 255};

    auto *p = reinterpret_cast<uchar *>(rgba.data());
    const qsizetype n = rgba.size() / 4;
    LogoPrepResult result;
    if (!bg || luma(bg->r, bg->g, bg->b) < 128) {
        for (qsizetype i = 0; i < n; ++i, p += 4) {
            const int y = luma(p[0], p[1], p[2]);
            const int a = y >= 144 ? 0 : y <= 112 ? 255 : roundHalfAway((144.0 - y) / 32 * 255);
            p[3] = uchar(a);
            if (a == 0)
                p[0] = p[1] = p[2] = 255;
        }
        result.strategy = bg ? QStringLiteral("fundo-escuro") : QStringLiteral("sem-fundo-detectado");
    } else {
        for (qsizetype i = 0; i < n; ++i, p += 4) {
            const int d = std::max({std::abs(p[0] - bg->r), std::abs(p[1] - bg->g), std::abs(p[2] - bg->b)});
            const int a = d <= 24 ? 0 : d >= 56 ? 255 : roundHalfAway((d - 24.0) / 32 * 255);
            p[3] = uchar(a);
            if (a == 0)
                p[0] = p[1] = p[2] = 255;
        }
        result.strategy = QStringLiteral("fundo-removido");
    }
    result.rgba = rgba;
    return result;
}

int LogoPrintPrep::smallestRestoredRegion(int w, int h)
{
    const double side = std::max(w, h) / 1200.0;
    return std::max(4, roundHalfAway(24 * side * side));
}

int LogoPrintPrep::restoreLightDrawing(const QByteArray &source, QByteArray &prepared, int w, int h)
{
    if (w <= 0 || h <= 0 || source.size() < qsizetype(w) * h * 4 || prepared.size() < qsizetype(w) * h * 4)
        return 0;
    const int minimum = smallestRestoredRegion(w, h);
    const auto *src = reinterpret_cast<const uchar *>(source.constData());
    auto *prep = reinterpret_cast<uchar *>(prepared.data());
    auto srcA = [&](qsizetype i) { return int(src[i * 4 + 3]); };
    auto prepA = [&](qsizetype i) { return int(prep[i * 4 + 3]); };
    auto joins = [&](qsizetype i) { return srcA(i) >= 128 && prepA(i) == 0; };
    auto isInk = [&](qsizetype i) {
        const int pa = prepA(i);
        return pa >= 128 || (srcA(i) >= 128 && pa >= 1 && pa <= 127);
    };

    const qsizetype count = qsizetype(w) * h;
    std::vector<bool> visited(size_t(count), false);
    std::vector<qsizetype> pending;
    std::vector<qsizetype> region;
    int total = 0;
    for (qsizetype start = 0; start < count; ++start) {
        if (visited[size_t(start)] || !joins(start))
            continue;
        visited[size_t(start)] = true;
        pending.assign(1, start);
        region.clear();
        bool touchesInk = false;
        while (!pending.empty()) {
            const qsizetype i = pending.back();
            pending.pop_back();
            region.push_back(i);
            const int x = int(i % w);
            const int y = int(i / w);
            const qsizetype neighbours[4] = {x > 0 ? i - 1 : -1, x < w - 1 ? i + 1 : -1, y > 0 ? i - w : -1,
                                             y < h - 1 ? i + w : -1};
            for (qsizetype nb : neighbours) {
                if (nb < 0)
                    continue;
                if (isInk(nb))
                    touchesInk = true;
                if (!visited[size_t(nb)] && joins(nb)) {
                    visited[size_t(nb)] = true;
                    pending.push_back(nb);
                }
            }
        }
        if (touchesInk || qsizetype(region.size()) < minimum)
            continue;
        for (qsizetype i : region) {
            uchar *p = prep + i * 4;
            p[0] = p[1] = p[2] = 0;
            p[3] = 255;
        }
        total += int(region.size());
    }
    return total;
}

LogoPrepResult LogoPrintPrep::prepareLogoPixels(const QByteArray &rgba, int w, int h)
{
    bool transparent = false;
    for (qsizetype i = 3; i < rgba.size(); i += 4) {
        if (uchar(rgba.at(i)) != 255) {
            transparent = true;
            break;
        }
    }
    LogoPrepResult result = prepareCore(rgba, w, h);
    if (transparent && result.strategy == u"fundo-removido") {
        if (restoreLightDrawing(rgba, result.rgba, w, h) > 0)
            result.strategy = QStringLiteral("desenho-claro-reposto");
    }
    return result;
}

QByteArray LogoPrintPrep::preparePng(const QByteArray &bytes)
{
    const QImage decoded = decodeCapped(bytes);
    if (decoded.isNull())
        return bytes;
    const int w = decoded.width();
    const int h = decoded.height();
    const QByteArray pixels = pixelsOf(decoded);
    if (pixels.isEmpty())
        return bytes;
    LogoPrepResult prepared = prepareLogoPixels(pixels, w, h);
    flattenOnWhite(prepared.rgba);
    const QImage image = imageOf(prepared.rgba, w, h);
    if (image.isNull())
        return bytes;
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    if (!image.save(&out, "PNG") || png.isEmpty())
        return bytes;
    return png;
}

std::optional<QImage> LogoPrintPrep::decodePrepared(const QByteArray &bytes)
{
    const QImage decoded = decodeCapped(bytes);
    if (decoded.isNull())
        return std::nullopt;
    const int w = decoded.width();
    const int h = decoded.height();
    const QByteArray pixels = pixelsOf(decoded);
    if (pixels.isEmpty())
        return std::nullopt;
    const LogoPrepResult prepared = prepareLogoPixels(pixels, w, h);
    QImage image = imageOf(prepared.rgba, w, h);
    if (image.isNull())
        return std::nullopt;
    return image;
}

} // namespace qv
