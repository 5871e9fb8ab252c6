#pragma once

#include <QString>

namespace qv {

// The most of an outside text (a platform reply, a printer's error output) that a dialog, a
// notice or a status line shows. Laying text out costs the event loop time in proportion to
// its length, so a longer text is cut; the whole of it goes to the console.
inline constexpr qsizetype kShownTextChars = 2000;
inline constexpr qsizetype kShownTextLines = 100;

// text itself when it has at most kShownTextChars characters on at most kShownTextLines
// lines; otherwise its beginning within both bounds (never half a character) and "…".
QString shownText(const QString &text);

// shownText(text); when the text had to be cut, the whole of it is written to the console
// under tag, by a worker (megabytes written on the event loop would hold it).
QString shownTextNoted(const QString &text, const QString &tag);

} // namespace qv
