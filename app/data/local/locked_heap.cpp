#include "data/local/locked_heap.h"

#include "utils/console.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <linux/capability.h>
#include <mutex>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qv::LockedHeap {

namespace {

constexpr std::size_t kPiece = std::size_t(1) << 20;
constexpr std::size_t kHeader = 128; // the piece's record, at its start (blocks stay 16-aligned)
constexpr std::size_t kMaxSmall = 64 * 1024;
constexpr int kMaxSpares = 8;
constexpr std::uint32_t kShared = 0x71766873; // a shared piece of blocks of one size
constexpr std::uint32_t kOwn = 0x7176686f;    // one large block's own mapping
constexpr std::uint32_t kKeys = 0x7176686b;   // the region for key material
// The key region: locked before anything else, so the lock limit never leaves the database
// key in memory that may be swapped out. SQLCipher's blocks (a connection's keys, key specs,
// passphrase copies and contexts: about 1 KiB) come from it, and so do the passphrases the
// application keeps.
constexpr std::size_t kKeyRegion = 128 * 1024;
constexpr std::size_t kMaxKeyBlock = 1024;
constexpr std::size_t kKeyPrefix = 16; // a key block's size class, before it (blocks stay 16-aligned)
// Under a lock limit a shared piece is locked as its blocks are first handed out, this much at
// a time, so the limit is charged for the memory in use, not for whole pieces.
constexpr std::size_t kLockStep = 128 * 1024;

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
    Piece *next;             // the pieces of one size with room
    std::size_t lockedBytes; // from the piece's start
    std::size_t lockTried;   // how far a lock was asked (refused beyond lockedBytes)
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

struct KeyRegion
{
    Piece *piece = nullptr;
    char *unused = nullptr; // from here on never handed out
    char *end = nullptr;
    std::array<FreeBlock *, SizeClasses::capacity> freed{};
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
    bool lockInSteps = false; // a lock limit applies to this process
    KeyRegion keys;
};

// Never destroyed: SQLite may free blocks while the process ends.
State &state()
{
    static State *s = new State;
    return *s;
}

std::atomic<bool> g_installed{false};
std::atomic<int> g_refusal{0}; // errno of the first refused lock
std::atomic<bool> g_keysRefused{false};
std::atomic<bool> g_reported{false};
// Set while SQLCipher allocates a block of its own (sqlcipher_malloc below).
thread_local bool t_keyBlock = false;

std::size_t roundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

Piece *pieceOf(const void *block) { return reinterpret_cast<Piece *>(std::uintptr_t(block) & ~std::uintptr_t(kPiece - 1)); }

// Which 1 MiB-aligned addresses start a piece or a large block's mapping of this heap: one bit
// each over the address space, in memory reserved once and touched only where pieces lie
// (a few pages). Read without the heap's lock: a piece's bit is set once its record is
// written, and cleared before it is unmapped.
constexpr int kAddressBits = 48;
std::atomic<std::uint64_t> *g_ours = nullptr;

std::atomic<std::uint64_t> *ownership()
{
    static std::atomic<std::uint64_t> *const words = [] {
        const std::size_t bytes = (std::size_t(1) << (kAddressBits - 20)) / 8;
        void *memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        return memory == MAP_FAILED ? nullptr : static_cast<std::atomic<std::uint64_t> *>(memory);
    }();
    return words;
}

void markOurs(const void *base, bool ours)
{
    const std::uintptr_t slot = std::uintptr_t(base) >> 20;
    if (!g_ours || slot >> (kAddressBits - 20))
        return; // not followed: its lock calls go to the system, as any other range's
    const std::uint64_t bit = std::uint64_t(1) << (slot % 64);
    if (ours)
        g_ours[slot / 64].fetch_or(bit, std::memory_order_release);
    else
        g_ours[slot / 64].fetch_and(~bit, std::memory_order_release);
}

// Whether [from, from + length) lies inside one piece, or one large block's mapping, of this
// heap (a block SQLCipher locks or unlocks starts in the first MiB of its mapping).
bool heldByHeap(const void *from, std::size_t length)
{
    const std::uintptr_t start = std::uintptr_t(from);
    const std::uintptr_t base = start & ~std::uintptr_t(kPiece - 1);
    const std::uintptr_t slot = base >> 20;
    if (!g_ours || slot >> (kAddressBits - 20))
        return false;
    if (!(g_ours[slot / 64].load(std::memory_order_acquire) & (std::uint64_t(1) << (slot % 64))))
        return false;
    const std::size_t mapped = reinterpret_cast<const Piece *>(base)->mapped;
    return length <= mapped && start - base <= mapped - length;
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

// The system's lock, not this heap's answer (see mlock below). Each page is locked when it
// is first touched, not all at once: a piece, or a large block grown by doubling, only partly
// used holds no memory beyond what it has used (a whole lock would make all of it resident).
// A kernel without lock-on-fault is asked for the whole lock.
bool lockMemory(void *from, std::size_t bytes)
{
#ifndef MLOCK_ONFAULT
#define MLOCK_ONFAULT 0x01
#endif
    if (syscall(SYS_mlock2, from, bytes, MLOCK_ONFAULT) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) {
        int expected = 0;
        g_refusal.compare_exchange_strong(expected, errno ? errno : -1);
        return false;
    }
    if (syscall(SYS_mlock, from, bytes) == 0)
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
                               "passes the limit may be swapped out%3; it is still wiped when freed")
                    .arg(limitText)
                    .arg(g_refusal.load())
                    .arg(g_keysRefused.load() ? QStringLiteral(", the database key included") : QString()));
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
    markOurs(p, false);
    s.mapped -= qint64(p->mapped);
    s.unlocked -= qint64(p->mapped - p->lockedBytes);
    munmap(p, p->mapped);
}

// Locks the piece up to at least bytes from its start (a step at a time under a lock limit,
// the whole piece at once otherwise); nothing more once the limit refuses.
void lockUpTo(State &s, Piece *p, std::size_t bytes)
{
    if (p->lockTried >= bytes)
        return;
    const std::size_t to = s.lockInSteps ? std::min(p->mapped, roundUp(bytes, kLockStep)) : p->mapped;
    p->lockTried = to;
    if (lockMemory(reinterpret_cast<char *>(p) + p->lockedBytes, to - p->lockedBytes)) {
        s.unlocked -= qint64(to - p->lockedBytes);
        p->lockedBytes = to;
    }
}

Piece *newPiece(State &s, int sizeClass)
{
    Piece *p = s.spares;
    if (p) {
        s.spares = p->next;
        --s.spareCount;
        p->lockTried = p->lockedBytes; // what the limit refused before is asked again
    } else {
        void *memory = mapAligned(kPiece);
        if (!memory)
            return nullptr;
        p = static_cast<Piece *>(memory);
        p->mapped = kPiece;
        p->lockedBytes = p->lockTried = 0;
        ++s.pieces;
        s.mapped += qint64(kPiece);
        s.unlocked += qint64(kPiece);
        markOurs(p, true);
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
        lockUpTo(s, p, std::size_t(p->unused - reinterpret_cast<char *>(p)));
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
    p->lockedBytes = lockMemory(memory, bytes) ? bytes : 0;
    ++s.large;
    s.mapped += qint64(bytes);
    s.unlocked += qint64(bytes - p->lockedBytes);
    markOurs(p, true);
    return static_cast<char *>(memory) + kHeader;
}

// Maps and locks the key region, once, before any other piece of the heap.
void mapKeyRegion(State &s)
{
    if (s.keys.piece)
        return;
    void *memory = mapAligned(kKeyRegion);
    if (!memory)
        return;
    auto *p = static_cast<Piece *>(memory);
    p->kind = kKeys;
    p->mapped = kKeyRegion;
    p->lockedBytes = 0;
    if (lockMemory(memory, kKeyRegion))
        p->lockedBytes = kKeyRegion;
    else
        g_keysRefused = true;
    s.mapped += qint64(kKeyRegion);
    s.unlocked += qint64(kKeyRegion - p->lockedBytes);
    s.keys.piece = p;
    s.keys.unused = static_cast<char *>(memory) + kHeader;
    s.keys.end = static_cast<char *>(memory) + kKeyRegion;
    markOurs(p, true);
}

// A block of the key region, or nothing when it is full (or was never mapped).
void *allocateKey(State &s, std::size_t n)
{
    KeyRegion &k = s.keys;
    if (!k.piece || n > kMaxKeyBlock)
        return nullptr;
    const int sizeClass = s.classes.of(n);
    char *block = reinterpret_cast<char *>(k.freed[sizeClass]);
    if (block) {
        k.freed[sizeClass] = k.freed[sizeClass]->next;
    } else {
        const std::size_t size = s.classes.size[sizeClass];
        if (std::size_t(k.end - k.unused) < kKeyPrefix + size)
            return nullptr;
        block = k.unused + kKeyPrefix;
        k.unused += kKeyPrefix + size;
        *reinterpret_cast<std::uint32_t *>(block - kKeyPrefix) = std::uint32_t(sizeClass);
    }
    return block;
}

void freeKey(State &s, void *block)
{
    const auto sizeClass = *reinterpret_cast<const std::uint32_t *>(static_cast<char *>(block) - kKeyPrefix);
    auto *freed = static_cast<FreeBlock *>(block);
    freed->next = s.keys.freed[sizeClass];
    s.keys.freed[sizeClass] = freed;
}

void *heapMalloc(int n)
{
    State &s = state();
    void *block = nullptr;
    {
        const std::size_t want = std::size_t(std::max(n, 1));
        std::lock_guard<std::mutex> lock(s.mutex);
        if (t_keyBlock)
            block = allocateKey(s, want);
        if (!block)
            block = want > kMaxSmall ? allocateLarge(s, want) : allocateSmall(s, s.classes.of(want));
    }
    reportRefusal();
    return block;
}

void heapFree(void *block)
{
    if (!block)
        return;
    State &s = state();
    Piece *p = pieceOf(block);
    std::lock_guard<std::mutex> lock(s.mutex);
    if (p->kind == kOwn) {
        --s.large;
        unmapPiece(s, p);
        return;
    }
    if (p->kind == kKeys) {
        freeKey(s, block);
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
    if (p->kind == kKeys)
        return int(state().classes.size[*reinterpret_cast<const std::uint32_t *>(static_cast<char *>(block) - kKeyPrefix)]);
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

// CAP_IPC_LOCK in effect: the lock limit does not apply.
bool mayLockBeyondLimit()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    return data[CAP_IPC_LOCK / 32].effective & (1u << (CAP_IPC_LOCK % 32));
}

} // namespace

bool install()
{
    static const bool done = [] {
        State &s = state();
        g_ours = ownership();
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            s.lockInSteps = lockLimit() >= 0 && !mayLockBeyondLimit();
            mapKeyRegion(s);
        }
        static const sqlite3_mem_methods methods = {&heapMalloc,  &heapFree, &heapRealloc,  &heapSize,
                                                    &heapRoundup, &heapInit, &heapShutdown, nullptr};
        return sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) == SQLITE_OK;
    }();
    g_installed = done;
    return done;
}

bool isInstalled() { return g_installed.load(); }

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

void giveBack() { releaseSpares(); }

void *allocateSecret(std::size_t bytes)
{
    State &s = state();
    void *block = nullptr;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!g_ours)
            g_ours = ownership();
        mapKeyRegion(s);
        block = allocateKey(s, std::max<std::size_t>(bytes, 1));
    }
    reportRefusal();
    return block;
}

void freeSecret(void *block, std::size_t bytes)
{
    if (!block)
        return;
    explicit_bzero(block, bytes);
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    freeKey(s, block);
}

} // namespace qv::LockedHeap

// The process's mlock and munlock (this library comes before the C library in the order the
// dynamic linker looks symbols up, so SQLCipher's calls come here). A range inside a piece of
// this heap is answered at once: the piece was locked when it was mapped and stays so while it
// is mapped (or the lock limit refused it, which was said once), so locking it changes nothing
// and unlocking it would only be undone. SQLCipher's memory security asks both for every block
// it hands out and frees; each pair of system calls would split and join the piece's mapping,
// holding the process's memory map exclusively meanwhile (every other thread's page faults
// wait), and a refused lock would be a line in its log. Any other range is the system's.
extern "C" int mlock(const void *from, std::size_t length) noexcept
{
    if (qv::LockedHeap::heldByHeap(from, length))
        return 0;
    return int(syscall(SYS_mlock, from, length));
}

extern "C" int munlock(const void *from, std::size_t length) noexcept
{
    if (qv::LockedHeap::heldByHeap(from, length))
        return 0;
    return int(syscall(SYS_munlock, from, length));
}

// SQLCipher's allocator for its own blocks (a connection's codec contexts, page key, HMAC key,
// key specs and passphrase copies), found before SQLCipher's own definition as mlock is: the
// same zeroed block of SQLite's allocator, taken from the heap's key region while it has room,
// so that the lock limit never leaves key material in memory that may be swapped out. A block
// outside this heap is locked as SQLCipher locks it.
extern "C" void *sqlcipher_malloc(sqlite3_uint64 size)
{
    qv::LockedHeap::t_keyBlock = true;
    void *block = sqlite3_malloc64(size);
    qv::LockedHeap::t_keyBlock = false;
    if (!block)
        return nullptr;
    std::memset(block, 0, std::size_t(size));
    if (!qv::LockedHeap::heldByHeap(block, std::size_t(size))) {
        const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
        const std::uintptr_t from = std::uintptr_t(block) & ~(page - 1);
        syscall(SYS_mlock, from, std::uintptr_t(block) + std::size_t(size) - from);
    }
    return block;
}
