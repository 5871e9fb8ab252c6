#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

#include <optional>

class QApplication;
class QWidget;

namespace qv {

// One text style of the theme. Weight is the CSS weight (100-900); letter spacing in logical
// pixels; line height as a multiple of the size (none: the font's own).
struct QvTextStyle
{
    double size = 14;
    int weight = 400;
    double letterSpacing = 0;
    std::optional<double> lineHeight;
    QColor color;

    QFont font() const;
    // Applies font and colour to a label-like widget.
    void applyTo(QWidget *widget) const;
};

struct QvColorScheme
{
    QColor primary, onPrimary, secondary, onSecondary, error, onError, surface, onSurface, background, onBackground;
};

// The application's one theme (used as light and as dark theme; the mode is dark).
struct QvTheme
{
    bool dark = true;
    QColor scaffoldBackground;
    QvColorScheme scheme;
    QString fontFamily;
    QvTextStyle displayLarge, titleLarge, titleMedium, bodyLarge, bodyMedium, labelSmall;
    QColor divider;
    QPalette palette;
    QString styleSheet; // the look of the stock widgets (fields, menus, scroll bars, tool tips)
};

QvTheme buildQvTheme();

// Makes the embedded fonts known and applies the theme's palette, font and style sheet.
void applyQvTheme(QApplication &app);

// A font of the interface family ("Inter") at a pixel size and CSS weight.
QFont qvFont(double pixelSize, int weight = 400, double letterSpacing = 0);

} // namespace qv
