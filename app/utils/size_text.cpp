/*
 * Turns a size into label text by rounding to hundredths, then trimming the padding of fixed
 * notation.
 */
#include "utils/size_text.h"

#include <cmath>

namespace qv {

QString readableSize(double value)
{
    if (!std::isfinite(value))
        return QString::number(value);
    const double rounded = std::round(value * 100) / 100;
    if (!std::isfinite(rounded) || std::fabs(rounded) >= 1e9)
        return QString::number(value, 'g', 3);
    QString text = QString::number(rounded, 'f', 2);
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    // A value such as -0.001 rounds to "-0.00", which trims to "-0".
    if (text == u"-0")
        text = QStringLiteral("0");
    return text;
}

} // namespace qv
