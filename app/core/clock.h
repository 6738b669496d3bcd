#pragma once
// The program's one clock. Every fixed pause and time limit (splash, fetch
// pauses, the 90 s watch loops) reads time here, so tests can run the clock
// faster than real time while the program keeps its own values.

#include <QDateTime>
#include <QTimer>
#include <QtGlobal>

#include <functional>

namespace Clock {

// Milliseconds on a monotonic counter (never wraps, never goes back), scaled by
// the speed factor: at factor 100 one real millisecond counts as 100.
qint64 TickMs();

// Speed factor (> 0); 1 in the program. Tests set e.g. 1000.
void SetSpeedFactor(double factor);
double SpeedFactor();

// The real milliseconds that clockMs clock milliseconds last (for timers and
// socket time limits that run on real time); at least 1 for a positive span.
qint64 ToRealMs(qint64 clockMs);

// Tests take the clock in hand, so that no wait they must act within runs
// out while the machine stalls them. A held clock stands still: it moves
// only by AdvanceMs, and a fixed pause of the program (SleepMs, Delay, Wait)
// moves it on by the pause's length at once. So a time limit (WaitWhile,
// LimitTimer, a time compared with TickMs) ends only when the test moves the
// clock past it. Release lets the clock run on, at the speed factor, from
// where it stands.
void Hold();
void Release();
bool IsHeld();
void AdvanceMs(qint64 ms);

// The local date and time (today for the calendar and the syslog years);
// tests fix it with SetNow, and an invalid value goes back to the system's.
QDateTime Now();
void SetNow(const QDateTime& now);

// Blocks the thread for ms clock milliseconds without processing events.
void SleepMs(qint64 ms);

// Processes the pending events of the UI thread once (a no-op without an
// application object).
void PumpEvents();

// Takes in everything the window system has sent until now (a round trip to
// it) and processes it, the close of a window included. A close that still
// waits in the queue when a modal window shows is dropped by Qt, since the
// modal window blocks the closed one: the user's quit was lost. Called before
// a modal window shows after work that processed no events.
void TakeWindowSystemEvents();

// The watch loop the callers of child processes share: returns at once when
// stillRunning() answers false, else processes events once per round and asks
// again until limitSeconds whole seconds have passed. True when it stopped on
// the time limit with stillRunning() still true.
bool WaitWhile(const std::function<bool()>& stillRunning, int limitSeconds);

// A time limit kept while an event loop runs: once started, runs its action
// when clockMs milliseconds of the clock have passed (once; a new start
// begins again). It looks at the clock at least every 20 real milliseconds,
// so it follows a held clock too. UI thread.
class LimitTimer {
public:
    explicit LimitTimer(std::function<void()> action = {});
    void setAction(std::function<void()> action);
    void start(qint64 clockMs);
    void stop();
    bool isActive() const;

private:
    QTimer m_look;
    qint64 m_end = 0;
    std::function<void()> m_action;
};

} // namespace Clock

namespace modMainbas {
// Waits about nSekunden seconds (between nSekunden - 0.5 and nSekunden + 0.5:
// the end is the clock's seconds plus nSekunden rounded half to even), keeping
// the windows alive. Always makes at least one event pass.
void Delay(int nSekunden);
// The end time of Delay in seconds for a start at startSeconds.
double DelayTargetSeconds(double startSeconds, int nSekunden);
} // namespace modMainbas

namespace modLinux {
// A plain blocking sleep of mSek milliseconds: no events are processed.
void Wait(int mSek);
} // namespace modLinux
