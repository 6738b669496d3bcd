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
#include <QRegularExpression>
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

// How often sshd's log says it was asked for `user`, the whole name: as a
// name of no account ("Invalid user <name> from 127.0.0.1 port ..."), or as
// an account of the machine that sshd keeps out, as a machine that takes its
// accounts from a directory has them: outside AllowUsers ("User <name> from
// 127.0.0.1 not allowed because ..."), or, checked before any address, locked
// or without a shell it can start ("User <name> not allowed because account
// is locked", "... because shell <path> does not exist"). sshd's log writes
// "\" as "\\".
qsizetype timesAskedFor(const QString& log, const QString& user) {
    const QString name = QRegularExpression::escape(QString(user).replace("\\", "\\\\"));
    const QRegularExpression asked("(?:^|\\s)(?:Invalid user " + name +
                                   " from 127\\.0\\.0\\.1 port \\d|User " + name +
                                   " (?:from 127\\.0\\.0\\.1 )?not allowed because )");
    qsizetype times = 0;
    for (auto found = asked.globalMatch(log); found.hasNext(); found.next())
        ++times;
    return times;
}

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
        for (const Action& action : actions) {
            SCOPED_TRACE(u.user.toStdString() + " / " + action.name);
            QFile::remove(argvFile());
            clearUiRecord();
            const qsizetype before = timesAskedFor(sshd.log(), u.user);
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
            EXPECT_EQ(timesAskedFor(sshd.log(), u.user), before + 1) << sshd.log().toStdString();
        }
    }
}

// The name reached sshd whole whichever line sshd logs: a name of no account
// here, or an account of the machine outside AllowUsers, locked (as useradd
// leaves an account without a password) or with a shell that is missing or
// not executable (a directory's "jdoe@corp.example" or "CORP\jdoe"). Neither
// a part of the name nor sshd's later lines of the same try count.
TEST(PscpUserLog, EveryLineOfSshdShowsTheWholeName) {
    const QString unknown = "Invalid user %1 from 127.0.0.1 port 50122\r\n";
    const QString notAllowed = "User %1 from 127.0.0.1 not allowed because not listed in AllowUsers\r\n";
    const QString locked = "User %1 not allowed because account is locked\r\n";
    const QString noShell = "User %1 not allowed because shell /usr/bin/no such shell does not exist\r\n";
    const QString shellNotRun = "User %1 not allowed because shell /bin/false-copy is not executable\r\n";
    const struct {
        QString user;
        QString log;
        qsizetype times;
    } cases[] = {
        {"jdoe@corp.example", unknown.arg("jdoe@corp.example"), 1},
        {"jdoe@corp.example", notAllowed.arg("jdoe@corp.example"), 1},
        {"jdoe@corp.example", locked.arg("jdoe@corp.example"), 1},
        {"jdoe@corp.example", noShell.arg("jdoe@corp.example"), 1},
        {"jdoe@corp.example", shellNotRun.arg("jdoe@corp.example"), 1},
        {"CORP\\jdoe", unknown.arg("CORP\\\\jdoe"), 1},
        {"CORP\\jdoe", notAllowed.arg("CORP\\\\jdoe"), 1},
        {"CORP\\jdoe", locked.arg("CORP\\\\jdoe"), 1},
        {"CORP\\jdoe", noShell.arg("CORP\\\\jdoe"), 1},
        {"jdoe@corp.example",
         "sshd[7]: " + notAllowed.arg("jdoe@corp.example") + unknown.arg("jdoe@corp.example"), 2},
        {"jdoe@corp.example", "sshd[7]: " + locked.arg("jdoe@corp.example") + locked.arg("jdoe@corp.example"),
         2},
        {"jdoe@corp.example", QString(locked.arg("jdoe@corp.example")).remove('\r'), 1},
        // Not this name, or not whole.
        {"jdoe@corp.example", notAllowed.arg("jdoe"), 0},
        {"jdoe@corp.example", unknown.arg("jdoe@corp.example.net"), 0},
        {"jdoe@corp.example", notAllowed.arg("xjdoe@corp.example"), 0},
        {"jdoe", notAllowed.arg("jdoe@corp.example"), 0},
        {"CORP\\jdoe", notAllowed.arg("CORP\\jdoe"), 0}, // sshd doubles "\"
        {"jdoe@corp.example", locked.arg("jdoe"), 0},
        {"jdoe@corp.example", locked.arg("jdoe@corp.example.net"), 0},
        {"jdoe@corp.example", locked.arg("xjdoe@corp.example"), 0},
        {"jdoe", locked.arg("jdoe@corp.example"), 0},
        {"CORP\\jdoe", locked.arg("CORP\\jdoe"), 0},
        {"jdoe@corp.example", noShell.arg("jdoe"), 0},
        {"jdoe", shellNotRun.arg("CORP\\\\jdoe"), 0},
        // A later line of a try, and another address.
        {"jdoe@corp.example",
         "Failed password for invalid user jdoe@corp.example from 127.0.0.1 port 50122 ssh2\r\n", 0},
        {"jdoe@corp.example", "Invalid user jdoe@corp.example from 127.0.0.2 port 50122\r\n", 0},
        {"jdoe@corp.example",
         "User jdoe@corp.example from 127.0.0.2 not allowed because not listed in AllowUsers\r\n", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(timesAskedFor(c.log, c.user), c.times) << qPrintable(c.user) << " in " << qPrintable(c.log);
}

} // namespace
