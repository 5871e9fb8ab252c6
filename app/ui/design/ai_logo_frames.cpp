/*
 * Keeps the frames of logo animation loops in a list, most recently requested first, so logos with
 * equal keys share one set. A pool task leaves finished images in a loop's rendering under its
 * mutex, and takeRendered() moves them into their slots.
 */
#include "ui/design/ai_logo_frames.h"

#include "di/get_it.h"

#include <algorithm>
#include <cmath>

namespace qv {

qint64 AiLogoFrames::Key::bytes() const
{
    // Rounded up as renderFrame() does: size 25 at ratio 1.5 gives side 38, so 5776 bytes a frame.
    const qint64 side = qint64(std::ceil(size * dpr));
    return qint64(count) * side * side * 4;
}

void AiLogoFrames::Loop::takeRendered()
{
    if (!rendering)
        return;
    bool finished = false;
    {
        QMutexLocker lock(&rendering->mutex);
        for (auto &[slot, frame] : rendering->done)
            frames[slot] = std::move(frame);
        rendering->done.clear();
        finished = rendering->finished;
    }
    // Once this is cleared, nextFrame() may start another task for slots still missing.
    if (finished)
        rendering.reset();
}

bool AiLogoFrames::Loop::missing() const
{
    return std::any_of(frames.begin(), frames.end(), [](const QImage &frame) { return frame.isNull(); });
}

std::shared_ptr<AiLogoFrames::Loop> AiLogoFrames::loop(const Key &key)
{
    for (qsizetype i = 0; i < m_loops.size(); ++i) {
        if (m_loops[i]->key == key) {
            m_loops.move(i, 0);
            return m_loops.first();
        }
    }
    // A loop evicted below lives on while a logo holds it.
    m_loops.prepend(std::make_shared<Loop>(key));
    // The one asked for now always stays.
    while (m_loops.size() > 1 && (m_loops.size() > kMaxLoops || boundBytes() > kBudgetBytes))
        m_loops.removeLast();
    return m_loops.first();
}

QList<AiLogoFrames::Key> AiLogoFrames::keys() const
{
    QList<Key> out;
    for (const auto &loop : m_loops)
        out << loop->key;
    return out;
}

// Counts unrendered slots too, so frames arriving later cannot raise the total.
qint64 AiLogoFrames::boundBytes() const
{
    qint64 bytes = 0;
    for (const auto &loop : m_loops)
        bytes += loop->key.bytes();
    return bytes;
}

qint64 AiLogoFrames::renderedBytes() const
{
    qint64 bytes = 0;
    for (const auto &loop : m_loops)
        for (const QImage &frame : loop->frames)
            bytes += frame.sizeInBytes();
    return bytes;
}

AiLogoFrames *AiLogoFrames::current() { return getIt().find<AiLogoFrames>(); }

} // namespace qv
