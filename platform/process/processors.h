#pragma once
// How many processors this process may run on (taskset, cpusets), not all
// the machine has: more worker threads than that only take turns.
#include <algorithm>
#include <sched.h>
#include <thread>

namespace platform::process {

inline int usableProcessors() {
    unsigned n = std::thread::hardware_concurrency();
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) n = unsigned(CPU_COUNT(&set));
    return int(std::clamp(n, 1u, 64u));
}

} // namespace platform::process
