// The setup starter: what it installs and with whose rights it reads the
// user's files, what it refuses, and how every failure reaches the user.
#include "updatefixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <sys/resource.h>
#include <unistd.h>

namespace {

struct StarterRun {
    int code = -1; // -1: ended by a signal
    QString error;
};

StarterRun runStarter(const QString& program, const QStringList& args, const QProcessEnvironment& environment = {},
                      const std::function<void()>& inChild = {}) {
    QProcess p;
    if (!environment.isEmpty()) p.setProcessEnvironment(environment);
    if (inChild) p.setChildProcessModifier(inChild);
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(20000));
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromLocal8Bit(p.readAllStandardError())};
}

void writeScript(const QString& path, const QString& text) {
    updatetest::writeAll(path, text.toUtf8());
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

// The starter as installed: the maker's key and /usr/bin/pkexec, whatever
// the environment says.
TEST_F(UpdateTest, TheShippedStarterTakesNoKeyAndNoPkexecFromTheEnvironment) {
    QTemporaryDir dir;
    const QString file = dir.filePath("zhqupdate.deb");
    updatetest::writeAll(file, "a package\n");
    updatetest::writeAll(file + ".minisig", key_->sign("a package\n", purpose("zhqupdate.deb", {9, 9, 9})));
    const QString record = dir.filePath("pkexec-ran");
    writeScript(dir.filePath("pkexec"), QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(record));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ZHQ_UPDATE_PUBKEY", key_->pub());
    environment.insert("PATH", dir.path() + ":" + environment.value("PATH"));
    environment.insert("QT_QPA_PLATFORM", "offscreen"); // no window to wait for
    const StarterRun run = runStarter(QStringLiteral(ZHQ_BIN_DIR "/runsetup"), {file}, environment);
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.error.contains("The update could not be installed.")) << run.error.toStdString();
    EXPECT_TRUE(run.error.contains("another key")) << run.error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(record)) << "a pkexec from PATH ran";
}

// A build of the starter with the test's key, pkexec and apt-get: the install
// step copies the package into a folder only root can read, checks that copy
// and installs exactly it, whatever happens to the user's file meanwhile.
class StarterTest : public UpdateTest {
protected:
    void SetUp() override {
        UpdateTest::SetUp();
        if (IsSkipped()) return;
        if (geteuid() != 0) GTEST_SKIP() << "the install step runs as root only";
        // A copy of the starter of this test's own, for tests run side by side.
        ASSERT_TRUE(QFile::copy(QStringLiteral(ZHQ_STARTER_TEST_DIR "/runsetup_testbuild"),
                                starterDir.filePath("runsetup_testbuild")));
        starter = QFileInfo(starterDir.filePath("runsetup_testbuild")).canonicalFilePath();
        ASSERT_TRUE(QFile::copy(key_->pub(), starterDir.filePath("key.pub")));
        record = records.path();
        aptGet(QString());
        consent(QString());
        package = dir.filePath("zhqupdate.deb");
        updatetest::writeAll(package, content);
        updatetest::writeAll(package + ".minisig", key_->sign(content, purpose("zhqupdate.deb", {9, 9, 9})));
    }
    QString beside(const char* name) const { return starterDir.filePath(QLatin1String(name)); }
    // apt-get notes what it got: its arguments, the folder's and the file's
    // owner and mode, and the bytes; then it does this.
    void aptGet(const QString& then) {
        writeScript(beside("apt-get"), QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1/args'\n"
                                                      "stat -c '%u %a' \"$(dirname \"$3\")\" \"$3\" > '%1/modes'\n"
                                                      "cp \"$3\" '%1/installed'\n%2\n")
                                           .arg(record, then));
    }
    // pkexec serves only a caller that is still there, as the real one
    // refuses "dead parents"; it runs the command after doing this (the time
    // of the consent prompt), for the calling user as the real one does.
    void consent(const QString& meanwhile) {
        writeScript(beside("pkexec"),
                    QStringLiteral("#!/bin/sh\n"
                                   "if [ \"$(readlink /proc/$PPID/exe)\" != '%1' ]; then\n"
                                   "  echo 'Refusing to render service to dead parents.' >&2\n"
                                   "  exit 127\n"
                                   "fi\n"
                                   "printf '%s\\n' \"$@\" > '%2/pkexec'\n%3\n"
                                   "PKEXEC_UID=$(id -u) exec \"$@\"\n")
                        .arg(starter, record, meanwhile));
    }
    // pkexec as it ends when no consent is given.
    void refusedConsent(const QString& says, int code) {
        writeScript(beside("pkexec"), QStringLiteral("#!/bin/sh\nprintf '%1' >&2\nexit %2\n").arg(says).arg(code));
    }
    // The environment of a desktop session; the starter's window is offscreen.
    static QProcessEnvironment desktop() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        return environment;
    }
    StarterRun install(const QProcessEnvironment& environment = desktop()) {
        QFile::remove(beside("window"));
        QFile::remove(record + "/installed");
        return runStarter(starter, {package}, environment);
    }
    // The install step alone, as pkexec starts it for the user with that number.
    StarterRun installStep(uid_t user, const std::function<void()>& inChild = {}) {
        QFile::remove(record + "/installed");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PKEXEC_UID", QString::number(user));
        return runStarter(starter, {"--install", package}, environment, inChild);
    }
    QByteArray recorded(const char* name) const { return updatetest::readAll(record + '/' + name); }
    // The run ended with the refusal: on standard error and in the starter's
    // own window.
    void expectRefusal(const StarterRun& run, const QString& reason) {
        EXPECT_EQ(run.code, 1);
        EXPECT_TRUE(run.error.contains("The update could not be installed.\n\n")) << run.error.toStdString();
        EXPECT_TRUE(run.error.contains(reason)) << run.error.toStdString();
        const QString window = QString::fromUtf8(updatetest::readAll(beside("window")));
        EXPECT_TRUE(window.startsWith("ZHQ update\nThe update could not be installed.\n\n")) << window.toStdString();
        EXPECT_TRUE(window.contains(reason)) << window.toStdString();
    }

    const QByteArray content = "the maker's package\n";
    QTemporaryDir starterDir, dir, records;
    QString starter, record, package;
};

TEST_F(StarterTest, InstallsTheCheckedCopyAsRoot) {
    // The staged copy is looked at while it is checked.
    writeScript(beside("staged"),
                QStringLiteral("#!/bin/sh\nstat -c '%u %a' \"$(dirname \"$1\")\" \"$1\" > '%1/staged'\n").arg(record));
    const StarterRun run = install();
    ASSERT_EQ(run.code, 0) << run.error.toStdString();
    const QStringList pkexec = QString::fromUtf8(recorded("pkexec")).split('\n');
    EXPECT_EQ(pkexec.value(0), starter);
    EXPECT_EQ(pkexec.value(1), "--install");
    EXPECT_EQ(pkexec.value(2), package);
    const QStringList args = QString::fromUtf8(recorded("args")).split('\n');
    EXPECT_EQ(args.mid(0, 2), QStringList({"install", "-y"}));
    const QString copy = args.value(2);
    EXPECT_TRUE(copy.startsWith("/var/tmp/zhq-update.")) << copy.toStdString();
    EXPECT_TRUE(copy.endsWith("/zhqupdate.deb")) << copy.toStdString();
    EXPECT_EQ(recorded("staged"), "0 700\n0 600\n") << "root's own until the check has passed";
    EXPECT_EQ(recorded("modes"), "0 755\n0 644\n") << "owned by root, writable by root only";
    EXPECT_EQ(recorded("installed"), content);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(copy).path())) << "the copy is removed after the install";
    EXPECT_FALSE(QFileInfo::exists(beside("window"))) << "nothing to show";
}

// The program starts the starter and ends at once: the consent is asked for
// when the starter's parent is long gone.
TEST_F(StarterTest, InstallsAfterTheProgramThatStartedItHasEnded) {
    const QString errors = records.filePath("starter-errors");
    ASSERT_EQ(QProcess::execute(QStringLiteral("sh"),
                                {"-c", "ZHQ_PARENT_PID=$$ \"$0\" \"$1\" </dev/null >/dev/null 2>\"$2\" & exit 0", starter,
                                 package, errors}),
              0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !recorded("installed").isEmpty(); }, 20000))
        << updatetest::readAll(errors).toStdString();
    EXPECT_EQ(recorded("installed"), content);
}

TEST_F(StarterTest, EveryFailureOfTheInstallIsShownAndThePackageStays) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString reason;
    };
    const std::vector<Case> cases = {
        {"consent refused",
         [&] {
             refusedConsent("Error executing command as another user: Not authorized\\n\\n"
                            "This incident has been reported.\\n",
                            126);
         },
         "Error executing command as another user: Not authorized\nThis incident has been reported."},
        {"no authentication agent",
         [&] { refusedConsent("Error executing command as another user: No authentication agent found.\\n", 127); },
         "No authentication agent found."},
        {"no polkit daemon",
         [&] {
             refusedConsent("Error getting authority: Error initializing authority: Could not connect: "
                            "No such file or directory\\n",
                            127);
         },
         "Error getting authority"},
        {"pkexec ends without a word", [&] { refusedConsent("", 126); }, "pkexec ended with exit code 126."},
        {"no pkexec", [&] { QFile::remove(beside("pkexec")); }, "pkexec could not be started"},
        // The last lines of a long complaint, where apt-get says what went wrong.
        {"apt-get fails",
         [&] { aptGet("for i in 1 2 3 4 5 6 7 8 9 10; do echo \"E: line $i\" >&2; done\nexit 100"); },
         "...\nE: line 5\nE: line 6\nE: line 7\nE: line 8\nE: line 9\nE: line 10"},
        // A child that writes a whole file on one line: the line is cut.
        {"apt-get fails on one endless line",
         [&] { aptGet("head -c 100000 /dev/zero | tr '\\0' E >&2\nexit 100"); }, QString(300, 'E') + "..."},
        {"the install step refuses the copy",
         [&] { consent(QStringLiteral("echo changed >> \"$3\"")); },
         "zhqupdate.deb: The signature does not match the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        aptGet(QString());
        consent(QString());
        updatetest::writeAll(package, content);
        c.arrange();
        const StarterRun run = install();
        expectRefusal(run, c.reason);
        EXPECT_FALSE(run.error.contains("E: line 4")) << run.error.toStdString();
        EXPECT_TRUE(QFileInfo::exists(package) && QFileInfo::exists(package + ".minisig"))
            << "the package stays for another try";
    }
}

// The install step names the package by its path; the window shows its
// name, so a long path (a user's data folder deep down) leaves the reason
// whole, as does a long name, shown cut in its middle between whole
// characters (27 units, "...", the last 30).
TEST_F(StarterTest, ALongPathLeavesTheReasonWhole) {
    const QString deep = dir.filePath(QString(200, 'd') + "/" + QString(200, 'e'));
    ASSERT_TRUE(QDir().mkpath(deep));
    const QString emoji = QString::fromUtf8("\U0001F600");           // two UTF-16 units
    const QString thumb = QString::fromUtf8("\U0001F44D\U0001F3FD"); // a hand and its skin tone
    const struct {
        const char* name;
        QString package;
        QString shown;
    } cases[] = {
        {"a deep folder", deep + "/zhqupdate.deb", "zhqupdate.deb"},
        {"a long name", dir.filePath(QString(100, 'z') + "update.deb"),
         QString(27, 'z') + "..." + QString(20, 'z') + "update.deb"},
        {"an emoji at the first cut",
         dir.filePath(QString(26, 'z') + emoji + QString(40, 'y') + "update.deb"),
         QString(26, 'z') + "..." + QString(20, 'y') + "update.deb"},
        {"an emoji at the second cut",
         dir.filePath(QString(40, 'z') + emoji + QString(19, 'y') + "update.deb"),
         QString(27, 'z') + "..." + QString(19, 'y') + "update.deb"},
        {"a hand and its skin tone at the first cut",
         dir.filePath(QString(25, 'z') + thumb + QString(40, 'y') + "update.deb"),
         QString(25, 'z') + "..." + QString(20, 'y') + "update.deb"},
        {"emoji kept whole", dir.filePath(emoji + QString(60, 'z') + emoji + "update.deb"),
         emoji + QString(25, 'z') + "..." + QString(18, 'z') + emoji + "update.deb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        package = c.package;
        updatetest::writeAll(package, content);
        updatetest::writeAll(package + ".minisig",
                             key_->sign(content, purpose(QFileInfo(package).fileName().toUtf8(), {9, 9, 9})));
        consent(QStringLiteral("echo changed >> \"$3\""));
        const StarterRun run = install();
        expectRefusal(run, c.shown + ": The signature does not match the file");
        EXPECT_FALSE(QFileInfo::exists(record + "/installed")) << "apt-get ran";
    }
}

TEST_F(StarterTest, WithoutADisplayTheRefusalGoesToStandardError) {
    refusedConsent("Error executing command as another user: No authentication agent found.\\n", 127);
    QProcessEnvironment bare = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        bare.remove(name);
    const StarterRun run = install(bare);
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.error.contains("The update could not be installed.\n\n"
                                   "Error executing command as another user: No authentication agent found."))
        << run.error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(beside("window")));
}

TEST_F(StarterTest, RefusesWhatIsNotTheMakersUpdate) {
    struct Case {
        const char* name;
        QByteArray signature; // empty: none beside the file
        QString meanwhile;    // done during the consent prompt
        const char* error;
    };
    const QByteArray other = "another package\n";
    updatetest::writeAll(dir.filePath("other.deb"), other);
    updatetest::writeAll(dir.filePath("other.deb.minisig"), key_->sign(other, purpose("zhqupdate.deb", {0, 0, 1})));
    const QByteArray good = key_->sign(content, purpose("zhqupdate.deb", {9, 9, 9}));
    const QString swap = QStringLiteral("cp '%1' \"$3\"").arg(dir.filePath("evil"));
    updatetest::writeAll(dir.filePath("evil"), "not the maker's\n");
    for (const Case& c : {
             Case{"unsigned", {}, {}, "not a minisign signature"},
             Case{"other key", otherKey_->sign(content, purpose("zhqupdate.deb", {9, 9, 9})), {}, "another key"},
             Case{"changed", key_->sign(other), {}, "does not match"},
             Case{"an older release", key_->sign(content, purpose("zhqupdate.deb", {0, 0, 1})), {}, "not newer"},
             Case{"another file", key_->sign(content, purpose("zhqsetup.deb", {9, 9, 9})), {}, "for the file"},
             Case{"replaced during the consent", good, swap, "does not match"},
             Case{"replaced by an older release during the consent", good,
                  QStringLiteral("cp '%1' \"$3\"; cp '%1.minisig' \"$3.minisig\"").arg(dir.filePath("other.deb")),
                  "not newer"},
         }) {
        SCOPED_TRACE(c.name);
        updatetest::writeAll(package, content);
        QFile::remove(package + ".minisig");
        if (!c.signature.isEmpty()) updatetest::writeAll(package + ".minisig", c.signature);
        consent(c.meanwhile);
        const StarterRun run = install();
        expectRefusal(run, c.error);
        EXPECT_FALSE(QFileInfo::exists(record + "/installed")) << "apt-get ran";
    }
    // A bad call is no update to refuse; a package that is gone is.
    for (const QStringList& args : {QStringList{}, QStringList{package, package}})
        EXPECT_TRUE(runStarter(starter, args).error.contains("usage"));
    package = dir.filePath("gone.deb");
    expectRefusal(install(), "gone.deb does not exist.");
}

// The install step reads the user's files with the user's rights only.
TEST_F(StarterTest, TheInstallStepOpensThePackageWithTheUsersRights) {
    const uid_t nobody = 65534;
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                          QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
    const QFileDevice::Permissions readable =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    const QFileDevice::Permissions rootsOnly = QFile::ReadOwner | QFile::WriteOwner;
    // A folder only root may enter, reached through a link the user may read.
    const QString hidden = dir.filePath("hidden");
    QDir().mkpath(hidden);
    QFile::setPermissions(hidden, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    updatetest::writeAll(hidden + "/zhqupdate.deb", content);
    QFile::copy(package + ".minisig", hidden + "/zhqupdate.deb.minisig");
    QFile::setPermissions(hidden + "/zhqupdate.deb", readable);
    QFile::setPermissions(hidden + "/zhqupdate.deb.minisig", readable);
    ASSERT_TRUE(QFile::link(hidden, dir.filePath("link")));
    const QString own = package;
    struct Case {
        const char* name;
        QString path;
        QFileDevice::Permissions package, signature;
        const char* error; // empty: installed
    };
    for (const Case& c : {Case{"readable by the user", own, readable, readable, ""},
                          Case{"the package is root's only", own, rootsOnly, readable, "Permission denied"},
                          Case{"the signature is root's only", own, readable, rootsOnly, "Permission denied"},
                          Case{"through a link into root's folder", dir.filePath("link/zhqupdate.deb"), readable,
                               readable, "Permission denied"}}) {
        SCOPED_TRACE(c.name);
        package = c.path;
        QFile::setPermissions(own, c.package);
        QFile::setPermissions(own + ".minisig", c.signature);
        const StarterRun run = installStep(nobody);
        if (*c.error) {
            EXPECT_EQ(run.code, 1);
            EXPECT_TRUE(run.error.contains(c.error)) << run.error.toStdString();
            EXPECT_FALSE(QFileInfo::exists(record + "/installed")) << "apt-get ran";
        } else {
            EXPECT_EQ(run.code, 0) << run.error.toStdString();
            EXPECT_EQ(recorded("installed"), content);
        }
    }
}

// A file far larger than any package is refused from its size, before a byte
// is copied: here the step may write no more than a megabyte.
TEST_F(StarterTest, TheInstallStepRefusesATooLargePackageBeforeCopying) {
    QFile big(package);
    ASSERT_TRUE(big.open(QIODevice::ReadWrite));
    ASSERT_TRUE(big.resize(qint64(2) << 30)); // sparse: takes no room
    big.close();
    const StarterRun run = installStep(0, [] {
        const rlimit small{1 << 20, 1 << 20};
        setrlimit(RLIMIT_FSIZE, &small);
    });
    EXPECT_EQ(run.code, 1) << "ended by a signal: the copy passed the limit";
    EXPECT_TRUE(run.error.contains("is larger than 1073741824 bytes")) << run.error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(record + "/installed"));
}
