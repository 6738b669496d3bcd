#pragma once
// Sorting the event table by one column. The result is a permutation of line
// indexes; the table itself never moves.
#include "app/logs/engine/eventtable.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace logengine {

// Sort types of the grid's sort object.
enum class SortType : int { Numeric = 100, TextNoCase = 102, Icon = 300 };

// A vector whose new elements are left uninitialised (they are all written
// right after, by several threads, so zeroing them first is wasted work).
template <class T> struct NoInitAllocator : std::allocator<T> {
    template <class U> struct rebind {
        using other = NoInitAllocator<U>;
    };
    NoInitAllocator() = default;
    template <class U> NoInitAllocator(const NoInitAllocator<U>&) {}
    template <class U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <class U, class... A> void construct(U* p, A&&... a) { ::new (static_cast<void*>(p)) U(std::forward<A>(a)...); }
};
using RowOrder = std::vector<uint32_t, NoInitAllocator<uint32_t>>;

// Line indexes of `table` in the order of `field`; equal values keep the
// newest line first. Text compares without regard to case, byte by byte in
// the log's code page.
RowOrder sortLines(const EventTable& table, Field field, SortType type,
                                bool descending, int threads);

} // namespace logengine
