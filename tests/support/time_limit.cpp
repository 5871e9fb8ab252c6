#include "time_limit.h"

#include <QDateTime>

namespace qv::test {

qint64 timeLeftMs(qint64 marginMs, qint64 minimumMs)
{
    bool ok = false;
    const qint64 deadline = qEnvironmentVariable("QV_TEST_DEADLINE_MS").toLongLong(&ok);
    if (!ok || deadline <= 0)
        return unlimited;
    return qMax(minimumMs, deadline - QDateTime::currentMSecsSinceEpoch() - marginMs);
}

} // namespace qv::test
