#pragma once

#include <QtGlobal>

namespace qv {

// SQLite's allocator for this process (SQLCipher's memory security wraps it): every block comes
// from a few large pieces of memory, each locked once when it is mapped (its pages as they are
// first touched), instead of each block being locked on its own. SQLCipher still asks to lock
// each block it hands out and to unlock each block it frees: for any range inside a piece of
// the heap both are answered without a system call (the heap defines the process's mlock and
// munlock, passing every other range on; where another definition answers them, a sanitizer's,
// nothing is unlocked either), so the process's memory mappings stay few (a lock per block
// splits them, and past the system's count of mappings every allocation fails). Blocks up to
// 64 KiB share 1 MiB pieces of one size each; larger ones have a mapping of their own. A piece
// left empty goes back to the system, a few kept for reuse.
//
// When the lock limit (RLIMIT_MEMLOCK) refuses a piece, the piece stays unlocked (it is still
// wiped when freed) and one console line says so, with the limit, once per run; SQLCipher's
// locks of its blocks are answered all the same, so it has no refusal of its own to tell.
namespace LockedHeap {

// Makes this SQLite's allocator. Only before SQLite starts; false when it had started (SQLite
// then keeps its own allocator).
bool install();
bool isInstalled();

struct Usage
{
    qint64 pieces = 0;        // shared 1 MiB pieces mapped (spares included)
    qint64 spares = 0;        // of them, empty and kept for reuse
    qint64 large = 0;         // blocks with a mapping of their own
    qint64 mappedBytes = 0;   // all of it
    qint64 unlockedBytes = 0; // the part the lock limit refused
};
Usage usage();

// Whether some memory could not be locked, and the lock limit then in force (bytes, or -1
// when there is none).
bool lockRefused();
qint64 lockLimit();

// Gives the empty pieces back to the system.
void releaseSpares();
// After a large piece of work (a first synchronisation's index build): gives back the empty
// pieces. Nothing else is asked of the process's allocator (a trim of its arenas holds each
// arena's lock meanwhile, which the event loop's allocations would wait on).
void giveBack();

} // namespace LockedHeap

} // namespace qv
