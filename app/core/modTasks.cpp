/*
 * Starts tools as child processes and follows them by an integer id, on top of platform::process.
 * StartTask converts Qt text to native strings, maps the window style and keeps the start message
 * for lastStartError. IsTaskActive and TaskExitCode both read the process's exit code, and
 * WatchTask polls IsTaskActive through Clock::WaitWhile until the task ends, the limit passes or
 * stopEarly says to stop.
 */
#include "app/core/modTasks.h"

#include "app/core/clock.h"
#include "app/core/modHuntERR31.h"

#include "platform/process/process.h"

#include <QFile>

namespace modTasks {
namespace {

QString& startError() {
    // One text shared by the whole program; every start overwrites it, a successful one included.
    static QString text;
    return text;
}

std::string native(const QString& path) {
    // Paths use the file-name encoding, while arguments below are converted with toStdString,
    // which gives UTF-8.
    return QFile::encodeName(path).toStdString();
}

} // namespace

int32_t StartTask(const QString& program, const QStringList& args, int windowStyle,
                  const TaskOptions& options) {
    platform::process::StartRequest request;
    request.program = native(program);
    for (const QString& a : args)
        request.args.push_back(a.toStdString());
    // Any style other than kHidden and kMaximizedFocus, kNormalFocus included, becomes
    // NormalFocus.
    request.style = windowStyle == kHidden           ? platform::process::WindowStyle::Hidden
                    : windowStyle == kMaximizedFocus ? platform::process::WindowStyle::MaximizedFocus
                                                     : platform::process::WindowStyle::NormalFocus;
    request.workingDirectory = native(options.workingDirectory);
    request.stdinPath = native(options.stdinFile);
    request.stdoutPath = native(options.stdoutFile);
    request.stderrPath =
        options.stderrFile == QLatin1String("&1") ? std::string("&1") : native(options.stderrFile);
    request.appendOutput = options.appendOutput;
    const platform::process::StartResult result = platform::process::Start(request);
    startError() = QString::fromStdString(result.message);
    return result.pid;
}

QString lastStartError() {
    return startError();
}

bool IsTaskActive(int32_t lTaskID) {
    try {
        int32_t code = 0;
        // An id whose exit code cannot be read counts as not running.
        if (!platform::process::ExitCode(lTaskID, code)) return false;
        return code == platform::process::kStillActive;
    } catch (...) {
        modHuntERR31::ErrorIn("modTasks.IsTaskActive(lTaskID)", lTaskID, modHuntERR31::kInner);
        return false;
    }
}

void TerminateTask(int32_t lTaskID) {
    try {
        platform::process::Terminate(lTaskID);
    } catch (...) {
        modHuntERR31::ErrorIn("modTasks.TerminateTask(lTaskID)", lTaskID, modHuntERR31::kInner);
    }
}

int32_t TaskExitCode(int32_t lTaskID) {
    int32_t code = 0;
    // Returns -1 when the exit code cannot be read, for example for an unknown id.
    return platform::process::ExitCode(lTaskID, code) ? code : -1;
}

bool WatchTask(int32_t lTaskID, int limitSeconds, const std::function<bool()>& stopEarly) {
    // A task that never started is not watched and reports that it is not running.
    if (lTaskID == 0) return false;
    // stopEarly is consulted only while the task is still running.
    return Clock::WaitWhile([&] { return IsTaskActive(lTaskID) && !(stopEarly && stopEarly()); }, limitSeconds);
}

} // namespace modTasks
