// The minisign check shared by the download window and the setup starter,
// and the starter itself: what it refuses and what it installs.
#include "updatefixture.h"

#include "platform/minisign/minisign.h"

#include <QRegularExpression>

#include <unistd.h>

TEST_F(UpdateTest, SignaturesAreCheckedAgainstTheMakersKey) {
    QTemporaryDir dir;
    const QString file = dir.filePath("zhqsetup.deb");
    const QByteArray content = "a package\n";
    updatetest::writeAll(file, content);
    const auto key = minisign::UpdateKey();
    ASSERT_TRUE(key);

    const QByteArray good = key_->sign(content);
    QByteArray otherComment = good;
    otherComment.replace("trusted comment: ", "trusted comment: changed ");
    QByteArray garbled = good;
    garbled[good.indexOf('\n') + 5] = '!';
    struct Case {
        const char* name;
        QByteArray signature;
        const char* error; // empty: good
    };
    for (const Case& c : {Case{"prehashed", good, ""}, Case{"legacy", key_->sign(content, {}, true), ""},
                          Case{"other key", otherKey_->sign(content), "another key"},
                          Case{"other file", key_->sign("another package\n"), "does not match"},
                          Case{"trusted comment changed", otherComment, "trusted comment"},
                          Case{"garbled", garbled, "not a minisign signature"},
                          Case{"empty", "", "not a minisign signature"}}) {
        const QString error = minisign::VerifyFile(file, c.signature, *key);
        if (*c.error)
            EXPECT_TRUE(error.contains(c.error)) << c.name << ": " << error.toStdString();
        else
            EXPECT_TRUE(error.isEmpty()) << c.name << ": " << error.toStdString();
    }

    // The program checks against its own key only; no variable names another.
    qputenv("ZHQ_UPDATE_PUBKEY", updatetest::readAll(key_->pub()).split('\n').value(1));
    minisign::SetUpdateKey(std::nullopt);
    ASSERT_TRUE(minisign::UpdateKey());
    EXPECT_NE(minisign::UpdateKey()->key, key->key);
    qunsetenv("ZHQ_UPDATE_PUBKEY");
}

TEST(Signature, TheTrustedCommentNamesTheFileAndANewerRelease) {
    EXPECT_EQ(minisign::PurposeComment("zhqupdate.deb", {2, 1, 4}), "file:zhqupdate.deb release:2.14");
    const minisign::ReleaseVersion running{2, 1, 3};
    struct Case {
        const char* comment;
        const char* error; // empty: good
    };
    for (const Case& c : {Case{"file:zhqupdate.deb release:2.14", ""}, Case{"file:zhqupdate.deb release:3.00", ""},
                          Case{"file:zhqupdate.deb release:2.13", "not newer"},
                          Case{"file:zhqupdate.deb release:1.99", "not newer"},
                          Case{"file:zhqsetup.deb release:2.14", "for the file zhqsetup.deb"},
                          Case{"timestamp:1700000000\tfile:zhqupdate.deb", "does not say"},
                          Case{"file:zhqupdate.deb release:2.14 ", "does not say"},
                          Case{"file:zhqupdate.deb release:2.1.4", "does not say"},
                          Case{"release:2.14 file:zhqupdate.deb", "does not say"}, Case{"", "does not say"}}) {
        const QString error = minisign::CheckPurpose(c.comment, QStringLiteral("zhqupdate.deb"), running);
        if (*c.error)
            EXPECT_TRUE(error.contains(c.error)) << c.comment << ": " << error.toStdString();
        else
            EXPECT_TRUE(error.isEmpty()) << c.comment << ": " << error.toStdString();
    }
}

// The README's publishing recipe, run as a publisher would: its signatures
// say what the clients accept, and its version files read as releases.
TEST_F(UpdateTest, ThePublishingRecipeInTheReadmeMakesWhatClientsAccept) {
    const QString readme = QString::fromUtf8(updatetest::readAll(QStringLiteral(ZHQ_README)));
    ASSERT_FALSE(readme.isEmpty());
    static const QRegularExpression signing(QStringLiteral("minisign -S .*-m (\\S+) -t \"([^\"]*)\""));
    int signatures = 0;
    for (auto m = signing.globalMatch(readme); m.hasNext(); ++signatures) {
        const QRegularExpressionMatch match = m.next();
        EXPECT_EQ(minisign::CheckPurpose(match.captured(2).toUtf8(), match.captured(1), {2, 1, 3}), QString())
            << match.captured(0).toStdString();
    }
    EXPECT_GE(signatures, 1) << "the recipe signs with a trusted comment";

    static const QRegularExpression writing(QStringLiteral("^ +(printf .*> (zhq\\.version|zhq\\.update)) *(#.*)?$"),
                                            QRegularExpression::MultilineOption);
    QTemporaryDir site;
    int files = 0;
    for (auto m = writing.globalMatch(readme); m.hasNext(); ++files) {
        const QRegularExpressionMatch match = m.next();
        QProcess sh;
        sh.setWorkingDirectory(site.path());
        sh.start(QStringLiteral("sh"), {"-c", match.captured(1)});
        ASSERT_TRUE(sh.waitForFinished(10000));
        const updatecheck::Answer answer =
            updatecheck::ReadAnswer(QString::fromUtf8(updatetest::readAll(site.filePath(match.captured(2)))));
        EXPECT_EQ(answer.kind, updatecheck::AnswerKind::Version) << match.captured(1).toStdString();
    }
    EXPECT_EQ(files, 2) << "the recipe writes zhq.version and zhq.update";
}

namespace {

struct StarterRun {
    int code = -1;
    QString error;
};

StarterRun runStarter(const QString& program, const QStringList& args, const QProcessEnvironment& environment = {}) {
    QProcess p;
    if (!environment.isEmpty()) p.setProcessEnvironment(environment);
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(20000));
    return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardError())};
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
    const StarterRun run = runStarter(QStringLiteral(ZHQ_BIN_DIR "/runsetup"), {file}, environment);
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.error.contains("another key")) << run.error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(record)) << "a pkexec from PATH ran";
}

// A build of the starter with the test's key, pkexec and apt-get: the install
// step copies the package into a folder only root can write, checks that copy
// and installs exactly it, whatever happens to the user's file meanwhile.
class StarterTest : public UpdateTest {
protected:
    void SetUp() override {
        UpdateTest::SetUp();
        if (IsSkipped()) return;
        if (geteuid() != 0) GTEST_SKIP() << "the install step runs as root only";
        // A copy of the starter of this test's own, for tests run side by side.
        starter = starterDir.path();
        ASSERT_TRUE(QFile::copy(QStringLiteral(ZHQ_STARTER_TEST_DIR "/runsetup_testbuild"),
                                starter + "/runsetup_testbuild"));
        ASSERT_TRUE(QFile::copy(key_->pub(), starter + "/key.pub"));
        record = records.path();
        // apt-get notes what it got: its arguments, the folder's and the
        // file's owner and mode, and the bytes.
        writeScript(starter + "/apt-get",
                    QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1/args'\n"
                                   "stat -c '%u %a' \"$(dirname \"$3\")\" \"$3\" > '%1/modes'\n"
                                   "cp \"$3\" '%1/installed'\n")
                        .arg(record));
        consent(QString());
        package = dir.filePath("zhqupdate.deb");
        updatetest::writeAll(package, content);
        updatetest::writeAll(package + ".minisig", key_->sign(content, purpose("zhqupdate.deb", {9, 9, 9})));
    }
    // pkexec runs the command after doing this (the time of the consent prompt).
    void consent(const QString& meanwhile) {
        writeScript(starter + "/pkexec", QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1/pkexec'\n%2\nexec \"$@\"\n")
                                             .arg(record, meanwhile));
    }
    StarterRun install() { return runStarter(starter + "/runsetup_testbuild", {package}); }
    QByteArray recorded(const char* name) const { return updatetest::readAll(record + '/' + name); }

    const QByteArray content = "the maker's package\n";
    QTemporaryDir starterDir, dir, records;
    QString starter, record, package;
};

TEST_F(StarterTest, InstallsTheCheckedCopyAsRoot) {
    const StarterRun run = install();
    ASSERT_EQ(run.code, 0) << run.error.toStdString();
    const QStringList pkexec = QString::fromUtf8(recorded("pkexec")).split('\n');
    EXPECT_EQ(pkexec.value(0), QFileInfo(starter + "/runsetup_testbuild").canonicalFilePath());
    EXPECT_EQ(pkexec.value(1), "--install");
    EXPECT_EQ(pkexec.value(2), package);
    const QStringList args = QString::fromUtf8(recorded("args")).split('\n');
    EXPECT_EQ(args.mid(0, 2), QStringList({"install", "-y"}));
    const QString copy = args.value(2);
    EXPECT_TRUE(copy.startsWith("/var/tmp/zhq-update.")) << copy.toStdString();
    EXPECT_TRUE(copy.endsWith("/zhqupdate.deb")) << copy.toStdString();
    EXPECT_EQ(recorded("modes"), "0 755\n0 644\n") << "owned by root, writable by root only";
    EXPECT_EQ(recorded("installed"), content);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(copy).path())) << "the copy is removed after the install";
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
        QFile::remove(record + "/installed");
        const StarterRun run = install();
        EXPECT_EQ(run.code, 1);
        EXPECT_TRUE(run.error.contains("not installed")) << run.error.toStdString();
        EXPECT_TRUE(run.error.contains(c.error)) << run.error.toStdString();
        EXPECT_FALSE(QFileInfo::exists(record + "/installed")) << "apt-get ran";
    }
    // Bad calls, and the install step called by anyone but root.
    for (const QStringList& args : {QStringList{}, QStringList{package, package}})
        EXPECT_TRUE(runStarter(starter + "/runsetup_testbuild", args).error.contains("usage"));
    EXPECT_TRUE(runStarter(starter + "/runsetup_testbuild", {dir.filePath("gone.deb")}).error.contains("does not exist"));
}
