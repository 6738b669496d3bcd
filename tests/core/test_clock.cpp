// The one clock: Delay's end rule, the speed factor and the watch loop.
#include "app/core/clock.h"

#include "support/heldclock.h"

#include <QTest>
#include <QThread>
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
    EXPECT_GE(Clock::TickMs() - start, 89500);
    EXPECT_TRUE(fired);

    fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    modMainbas::Delay(-3); // one event pass, then back
    EXPECT_TRUE(fired);

    // On a held clock the pause passes at once and ends where its rule
    // says, however long the machine takes.
    zhqtest::HeldClock held;
    const qint64 at = Clock::TickMs();
    modMainbas::Delay(90);
    const qint64 passed = Clock::TickMs() - at;
    EXPECT_GE(passed, 89500);
    EXPECT_LE(passed, 90501);
}

TEST_F(FastClock, WaitSleepsWithoutEventsAndWatchLoopStopsOnLimit) {
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    const qint64 start = Clock::TickMs();
    modLinux::Wait(5000);
    EXPECT_GE(Clock::TickMs() - start, 5000);
    EXPECT_FALSE(fired);
    modLinux::Wait(0);

    // The limit is clock time: on a held clock 89.999 s are not enough, the
    // next millisecond ends the loop.
    {
        zhqtest::HeldClock held;
        int rounds = 0;
        EXPECT_TRUE(Clock::WaitWhile(
            [&] {
                if (++rounds == 3) Clock::AdvanceMs(89999);
                if (rounds == 6) Clock::AdvanceMs(1);
                return true;
            },
            90));
        EXPECT_EQ(rounds, 6);
    }
    EXPECT_TRUE(fired);

    // A loop whose child ends first stops on that, however long the machine
    // takes between two rounds: the clock stands still meanwhile.
    zhqtest::HeldClock held;
    int rounds = 0;
    EXPECT_FALSE(Clock::WaitWhile([&] { return ++rounds < 3; }, 90));
    EXPECT_EQ(rounds, 3);
}

// A held clock stands still, moves by hand, lets pauses pass at once, and
// runs on from where it stood once released.
TEST_F(FastClock, HeldClockMovesOnlyByHandAndByPauses) {
    const qint64 before = Clock::TickMs();
    {
        zhqtest::HeldClock held;
        EXPECT_TRUE(Clock::IsHeld());
        const qint64 at = Clock::TickMs();
        QThread::msleep(20); // 20 s of this clock if it ran
        EXPECT_EQ(Clock::TickMs(), at);
        Clock::AdvanceMs(1500);
        EXPECT_EQ(Clock::TickMs(), at + 1500);
        Clock::SleepMs(5000);
        EXPECT_EQ(Clock::TickMs(), at + 6500);
        Clock::SetSpeedFactor(1);
        EXPECT_EQ(Clock::TickMs(), at + 6500) << "a new factor leaves it held";

        // A limit kept in an event loop goes off only once the clock is moved past it.
        bool fired = false;
        Clock::LimitTimer limit([&] { fired = true; });
        limit.start(20000);
        QTest::qWait(30);
        Clock::AdvanceMs(19999);
        QTest::qWait(30);
        EXPECT_FALSE(fired);
        EXPECT_TRUE(limit.isActive());
        Clock::AdvanceMs(1);
        EXPECT_TRUE(QTest::qWaitFor([&] { return fired; }, 5000));
        EXPECT_FALSE(limit.isActive());
    }
    EXPECT_FALSE(Clock::IsHeld());
    EXPECT_GE(Clock::TickMs(), before + 26500);
}

TEST_F(FastClock, LimitTimerRunsOnTheRunningClock) {
    bool fired = false;
    Clock::LimitTimer limit([&] { fired = true; });
    limit.start(20000); // 20 ms here
    EXPECT_TRUE(QTest::qWaitFor([&] { return fired; }, 5000));
    fired = false;
    limit.start(20000);
    limit.stop();
    QTest::qWait(40);
    EXPECT_FALSE(fired);
}
