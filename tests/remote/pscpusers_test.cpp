// User names on pscp's command line, over the three actions that start pscp:
// the server manager's login test, the system report's upload and the log
// fetch. The real pscp (behind a wrapper that keeps its arguments) goes to
// the loopback sshd, whose log shows the name it was handed.
#include "remote_fixture.h"

#include "app/core/modRegistry.h"
#include "app/core/settings.h"
#include "app/logs/fetch.h"
#include "app/logs/frmTuxWait.h"
#include "app/remote/sysinforun.h"
#include "app/servers/frmLinuxLogin.h"
#include "app/servers/logintestconsole.h"
#include "platform/shell/shell.h"
#include "support/heldclock.h"

#include <QPointer>
#include <QTest>

#include <functional>

namespace {

class PscpUserTest : public RemoteTest {
protected:
    void TearDown() override {
        unloadLinuxLoginForm();
        frmTuxWait::Unload();
        RemoteTest::TearDown();
    }
    // pscp that writes its arguments, one a line, beside itself into
    // "pscp.argv" and then runs the real pscp with them.
    void useRecordingPscp() {
        QFile script(toolFolder() + "/pscp");
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.argv\"\nexec '" +
                     QStandardPaths::findExecutable("pscp").toUtf8() + "' \"$@\"\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString argvFile() const { return toolFolder() + "/pscp.argv"; }
};

// A name pscp takes ("@" and "\" of directory domains) goes by -l alone, the
// target is "host:path", and the server is asked for exactly that name. A
// name with ":" starts no pscp anywhere and is refused with the reason.
TEST_F(PscpUserTest, UserNamesOnTheThreePscpActions) {
    SKIP_WITHOUT_SSHD();
    zhqtest::SshdFixture sshd;
    ASSERT_TRUE(sshd.start()) << sshd.error().toStdString();
    ASSERT_TRUE(sshd.acceptHostKey(puttyStore()));
    useRecordingPscp();
    useStandIn("exit 0"); // plink: the report's steps after the upload
    modRegistry::Reg_SetString(settings::kMachineRoot, settings::kSitesKey, kSite, "");
    zhqtest::HeldClock clock; // no limit passes while the real pscp runs, however busy the machine
    zhq::shell::Recorder shell;
    gbMainWindowReady = true;

    const QString refusal =
        "A user name cannot begin with \"-\" or hold blanks, control characters or \":\", "
        "which would make it an option or cut it short.";
    struct Action {
        const char* name;
        QString remotePath;
        QString refused; // the message of a name with ":"
        std::function<void()> run;
    };
    const Action actions[] = {
        {"login test", "/var/log/messages", "Invalid input!\r\n" + refusal + "     ",
         [] {
             frmLinuxLogin& form = linuxLoginForm();
             form.ShowOnServer(kSite, kServer);
             form.cmdTest_Click();
             QPointer<LoginTestConsole> console = form.lastTestConsole();
             if (!console) return;
             EXPECT_TRUE(QTest::qWaitFor([&] { return console->finished(); }, 60000));
             console->close();
         }},
        {"upload", "sysinfov24.sh", modLinux::LoginUserRefusedMessage(),
         [] { modLinux::LinuxSysInfoReport(); }},
        {"fetch", "/var/log/messages", modLinux::LoginUserRefusedMessage(),
         [] { modFetch::FetchMessages(mainForm(), kSite, kServer); }},
    };
    const struct {
        QString user;
        bool taken;
    } users[] = {
        {"jdoe@corp.example", true},
        {"CORP\\jdoe", true},
        {"127.0.0.2:x", false},
    };
    for (const auto& u : users) {
        credentials::write(kSite, kServer, sshd.host(), u.user, sshd.password(),
                           QString::number(sshd.port()));
        // sshd's log writes "\" as "\\".
        const QString asked = "Invalid user " + QString(u.user).replace("\\", "\\\\") + " from 127.0.0.1";
        for (const Action& action : actions) {
            SCOPED_TRACE(u.user.toStdString() + " / " + action.name);
            QFile::remove(argvFile());
            clearUiRecord();
            const qsizetype before = sshd.log().count(asked);
            action.run();
            QFile file(argvFile());
            if (!u.taken) {
                EXPECT_EQ(shownBoxes().join('|').toStdString(), action.refused.toStdString());
                EXPECT_FALSE(file.exists());
                continue;
            }
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << shownBoxes().join("\n").toStdString();
            const QStringList argv = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
            EXPECT_EQ(argv.value(argv.indexOf("-l") + 1), u.user) << argv.join(' ').toStdString();
            EXPECT_TRUE(argv.contains("127.0.0.1:" + action.remotePath)) << argv.join(' ').toStdString();
            EXPECT_EQ(argv.filter(u.user).size(), 1) << argv.join(' ').toStdString();
            EXPECT_EQ(sshd.log().count(asked), before + 1) << sshd.log().toStdString();
        }
    }
}

} // namespace
