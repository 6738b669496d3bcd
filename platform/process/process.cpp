/*
 * Starts children with posix_spawn and records each in a table keyed by pid, guarded by one mutex.
 * A detached watcher thread per child waits for its end and collects it under that mutex. ExitCode
 * and Terminate also read and collect through the same table. A pid that is not in the table is
 * only checked for being alive, through kill and /proc/<pid>/stat. Start holds the mutex from the
 * spawn until the entry exists, so a watcher never looks up a pid before it is recorded.
 */
#include "platform/process/process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform::process {
namespace {

// Once ended is true, code is final and reap returns at once without calling waitpid again.
struct Child {
    bool ended = false;
    int32_t code = 0;
};

std::mutex& tableMutex() {
    static std::mutex m;
    return m;
}

std::map<int32_t, Child>& children() {
    static std::map<int32_t, Child> table;
    return table;
}

// A child killed by SIGKILL (9) gives 128 + 9 = 137; a status that is neither an exit nor a signal
// gives 0.
int32_t codeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 0;
}

// Collects the end of a child without blocking; true once it has ended.
bool reap(int32_t pid, Child& child, bool block) {
    if (child.ended) return true;
    int status = 0;
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, block ? 0 : WNOHANG);
        if (r == pid) {
            child.ended = true;
            child.code = codeOf(status);
            return true;
        }
        if (r == 0) return false;
        // An interrupted wait is retried; any other failure, such as ECHILD, ends the loop below.
        if (errno == EINTR) continue;
        // Reaped elsewhere: its end is all we know.
        child.ended = true;
        child.code = 0;
        return true;
    }
}

// Ended children are kept for later queries; drop the oldest beyond a bound.
void trimTable() {
    auto& table = children();
    // Below 256 entries nothing is dropped. Above it, ended entries are erased in ascending pid
    // order, the map's order, until 128 remain. Running children are never erased, so the table
    // may stay above 128.
    if (table.size() < 256) return;
    for (auto it = table.begin(); it != table.end() && table.size() > 128;) {
        if (it->second.ended)
            it = table.erase(it);
        else
            ++it;
    }
}

// Every child gets a watcher that collects its end as soon as it comes, so no
// child stays a zombie however long nobody asks about it (a PuTTY window, a
// viewer). It waits without collecting, then collects under the table's lock:
// an id is never freed for reuse while Terminate may still signal it.
void watchChild(int32_t pid) {
    siginfo_t info{};
    // WNOWAIT leaves the child waitable, so its id stays taken until reap below collects it while
    // holding the lock. The loop retries only on EINTR.
    while (::waitid(P_PID, pid_t(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    std::lock_guard lock(tableMutex());
    auto it = children().find(pid);
    // If Terminate or ExitCode already collected the child, ended is set and reap returns without
    // waiting again.
    if (it != children().end()) reap(pid, it->second, false);
}

bool isExecutable(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// A process that is not ours: running unless gone or a zombie.
bool foreignRunning(int32_t pid) {
    if (pid <= 0) return false;
    // Only ESRCH counts as gone; EPERM means the process exists but belongs to another user.
    if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
    const std::string statPath = "/proc/" + std::to_string(pid) + "/stat";
    FILE* f = std::fopen(statPath.c_str(), "r");
    if (!f) return false;
    char buffer[512] = {};
    const size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    const char* close = std::strrchr(buffer, ')');
    if (n == 0 || !close || close[1] == '\0') return false;
    // The stat text reads ") S ...", so the state letter sits two characters after the last
    // parenthesis.
    const char state = close[2];
    return state != 'Z' && state != 'X';
}

} // namespace

std::string FindProgram(const std::string& name) {
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) return isExecutable(name) ? name : std::string();
    const char* path = std::getenv("PATH");
    // When PATH is unset, this fixed list of folders is searched.
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = dirs.find(':', start);
        std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // An empty PATH element means the current folder: with "PATH=:/bin", "./name" is tried
        // first.
        if (dir.empty()) dir = ".";
        const std::string candidate = dir + "/" + name;
        if (isExecutable(candidate)) return candidate;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return {};
}

StartResult Start(const StartRequest& request) {
    StartResult result;
    const std::string program = FindProgram(request.program);
    if (program.empty()) {
        result.error = ENOENT;
        result.message = "program not found: " + request.program;
        return result;
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);

    const bool hidden = request.style == WindowStyle::Hidden;
    // The same flags serve stdout and stderr files; a file that does not exist yet is created with
    // mode 0600.
    const int outFlags = O_WRONLY | O_CREAT | (request.appendOutput ? O_APPEND : O_TRUNC);
    posix_spawn_file_actions_addopen(
        &actions, 0, request.stdinPath.empty() ? "/dev/null" : request.stdinPath.c_str(), O_RDONLY, 0);
    if (!request.stdoutPath.empty())
        posix_spawn_file_actions_addopen(&actions, 1, request.stdoutPath.c_str(), outFlags, 0600);
    else if (hidden)
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // This dup2 runs after stdout's open, so stderr joins the file given for stdout, or /dev/null
    // for a hidden child.
    if (request.stderrPath == "&1")
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    else if (!request.stderrPath.empty())
        posix_spawn_file_actions_addopen(&actions, 2, request.stderrPath.c_str(), outFlags, 0600);
    else if (hidden)
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (!request.workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, request.workingDirectory.c_str());

    // A session of its own: no controlling terminal a tool could prompt on, and
    // Terminate reaches the child's own children through its group.
    sigset_t defaults;
    // These signals return to their default action in the child, and its signal mask is cleared,
    // whatever this program ignores or blocks.
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGCHLD);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> envStrings;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        // An inherited entry is dropped when an extra entry has the same name. For example,
        // "PATH=/x" in the request replaces the inherited PATH. Extra entries are then appended in
        // their given order.
        bool replaced = false;
        for (const std::string& extra : request.environment)
            if (extra.substr(0, extra.find('=')) == name) replaced = true;
        if (!replaced) envStrings.push_back(entry);
    }
    for (const std::string& extra : request.environment)
        envStrings.push_back(extra);
    // envp and argv point into envStrings and argStrings, so those strings must outlive the
    // posix_spawn call.
    std::vector<char*> envp;
    for (std::string& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> argStrings;
    argStrings.push_back(program);
    argStrings.insert(argStrings.end(), request.args.begin(), request.args.end());
    std::vector<char*> argv;
    for (std::string& s : argStrings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    std::lock_guard lock(tableMutex());
    trimTable();
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        result.error = rc;
        result.message = std::strerror(rc);
        return result;
    }
    // The entry exists before the watcher starts, and the lock is still held here.
    children()[pid] = Child{};
    try {
        std::thread(watchChild, int32_t(pid)).detach();
    } catch (const std::system_error&) {
        // No thread to spare: ExitCode and Terminate still collect its end.
    }
    result.pid = pid;
    return result;
}

bool ExitCode(int32_t pid, int32_t& code) {
    if (pid <= 0) return false;
    std::lock_guard lock(tableMutex());
    auto it = children().find(pid);
    if (it != children().end()) {
        // A child that has not been collected reports kStillActive.
        code = reap(pid, it->second, false) ? it->second.code : kStillActive;
        return true;
    }
    // For a process that is not our child, only running or not can be told, never its exit code.
    if (!foreignRunning(pid)) return false;
    code = kStillActive;
    return true;
}

void Terminate(int32_t pid) {
    if (pid <= 0) return;
    std::lock_guard lock(tableMutex());
    auto it = children().find(pid);
    if (it == children().end() || reap(pid, it->second, false)) return;
    // The child leads its own session, so -pid reaches its whole process group. If that fails, the
    // child alone is signalled.
    if (::kill(-pid, SIGKILL) != 0) ::kill(pid, SIGKILL);
    reap(pid, it->second, true);
    // This replaces the 137 that SIGKILL leaves in the status.
    it->second.code = kTerminatedCode;
}

} // namespace platform::process
