/*
 * Counts nested waits with a scope object and holds the two quit flags; actions handed to
 * WhenNoWaitRuns during a wait are queued and run in order when the outermost WaitScope ends.
 */
#include "app/core/waits.h"

#include <vector>

namespace {
// Waits and their deferred actions belong to the UI thread alone.
int gnWaits = 0;
bool gbProgramEnding = false;
bool gbUserHasQuit = false;

std::vector<std::function<void()>>& afterWaits() {
    static std::vector<std::function<void()>> actions;
    return actions;
}
} // namespace

namespace Clock {

WaitScope::WaitScope() {
    ++gnWaits;
}

WaitScope::~WaitScope() {
    // Only the outermost scope's end runs the queue; an inner scope ending leaves it alone.
    if (--gnWaits > 0) return;
    std::vector<std::function<void()>> due;
    // Swapped out first, so an action that opens a new wait and queues more adds to a fresh list,
    // not the one being walked.
    due.swap(afterWaits());
    for (const std::function<void()>& action : due)
        action();
}

bool WaitRunning() {
    return gnWaits > 0;
}

void WhenNoWaitRuns(std::function<void()> action) {
    if (WaitRunning())
        afterWaits().push_back(std::move(action));
    else
        action();
}

} // namespace Clock

bool ProgramEnding() {
    return gbProgramEnding;
}

void SetProgramEnding(bool ending) {
    gbProgramEnding = ending;
}

bool UserHasQuit() {
    return gbUserHasQuit;
}

void SetUserHasQuit(bool quit) {
    gbUserHasQuit = quit;
}
