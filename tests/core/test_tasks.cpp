// Child processes: start from argument lists, running/ended queries, ending,
// the watch loop on the program clock, and passwords kept off command lines.
#include "app/core/clock.h"
#include "app/core/debuglog.h"
#include "app/core/globals.h"
#include "app/core/modHandleErr.h"
#include "app/core/modRegistry.h"
#include "app/core/modTasks.h"
#include "app/core/runtimesecret.h"
#include "app/core/secrets.h"
#include "app/core/uiservices.h"
#include "support/heldclock.h"
#include "support/scopedenv.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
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

// The clock stands still: a child that must end within its limit always
// does, however loaded the machine; a test that wants the limit moves the
// clock past it.
struct Tasks : ::testing::Test {
    zhqtest::HeldClock clock;
    QTemporaryDir dir;
};

} // namespace

TEST_F(Tasks, RunningEndedAndTerminated) {
    const int32_t id = StartTask("sleep", {"30"}, kHidden);
    ASSERT_NE(id, 0) << lastStartError().toStdString();
    EXPECT_TRUE(IsTaskActive(id));
    EXPECT_EQ(TaskExitCode(id), 259);
    // 90 clock seconds pass at once; the task outlives them.
    clock.advanceSoon(90000);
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

    // A stored login, a failure report and a debug line around that password:
    // nothing the program keeps (hive, logs, data folder, runtime folder)
    // holds it in the clear.
    modRegistry::Reg_SetString(2, "SOFTWARE\\Corvalis\\ZHQ\\Server\\Test", "srv1",
                               Secrets::Seal(Secrets::JoinFields({"127.0.0.1", "admin", password, "22"})));
    EXPECT_EQ(Secrets::SplitFields(*Secrets::Open(
                  modRegistry::Reg_GetValue(2, "SOFTWARE\\Corvalis\\ZHQ\\Server\\Test", "srv1")))[2],
              password);
    EventHandler("frmLinuxLogin.cmdTest_Click(sHost,sPassword)", {QString("127.0.0.1"), password},
                 [] { Raise(5); });
    modMainbas::WriteDebugLine("login test of srv1 failed");
    ASSERT_TRUE(QFile::exists(gsDataFolder() + "/error.txt"));
    const QString sandbox = QFileInfo(gsDataFolder()).absolutePath();
    QDirIterator files(sandbox, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    int looked = 0;
    while (files.hasNext()) {
        const QString file = files.next();
        if (file == out) continue; // the test's own copy
        ++looked;
        EXPECT_FALSE(readFile(file).contains(password.toUtf8())) << file.toStdString();
    }
    EXPECT_GT(looked, 0);
    EXPECT_THROW(RuntimeSecretFile("two\nlines"), std::exception);
}

// Without a usable session runtime folder the files go to a private folder
// zhq-<uid> in the fallback folder. That is /tmp, which every program of this
// user without a runtime folder shares: the test puts it into its own folder.
TEST_F(Tasks, WithoutAUsableRuntimeFolderPasswordsGoToAPrivateFolderOfTheirOwn) {
    struct FallbackParent {
        explicit FallbackParent(const QString& folder)
            : replaced(RuntimeSecretFile::SetFallbackParent(folder)) {}
        ~FallbackParent() { RuntimeSecretFile::SetFallbackParent(replaced); }
        QString replaced;
    };
    ASSERT_TRUE(QDir(dir.path()).mkpath("tmp"));
    const FallbackParent parent(dir.filePath("tmp"));
    EXPECT_EQ(parent.replaced, "/tmp");
    const QString fallback = dir.filePath(QString("tmp/zhq-%1").arg(::geteuid()));

    ASSERT_TRUE(QDir(dir.path()).mkpath("folder"));
    ASSERT_TRUE(QFile::link(dir.filePath("folder"), dir.filePath("link")));
    QFile file(dir.filePath("file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Another user's folder: one the test gives away as root, else the root
    // folder.
    QString others = "/";
    if (::geteuid() == 0) {
        others = dir.filePath("others");
        ASSERT_TRUE(QDir().mkpath(others));
        ASSERT_EQ(::chown(QFile::encodeName(others).constData(), 65534, 65534), 0);
    }
    const struct {
        const char* name;
        QByteArray runtime; // null: XDG_RUNTIME_DIR unset
    } cases[] = {
        {"none named", QByteArray()},
        {"empty", ""},
        {"none there", dir.filePath("gone").toUtf8()},
        {"a file", dir.filePath("file").toUtf8()},
        {"a link to a folder", dir.filePath("link").toUtf8()},
        {"another user's folder", others.toUtf8()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const zhqtest::ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
        QString path;
        {
            RuntimeSecretFile secret("x");
            path = secret.path();
            EXPECT_EQ(QFileInfo(path).absolutePath(), fallback);
            EXPECT_EQ(readFile(path), "x\n");
        }
        EXPECT_FALSE(QFileInfo::exists(path)) << "the file is gone with its object";
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(fallback).constData(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    EXPECT_TRUE(
        QDir(fallback).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    EXPECT_TRUE(QDir(dir.filePath("folder")).isEmpty()) << "a linked runtime folder was used";
    EXPECT_FALSE(QFileInfo::exists(others + "/zhq")) << "another user's runtime folder was used";

    // A runtime folder of this user is taken.
    const zhqtest::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.filePath("folder").toUtf8());
    RuntimeSecretFile secret("x");
    EXPECT_EQ(QFileInfo(secret.path()).absolutePath(), dir.filePath("folder/zhq"));
}

// A child nobody asks about (a terminal window, a viewer) is collected when it
// ends, not left a zombie until the program ends; its exit code stays known.
TEST_F(Tasks, EndedChildrenAreReapedUnasked) {
    const int32_t shown = StartTask("sh", {"-c", "exit 7"}, kNormalFocus);
    const int32_t hidden = StartTask("sh", {"-c", "exit 0"}, kHidden);
    ASSERT_NE(shown, 0);
    ASSERT_NE(hidden, 0);
    for (const int32_t id : {shown, hidden}) {
        const QString entry = QStringLiteral("/proc/%1").arg(id);
        for (int round = 0; round < 1000 && QFileInfo::exists(entry); ++round)
            ::usleep(10000);
        EXPECT_FALSE(QFileInfo::exists(entry)) << "child " << id << " stays a zombie";
    }
    EXPECT_EQ(TaskExitCode(shown), 7);
    EXPECT_FALSE(IsTaskActive(shown));
    EXPECT_EQ(TaskExitCode(hidden), 0);
}
