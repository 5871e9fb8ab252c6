#include "di/get_it.h"

namespace qv {

GetIt &GetIt::instance()
{
    static GetIt registry;
    return registry;
}

} // namespace qv
