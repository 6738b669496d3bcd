#pragma once
// The diagnostic's clock for its waits (the empty command line's pause, the
// display check's limit); tests run it faster.
#include <QtGlobal>

namespace kestrim::Clock {

// Milliseconds on a monotonic counter, scaled by the speed factor.
qint64 TickMs();
// Speed factor (> 0); 1 in the program.
void SetSpeedFactor(double factor);

} // namespace kestrim::Clock
