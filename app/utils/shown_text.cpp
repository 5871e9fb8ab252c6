#include "utils/shown_text.h"

#include "utils/console.h"
#include "utils/work_pools.h"

#include <QTextBoundaryFinder>
#include <QThreadPool>

namespace qv {

namespace {

bool isLineBreak(char16_t c) { return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029; }

// Where a bounded text stops: the end, or the start of the first grapheme cluster past a
// bound. Only the text up to a little past the character bound is looked at (the boundary
// finder reads the whole string it is given; two more characters settle the last boundary).
qsizetype keptLength(const QString &text, qsizetype maxChars, qsizetype maxLines)
{
    const QString head = text.left(maxChars + 2);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, head);
    qsizetype lines = 1;
    qsizetype emoji = 0;
    qsizetype start = 0;
    while (start < head.size()) {
        qsizetype end = finder.toNextBoundary();
        if (end < 0)
            end = head.size();
        if (end > maxChars)
            return start;
        const QStringView cluster = QStringView(head).mid(start, end - start);
        if (isLineBreak(cluster.front().unicode()) && ++lines > maxLines)
            return start;
        if (isColourEmojiCluster(cluster) && ++emoji > kShownEmoji)
            return start;
        start = end;
    }
    return text.size();
}

} // namespace

bool isColourEmojiCluster(QStringView cluster)
{
    for (const char32_t c : cluster.toUcs4()) {
        if (c == 0xFE0F                       // emoji presentation
            || (c >= 0x1F000 && c <= 0x1FAFF) // pictographs, emoticons, transport, flags, …
            || (c >= 0x2600 && c <= 0x27BF)   // miscellaneous symbols, dingbats
            || (c >= 0x2300 && c <= 0x23FF)   // watch, hourglass, media keys
            || (c >= 0x2B00 && c <= 0x2BFF)   // stars, squares, circles
            || c == 0x3030 || c == 0x303D || c == 0x3297 || c == 0x3299)
            return true;
    }
    return false;
}

QString boundedText(const QString &text, qsizetype maxChars, qsizetype maxLines)
{
    const qsizetype keep = keptLength(text, maxChars, maxLines);
    if (keep >= text.size())
        return text;
    QString out = text.left(keep);
    while (!out.isEmpty() && out.back().isSpace())
        out.chop(1);
    return out + QChar(0x2026);
}

std::optional<QString> boundedText(const std::optional<QString> &text, qsizetype maxChars, qsizetype maxLines)
{
    if (!text)
        return std::nullopt;
    return boundedText(*text, maxChars, maxLines);
}

QString shownText(const QString &text) { return boundedText(text, kShownTextChars, kShownTextLines); }

QString shownTextNoted(const QString &text, const QString &tag)
{
    if (keptLength(text, kShownTextChars, kShownTextLines) < text.size()) {
        WorkPools::pool(WorkPool::data)->start([tag, text] {
            consoleLine(tag, u"text cut for display ("_qs + QString::number(text.size()) + u" characters): "_qs + text);
        });
    }
    return shownText(text);
}

} // namespace qv
