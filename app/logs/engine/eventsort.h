#pragma once
// Sorting the event table by one column. The result is a permutation of line
// indexes; the table itself never moves.
#include "app/logs/engine/eventtable.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace logengine {

// Sort types of the grid's sort object.
enum class SortType : int { Numeric = 100, TextNoCase = 102, Icon = 300 };

namespace detail {
// Blocks of a quarter MB and more come straight from the system with huge
// pages: the first touch of a fresh small page costs more than sorting what it
// holds. They also go straight back: the allocator keeps what a worker thread
// freed for that thread, where trimming does not reach it.
void* allocateLarge(size_t bytes);
void freeLarge(void* p, size_t bytes);
} // namespace detail

// A vector whose new elements are left uninitialised (they are all written
// right after, by several threads, so zeroing them first is wasted work).
template <class T> struct NoInitAllocator : std::allocator<T> {
    using value_type = T;
    template <class U> struct rebind {
        using other = NoInitAllocator<U>;
    };
    NoInitAllocator() = default;
    template <class U> NoInitAllocator(const NoInitAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(detail::allocateLarge(n * sizeof(T))); }
    void deallocate(T* p, size_t n) { detail::freeLarge(p, n * sizeof(T)); }
    template <class U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <class U, class... A> void construct(U* p, A&&... a) { ::new (static_cast<void*>(p)) U(std::forward<A>(a)...); }
};
using RowOrder = std::vector<uint32_t, NoInitAllocator<uint32_t>>;

// Line indexes of `table` in the order of `field`; equal values keep the
// newest line first. Text compares without regard to case, byte by byte in
// the log's code page.
RowOrder sortLines(const EventTable& table, Field field, SortType type, bool descending, int threads);

// Limits that choose between the ways of sorting; the defaults suit every
// log, tests lower them to reach each way with few lines.
struct SortTuning {
    size_t maxDistinct = size_t(1) << 17;  // distinct texts per thread before giving up the dictionary
    size_t maxBuckets = size_t(1) << 16;   // values of a number key counted straight into the result
    int maxKeyBits = 64;                   // bits of the packed text key (fewer: more refining)
    size_t minSqueezedRun = 1024;          // equal keys refined by squeezed words rather than by comparing
    size_t minSharedRun = 0;               // equal keys refined by all threads together (0: chosen by size)
};
RowOrder sortLines(const EventTable& table, Field field, SortType type, bool descending, int threads,
                   const SortTuning& tuning);

} // namespace logengine
