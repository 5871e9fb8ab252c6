#pragma once

#include <QColor>

// The palette of the application's one dark theme. Colours carry meaning: green for ready or
// success, purple for information and automation, amber for attention, red for failure, grey
// for neutral.
namespace qv::QvColors {

inline QColor withAlpha(QColor c, double opacity)
{
    c.setAlphaF(opacity);
    return c;
}

// The colour t of the way from a to b (0: a, 1: b), alpha included; for animated looks.
inline QColor mix(const QColor &a, const QColor &b, double t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

inline const QColor bg{0x0B, 0x12, 0x20};          // window and screen background; text on primary
inline const QColor surface{0x16, 0x24, 0x32};     // panels, cards, menus
inline const QColor primary{0x81, 0xBB, 0x42};     // primary actions, focus borders, success
inline const QColor primaryDark{0x5F, 0x8E, 0x2F}; // end of the primary button's gradient
inline const QColor greenLight{0x9F, 0xD0, 0x5A};  // text and icons of the green tone
inline const QColor greenDot{0x22, 0xC5, 0x5E};    // dot colour of the green tone
inline const QColor purple{0x8B, 0x5C, 0xF6};      // information, automation, access notices
inline const QColor purpleLight{0xA7, 0x8B, 0xFA}; // purple-tone text, links, ghost hover border
inline const QColor warning{0xF5, 0x9E, 0x0B};
inline const QColor danger{0xEF, 0x44, 0x44}; // danger tone, field error border
inline const QColor themeError{0xCF, 0x66, 0x79};
inline const QColor text{0xF1, 0xF5, 0xF9};      // primary text
inline const QColor textMuted{0x94, 0xA3, 0xB8}; // secondary text, captions, field icons
inline const QColor hairline{255, 255, 255, 26}; // white 10 %: borders, dividers, disabled fill

} // namespace qv::QvColors
