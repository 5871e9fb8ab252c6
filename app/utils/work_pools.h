#pragma once

#include <QThreadPool>

#include <chrono>
#include <memory>

namespace qv {

// Which of the application's pools a piece of work runs on. Label work (renders, barcode
// encodes, logo preparation, the bytes of a label on their way to a printer) never waits
// behind data work (synchronisation pages, counts, index builds, exports, photo work).
enum class WorkPool { data, label };

// The application's worker pools; Qt's global pool is left to Qt, whose raster painting
// waits on it. The application makes them at start-up (start) and ends them before main
// returns (end). A program that made none (a test of one part) gets a pair made on first use,
// ended as its application object goes.
class WorkPools
{
public:
    // The application's pools, sized to the machine.
    static void start();
    // Stops what can stop (stopping() turns true, queued work is dropped) and waits for the
    // work under way, up to bound. True when every thread ended; otherwise the pools are left
    // to the process's end with what still runs (leftRunning()).
    static bool end(std::chrono::milliseconds bound);

    // The pool of that kind (made now when none is).
    static QThreadPool *pool(WorkPool which);
    // True once the pools are ending: long work gives up at its next check.
    static bool stopping();
    // Work still running when end() gave up on it.
    static int leftRunning();

    // The threads of each pool for this machine (label work: at least one).
    static int dataThreads();
    static int labelThreads();
};

} // namespace qv
