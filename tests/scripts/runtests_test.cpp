// The suite's runner (scripts/runtests.sh, which ./test.sh ends in): the tests
// it runs end with it, however it ends. A signal it handles (Ctrl-C to its
// process group, a termination), a kill it cannot handle (a time limit's
// SIGKILL, to its group or to it alone) and a kill of CTest alone all give
// every running test the interrupt on which its watcher cleans up, start no
// further test, and leave no process of the run behind, not even one that
// ignores the interrupt. What is no end does not end the run: a pause of
// CTest or of its whole group, a Ctrl-Z and fg of the runner, a terminal that
// stops its background jobs' writes (`stty tostop`); a test that reads the
// terminal gets none.
#include "platform/process/maker.h"
#include "support/leftovers.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

void writeFile(const QString& path, const QByteArray& text) {
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    ASSERT_EQ(out.write(text), text.size());
}

// The tests of the run, run one at a time: each runs until the file "go" is
// in the folder, with a child of its own (what a test starts); it notes that
// it started once that child runs, and notes an interrupt as it ends on one.
// The child, started with & by a non-interactive shell, ignores the
// interrupt. The folder is in every process of the run's environment, as
// ZHQ_RUN_FOLDER.
constexpr int kTests = 2;

void writeTestFolder(const QString& folder) {
    QByteArray file;
    for (int i = 1; i <= kTests; ++i) {
        const QByteArray n = QByteArray::number(i);
        file += "add_test(wait" + n + " /bin/sh -c [=[trap 'touch \"$ZHQ_RUN_FOLDER/interrupted." + n +
                "\"; exit 130' INT; sleep 600 & touch \"$ZHQ_RUN_FOLDER/started." + n +
                "\"; while [ ! -e \"$ZHQ_RUN_FOLDER/go\" ]; do sleep 0.05; done; kill $!]=])\n";
    }
    writeFile(folder + "/CTestTestfile.cmake", file);
}

QStringList started(const QString& folder) {
    return QDir(folder).entryList({"started.*"}, QDir::Files);
}

QStringList interrupted(const QString& folder) {
    return QDir(folder).entryList({"interrupted.*"}, QDir::Files);
}

// The state /proc shows for the process (T: stopped), and its process group;
// 0 when it is gone.
char stateOf(pid_t pid, pid_t* group = nullptr) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return 0;
    const QByteArray stat = file.readAll();
    // After the command name: state, parent, group.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 3 || fields[0].isEmpty()) return 0;
    if (group) *group = pid_t(fields[2].toInt());
    return fields[0][0];
}

// The runner on `folder`, ended with this program should it end first: in a
// process group of its own (as a shell starts a command), or in a terminal
// of its own that stops its background jobs' writes (`stty tostop`), as the
// leader of that terminal's session, its output read from there.
struct Runner {
    explicit Runner(const QString& folder, bool terminal = false) : folder(folder) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("ZHQ_RUN_FOLDER", folder);
        environment.insert("PATH", QFileInfo(ZHQ_CTEST).absolutePath() + ":" + environment.value("PATH"));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setStandardOutputFile(folder + "/output.txt");
        std::array<char, 128> pty{};
        if (terminal && !openTerminal(pty)) return;
        const pid_t program = ::getpid();
        process.setChildProcessModifier([program, terminal, pty] {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != program) ::_exit(127);
            if (terminal) {
                int fd = -1;
                if (::setsid() < 0 || (fd = ::open(pty.data(), O_RDWR)) < 0 || ::ioctl(fd, TIOCSCTTY, 0) != 0)
                    ::_exit(127);
                for (const int standard : {0, 1, 2})
                    ::dup2(fd, standard);
                ::close(fd);
            } else {
                ::setpgid(0, 0);
            }
            // With the signals a shell leaves a command it starts, whatever
            // this program was started with (a background job of a script
            // ignores Ctrl-C, and a shell cannot handle what it was started
            // ignoring).
            for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU})
                std::signal(signal, SIG_DFL);
        });
        process.start("bash", {ZHQ_RUNTESTS, folder, "-j1"});
    }
    ~Runner() {
        // Whatever the run left is ended here, so that a failing check
        // leaves nothing running.
        for (const pid_t pid : zhqtest::processesCarrying(mark()))
            zhqtest::killCarrying(pid, mark());
        process.kill();
        process.waitForFinished();
        if (master >= 0) ::close(master);
    }
    bool openTerminal(std::array<char, 128>& pty) {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios settings{};
        int slave = -1;
        const bool opened = master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0 &&
                            ::ptsname_r(master, pty.data(), pty.size()) == 0 &&
                            (slave = ::open(pty.data(), O_RDWR | O_NOCTTY | O_CLOEXEC)) >= 0 &&
                            ::tcgetattr(slave, &settings) == 0;
        settings.c_lflag |= TOSTOP;
        const bool set = opened && ::tcsetattr(slave, TCSANOW, &settings) == 0 &&
                         ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK) == 0;
        if (slave >= 0) ::close(slave);
        EXPECT_TRUE(set) << "no terminal: " << std::strerror(errno);
        return set;
    }
    QByteArray mark() const { return "ZHQ_RUN_FOLDER=" + QFile::encodeName(folder) + '\0'; }
    // The run's CTest; 0 when none runs.
    pid_t ctest() const {
        for (const pid_t pid : zhqtest::processesCarrying(mark())) {
            QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
            if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "ctest") return pid;
        }
        return 0;
    }
    // Whether `condition` holds within `milliseconds`, reading the terminal
    // meanwhile (a full one would stop the writes).
    bool waitUntil(const std::function<bool()>& condition, int milliseconds) {
        QDeadlineTimer limit(milliseconds);
        for (;;) {
            readTerminal();
            if (condition()) return true;
            if (limit.hasExpired()) return false;
            QThread::msleep(20);
        }
    }
    bool finishes(int milliseconds) {
        return waitUntil(
            [this] { return process.waitForFinished(0) || process.state() == QProcess::NotRunning; },
            milliseconds);
    }
    // Whether no process of the run is left within 30 s.
    bool leavesNothing() {
        return waitUntil([this] { return zhqtest::processesCarrying(mark()).isEmpty(); }, 30000);
    }
    void readTerminal() {
        char buffer[4096];
        ssize_t n = 0;
        while (master >= 0 && (n = ::read(master, buffer, sizeof buffer)) > 0)
            terminalOutput.append(buffer, n);
    }
    std::string output() {
        readTerminal();
        QFile file(folder + "/output.txt");
        return (terminalOutput + (file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray()))
            .toStdString();
    }
    QString folder;
    QProcess process;
    int master = -1;
    QByteArray terminalOutput;
};

// Why the runner cannot be tried here; empty where it can.
std::string whyNotRunnable() {
    if (!platform::process::ProcListsThisNamespace())
        return "/proc lists the processes of another pid namespace: the run's processes cannot be found "
               "there";
    if (!QFileInfo(ZHQ_CTEST).isExecutable()) return "this build's ctest is gone: " ZHQ_CTEST;
    return {};
}

TEST(RunTests, TheTestsEndWithTheRunnerHoweverItEnds) {
    if (const std::string why = whyNotRunnable(); !why.empty()) GTEST_SKIP() << why;
    enum Target { ItsGroup, ItAlone, ItsCTest };
    const struct {
        const char* name;
        int signal;
        Target target;
        int exitCode;     // -1: killed
        bool pausedFirst; // CTest's whole process group stopped before
    } cases[] = {
        {"a time limit's kill of its process group", SIGKILL, ItsGroup, -1, false},
        {"a kill of the runner alone", SIGKILL, ItAlone, -1, false},
        {"Ctrl-C", SIGINT, ItsGroup, 130, false},
        {"a termination of the runner alone", SIGTERM, ItAlone, 143, false},
        {"a kill of CTest alone", SIGKILL, ItsCTest, 128 + SIGKILL, false},
        {"Ctrl-C while CTest's whole group is stopped", SIGINT, ItsGroup, 130, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        writeTestFolder(folder.path());
        Runner runner(folder.path());
        ASSERT_TRUE(runner.process.waitForStarted()) << runner.process.errorString().toStdString();
        const pid_t pid = pid_t(runner.process.processId());

        ASSERT_TRUE(runner.waitUntil(
            [&] { return !started(folder.path()).isEmpty() || runner.process.state() != QProcess::Running; },
            60000));
        ASSERT_FALSE(started(folder.path()).isEmpty()) << runner.output();
        const pid_t ctest = runner.ctest();
        ASSERT_GT(ctest, 0) << "no CTest runs";
        if (c.pausedFirst) {
            ASSERT_EQ(::kill(-ctest, SIGSTOP), 0);
            EXPECT_TRUE(runner.waitUntil(
                [&] {
                    for (const pid_t member : zhqtest::processesCarrying(runner.mark())) {
                        pid_t group = 0;
                        if (stateOf(member, &group) != 'T' && group == ctest) return false;
                    }
                    return true;
                },
                30000));
        }

        const pid_t target = c.target == ItsGroup ? -pid : c.target == ItAlone ? pid : ctest;
        ASSERT_EQ(::kill(target, c.signal), 0);
        ASSERT_TRUE(runner.finishes(60000)) << runner.output();
        if (c.exitCode < 0) {
            EXPECT_EQ(runner.process.exitStatus(), QProcess::CrashExit);
        } else {
            EXPECT_EQ(runner.process.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(runner.process.exitCode(), c.exitCode) << runner.output();
        }

        EXPECT_TRUE(runner.leavesNothing()) << "processes of the run are left\n" << runner.output();
        // The running test was interrupted, as on Ctrl-C, and no further
        // test started.
        const QStringList ran = started(folder.path());
        ASSERT_EQ(ran.size(), 1) << ran.join(' ').toStdString();
        EXPECT_TRUE(QFileInfo::exists(folder.filePath(QString(ran[0]).replace("started.", "interrupted."))))
            << "the test ended without the interrupt";
    }
}

TEST(RunTests, ThePausesOfARunAndATerminalThatStopsWritesDoNotEndIt) {
    if (const std::string why = whyNotRunnable(); !why.empty()) GTEST_SKIP() << why;
    enum Pause { None, CTestAlone, CTestsGroup, RunnersGroup };
    const struct {
        const char* name;
        Pause pause;
        bool terminal;
    } cases[] = {
        {"CTest stopped (kill -STOP) and continued a second later", CTestAlone, false},
        {"CTest's whole process group, its tests included, stopped and continued", CTestsGroup, false},
        {"Ctrl-Z and fg of the runner: the tests run on meanwhile", RunnersGroup, false},
        {"a terminal with tostop, where the runner runs in the foreground", None, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        writeTestFolder(folder.path());
        const QString go = folder.filePath("go");
        Runner runner(folder.path(), c.terminal);
        ASSERT_TRUE(runner.process.waitForStarted()) << runner.process.errorString().toStdString();
        const pid_t pid = pid_t(runner.process.processId());

        ASSERT_TRUE(runner.waitUntil(
            [&] { return !started(folder.path()).isEmpty() || runner.process.state() != QProcess::Running; },
            60000))
            << runner.output();
        ASSERT_FALSE(started(folder.path()).isEmpty()) << runner.output();
        const pid_t ctest = runner.ctest();
        ASSERT_GT(ctest, 0) << "no CTest runs";
        if (c.pause != None) {
            const pid_t target = c.pause == CTestAlone ? ctest : c.pause == CTestsGroup ? -ctest : -pid;
            const pid_t stopped = c.pause == RunnersGroup ? pid : ctest;
            ASSERT_EQ(::kill(target, c.pause == RunnersGroup ? SIGTSTP : SIGSTOP), 0);
            runner.waitUntil([&] { return stateOf(stopped) == 'T' || stateOf(stopped) == 0; }, 30000);
            EXPECT_EQ(stateOf(stopped), 'T') << runner.output();
            if (c.pause == RunnersGroup) {
                // Ctrl-Z stops the runner alone: the tests run on and end.
                writeFile(go, {});
                EXPECT_TRUE(runner.waitUntil([&] { return runner.ctest() == 0; }, 60000)) << runner.output();
            } else {
                // The pause lasts: the run waits for it to end.
                QThread::sleep(1);
                EXPECT_EQ(runner.process.state(), QProcess::Running) << runner.output();
                EXPECT_EQ(stateOf(ctest), 'T');
            }
            ::kill(target, SIGCONT);
        }
        writeFile(go, {});

        ASSERT_TRUE(runner.finishes(60000)) << runner.output();
        EXPECT_EQ(runner.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(runner.process.exitCode(), 0) << runner.output();
        EXPECT_NE(runner.output().find("100% tests passed"), std::string::npos) << runner.output();
        EXPECT_EQ(started(folder.path()).size(), kTests);
        EXPECT_TRUE(interrupted(folder.path()).isEmpty());
        EXPECT_TRUE(runner.leavesNothing()) << "processes of the run are left\n" << runner.output();
    }
}

// A test that reads the terminal the run was started in gets none: it fails
// and says so, and the run ends.
TEST(RunTests, ATestThatReadsTheTerminalGetsNone) {
    if (const std::string why = whyNotRunnable(); !why.empty()) GTEST_SKIP() << why;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    writeFile(folder.filePath("CTestTestfile.cmake"),
              "add_test(reads_terminal /bin/sh -c [=[read answer </dev/tty && echo \"read $answer\"]=])\n");
    Runner runner(folder.path(), true);
    ASSERT_TRUE(runner.process.waitForStarted()) << runner.process.errorString().toStdString();
    ASSERT_TRUE(runner.finishes(60000)) << runner.output();
    EXPECT_EQ(runner.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(runner.process.exitCode(), 8) << runner.output(); // CTest's code for a failed test
    const std::string output = runner.output();
    EXPECT_NE(output.find("reads_terminal (Failed)"), std::string::npos) << output;
    EXPECT_NE(output.find("/dev/tty"), std::string::npos) << output;
    EXPECT_TRUE(runner.leavesNothing()) << "processes of the run are left\n" << output;
}

} // namespace
