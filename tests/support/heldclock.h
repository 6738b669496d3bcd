#pragma once
// The program clock in the test's hand (Clock::Hold): it stands still while
// the test runs, so no time limit of the program runs out between two steps
// of a test that a loaded machine holds up; fixed pauses pass at once. The
// test moves the clock on where it wants a limit to pass. For tests that link
// the program.
#include "app/core/clock.h"

#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

namespace zhqtest {

class HeldClock {
public:
    HeldClock() { Clock::Hold(); }
    ~HeldClock() { Clock::Release(); }
    HeldClock(const HeldClock&) = delete;
    HeldClock& operator=(const HeldClock&) = delete;

    // Moves the clock on by ms once ready() holds, looked at while the
    // program waits (its event passes); once, unless repeat. Ends with this
    // object.
    void advanceWhen(std::function<bool()> ready, qint64 ms, bool repeat = false) {
        auto timer = std::make_unique<QTimer>();
        QTimer* t = timer.get();
        QObject::connect(t, &QTimer::timeout, [t, ready = std::move(ready), ms, repeat] {
            if (!ready()) return;
            if (!repeat) t->stop();
            Clock::AdvanceMs(ms);
        });
        t->start(1);
        m_timers.push_back(std::move(timer));
    }
    // Moves the clock on by ms at the program's next event pass.
    void advanceSoon(qint64 ms) {
        advanceWhen([] { return true; }, ms);
    }

private:
    std::vector<std::unique_ptr<QTimer>> m_timers;
};

} // namespace zhqtest
