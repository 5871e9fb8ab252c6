#pragma once

#include "ui/design/ai_logo_painters.h"

#include <QImage>
#include <QList>
#include <QString>

#include <memory>
#include <utility>

namespace qv {

// The animated logos' loop frames, kept for the application's run: a service of the registry,
// so they go with it at shut-down. A logo of the same size, pixel ratio, variant and logo image
// as one shown before (a screen built again on each visit) shows the frames that one rendered,
// and renders only those still missing. At most kMaxLoops loops and kBudgetBytes of their
// frames (counted whole, as when every frame is rendered) are kept; beyond that the loop asked
// for longest ago goes. A logo holds the loop it shows, so a loop that goes is dropped only
// when no logo shows it any more. Used on the interface thread only: the frames rendered on
// Qt's pool reach a loop through the logo that asked for them.
class AiLogoFrames
{
public:
    // What a loop's frames show.
    struct Key
    {
        double size = 0; // the logo's side, in logical pixels
        qreal dpr = 0;
        AiLogoVariant variant = AiLogoVariant::laserScan;
        QString plate; // the logo image's asset
        int count = 0; // frames in the loop, one for each step of the frame grid

        bool operator==(const Key &) const = default;
        // The loop's frames when every one is rendered.
        qint64 bytes() const;
    };
    // A loop's frames by slot; a null image where the slot has not been rendered yet.
    struct Loop
    {
        explicit Loop(Key k) : key(std::move(k)), frames(key.count) {}
        const Key key;
        QList<QImage> frames;
    };

    static constexpr int kMaxLoops = 6;
    static constexpr qint64 kBudgetBytes = qint64(16) << 20;

    // The loop for key, its frames as far as they are rendered (none for a key not seen yet or
    // gone since); the loop asked for last is kept first.
    std::shared_ptr<Loop> loop(const Key &key);

    // The loops kept, the one asked for last first.
    int loops() const { return int(m_loops.size()); }
    QList<Key> keys() const;
    // What their frames take, counted whole (the bound) and as rendered so far.
    qint64 boundBytes() const;
    qint64 renderedBytes() const;

    // Where a logo finds the application's frames: nullptr when no application registered them
    // (the logo then keeps its own).
    static AiLogoFrames *current();

private:
    QList<std::shared_ptr<Loop>> m_loops; // the one asked for last first
};

} // namespace qv
