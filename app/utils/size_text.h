#pragma once

#include <QString>

namespace qv {

// A size as people read it: at most two decimals and no trailing zeros ("38.1", "6.35", "62");
// a size far beyond any label (a billion or more) in exponent form ("1e+17"). Only for texts
// shown to people; values handed to programs keep their own form.
QString readableSize(double value);

} // namespace qv
