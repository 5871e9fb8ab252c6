#include "utils/process_signals.h"

#include <signal.h>

namespace qv {

void ignoreFileSizeLimitSignal()
{
#ifdef SIGXFSZ
    struct sigaction ignore
    {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
#endif
}

} // namespace qv
