// The one clock: Delay's end rule, the speed factor and the watch loop.
#include "app/core/clock.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

namespace {
struct FastClock : ::testing::Test {
    void SetUp() override { Clock::SetSpeedFactor(1000); }
    void TearDown() override { Clock::SetSpeedFactor(1); }
};
} // namespace

TEST(ClockRules, DelayEndsAtRoundedTarget) {
    EXPECT_EQ(modMainbas::DelayTargetSeconds(10.6, 2), 13.0);
    EXPECT_EQ(modMainbas::DelayTargetSeconds(10.2, 2), 12.0);
    EXPECT_EQ(modMainbas::DelayTargetSeconds(10.5, 0), 10.0); // half to even
    EXPECT_EQ(modMainbas::DelayTargetSeconds(11.5, 0), 12.0);
    EXPECT_EQ(modMainbas::DelayTargetSeconds(3.0e6 + 0.4, 5), 3.0e6 + 5); // long uptimes
}

TEST_F(FastClock, RealTimeOfClockSpans) {
    EXPECT_EQ(Clock::ToRealMs(90000), 90);
    EXPECT_EQ(Clock::ToRealMs(1), 1);
    EXPECT_EQ(Clock::ToRealMs(0), 0);
    Clock::SetSpeedFactor(1);
    EXPECT_EQ(Clock::ToRealMs(800), 800);
}

TEST_F(FastClock, DelayPassesClockTimeAndPumpsEvents) {
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    const qint64 start = Clock::TickMs();
    modMainbas::Delay(90);
    const qint64 passed = Clock::TickMs() - start;
    EXPECT_GE(passed, 89500);
    EXPECT_LE(passed, 120000); // ends soon after the target, however loaded the machine
    EXPECT_TRUE(fired);

    fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    modMainbas::Delay(-3); // one event pass, then back
    EXPECT_TRUE(fired);
}

TEST_F(FastClock, WaitSleepsWithoutEventsAndWatchLoopStopsOnLimit) {
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    const qint64 start = Clock::TickMs();
    modLinux::Wait(5000);
    EXPECT_GE(Clock::TickMs() - start, 5000);
    EXPECT_FALSE(fired);
    modLinux::Wait(0);

    QElapsedTimer real;
    real.start();
    EXPECT_TRUE(Clock::WaitWhile([] { return true; }, 90)); // 90 clock seconds
    EXPECT_LT(real.elapsed(), 5000);
    EXPECT_TRUE(fired);

    int rounds = 0;
    EXPECT_FALSE(Clock::WaitWhile([&] { return ++rounds < 3; }, 90));
    EXPECT_EQ(rounds, 3);
}
