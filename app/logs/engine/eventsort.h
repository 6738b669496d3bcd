#pragma once
// Sorting the event table by one column. The result is a permutation of line
// indexes; the table itself never moves.
#include "app/logs/engine/eventtable.h"

#include <cstdint>
#include <vector>

namespace logengine {

// Sort types of the grid's sort object.
enum class SortType : int { Numeric = 100, TextNoCase = 102, Icon = 300 };

// Line indexes of `table` in the order of `field`; equal values keep the
// newest line first. Text compares without regard to case, byte by byte in
// the log's code page.
std::vector<uint32_t> sortLines(const EventTable& table, Field field, SortType type,
                                bool descending, int threads);

} // namespace logengine
