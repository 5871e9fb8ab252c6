#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

namespace qv {

// The prepared pixels of a logo (straight RGBA, same size as the input) and the rule that
// produced them: "fundo-removido", "fundo-escuro", "sem-fundo-detectado" or
// "desenho-claro-reposto".
struct LogoPrepResult
{
    QByteArray rgba;
    QString strategy;
};

struct RgbColour
{
    int r = 0, g = 0, b = 0;
    bool operator==(const RgbColour &) const = default;
};

// Prepares company logos for one-colour thermal labels: finds and removes the background,
// turns what remains into an ink mask in the alpha channel, and repaints as black any light
// drawing of a transparent logo that the background removal would lose.
//
// Pixels are straight (not premultiplied) RGBA, rows top to bottom. Nothing here reports an
// error. Decoding happens on the calling thread (the work is bounded by the 1200 px cap).
class LogoPrintPrep
{
public:
    static constexpr int kMaxDecodedSide = 1200;

    // PNG bytes of the prepared logo flattened on white; the input bytes unchanged when
    // anything fails (bytes that are not an image included).
    static QByteArray preparePng(const QByteArray &bytes);

    // The prepared pixels as an image whose alpha is the ink mask; nothing when anything fails.
    static std::optional<QImage> decodePrepared(const QByteArray &bytes);

    static LogoPrepResult prepareLogoPixels(const QByteArray &rgba, int width, int height);

    // Repaints in prepared (in place) the light regions of a transparent logo that touch no
    // ink; answers how many pixels it repainted.
    static int restoreLightDrawing(const QByteArray &source, QByteArray &prepared, int width, int height);

    // The building blocks, exposed for tests.
    static LogoPrepResult prepareCore(const QByteArray &rgba, int width, int height);
    static std::optional<RgbColour> detectBackground(const QByteArray &rgba, int width, int height);
    static QImage decodeCapped(const QByteArray &bytes);
    static int luma(int r, int g, int b) { return (54 * r + 183 * g + 19 * b) >> 8; }
    static int smallestRestoredRegion(int width, int height);
};

} // namespace qv
