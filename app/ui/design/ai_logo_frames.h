#pragma once

#include "ui/design/ai_logo_painters.h"

#include <QImage>
#include <QList>
#include <QMutex>
#include <QString>

#include <atomic>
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
// Qt's pool wait in the loop's rendering until a logo showing the loop takes them.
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
    // A loop's missing frames being rendered on a thread of Qt's pool, handed over one by one
    // as each is done: whoever shows the loop takes them, so none is lost with a logo that goes
    // meanwhile. It stops once its loop is gone.
    struct Rendering
    {
        QMutex mutex;
        QList<std::pair<int, QImage>> done; // slot and frame, rendered and not taken yet
        bool finished = false;              // it has stopped: nothing more comes to done
        std::atomic<bool> wanted{true};     // its loop still stands
    };
    // A loop's frames by slot; a null image where the slot has not been rendered yet.
    struct Loop
    {
        explicit Loop(Key k) : key(std::move(k)), frames(key.count) {}
        ~Loop()
        {
            if (rendering)
                rendering->wanted = false;
        }
        Loop(const Loop &) = delete;
        Loop &operator=(const Loop &) = delete;

        // Moves the frames rendered so far into frames; the rendering goes once it has finished.
        void takeRendered();
        // Whether any slot has no frame yet.
        bool missing() const;

        const Key key;
        QList<QImage> frames;
        std::shared_ptr<Rendering> rendering; // while the pool renders its missing frames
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
