// Child processes: start from argument lists, running/ended queries, ending,
// the watch loop on the fast clock, and passwords kept off command lines.
#include "app/core/clock.h"
#include "app/core/modTasks.h"
#include "app/core/runtimesecret.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace modTasks;

namespace {

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Tasks : ::testing::Test {
    void SetUp() override { Clock::SetSpeedFactor(1000); }
    void TearDown() override { Clock::SetSpeedFactor(1); }
    QTemporaryDir dir;
};

} // namespace

TEST_F(Tasks, RunningEndedAndTerminated) {
    const int32_t id = StartTask("sleep", {"30"}, kHidden);
    ASSERT_NE(id, 0) << lastStartError().toStdString();
    EXPECT_TRUE(IsTaskActive(id));
    EXPECT_EQ(TaskExitCode(id), 259);
    // 90 clock seconds pass in a blink; the task outlives them.
    EXPECT_TRUE(WatchTask(id, 90));
    TerminateTask(id);
    EXPECT_FALSE(IsTaskActive(id));
    EXPECT_EQ(TaskExitCode(id), 1);
    TerminateTask(id); // already ended: nothing happens

    const int32_t quick = StartTask("sh", {"-c", "exit 3"}, kHidden);
    ASSERT_NE(quick, 0);
    EXPECT_FALSE(WatchTask(quick, 90));
    EXPECT_FALSE(IsTaskActive(quick));
    EXPECT_EQ(TaskExitCode(quick), 3);

    EXPECT_FALSE(IsTaskActive(0));
    EXPECT_FALSE(IsTaskActive(0x3FFFFFF0)); // no such process
    TerminateTask(0x3FFFFFF0);
    EXPECT_TRUE(IsTaskActive(int32_t(::getpid()))); // a process we did not start
}

TEST_F(Tasks, ArgumentsReachTheChildUnchanged) {
    const QString out = dir.filePath("out.txt");
    TaskOptions options;
    options.stdoutFile = out;
    const QStringList args = {"a b", "; rm -rf /tmp/x", "$HOME", "`id`", "-", "'\"'"};
    const int32_t id = StartTask("printf", QStringList{"%s\\n"} + args, kHidden, options);
    ASSERT_NE(id, 0);
    EXPECT_FALSE(WatchTask(id, 90));
    EXPECT_EQ(QString::fromUtf8(readFile(out)), args.join('\n') + '\n');

    EXPECT_EQ(StartTask("no-such-program-zhq", {}, kHidden), 0);
    EXPECT_FALSE(lastStartError().isEmpty());
}

TEST_F(Tasks, PasswordGoesThroughPrivateFileNotCommandLine) {
    const QString password = "Pw-on-no-command-line-4711";
    const QString out = dir.filePath("seen.txt");
    QString secretPath;
    {
        RuntimeSecretFile secret(password);
        secretPath = secret.path();
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(secretPath).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ASSERT_EQ(::stat(QFile::encodeName(RuntimeSecretFile::PrivateFolder()).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);

        const int32_t id = StartTask(
            "sh", {"-c", "cat \"$2\" > \"$3\"; sleep 30", "tool", "-pwfile", secretPath, out}, kHidden);
        ASSERT_NE(id, 0);
        EXPECT_FALSE(Clock::WaitWhile([&] { return readFile(out).isEmpty(); }, 5000));
        const QByteArray cmdline = readFile(QString("/proc/%1/cmdline").arg(id));
        EXPECT_FALSE(cmdline.isEmpty());
        EXPECT_FALSE(cmdline.contains(password.toUtf8()));
        EXPECT_EQ(readFile(out), password.toUtf8() + "\n");
        TerminateTask(id);
    }
    EXPECT_FALSE(QFile::exists(secretPath)); // removed once the child has ended
    EXPECT_THROW(RuntimeSecretFile("two\nlines"), std::exception);
}
