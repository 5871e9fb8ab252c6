#pragma once

#include <QCoroTask>
#include <QFont>
#include <QString>

namespace qv {

// The fonts labels are drawn with: Roboto (regular, bold, italic, bold italic) with Noto Color
// Emoji as the fallback, embedded into the application by the build. They are registered with
// the font database at first use and kept for the life of the process.
class LabelFonts
{
public:
    // Registers the embedded fonts once; false when the regular face could not be loaded (the
    // toolkit's default font is then used). Later calls answer the first call's result.
    static bool ensureLoaded();
    // The same registration on a worker thread (the emoji face alone is megabytes to read),
    // so the first label does not hold the event loop for it.
    static QCoro::Task<bool> ensureLoadedOffThread();

    // The family of the loaded regular face ("Roboto"), or empty when none loaded.
    static QString textFamily();
    // The family of the emoji fallback, or empty.
    static QString emojiFamily();

    // A label font of pointSize points at the logical resolution of the device it is used on
    // (the bitmap renderer paints on images of 72 dpi, so there a point is one pixel).
    static QFont font(double pointSize, bool bold, bool italic);
};

} // namespace qv
