/*
 * Registers the embedded font files with Qt's font database and builds label QFonts from the
 * family names Qt reports back. The results sit in one process-wide Slots object, written inside
 * ensureLoaded under its mutex. The family getters and font() go through ensureLoaded before they
 * read a slot, so callers need no set-up call, though the first one pays for the loading.
 */
#include "rendering/label_fonts.h"

#include "utils/console.h"
#include "utils/off_thread.h"

#include <QFontDatabase>
#include <QMutex>
#include <QStringList>

namespace qv {

namespace {

struct Slots
{
    bool tried = false;
    bool regular = false;
    QString text;
    QString emoji;
};

Slots &fontSlots()
{
    static Slots s;
    return s;
}

QString addFont(const char *file)
{
    const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/qv_fonts/") + QLatin1String(file));
    if (id < 0)
        return QString();
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    return families.isEmpty() ? QString() : families.first();
}

} // namespace

bool LabelFonts::ensureLoaded()
{
    Slots &s = fontSlots();
    // The font database may be used from any thread; the slots are filled once, by whichever
    // thread comes first, and read-only after that.
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    if (s.tried)
        return s.regular;
    // Set before the loads, so a failure is final too: later calls return false without trying the
    // files again.
    s.tried = true;
    s.text = addFont("Roboto-Regular.ttf");
    s.regular = !s.text.isEmpty();
    if (!s.regular) {
        consoleLine(u"tpr"_qs, u"font load failed, falling back to defaults: Roboto-Regular.ttf is not available"_qs);
        return false;
    }
    for (const char *face : {"Roboto-Bold.ttf", "Roboto-Italic.ttf", "Roboto-BoldItalic.ttf"}) {
        if (addFont(face).isEmpty())
            consoleLine(u"tpr"_qs, u"font load failed, falling back to defaults: %1"_qs.arg(QLatin1String(face)));
    }
    // The emoji face is optional: without it the result is still true and its family stays empty.
    s.emoji = addFont("NotoColorEmoji.ttf");
    if (s.emoji.isEmpty())
        consoleLine(u"tpr"_qs, u"font load failed, falling back to defaults: NotoColorEmoji.ttf"_qs);
    return true;
}

QCoro::Task<bool> LabelFonts::ensureLoadedOffThread()
{
    const std::function<bool()> load = [] { return ensureLoaded(); };
    co_return co_await offThread(WorkPool::label, load);
}

QString LabelFonts::textFamily() { return ensureLoaded() ? fontSlots().text : QString(); }

QString LabelFonts::emojiFamily()
{
    ensureLoaded();
    return fontSlots().emoji;
}

QFont LabelFonts::font(double pointSize, bool bold, bool italic)
{
    QFont f;
    if (ensureLoaded()) {
        // Order matters: the text family comes first, so the emoji face serves only characters it
        // lacks. When loading failed, no family is set and Qt's default stays.
        QStringList families{textFamily()};
        if (!emojiFamily().isEmpty())
            families << emojiFamily();
        f.setFamilies(families);
    }
    // Point sizes keep fractions (pixel sizes are whole numbers).
    f.setPointSizeF(pointSize > 0 ? pointSize : 0.01);
    f.setBold(bold);
    f.setItalic(italic);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(true);
    f.setStyleStrategy(QFont::PreferOutline);
    return f;
}

} // namespace qv
