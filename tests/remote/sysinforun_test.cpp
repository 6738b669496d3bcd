// The system report run: the real script through the real pscp and plink
// against the loopback sshd, and stand-ins for a hanging upload and a failing run.
#include "remote_fixture.h"

#include "app/remote/htmlreport.h"
#include "app/remote/sysinforun.h"
#include "platform/shell/shell.h"

#include <QDirIterator>
#include <QRegularExpression>

namespace {

class SysInfoRunTest : public RemoteTest {
protected:
    void SetUp() override {
        RemoteTest::SetUp();
        modLinux::SetSearchWaitObserver([this](const QString& text) { waitTexts << text; });
    }
    void TearDown() override {
        modLinux::SetSearchWaitObserver({});
        RemoteTest::TearDown();
    }
    void linkTool(const char* name) {
        QFile::link(QStandardPaths::findExecutable(name), toolFolder() + "/" + name);
    }
    void standIn(const QString& name, const QByteArray& body) {
        QFile script(toolFolder() + "/" + name);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n" + body + "\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QStringList reports() const {
        return QDir(dataFolder() + "/Reports").entryList({"SysInfoReport-*.html"}, QDir::Files, QDir::Name);
    }
    QStringList waitTexts;
};

TEST_F(SysInfoRunTest, ReportFromTheServer) {
    SKIP_WITHOUT_SSHD();
    zhqtest::SshdFixture sshd;
    ASSERT_TRUE(sshd.start()) << sshd.error().toStdString();
    ASSERT_TRUE(sshd.acceptHostKey(puttyStore()));
    storeLogin(sshd);
    useRealPlink();
    linkTool("pscp");
    Clock::SetSpeedFactor(10); // the fixed pauses pass quickly; a busy machine still runs each step within 9 s
    zhq::shell::Recorder shell;
    modLinux::LinuxSysInfoReport();
    ASSERT_EQ(shell.requests.size(), 1u) << shownBoxes().join("\n").toStdString();
    EXPECT_TRUE(shownBoxes().isEmpty()) << shownBoxes().join("\n").toStdString();
    const QString page = QString::fromUtf8(readAll(shell.requests[0].target));
    EXPECT_EQ(page.count(QRegularExpression("<A NAME=\"[A-Za-z]+\"></A>")), 49);
    EXPECT_TRUE(page.contains("SysInfo Report web01"));
    EXPECT_TRUE(page.contains("   -: /etc/passwd (file printout) :-"));
    EXPECT_EQ(waitTexts, (QStringList{"shell script upload in progress...", "setting the execute flag...",
                                      "creating the sysinfo report, please wait..."}));
    // The script went into the login's home.
    EXPECT_TRUE(QDirIterator(sshd.localPath("/"), {"sysinfov24.sh"}, QDir::Files, QDirIterator::Subdirectories)
                    .hasNext());
    EXPECT_EQ(QFile::permissions(modLinux::SysInfoOutputFile()) & 0x0077, 0);
    // The same day again: the time joins the name.
    modLinux::LinuxSysInfoReport();
    EXPECT_EQ(reports().size(), 2) << reports().join(" ").toStdString();
    EXPECT_EQ(mainForm().MousePointer(), 0);
}

TEST_F(SysInfoRunTest, ReportNames) {
    const QDateTime when(QDate(2026, 12, 3), QTime(9, 5));
    const QString first = dataFolder() + "/Reports/SysInfoReport-WEB01-2026-DEC-3.html";
    EXPECT_EQ(modLinux::ReportFileName("  web01 ", when), first);
    QDir().mkpath(dataFolder() + "/Reports");
    QFile(first).open(QIODevice::WriteOnly);
    EXPECT_EQ(modLinux::ReportFileName("web01", when), dataFolder() + "/Reports/SysInfoReport-WEB01-2026-DEC-3-09h05.html");
    // A server name never leaves the folder nor breaks the name.
    EXPECT_EQ(modLinux::ReportFileName("lab/web\t01\x7f", when),
              dataFolder() + "/Reports/SysInfoReport-LAB_WEB_01_-2026-DEC-3.html");
    EXPECT_EQ(modLinux::ReportFileName("../..", when),
              dataFolder() + "/Reports/SysInfoReport-.._..-2026-DEC-3.html");
    EXPECT_EQ(modLinux::RemoteScriptPath("root"), "/root/sysinfov24.sh");
    EXPECT_EQ(modLinux::RemoteScriptPath("admin"), "sysinfov24.sh");
}

TEST_F(SysInfoRunTest, MissingTools) {
    modLinux::LinuxSysInfoReport();
    EXPECT_EQ(shownBoxes(), QStringList{"The PuTTY Command Line SSH Client...\r\n" + toolFolder() +
                                        "/plink       \r\nis missing, the sysinfo report could not be created!       \r\n"});
    standIn("plink", "exit 0");
    clearUiRecord();
    modLinux::LinuxSysInfoReport();
    EXPECT_EQ(shownBoxes(), QStringList{"The PuTTY Secure Copy Tool...\r\n" + toolFolder() +
                                        "/pscp       \r\nis missing, the shell script could not be uploaded!       \r\n"});
    EXPECT_TRUE(waitTexts.isEmpty());
}

// A hanging upload is ended at 90 s; a failing run gives the message; the
// password reaches neither tool's arguments.
TEST_F(SysInfoRunTest, HangingUploadAndFailingRun) {
    const QString password = QStringLiteral("Secret-Pass-42");
    storeFakeLogin(password);
    standIn("plink", "echo \"$@\" >> \"$0.argv\"\nexit 0");
    standIn("pscp", "echo \"$@\" >> \"$0.argv\"\nexec sleep 600");
    Clock::SetSpeedFactor(500);
    zhq::shell::Recorder shell;
    modLinux::LinuxSysInfoReport();
    EXPECT_EQ(waitTexts, (QStringList{"shell script upload in progress...", "TIMEOUT:  upload failed!!!"}));
    EXPECT_TRUE(shell.requests.empty());
    EXPECT_EQ(mainForm().MousePointer(), 0);

    // The upload works, the script's run fails on the server.
    standIn("pscp", "echo \"$@\" >> \"$0.argv\"\nexit 0");
    standIn("plink", "echo \"$@\" >> \"$0.argv\"\ncase \"$*\" in *--all*) echo 'no such script' >&2; exit 1;; esac");
    waitTexts.clear();
    modLinux::LinuxSysInfoReport();
    EXPECT_EQ(shownBoxes(), QStringList{"The execution of the sysinfo shell script has failed,     \r\ntherefore it "
                                        "is  not possible to generate a sysinfo     \r\nhtml report."});
    EXPECT_TRUE(shell.requests.empty());
    const QByteArray pscpArgs = readAll(toolFolder() + "/pscp.argv");
    const QByteArray plinkArgs = readAll(toolFolder() + "/plink.argv");
    EXPECT_TRUE(pscpArgs.contains(" -batch -sftp -P 2222 -l admin -pwfile ")) << pscpArgs.toStdString();
    EXPECT_TRUE(pscpArgs.contains("/Scripts/sysinfov24.sh admin@127.0.0.1:sysinfov24.sh")) << pscpArgs.toStdString();
    EXPECT_TRUE(plinkArgs.contains("admin@127.0.0.1 chmod u+x sysinfov24.sh\n")) << plinkArgs.toStdString();
    EXPECT_TRUE(plinkArgs.contains("admin@127.0.0.1 ./sysinfov24.sh --all\n")) << plinkArgs.toStdString();
    EXPECT_FALSE(pscpArgs.contains(password.toUtf8()));
    EXPECT_FALSE(plinkArgs.contains(password.toUtf8()));
}

} // namespace
