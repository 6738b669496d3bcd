#include "app/core/clock.h"

#include "app/core/modHuntERR31.h"
#include "app/core/waits.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

namespace {

using SteadyClock = std::chrono::steady_clock;

// The clock is anchored whenever the factor changes, so it never jumps.
// While held it reads its anchor.
struct ClockState {
    std::mutex mutex;
    SteadyClock::time_point realAnchor = SteadyClock::now();
    double scaledAnchorMs = 0;
    double factor = 1.0;
    bool held = false;
};

ClockState& clockState() {
    static ClockState s;
    return s;
}

double scaledNowLocked(ClockState& s) {
    if (s.held) return s.scaledAnchorMs;
    const double realMs =
        std::chrono::duration<double, std::milli>(SteadyClock::now() - s.realAnchor).count();
    return s.scaledAnchorMs + realMs * s.factor;
}

double nowSeconds() {
    ClockState& s = clockState();
    std::lock_guard lock(s.mutex);
    return scaledNowLocked(s) / 1000.0;
}

enum class Sleep { Pause, Nap };

// Sleeps until the clock reads at least targetMs, or for at most maxRealMs real
// milliseconds, whichever comes first. A pause moves a held clock to targetMs
// at once; a nap (between two looks at something else) leaves it where it is.
void sleepTowards(double targetMs, double maxRealMs, Sleep kind) {
    double remainingScaled;
    double factor;
    {
        ClockState& s = clockState();
        std::lock_guard lock(s.mutex);
        remainingScaled = targetMs - scaledNowLocked(s);
        factor = s.factor;
        if (s.held && kind == Sleep::Pause) {
            s.scaledAnchorMs = std::max(s.scaledAnchorMs, targetMs);
            return;
        }
    }
    if (remainingScaled <= 0) return;
    const double realMs = std::min(remainingScaled / factor, maxRealMs);
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(realMs));
}

} // namespace

namespace Clock {

qint64 TickMs() {
    ClockState& s = clockState();
    std::lock_guard lock(s.mutex);
    return qint64(scaledNowLocked(s));
}

void SetSpeedFactor(double factor) {
    if (!(factor > 0)) factor = 1.0;
    ClockState& s = clockState();
    std::lock_guard lock(s.mutex);
    s.scaledAnchorMs = scaledNowLocked(s);
    s.realAnchor = SteadyClock::now();
    s.factor = factor;
}

double SpeedFactor() {
    ClockState& s = clockState();
    std::lock_guard lock(s.mutex);
    return s.factor;
}

qint64 ToRealMs(qint64 clockMs) {
    if (clockMs <= 0) return 0;
    return std::max<qint64>(1, qint64(std::ceil(double(clockMs) / SpeedFactor())));
}

void Hold() {
    ClockState& s = clockState();
    std::lock_guard lock(s.mutex);
    s.scaledAnchorMs = scaledNowLocked(s);
    s.held = true;
}

void Release() {
    ClockState& s = clockState();
    std::lock_guard lock(s.mutex);
    if (!s.held) return;
    s.realAnchor = SteadyClock::now();
    s.held = false;
}

bool IsHeld() {
    ClockState& s = clockState();
    std::lock_guard lock(s.mutex);
    return s.held;
}

void AdvanceMs(qint64 ms) {
    if (ms <= 0) return;
    ClockState& s = clockState();
    std::lock_guard lock(s.mutex);
    s.scaledAnchorMs += double(ms);
}

void SleepMs(qint64 ms) {
    if (ms <= 0) return;
    const double target = double(TickMs()) + double(ms);
    while (double(TickMs()) < target)
        sleepTowards(target, 50.0, Sleep::Pause);
}

void PumpEvents() {
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()) {
        const WaitScope wait;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

void TakeWindowSystemEvents() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ||
        QThread::currentThread() != QCoreApplication::instance()->thread())
        return;
    const WaitScope wait;
    QGuiApplication::sync();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool WaitWhile(const std::function<bool()>& stillRunning, int limitSeconds) {
    const qint64 start = TickMs();
    while (stillRunning()) {
        if ((TickMs() - start) / 1000 >= limitSeconds || ProgramEnding()) return true;
        PumpEvents();
        // Short real naps keep the loop from spinning a core while the
        // windows stay responsive.
        sleepTowards(double(TickMs()) + 20.0 * SpeedFactor(), 10.0, Sleep::Nap);
    }
    return false;
}

LimitTimer::LimitTimer(std::function<void()> action) : m_action(std::move(action)) {
    QObject::connect(&m_look, &QTimer::timeout, [this] {
        if (TickMs() < m_end) return;
        m_look.stop();
        if (m_action) m_action();
    });
}

void LimitTimer::setAction(std::function<void()> action) {
    m_action = std::move(action);
}

void LimitTimer::start(qint64 clockMs) {
    m_end = TickMs() + std::max<qint64>(clockMs, 0);
    m_look.start(int(std::clamp<qint64>(ToRealMs(clockMs), 1, 20)));
}

void LimitTimer::stop() {
    m_look.stop();
}

bool LimitTimer::isActive() const {
    return m_look.isActive();
}

} // namespace Clock

namespace modMainbas {

double DelayTargetSeconds(double startSeconds, int nSekunden) {
    // Round half to even: a target of x.5 seconds ends on the even second, so
    // a pause begun at 2.5 s for 1 s ends at 4 s, not at 3.5 s or 4.5 s.
    return std::nearbyint(startSeconds + double(nSekunden));
}

void Delay(int nSekunden) {
    try {
        const double target = DelayTargetSeconds(nowSeconds(), nSekunden);
        for (;;) {
            Clock::PumpEvents();
            if (nowSeconds() > target || ProgramEnding()) break;
            sleepTowards(target * 1000.0 + 1.0, 10.0, Sleep::Pause);
        }
    } catch (...) {
        modHuntERR31::ErrorIn("modMainbas.Delay(nSekunden)", nSekunden, modHuntERR31::kInner);
    }
}

} // namespace modMainbas

namespace modLinux {

void Wait(int mSek) {
    try {
        Clock::SleepMs(mSek);
    } catch (...) {
        modHuntERR31::ErrorIn("modLinux.Wait(mSek)", mSek, modHuntERR31::kInner);
    }
}

} // namespace modLinux

namespace Clock {
namespace {
QDateTime g_now;
} // namespace

QDateTime Now() {
    return g_now.isValid() ? g_now : QDateTime::currentDateTime();
}

void SetNow(const QDateTime& now) {
    g_now = now;
}
} // namespace Clock
