// The suite's runner (scripts/runtests.sh, which ./test.sh ends in): the tests
// it runs end with it, however it ends. A signal it handles (Ctrl-C to its
// process group, a termination), a kill it cannot handle (a time limit's
// SIGKILL, to its group or to it alone) and a kill of CTest alone all give
// every running test the interrupt on which its watcher cleans up, start no
// further test, and leave no process of the run behind, not even one that
// ignores the interrupt.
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

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

namespace {

// The tests of the run, run one at a time: each waits for a child of its own
// (what a test starts), notes that it started once that child runs, and
// notes an interrupt as it ends on one. The child, started with & by a
// non-interactive shell, ignores the interrupt. The folder is in every
// process of the run's environment, as ZHQ_RUN_FOLDER.
constexpr int kTests = 2;

void writeTestFolder(const QString& folder) {
    QByteArray file;
    for (int i = 1; i <= kTests; ++i)
        file += QByteArray("add_test(wait") + QByteArray::number(i) +
                " /bin/sh -c [=[trap 'touch \"$ZHQ_RUN_FOLDER/interrupted." + QByteArray::number(i) +
                "\"; exit 130' INT; sleep 600 & touch \"$ZHQ_RUN_FOLDER/started." + QByteArray::number(i) +
                "\"; wait]=])\n";
    QFile out(folder + "/CTestTestfile.cmake");
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    ASSERT_EQ(out.write(file), file.size());
}

QStringList started(const QString& folder) {
    return QDir(folder).entryList({"started.*"}, QDir::Files);
}

// The runner on `folder`, in a process group of its own (as a shell starts a
// command), ended with this program should it end first.
struct Runner {
    explicit Runner(const QString& folder) : folder(folder) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("ZHQ_RUN_FOLDER", folder);
        environment.insert("PATH", QFileInfo(ZHQ_CTEST).absolutePath() + ":" + environment.value("PATH"));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setStandardOutputFile(folder + "/output.txt");
        const pid_t program = ::getpid();
        process.setChildProcessModifier([program] {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != program) ::_exit(127);
            ::setpgid(0, 0);
            // With the signals a shell leaves a command it starts, whatever
            // this program was started with (a background job of a script
            // ignores Ctrl-C, and a shell cannot handle what it was started
            // ignoring).
            for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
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
    QString output() const {
        QFile file(folder + "/output.txt");
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
    }
    QString folder;
    QProcess process;
};

TEST(RunTests, TheTestsEndWithTheRunnerHoweverItEnds) {
    if (!platform::process::ProcListsThisNamespace())
        GTEST_SKIP() << "/proc lists the processes of another pid namespace: the run's processes cannot be "
                        "found there";
    if (!QFileInfo(ZHQ_CTEST).isExecutable()) GTEST_SKIP() << "this build's ctest is gone: " << ZHQ_CTEST;
    enum Target { ItsGroup, ItAlone, ItsCTest };
    const struct {
        const char* name;
        int signal;
        Target target;
        int exitCode; // -1: killed
    } cases[] = {
        {"a time limit's kill of its process group", SIGKILL, ItsGroup, -1},
        {"a kill of the runner alone", SIGKILL, ItAlone, -1},
        {"Ctrl-C", SIGINT, ItsGroup, 130},
        {"a termination of the runner alone", SIGTERM, ItAlone, 143},
        {"a kill of CTest alone", SIGKILL, ItsCTest, 128 + SIGKILL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        writeTestFolder(folder.path());
        Runner runner(folder.path());
        ASSERT_TRUE(runner.process.waitForStarted()) << runner.process.errorString().toStdString();
        const pid_t pid = pid_t(runner.process.processId());

        QDeadlineTimer startLimit(60000);
        while (started(folder.path()).isEmpty() && !startLimit.hasExpired() &&
               runner.process.state() == QProcess::Running)
            QThread::msleep(20);
        ASSERT_FALSE(started(folder.path()).isEmpty()) << runner.output().toStdString();

        const pid_t target = c.target == ItsGroup ? -pid : c.target == ItAlone ? pid : runner.ctest();
        ASSERT_GT(c.target == ItsGroup ? -target : target, 0) << "no CTest runs";
        ASSERT_EQ(::kill(target, c.signal), 0);
        ASSERT_TRUE(runner.process.waitForFinished(60000));
        if (c.exitCode < 0) {
            EXPECT_EQ(runner.process.exitStatus(), QProcess::CrashExit);
        } else {
            EXPECT_EQ(runner.process.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(runner.process.exitCode(), c.exitCode) << runner.output().toStdString();
        }

        QDeadlineTimer endLimit(30000);
        while (!zhqtest::processesCarrying(runner.mark()).isEmpty() && !endLimit.hasExpired())
            QThread::msleep(20);
        const bool left = !zhqtest::processesCarrying(runner.mark()).isEmpty();
        EXPECT_FALSE(left) << "processes of the run are left\n" << runner.output().toStdString();
        // The running test was interrupted, as on Ctrl-C, and no further
        // test started.
        const QStringList ran = started(folder.path());
        ASSERT_EQ(ran.size(), 1) << ran.join(' ').toStdString();
        EXPECT_TRUE(QFileInfo::exists(folder.filePath(QString(ran[0]).replace("started.", "interrupted."))))
            << "the test ended without the interrupt";
    }
}

} // namespace
