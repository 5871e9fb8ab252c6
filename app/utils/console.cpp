#include "utils/console.h"

#include <QMutex>

#include <cstdio>

namespace qv {

namespace {
ConsoleSink g_sink = nullptr;
} // namespace

void consoleLine(const QString &tag, const QString &message)
{
    const QString line = QStringLiteral("[%1] %2").arg(tag, message);
    // Renders write from worker threads too: one line at a time, never two interleaved.
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    if (g_sink)
        g_sink(line);
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void setConsoleSink(ConsoleSink sink) { g_sink = sink; }

} // namespace qv
