#include "ui/design/qv_fonts.h"

#include "utils/console.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>

namespace qv {

QStringList loadEmbeddedFonts()
{
    static QStringList families = [] {
        QStringList known;
        QStringList files;
        for (const QString &file : QDir(u":/fonts"_qs).entryList(QDir::Files, QDir::Name))
            files << u":/fonts/"_qs + file;
        // The emoji font is embedded once, with the label fonts.
        files << u":/qv_fonts/NotoColorEmoji.ttf"_qs;
        for (const QString &file : files) {
            const int id = QFontDatabase::addApplicationFont(file);
            if (id < 0) {
                consoleLine(u"fonts"_qs, u"could not load %1"_qs.arg(file));
                continue;
            }
            for (const QString &family : QFontDatabase::applicationFontFamilies(id))
                if (!known.contains(family))
                    known << family;
        }
        // "Gilroy" (the notices' family) and the interface family fall back to Inter, then to
        // the emoji font for the flags.
        QFont::insertSubstitutions(u"Gilroy"_qs, {u"Inter"_qs, u"Noto Color Emoji"_qs});
        QFont::insertSubstitutions(u"Inter"_qs, {u"Noto Color Emoji"_qs});
        return known;
    }();
    return families;
}

} // namespace qv
