/*
 * Keeps a font family, point size and colour as one comparable value, from which a QFont is built
 * on request.
 */
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

namespace qv {

struct TextStyle
{
    QString family;
    double size = 14;
    QColor color = Qt::black;

    // std::nullopt keeps this style's own value; the family carries over.
    TextStyle copyWith(std::optional<double> newSize, std::optional<QColor> newColor) const
    {
        return {family, newSize.value_or(size), newColor.value_or(color)};
    }
    QFont font() const
    {
        QFont f(family);
        f.setPointSizeF(size);
        return f;
    }
    bool operator==(const TextStyle &) const = default;
};

// The application's medium text style.
inline TextStyle styleMedium1() { return {QStringLiteral("Gilroy"), 16, Qt::black}; }

} // namespace qv
