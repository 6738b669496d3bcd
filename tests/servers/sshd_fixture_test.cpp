// The loopback sshd fixture itself: files served at remote paths, sessions
// with a shell, uploads, and a port that is free again after stop().
#include "support/sshd_fixture.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class SshdFixtureTest : public ::testing::Test {
protected:
    // SetUp skips the test when the fixture reports a reason or PuTTY's tools are absent. The file
    // is served before start(), and the host key is accepted into the PUTTYDIR directory once the
    // server runs, so later `-batch` connections need no prompt.
    void SetUp() override {
        const QString reason = zhqtest::SshdFixture::skipReason();
        if (!reason.isEmpty()) GTEST_SKIP() << reason.toStdString();
        if (QStandardPaths::findExecutable("plink").isEmpty() ||
            QStandardPaths::findExecutable("pscp").isEmpty())
            GTEST_SKIP() << "plink or pscp is not installed (Debian package putty-tools)";
        ASSERT_TRUE(sshd.serveFile("/var/log/messages", "Jan 12 10:01:00 testhost sshd[101]: Accepted\n"));
        ASSERT_TRUE(sshd.start()) << sshd.error().toStdString();
        ASSERT_TRUE(sshd.acceptHostKey(qEnvironmentVariable("PUTTYDIR"))) << sshd.log().toStdString();
    }
    QByteArray run(const QString& tool, QStringList args, int* exitCode) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        args = QStringList{"-batch",    "-P",      QString::number(sshd.port()), "-l",
                           sshd.user(), "-pwfile", sshd.passwordFile()} +
               args;
        process.start(tool, args);
        process.waitForFinished(30000);
        *exitCode = process.exitCode();
        return process.readAll();
    }
    zhqtest::SshdFixture sshd;
    QTemporaryDir local;
};

TEST_F(SshdFixtureTest, ServesFilesAtRemotePathsOverSftp) {
    int code = -1;
    const QString target = local.filePath("messages.txt");
    const QByteArray output = run("pscp", {"-q", sshd.host() + ":/var/log/messages", target}, &code);
    ASSERT_EQ(code, 0) << output.constData() << sshd.log().toStdString();
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "Jan 12 10:01:00 testhost sshd[101]: Accepted\n");
}

TEST_F(SshdFixtureTest, SessionsRunCommandsInTheirOwnRoot) {
    int code = -1;
    // `exit 3` shows that the remote exit status comes back as plink's exit code. The expected
    // output holds the served file's text and then the kernel name.
    QByteArray output = run("plink", {sshd.host(), "cat /var/log/messages; uname -s; exit 3"}, &code);
    EXPECT_EQ(code, 3);
    EXPECT_EQ(output, "Jan 12 10:01:00 testhost sshd[101]: Accepted\nLinux\n");
    // An upload lands in the fixture's root, where the test can read it.
    QFile script(local.filePath("report.sh"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("echo uploaded\n");
    script.close();
    output = run("pscp", {"-q", script.fileName(), sshd.host() + ":/tmp/report.sh"}, &code);
    ASSERT_EQ(code, 0) << output.constData();
    // localPath maps a remote path into the fixture's root on this machine.
    EXPECT_TRUE(QFile::exists(sshd.localPath("/tmp/report.sh")));
    output = run("plink", {sshd.host(), "bash /tmp/report.sh"}, &code);
    EXPECT_EQ(output, "uploaded\n");
}

TEST_F(SshdFixtureTest, WrongPasswordIsRefusedAndStopFreesThePort) {
    QTemporaryDir dir;
    QFile wrong(dir.filePath("pw"));
    ASSERT_TRUE(wrong.open(QIODevice::WriteOnly));
    wrong.write("not-the-password\n");
    wrong.close();
    QProcess plink;
    plink.setProcessChannelMode(QProcess::MergedChannels);
    // The same options as run(), but with a password file holding a different password, so the
    // server must refuse the login.
    plink.start("plink", {"-batch", "-P", QString::number(sshd.port()), "-l", sshd.user(), "-pwfile",
                          wrong.fileName(), sshd.host(), "true"});
    plink.waitForFinished(30000);
    EXPECT_NE(plink.exitCode(), 0);
    EXPECT_TRUE(plink.readAll().contains("Configured password was not accepted"));

    // The port is read before stop() so the probe below targets the port the server had; a
    // connection there must fail within 1 s.
    const int port = sshd.port();
    sshd.stop();
    EXPECT_FALSE(sshd.isRunning());
    QTcpSocket socket;
    socket.connectToHost("127.0.0.1", quint16(port));
    EXPECT_FALSE(socket.waitForConnected(1000));
}

} // namespace
