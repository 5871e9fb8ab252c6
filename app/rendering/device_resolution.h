#pragma once

namespace qv {

// The dots per inch a printer's driver rasterises a page at: across the page (x) and down it
// (y), as the page lies upright.
struct DeviceResolution
{
    double xDpi = 0;
    double yDpi = 0;

    bool operator==(const DeviceResolution &) const = default;
};

} // namespace qv
