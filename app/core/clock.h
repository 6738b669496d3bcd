#pragma once
// The program's one clock. Every fixed pause and time limit (splash, fetch
// pauses, the 90 s watch loops) reads time here, so tests can run the clock
// faster than real time while the program keeps its own values.

#include <QDateTime>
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

// The local date and time (today for the calendar and the syslog years);
// tests fix it with SetNow, and an invalid value goes back to the system's.
QDateTime Now();
void SetNow(const QDateTime& now);

// Blocks the thread for ms clock milliseconds without processing events.
void SleepMs(qint64 ms);

// Processes the pending events of the UI thread once (a no-op without an
// application object).
void PumpEvents();

// The watch loop the callers of child processes share: returns at once when
// stillRunning() answers false, else processes events once per round and asks
// again until limitSeconds whole seconds have passed. True when it stopped on
// the time limit with stillRunning() still true.
bool WaitWhile(const std::function<bool()>& stillRunning, int limitSeconds);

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
