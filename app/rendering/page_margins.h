#pragma once

namespace qv {

// What a printer cannot reach at each edge of a page, in mm, as the page lies upright.
struct PageMargins
{
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;

    bool isZero() const { return left <= 0 && top <= 0 && right <= 0 && bottom <= 0; }
    // The same margins for a page the spooler turns a quarter turn (either way): each pair
    // takes the larger of the two edges it may come from.
    PageMargins turned() const;
};

inline PageMargins PageMargins::turned() const
{
    const double across = top > bottom ? top : bottom;
    const double along = left > right ? left : right;
    return PageMargins{across, along, across, along};
}

} // namespace qv
