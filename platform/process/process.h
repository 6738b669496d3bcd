#pragma once
// Child processes: started from an argument list (never through a shell),
// known by their process id, asked for their exit code and ended.
//
// Thread-safe. Every child started here is reaped as soon as it ends, whether
// or not anyone asks; its exit code stays known to ExitCode.

#include <cstdint>
#include <string>
#include <vector>

namespace platform::process {

// The exit code reported while a process runs.
constexpr int32_t kStillActive = 259;
// The exit code of a child ended by Terminate.
constexpr int32_t kTerminatedCode = 1;

enum class WindowStyle { Hidden = 0, NormalFocus = 1, MaximizedFocus = 3 };

struct StartRequest {
    std::string program;           // a path, or a name looked up in PATH
    std::vector<std::string> args; // the arguments after the program name
    WindowStyle style = WindowStyle::Hidden;
    std::string workingDirectory; // empty: the current one
    // Standard streams: stdin reads /dev/null unless given; hidden children
    // write to /dev/null unless given, others inherit the program's streams.
    std::string stdinPath;
    std::string stdoutPath;
    std::string stderrPath; // "" as above; "&1" joins stdout
    bool appendOutput = false;
    // Extra "NAME=value" entries for the child's environment.
    std::vector<std::string> environment;
};

struct StartResult {
    int32_t pid = 0; // 0 when nothing was started
    int error = 0;   // errno of the failure
    std::string message;
};

StartResult Start(const StartRequest& request);

// The exit code of a process: kStillActive while it runs, its exit code once
// ended (128 + signal for one ended by a signal, kTerminatedCode after
// Terminate). False when the process is unknown or gone and not a child of
// ours whose end is remembered.
bool ExitCode(int32_t pid, int32_t& code);

// Ends a child started here (and the processes it started in its group) at
// once; its exit code becomes kTerminatedCode. Ids of processes not started
// here, or already ended, are left alone.
void Terminate(int32_t pid);

// Full path of a program found in PATH (or the path itself when it holds a
// "/" and is executable); empty when not found.
std::string FindProgram(const std::string& name);

} // namespace platform::process
