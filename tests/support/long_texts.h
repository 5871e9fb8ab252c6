#pragma once

// Outside texts no field takes whole: megabytes of words, megabytes without a place to break,
// a thousand colour emoji. Each test of an entry point runs its steps over every kind, with an
// event-loop watch around each step.

#include "support/loop_watch.h"

#include <QString>
#include <QTest>

namespace qv::test {

// The longest the event loop may go unserved while such a text arrives, is laid out and drawn:
// the work is the text's bounded beginning, so the sanitizer build's slower code is the only
// allowance.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr qint64 kLongTextGapMs = 400;
#else
inline constexpr qint64 kLongTextGapMs = 100;
#endif

// Whether the watched step left the event loop served; the longest hold is printed with the
// step's name (the figure to compare across versions).
inline bool servedWithin(LoopWatch &watch, const char *step)
{
    const qint64 ms = watch.worstGapMs();
    qInfo("%s: the event loop held at most %lld ms", step, ms);
    return ms <= kLongTextGapMs;
}

// lead, then the kind's filling: "words" (about 5 MB), "no spaces" (about 5 MB), "emoji"
// (1,000 faces).
inline QString longText(const QString &kind, const QString &lead = {})
{
    constexpr qsizetype kBytes = 5 * 1024 * 1024;
    if (kind == u"words")
        return lead + QStringLiteral("palavra longa ").repeated(kBytes / 14);
    if (kind == u"no spaces")
        return lead + QStringLiteral("semespacos").repeated(kBytes / 10);
    return lead + QString::fromUcs4(U"\U0001F600").repeated(1000);
}

// The kinds as rows of a data table with one column, "kind".
inline void addLongTextRows()
{
    QTest::addColumn<QString>("kind");
    for (const char *kind : {"words", "no spaces", "emoji"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

} // namespace qv::test
