#include "data/local/locked_heap.h"

#include "utils/console.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <malloc.h>
#include <mutex>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace qv::LockedHeap {

namespace {

constexpr std::size_t kPiece = std::size_t(1) << 20;
constexpr std::size_t kHeader = 128; // the piece's record, at its start (blocks stay 16-aligned)
constexpr std::size_t kMaxSmall = 64 * 1024;
constexpr int kMaxSpares = 8;
constexpr std::uint32_t kShared = 0x71766873; // a shared piece of blocks of one size
constexpr std::uint32_t kOwn = 0x7176686f;    // one large block's own mapping

struct FreeBlock
{
    FreeBlock *next;
};

// Every piece and every large mapping starts at a multiple of kPiece, so a block's record is
// found from its address alone.
struct Piece
{
    std::uint32_t kind;
    std::uint32_t sizeClass;
    std::size_t blockSize; // a large block: its usable bytes
    std::size_t mapped;
    std::uint32_t capacity;
    std::uint32_t used;
    char *unused; // blocks from here on were never handed out
    FreeBlock *freed;
    Piece *prev;
    Piece *next; // the pieces of one size with room
    bool locked;
};
static_assert(sizeof(Piece) <= kHeader);

// Multiples of 16 up to 128, then eight sizes a doubling: at most an eighth of a block unused.
struct SizeClasses
{
    static constexpr int capacity = 96;
    std::array<std::uint32_t, capacity> size{};
    int count = 0;
    SizeClasses()
    {
        for (std::uint32_t s = 16; s <= 128; s += 16)
            size[count++] = s;
        for (std::uint32_t band = 128; band < kMaxSmall; band *= 2)
            for (std::uint32_t step = 1; step <= 8; ++step)
                size[count++] = band + band / 8 * step;
    }
    int of(std::size_t n) const
    {
        return int(std::lower_bound(size.begin(), size.begin() + count, std::uint32_t(n)) - size.begin());
    }
};

struct State
{
    std::mutex mutex;
    SizeClasses classes;
    std::array<Piece *, SizeClasses::capacity> open{};
    Piece *spares = nullptr;
    int spareCount = 0;
    qint64 pieces = 0, large = 0, mapped = 0, unlocked = 0;
    std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
};

// Never destroyed: SQLite may free blocks while the process ends.
State &state()
{
    static State *s = new State;
    return *s;
}

std::atomic<bool> g_installed{false};
std::atomic<bool> g_unlockedOnFree{true};
std::atomic<int> g_refusal{0}; // errno of the first refused lock
std::atomic<bool> g_reported{false};

std::size_t roundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

Piece *pieceOf(const void *block)
{
    return reinterpret_cast<Piece *>(std::uintptr_t(block) & ~std::uintptr_t(kPiece - 1));
}

// SQLCipher's memory security locks each block right after it is handed out, and asks its
// size, wipes it and unlocks it right before it is freed, on the same thread. A Span says which
// pages those calls are about, so that they are answered without a system call when the block
// lies in memory this heap keeps locked (see mlock and munlock below). It is noted from the
// block's record while the block is in use and compared, never read through, afterwards.
struct Span
{
    const void *block = nullptr;
    std::uintptr_t start = 0; // the block's first page
    std::size_t length = 0;   // from there to the block's end
};

thread_local Span t_handedOut;  // the block handed out last, when its piece is locked
thread_local Span t_sized;      // the block whose size was asked last, when its piece is locked
thread_local const void *t_keptLocked = nullptr; // a block about to be freed whose pages stayed locked
// The last range this thread's munlock left to the system: SQLCipher unlocks some of its own
// buffers itself (with the size it asked for) before freeing them the ordinary way.
thread_local std::uintptr_t t_unlockedFrom = 0, t_unlockedTo = 0;

Span lockedSpan(const void *block, const Piece *p)
{
    if (!p->locked)
        return {};
    const std::uintptr_t start = std::uintptr_t(block) & ~std::uintptr_t(state().page - 1);
    return {block, start, std::uintptr_t(block) - start + p->blockSize};
}

// Whether [from, from + length) is what SQLCipher asks for the block: from its first page to
// at most its end.
bool covers(const Span &span, const void *from, std::size_t length)
{
    return span.block && std::uintptr_t(from) == span.start && length <= span.length;
}

// bytes (a multiple of the page size) at a multiple of kPiece.
void *mapAligned(std::size_t bytes)
{
    const std::size_t span = bytes + kPiece;
    void *raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const std::uintptr_t start = std::uintptr_t(raw);
    const std::uintptr_t aligned = (start + kPiece - 1) & ~std::uintptr_t(kPiece - 1);
    const std::uintptr_t end = aligned + bytes;
    if (aligned > start)
        munmap(raw, aligned - start);
    if (start + span > end)
        munmap(reinterpret_cast<void *>(end), start + span - end);
    return reinterpret_cast<void *>(aligned);
}

bool lockMemory(void *from, std::size_t bytes)
{
    if (mlock(from, bytes) == 0)
        return true;
    int expected = 0;
    g_refusal.compare_exchange_strong(expected, errno ? errno : -1);
    return false;
}

// Once per run, outside the heap's lock.
void reportRefusal()
{
    if (g_refusal.load(std::memory_order_relaxed) == 0 || g_reported.load(std::memory_order_relaxed))
        return;
    if (g_reported.exchange(true))
        return;
    const qint64 limit = lockLimit();
    const QString limitText = limit < 0 ? QStringLiteral("no lock limit") : QStringLiteral("lock limit %1 KiB").arg(limit / 1024);
    consoleLine(QStringLiteral("db"),
                QStringLiteral("the local copy's memory cannot all be locked (%1, errno %2): what "
                               "passes the limit may be swapped out; it is still wiped when freed")
                    .arg(limitText)
                    .arg(g_refusal.load()));
}

void link(State &s, Piece *p)
{
    p->prev = nullptr;
    p->next = s.open[p->sizeClass];
    if (p->next)
        p->next->prev = p;
    s.open[p->sizeClass] = p;
}

void unlink(State &s, Piece *p)
{
    if (p->prev)
        p->prev->next = p->next;
    else
        s.open[p->sizeClass] = p->next;
    if (p->next)
        p->next->prev = p->prev;
    p->prev = p->next = nullptr;
}

void unmapPiece(State &s, Piece *p)
{
    s.mapped -= qint64(p->mapped);
    if (!p->locked)
        s.unlocked -= qint64(p->mapped);
    munmap(p, p->mapped);
}

Piece *newPiece(State &s, int sizeClass)
{
    Piece *p = s.spares;
    if (p) {
        s.spares = p->next;
        --s.spareCount;
        if (!p->locked && lockMemory(p, kPiece)) {
            p->locked = true;
            s.unlocked -= qint64(kPiece);
        }
    } else {
        void *memory = mapAligned(kPiece);
        if (!memory)
            return nullptr;
        p = static_cast<Piece *>(memory);
        p->mapped = kPiece;
        p->locked = lockMemory(memory, kPiece);
        ++s.pieces;
        s.mapped += qint64(kPiece);
        if (!p->locked)
            s.unlocked += qint64(kPiece);
    }
    p->kind = kShared;
    p->sizeClass = std::uint32_t(sizeClass);
    p->blockSize = s.classes.size[sizeClass];
    p->capacity = std::uint32_t((kPiece - kHeader) / p->blockSize);
    p->used = 0;
    p->unused = reinterpret_cast<char *>(p) + kHeader;
    p->freed = nullptr;
    link(s, p);
    return p;
}

void *allocateSmall(State &s, int sizeClass)
{
    Piece *p = s.open[sizeClass];
    if (!p && !(p = newPiece(s, sizeClass)))
        return nullptr;
    void *block;
    if (p->freed) {
        block = p->freed;
        p->freed = p->freed->next;
    } else {
        block = p->unused;
        p->unused += p->blockSize;
    }
    if (++p->used == p->capacity)
        unlink(s, p);
    return block;
}

void *allocateLarge(State &s, std::size_t n)
{
    const std::size_t bytes = roundUp(kHeader + n, s.page);
    void *memory = mapAligned(bytes);
    if (!memory)
        return nullptr;
    auto *p = static_cast<Piece *>(memory);
    p->kind = kOwn;
    p->blockSize = bytes - kHeader;
    p->mapped = bytes;
    p->locked = lockMemory(memory, bytes);
    ++s.large;
    s.mapped += qint64(bytes);
    if (!p->locked)
        s.unlocked += qint64(bytes);
    return static_cast<char *>(memory) + kHeader;
}

void *heapMalloc(int n)
{
    State &s = state();
    void *block = nullptr;
    t_handedOut = {}; // the locks of new pieces below are real
    {
        const std::size_t want = std::size_t(std::max(n, 1));
        std::lock_guard<std::mutex> lock(s.mutex);
        block = want > kMaxSmall ? allocateLarge(s, want) : allocateSmall(s, s.classes.of(want));
    }
    reportRefusal();
    if (block)
        t_handedOut = lockedSpan(block, pieceOf(block));
    return block;
}

void heapFree(void *block)
{
    if (!block)
        return;
    State &s = state();
    Piece *p = pieceOf(block);
    t_handedOut = {};
    t_sized = {};
    bool stayedLocked = std::exchange(t_keptLocked, nullptr) == block;
    const std::uintptr_t from = std::uintptr_t(block) & ~std::uintptr_t(s.page - 1);
    const std::uintptr_t to = roundUp(std::uintptr_t(block) + p->blockSize, s.page);
    if (t_unlockedFrom < to && from < t_unlockedTo) {
        stayedLocked = false; // unlocked by the system all the same
        t_unlockedFrom = t_unlockedTo = 0;
    }
    // With memory security on, SQLCipher has just unlocked the block's pages (and so the
    // neighbours' parts of them), unless that call was answered here (it was not when another
    // munlock than ours is the process's, as under a sanitizer, nor for a buffer SQLCipher
    // unlocked itself before freeing it): they are locked again, which
    // joins the piece's mapping back up. Before the block is handed out again, and outside the
    // heap's lock, which the other threads' allocations would otherwise wait on for the
    // system call: a block in a piece stays in place until the piece is empty, and a piece is
    // never unmapped while one of its blocks is being freed.
    if (p->kind != kOwn && p->locked && !stayedLocked && g_unlockedOnFree.load(std::memory_order_relaxed)) {
        mlock(reinterpret_cast<void *>(from), to - from);
    }
    std::lock_guard<std::mutex> lock(s.mutex);
    if (p->kind == kOwn) {
        --s.large;
        unmapPiece(s, p);
        return;
    }
    auto *freed = static_cast<FreeBlock *>(block);
    freed->next = p->freed;
    p->freed = freed;
    if (p->used-- == p->capacity)
        link(s, p);
    // An empty piece goes when its size has another with room; the last one stays.
    if (p->used == 0 && (p->prev || p->next)) {
        unlink(s, p);
        if (s.spareCount < kMaxSpares) {
            p->next = s.spares;
            s.spares = p;
            ++s.spareCount;
        } else {
            --s.pieces;
            unmapPiece(s, p);
        }
    }
}

int heapSize(void *block)
{
    if (!block)
        return 0;
    const Piece *p = pieceOf(block);
    t_sized = lockedSpan(block, p);
    return int(p->blockSize);
}

void *heapRealloc(void *block, int n)
{
    if (!block)
        return heapMalloc(n);
    const std::size_t have = std::size_t(heapSize(block));
    if (n > 0 && std::size_t(n) <= have)
        return block;
    void *fresh = heapMalloc(n);
    if (!fresh)
        return nullptr;
    std::memcpy(fresh, block, std::min(have, std::size_t(std::max(n, 0))));
    heapFree(block);
    return fresh;
}

int heapRoundup(int n)
{
    const std::size_t want = std::size_t(std::max(n, 1));
    State &s = state();
    if (want > kMaxSmall)
        return int(roundUp(kHeader + want, s.page) - kHeader);
    return int(s.classes.size[s.classes.of(want)]);
}

int heapInit(void *) { return SQLITE_OK; }
void heapShutdown(void *) {}

} // namespace

bool install()
{
    static const bool done = [] {
        state();
        static const sqlite3_mem_methods methods = {&heapMalloc,  &heapFree, &heapRealloc,  &heapSize,
                                                    &heapRoundup, &heapInit, &heapShutdown, nullptr};
        return sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) == SQLITE_OK;
    }();
    g_installed = done;
    return done;
}

bool isInstalled() { return g_installed.load(); }

void setBlocksUnlockedOnFree(bool unlocked) { g_unlockedOnFree.store(unlocked); }

Usage usage()
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return Usage{s.pieces, s.spareCount, s.large, s.mapped, s.unlocked};
}

bool lockRefused() { return g_refusal.load() != 0; }

qint64 lockLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_MEMLOCK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return -1;
    return qint64(limit.rlim_cur);
}

void releaseSpares()
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (int c = 0; c < s.classes.count; ++c) {
        for (Piece *p = s.open[c]; p;) {
            Piece *next = p->next;
            if (p->used == 0) {
                unlink(s, p);
                --s.pieces;
                unmapPiece(s, p);
            }
            p = next;
        }
    }
    while (Piece *p = s.spares) {
        s.spares = p->next;
        --s.spareCount;
        --s.pieces;
        unmapPiece(s, p);
    }
}

void giveBack()
{
    releaseSpares();
    malloc_trim(0);
}

} // namespace qv::LockedHeap

// The process's mlock and munlock (this library comes before the C library in the order the
// dynamic linker looks symbols up, so SQLCipher's calls come here). A call about a block this
// heap just handed out, or is about to take back, inside memory it keeps locked for as long as
// it is mapped, is answered at once: locking it changes nothing, and unlocking it would only
// have the heap lock it again (each pair of system calls splits and joins the piece's mapping,
// holding the process's memory map exclusively meanwhile, which stalls every other thread's
// page faults). Any other call is the system's.
extern "C" int mlock(const void *from, std::size_t length) noexcept
{
    const qv::LockedHeap::Span span = std::exchange(qv::LockedHeap::t_handedOut, {});
    if (qv::LockedHeap::covers(span, from, length))
        return 0;
    return int(syscall(SYS_mlock, from, length));
}

extern "C" int munlock(const void *from, std::size_t length) noexcept
{
    const qv::LockedHeap::Span span = std::exchange(qv::LockedHeap::t_sized, {});
    if (qv::LockedHeap::covers(span, from, length)) {
        qv::LockedHeap::t_keptLocked = span.block;
        return 0;
    }
    qv::LockedHeap::t_unlockedFrom = std::uintptr_t(from);
    qv::LockedHeap::t_unlockedTo = std::uintptr_t(from) + length;
    return int(syscall(SYS_munlock, from, length));
}
