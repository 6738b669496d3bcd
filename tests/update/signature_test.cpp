// The minisign check shared by the download window and the setup starter,
// and the starter's refusals (it never gets as far as pkexec here).
#include "updatefixture.h"

#include "platform/minisign/minisign.h"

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
    for (const Case& c : {Case{"prehashed", good, ""}, Case{"legacy", key_->sign(content, true), ""},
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

    // The key comes from ZHQ_UPDATE_PUBKEY as a file or as its key line, else
    // from the program itself.
    const QByteArray line = updatetest::readAll(key_->pub()).split('\n').value(1);
    qputenv("ZHQ_UPDATE_PUBKEY", line);
    ASSERT_TRUE(minisign::UpdateKey());
    EXPECT_EQ(minisign::UpdateKey()->key, key->key);
    qputenv("ZHQ_UPDATE_PUBKEY", "not a key");
    QString why;
    EXPECT_FALSE(minisign::UpdateKey(&why));
    EXPECT_FALSE(why.isEmpty());
    qunsetenv("ZHQ_UPDATE_PUBKEY");
    ASSERT_TRUE(minisign::UpdateKey());
    EXPECT_NE(minisign::UpdateKey()->key, key->key);
}

TEST_F(UpdateTest, TheStarterInstallsNothingUnverified) {
    QTemporaryDir dir;
    const QString file = dir.filePath("zhqsetup.deb");
    updatetest::writeAll(file, "a package\n");
    const auto run = [](const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral(ZHQ_BIN_DIR "/runsetup"), args);
        EXPECT_TRUE(p.waitForFinished(20000));
        return std::pair{p.exitCode(), QString::fromLocal8Bit(p.readAllStandardError())};
    };
    struct Case {
        const char* name;
        QByteArray signature; // empty: none beside the file
        QStringList args;
        const char* error;
    };
    for (const Case& c : {Case{"no argument", {}, {}, "usage"}, Case{"two arguments", {}, {file, file}, "usage"},
                          Case{"missing package", {}, {dir.filePath("gone.deb")}, "does not exist"},
                          Case{"unsigned", {}, {file}, "not installed"},
                          Case{"other key", otherKey_->sign("a package\n"), {file}, "another key"},
                          Case{"changed", key_->sign("another package\n"), {file}, "does not match"}}) {
        SCOPED_TRACE(c.name);
        QFile::remove(file + ".minisig");
        if (!c.signature.isEmpty()) updatetest::writeAll(file + ".minisig", c.signature);
        const auto [code, error] = run(c.args);
        EXPECT_EQ(code, 1);
        EXPECT_TRUE(error.contains(c.error)) << error.toStdString();
    }
}
