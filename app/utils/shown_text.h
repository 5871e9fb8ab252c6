#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace qv {

// The most of an outside text (a platform reply, a printer's error output) that a dialog, a
// notice or a status line shows. Laying text out costs the event loop time in proportion to
// its length, so a longer text is cut; the whole of it goes to the console.
inline constexpr qsizetype kShownTextChars = 2000;
inline constexpr qsizetype kShownTextLines = 100;

// What the application keeps of an outside text by the field that holds it, cut where the text
// comes in (a reply read, a notification received, a stored entry read back): a version or a
// kind, a name or title, a body or error text.
inline constexpr qsizetype kShortTextChars = 40;
inline constexpr qsizetype kNameTextChars = 300;
inline constexpr qsizetype kBodyTextChars = kShownTextChars;

// A colour emoji costs far more to lay out than a letter: the emoji font's pictures are scaled
// from one large size, and the font engine keeps no cache for such a font, so every layout pass
// decodes each picture again (a millisecond or more apiece). A bounded text therefore holds at
// most this many of them (each a grapheme cluster: a flag, a family, a skin tone count once).
inline constexpr qsizetype kShownEmoji = 12;

// Whether a grapheme cluster shows as a colour emoji (by the Unicode blocks of pictographs and
// symbols the emoji font draws, or an emoji presentation selector).
bool isColourEmojiCluster(QStringView cluster);

// text itself when it has at most maxChars characters on at most maxLines lines and at most
// kShownEmoji colour emoji; otherwise its beginning within those bounds, never ending inside a
// character or a grapheme cluster (a surrogate pair, an emoji sequence, a letter and its
// marks), without trailing blanks, and "…".
QString boundedText(const QString &text, qsizetype maxChars, qsizetype maxLines = kShownTextLines);
std::optional<QString> boundedText(const std::optional<QString> &text, qsizetype maxChars, qsizetype maxLines = kShownTextLines);

// boundedText(text, kShownTextChars).
QString shownText(const QString &text);

// shownText(text); when the text had to be cut, the whole of it is written to the console
// under tag, by a worker (megabytes written on the event loop would hold it).
QString shownTextNoted(const QString &text, const QString &tag);

} // namespace qv
