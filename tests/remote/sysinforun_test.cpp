// The system report run: the real script through the real pscp and plink
// against the loopback sshd, stand-ins for a hanging upload, failing steps
// and a disk that fills, and the run's wait window.
#include "remote_fixture.h"

#include "app/core/modHandleErr.h"
#include "app/logs/frmTuxWait.h"
#include "app/remote/frmSearchWait.h"
#include "app/remote/htmlreport.h"
#include "app/remote/sysinforun.h"
#include "platform/shell/shell.h"
#include "support/heldclock.h"
#include "support/smalldisk.h"

#include <QDirIterator>
#include <QMovie>
#include <QRegularExpression>
#include <QTest>

#include <functional>
#include <memory>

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
    // The fixed pauses pass at once; no step meets its limit, however busy the machine.
    zhqtest::HeldClock clock;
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
    // The clock stands still but for the 90 s the hanging upload is given:
    // the steps that end, end within their limits on any machine.
    zhqtest::HeldClock clock;
    clock.advanceWhen([&] { return QFile::exists(toolFolder() + "/pscp.argv"); }, 90000);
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
    EXPECT_TRUE(pscpArgs.contains("/Scripts/sysinfov24.sh 127.0.0.1:sysinfov24.sh"))
        << pscpArgs.toStdString();
    EXPECT_TRUE(plinkArgs.contains("admin@127.0.0.1 chmod u+x sysinfov24.sh\n")) << plinkArgs.toStdString();
    EXPECT_TRUE(plinkArgs.contains("admin@127.0.0.1 ./sysinfov24.sh --all\n")) << plinkArgs.toStdString();
    EXPECT_FALSE(pscpArgs.contains(password.toUtf8()));
    EXPECT_FALSE(plinkArgs.contains(password.toUtf8()));
}

// The server's answers are not examined: whatever output arrived becomes
// the page, after a failed upload or chmod, a failing script or one stopped
// at its time limit. Only a run that brought no output gets the box.
TEST_F(SysInfoRunTest, WhateverOutputArrivedMakesThePage) {
    storeFakeLogin();
    const QByteArray output = "printf -- '-: Memory :-\\nMemTotal: 1 kB\\n\\n-\\n\\n\\n'";
    const struct {
        const char* name;
        QByteArray pscp, chmod, run;
        bool page;
        bool runsOn = false; // the script outlives its limit
    } cases[] = {
        {"chmod and script fail", "exit 0", "exit 1", output + "; exit 3", true},
        {"script runs past its limit", "exit 0", "exit 0", output + "; exec sleep 600", true, true},
        {"upload fails", "echo denied >&2; exit 1", "exit 1", output, true},
        {"no output", "exit 0", "exit 0", "exit 0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearUiRecord();
        standIn("pscp", c.pscp);
        standIn("plink", "case \"$*\" in *chmod*) " + c.chmod + ";; *--all*) " + c.run + ";; esac");
        // The steps end within their limits on any machine; the script that
        // runs on is given its 90 s once its output has arrived.
        QFile::remove(modLinux::SysInfoOutputFile());
        zhqtest::HeldClock clock;
        if (c.runsOn)
            clock.advanceWhen([&] { return QFileInfo(modLinux::SysInfoOutputFile()).size() > 0; }, 90000);
        zhq::shell::Recorder shell;
        modLinux::LinuxSysInfoReport();
        if (c.page) {
            EXPECT_TRUE(shownBoxes().isEmpty()) << shownBoxes().join("\n").toStdString();
            ASSERT_EQ(shell.requests.size(), 1u);
            const QByteArray page = readAll(shell.requests[0].target);
            EXPECT_TRUE(page.contains("   -: Memory :-\r\n   MemTotal: 1 kB\r\n")) << page.toStdString();
            EXPECT_TRUE(page.endsWith("</HTML>\r\n"));
        } else {
            EXPECT_EQ(shownBoxes(),
                      QStringList{"The execution of the sysinfo shell script has failed,     \r\ntherefore "
                                  "it is  not possible to generate a sysinfo     \r\nhtml report."});
            EXPECT_TRUE(shell.requests.empty());
        }
        EXPECT_EQ(mainForm().MousePointer(), 0);
    }
}

// The Reports folder on a small file system of its own: the output fills it
// while it arrives. The box names the full disk, not the script; no page,
// no error report. Mounting needs root.
TEST_F(SysInfoRunTest, DiskFillsWhileTheOutputArrives) {
    storeFakeLogin();
    zhqtest::HeldClock clock; // the steps end on their own, within their limits on any machine
    standIn("pscp", "exit 0");
    standIn("plink", "case \"$*\" in *--all*) yes 'a line of the output' | head -c 1048576;; esac");
    const zhqtest::SmallDisk disk(dataFolder() + "/Reports", 128);
    if (!disk.skipReason().isEmpty()) GTEST_SKIP() << disk.skipReason().toStdString();
    int reportsShown = 0;
    modHandleErr::SetErrorReportPresenter([&] { ++reportsShown; });
    zhq::shell::Recorder shell;
    modLinux::LinuxSysInfoReport();
    modHandleErr::SetErrorReportPresenter(nullptr);
    EXPECT_EQ(shownBoxes(), QStringList{"The disk of " + dataFolder() +
                                        " is full: the sysinfo report could not be created."});
    EXPECT_EQ(reportsShown, 0);
    EXPECT_TRUE(shell.requests.empty());
    EXPECT_TRUE(reports().isEmpty()) << reports().join(" ").toStdString();
    const qint64 cut = QFileInfo(modLinux::SysInfoOutputFile()).size();
    EXPECT_GT(cut, 0);
    EXPECT_LT(cut, 128 << 10);
    EXPECT_EQ(mainForm().MousePointer(), 0);
}

// The wait window's picture goes through resSaveDataTemp, which shares the
// fetch wait window's code: a new "~RES" file in the temporary folder with
// the bytes unchanged, its full path returned.
class SearchWaitTest : public RemoteTest {
protected:
    void SetUp() override {
        RemoteTest::SetUp();
        savedTmp_ = qgetenv("TMPDIR");
        QDir().mkpath(tempFolder());
        qputenv("TMPDIR", QFile::encodeName(tempFolder()));
    }
    void TearDown() override {
        qputenv("TMPDIR", savedTmp_);
        RemoteTest::TearDown();
    }
    QString tempFolder() const { return scratch() + "/tmp"; }
    QStringList tempFiles() const { return QDir(tempFolder()).entryList(QDir::Files); }

private:
    QByteArray savedTmp_;
};

TEST_F(SearchWaitTest, ResSaveDataTempWritesANewTemporaryFile) {
    const std::function<QString(const QByteArray&)> writers[] = {&frmSearchWait::resSaveDataTemp,
                                                                 &frmTuxWait::resSaveDataTemp};
    const QByteArray cases[] = {QByteArray(), QByteArray("\x00\x01GIF\xff\r\n", 8),
                                frmTuxWait::AnimationData()};
    QStringList made;
    for (const auto& write : writers)
        for (const QByteArray& bytes : cases) {
            const QString path = write(bytes);
            EXPECT_TRUE(QFileInfo(path).isAbsolute()) << path.toStdString();
            EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(tempFolder()).absoluteFilePath());
            EXPECT_TRUE(QFileInfo(path).fileName().startsWith("~RES")) << path.toStdString();
            EXPECT_EQ(readAll(path), bytes);
            EXPECT_FALSE(made.contains(path));
            made << path;
        }
    EXPECT_EQ(tempFiles().size(), made.size());
}

// The window plays the fetch's waiting picture from its temporary file, named
// in lbTempFile; closing the window, however, deletes that file.
TEST_F(SearchWaitTest, AnimationPlaysFromATemporaryFileThatClosingDeletes) {
    const struct {
        const char* how;
        std::function<void(std::unique_ptr<frmSearchWait>&)> close;
    } cases[] = {
        {"double click", [](auto& w) { QTest::mouseDClick(w.get(), Qt::LeftButton, {}, QPoint(120, 60)); }},
        {"close", [](auto& w) { w->close(); }},
        {"unload", [](auto& w) { w.reset(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        auto window = std::make_unique<frmSearchWait>(&mainForm());
        window->show();
        const QString file = window->lbTempFile->text();
        EXPECT_FALSE(window->lbTempFile->isVisible());
        EXPECT_EQ(tempFiles(), QStringList{QFileInfo(file).fileName()});
        EXPECT_TRUE(QFileInfo(file).fileName().startsWith("~RES"));
        EXPECT_EQ(readAll(file), frmTuxWait::AnimationData());
        ASSERT_NE(window->animation(), nullptr);
        EXPECT_EQ(window->Gif1->movie(), window->animation());
        EXPECT_EQ(window->animation()->state(), QMovie::Running);
        EXPECT_EQ(window->animation()->frameCount(), 13);
        c.close(window);
        EXPECT_FALSE(QFile::exists(file));
        EXPECT_TRUE(tempFiles().isEmpty());
    }
}

} // namespace
