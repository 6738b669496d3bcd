#include "diag/engine/Clock.h"

#include <QElapsedTimer>
#include <atomic>

namespace kestrim::Clock {
namespace {
std::atomic<double> g_factor{1.0};
// Real time before the last factor change, in clock milliseconds, and the
// real time of that change: a change never moves the clock back.
std::atomic<qint64> g_baseClock{0};
std::atomic<qint64> g_baseReal{0};

QElapsedTimer& timer() {
    static QElapsedTimer t = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return t;
}
} // namespace

qint64 TickMs() {
    const qint64 real = timer().elapsed();
    return g_baseClock + qint64(double(real - g_baseReal) * g_factor);
}

void SetSpeedFactor(double factor) {
    if (factor <= 0) return;
    const qint64 now = TickMs();
    g_baseReal = timer().elapsed();
    g_baseClock = now;
    g_factor = factor;
}

} // namespace kestrim::Clock
