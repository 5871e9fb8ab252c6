#include "main.h"

#include "sp_util.h"
#include "utils/app_version.h"
#include "utils/console.h"

namespace qv {

QCoro::Task<void> main()
{
    co_await SpUtil::getInstance();
    try {
        co_await AppVersion::load();
    } catch (const std::exception &) {
        // The version stays empty; nothing depends on it at start.
    }
}

} // namespace qv
