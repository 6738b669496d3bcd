#pragma once
// Waits that may outlive their window. A wait (an event pump, a PuTTY tool's
// watch loop, a pause, a local event loop) processes events inside the
// handler that started it, and the user may quit meanwhile. Two rules keep
// that safe:
// - a window closed during a wait is deleted only once no wait runs, so the
//   frames below the wait never touch freed memory;
// - once the user has quit (ProgramEnding), Clock::WaitWhile and
//   modMainbas::Delay end at once (a watched child is then ended by its
//   caller), the code after a wait returns without opening a window or a box,
//   and no main window is built again.

#include <functional>

namespace Clock {

class WaitScope {
public:
    WaitScope();
    ~WaitScope();
    WaitScope(const WaitScope&) = delete;
    WaitScope& operator=(const WaitScope&) = delete;
};
// True while a wait runs (UI thread only).
bool WaitRunning();
// Runs action at once when no wait runs, else when the last running one ends.
void WhenNoWaitRuns(std::function<void()> action);

} // namespace Clock

// The user has quit: the main window was closed after the exit window. It
// holds until that window is deleted (once every wait has returned).
bool ProgramEnding();
void SetProgramEnding(bool ending);

// The user has quit in this run: the exit window is done. Unlike
// ProgramEnding it stays set after the main window is deleted, so a start-up
// or an archive open that was under way when the user quit stops where it
// stands instead of going on without its window.
bool UserHasQuit();
void SetUserHasQuit(bool quit);
