#pragma once
// Child processes of the program's flows: start a tool hidden or in a window,
// ask whether it still runs, end it, and the watch loop with its time limit.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace modTasks {

// Window styles of a started command line.
constexpr int kHidden = 0;
constexpr int kNormalFocus = 1;
constexpr int kMaximizedFocus = 3;

struct TaskOptions {
    QString workingDirectory;
    QString stdinFile;  // empty: nothing to read
    QString stdoutFile; // empty: discarded when hidden
    QString stderrFile; // empty: discarded when hidden; "&1" joins stdout
    bool appendOutput = false;
};

// Starts program with its arguments (no shell is involved, so no argument is
// ever interpreted). The task id, or 0 when nothing was started; the reason is
// then in lastStartError().
int32_t StartTask(const QString& program, const QStringList& args, int windowStyle = kHidden,
                  const TaskOptions& options = {});
QString lastStartError();

// True while the process has not ended (its exit code reads 259). An unknown
// or ended id, and 0, give false.
bool IsTaskActive(int32_t lTaskID);

// Ends the task at once (exit code 1); an ended or unknown id does nothing.
void TerminateTask(int32_t lTaskID);

// The exit code of an ended task (259 while it runs; -1 when unknown).
int32_t TaskExitCode(int32_t lTaskID);

// The callers' watch loop: while the task runs and fewer than limitSeconds
// whole seconds (of the program's clock) have passed, let the windows work.
// True when the task still runs at the limit; the caller decides whether to
// end it. The watch also ends early once stopEarly (when given) says so.
bool WatchTask(int32_t lTaskID, int limitSeconds, const std::function<bool()>& stopEarly = {});

} // namespace modTasks
