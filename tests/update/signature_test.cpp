// The minisign check shared by the download window and the setup starter,
// and the trusted comment that says what a signature is for.
#include "updatefixture.h"

#include "platform/minisign/minisign.h"

#include <QRegularExpression>


TEST_F(UpdateTest, SignaturesAreCheckedAgainstTheMakersKey) {
    QTemporaryDir dir;
    const QString file = dir.filePath("zhqsetup.deb");
    const QByteArray content = "a package\n";
    updatetest::writeAll(file, content);
    // The cases below expect key_'s own signatures to pass against this key.
    const auto key = minisign::UpdateKey();
    ASSERT_TRUE(key);

    const QByteArray good = key_->sign(content);
    QByteArray otherComment = good;
    // Only the comment text changes and nothing is signed again, so the signature over the trusted
    // comment no longer holds.
    otherComment.replace("trusted comment: ", "trusted comment: changed ");
    QByteArray garbled = good;
    // The '!' goes on the fifth character of the second line, where the signature itself is
    // written, and is no base64 character.
    garbled[good.indexOf('\n') + 5] = '!';
    struct Case {
        const char* name;
        QByteArray signature;
        const char* error; // empty: good
    };
    // The third argument to sign makes a legacy signature, which must pass just as the prehashed
    // one does.
    for (const Case& c : {Case{"prehashed", good, ""}, Case{"legacy", key_->sign(content, {}, true), ""},
                          Case{"other key", otherKey_->sign(content), "another key"},
                          Case{"other file", key_->sign("another package\n"), "does not match"},
                          Case{"trusted comment changed", otherComment, "trusted comment"},
                          Case{"garbled", garbled, "not a minisign signature"},
                          Case{"empty", "", "not a minisign signature"}}) {
        // An empty result means the signature passed; otherwise the text says why it did not.
        const QString error = minisign::VerifyFile(file, c.signature, *key);
        // An empty expected error marks a case that must pass.
        if (*c.error)
            EXPECT_TRUE(error.contains(c.error)) << c.name << ": " << error.toStdString();
        else
            EXPECT_TRUE(error.isEmpty()) << c.name << ": " << error.toStdString();
    }

    // The program checks against its own key only; no variable names another.
    qputenv("ZHQ_UPDATE_PUBKEY", updatetest::readAll(key_->pub()).split('\n').value(1));
    // Clearing the key that was set makes UpdateKey give the program's own key again; that it
    // differs from the test key shows the variable was not read.
    minisign::SetUpdateKey(std::nullopt);
    ASSERT_TRUE(minisign::UpdateKey());
    EXPECT_NE(minisign::UpdateKey()->key, key->key);
    // Unset again so that later tests do not see the variable.
    qunsetenv("ZHQ_UPDATE_PUBKEY");
}

TEST(Signature, TheTrustedCommentNamesTheFileAndANewerRelease) {
    // The version {2, 1, 4} is written as its major part, a dot, then the other two parts joined:
    // "2.14".
    EXPECT_EQ(minisign::PurposeComment("zhqupdate.deb", {2, 1, 4}), "file:zhqupdate.deb release:2.14");
    const minisign::ReleaseVersion running{2, 1, 3};
    struct Case {
        const char* comment;
        const char* error; // empty: good
    };
    // Against 2.1.3 running, 2.14 and 3.00 pass while 2.13, the same release, does not; the format
    // is exact, so a trailing space, a three-part version, another order or another field are all
    // refused.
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
    // The first capture is the file named after -m, the second the quoted trusted comment after
    // -t.
    static const QRegularExpression signing(QStringLiteral("minisign -S .*-m (\\S+) -t \"([^\"]*)\""));
    int signatures = 0;
    for (auto m = signing.globalMatch(readme); m.hasNext(); ++signatures) {
        const QRegularExpressionMatch match = m.next();
        // The running release 2.1.3 means each release the recipe signs must be newer than that.
        EXPECT_EQ(minisign::CheckPurpose(match.captured(2).toUtf8(), match.captured(1), {2, 1, 3}), QString())
            << match.captured(0).toStdString();
    }
    EXPECT_GE(signatures, 1) << "the recipe signs with a trusted comment";

    // An indented printf line that writes zhq.version or zhq.update; the first capture leaves out
    // any trailing shell comment.
    static const QRegularExpression writing(QStringLiteral("^ +(printf .*> (zhq\\.version|zhq\\.update)) *(#.*)?$"),
                                            QRegularExpression::MultilineOption);
    QTemporaryDir site;
    int files = 0;
    for (auto m = writing.globalMatch(readme); m.hasNext(); ++files) {
        const QRegularExpressionMatch match = m.next();
        QProcess sh;
        sh.setWorkingDirectory(site.path());
        // Running in the temporary site folder makes the written file land where it is read back
        // just below.
        sh.start(QStringLiteral("sh"), {"-c", match.captured(1)});
        ASSERT_TRUE(sh.waitForFinished(10000));
        const updatecheck::Answer answer =
            updatecheck::ReadAnswer(QString::fromUtf8(updatetest::readAll(site.filePath(match.captured(2)))));
        EXPECT_EQ(answer.kind, updatecheck::AnswerKind::Version) << match.captured(1).toStdString();
    }
    // Exactly two lines, one for each file, so a duplicated or missing line fails.
    EXPECT_EQ(files, 2) << "the recipe writes zhq.version and zhq.update";
}
