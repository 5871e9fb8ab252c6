#include "utils/shown_text.h"

#include "utils/console.h"

#include <QThreadPool>

namespace qv {

namespace {

// Where a shown text stops: the end, or the first place past either bound.
qsizetype shownLength(const QString &text)
{
    const qsizetype scan = std::min(text.size(), kShownTextChars + 1);
    qsizetype lines = 1;
    for (qsizetype i = 0; i < scan; ++i) {
        const char16_t c = text.at(i).unicode();
        if ((c == u'\n' || c == 0x2028 || c == 0x2029) && ++lines > kShownTextLines)
            return i;
    }
    return scan > kShownTextChars ? kShownTextChars : text.size();
}

} // namespace

QString shownText(const QString &text)
{
    qsizetype keep = shownLength(text);
    if (keep >= text.size())
        return text;
    // Never the first half of a pair: the glyph would show as a box.
    if (keep > 0 && text.at(keep - 1).isHighSurrogate())
        --keep;
    QString out = text.left(keep);
    while (!out.isEmpty() && out.back().isSpace())
        out.chop(1);
    return out + QChar(0x2026);
}

QString shownTextNoted(const QString &text, const QString &tag)
{
    if (shownLength(text) < text.size()) {
        QThreadPool::globalInstance()->start([tag, text] {
            consoleLine(tag, u"text cut for display ("_qs + QString::number(text.size()) + u" characters): "_qs + text);
        });
    }
    return shownText(text);
}

} // namespace qv
