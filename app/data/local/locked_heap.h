#pragma once

#include <QtGlobal>

#include <cstddef>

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
// Key material comes first: a small region, mapped and locked before any piece, holds
// SQLCipher's own blocks (its contexts, the page key and HMAC key, the key specs, its copies
// of the passphrase) and the passphrase the application keeps. Under a lock limit
// (RLIMIT_MEMLOCK, without CAP_IPC_LOCK) a shared piece is locked as its blocks are first
// handed out, a step at a time, so the limit is charged for memory in use rather than for
// whole pieces; without one each piece is locked whole when mapped.
//
// When the lock limit refuses a piece, the piece stays unlocked (it is still wiped when freed)
// and one console line says so, with the limit, once per run (naming the database key when
// even the key region was refused); SQLCipher's locks of its blocks are answered all the
// same, so it has no refusal of its own to tell.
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
    qint64 unlockedBytes = 0; // the part not locked: refused by the lock limit, or (under one) not yet used
};
Usage usage();

// Whether some memory could not be locked, and the lock limit then in force (bytes, or -1
// when there is none).
bool lockRefused();
qint64 lockLimit();

// Blocks for the secrets the application keeps (the database passphrase): from the key
// region, which is locked before anything else of the heap; nullptr when it is full.
// freeSecret wipes the block (bytes: the size asked) before it goes back.
void *allocateSecret(std::size_t bytes);
void freeSecret(void *block, std::size_t bytes);

// Gives the empty pieces back to the system.
void releaseSpares();
// After a large piece of work (a first synchronisation's index build): gives back the empty
// pieces. Nothing else is asked of the process's allocator (a trim of its arenas holds each
// arena's lock meanwhile, which the event loop's allocations would wait on).
void giveBack();

} // namespace LockedHeap

} // namespace qv
