#pragma once
// A server a test program starts (Xvfb, sshd, tinyproxy, a program in a pid
// namespace) ends with that program, however the program ends: a kill or a
// crash runs no destructor, and a server left running keeps its display or
// its port for good.
//
// The kernel's parent-death signal does it. That signal follows the thread
// that starts the child, not the program: a child started by a thread that
// ends before the program would be ended with that thread, in the middle of
// the tests that use it. So such children are started on the program's main
// thread, which runs as long as the program does.
#include <QProcess>
#include <QString>

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

namespace zhqtest {

// Gives `process` the signal `signal` for when this program is gone (SIGTERM:
// the server still ends cleanly). Empty when done; else why not, and the
// process is not to be started.
inline QString endWithThisProgram(QProcess& process, int signal = SIGTERM) {
    if (::gettid() != ::getpid())
        return QStringLiteral("a server of the test must be started on the main thread: started on another "
                              "one, it would end when that thread ends");
    const pid_t program = ::getpid();
    process.setChildProcessModifier([program, signal] {
        ::prctl(PR_SET_PDEATHSIG, signal);
        // The program was gone before the signal was set: none will come.
        if (::getppid() != program) ::_exit(127);
    });
    return QString();
}

} // namespace zhqtest
