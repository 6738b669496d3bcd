#pragma once
// Memory bounds in tests: a child process started with its data (heap and
// private writable mappings) limited, so that a test shows an upper bound on
// memory without timing anything.
#include <QProcess>

#include <sys/resource.h>

namespace zhqtest {

// Sets run up to start with RLIMIT_DATA at bytes; an allocation beyond it fails.
inline void limitData(QProcess& run, rlim_t bytes) {
    run.setChildProcessModifier([bytes] {
        const rlimit limit{bytes, bytes};
        ::setrlimit(RLIMIT_DATA, &limit);
    });
}

} // namespace zhqtest
