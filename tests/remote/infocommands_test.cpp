// The information commands end to end: the real plink against the loopback
// sshd, and plink stand-ins for a missing, hanging or recording plink.
#include "remote_fixture.h"

#include "app/core/debuglog.h"
#include "app/mainwindow/coolbar.h"
#include "app/remote/linuxcommands.h"
#include "app/remote/remotecommand.h"
#include "app/remote/serverinfomenu.h"
#include "support/heldclock.h"

#include <QMenu>

#include <QDirIterator>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <sys/resource.h>

namespace {

using modLinux::InfoCommand;
using modLinux::InfoCommands;

QString localOutput(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

class InfoCommandTest : public RemoteTest {};

// Files this process and its children write stop at a size while it lives.
class FileSizeGuard {
public:
    explicit FileSizeGuard(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        limit.rlim_cur = std::min(bytes, saved_.rlim_max);
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeGuard() { ::setrlimit(RLIMIT_FSIZE, &saved_); }
    FileSizeGuard(const FileSizeGuard&) = delete;
    FileSizeGuard& operator=(const FileSizeGuard&) = delete;

private:
    rlimit saved_{};
};

// Every command against the real server: its own console with its headline
// and blank lines; what the server lacks shows its error text; "kernel" and
// "process information" show the server's output.
TEST_F(InfoCommandTest, EveryCommandAgainstTheServer) {
    SKIP_WITHOUT_SSHD();
    zhqtest::SshdFixture sshd;
    // The session root has no /proc: a stand-in ps prints what ps aux prints.
    const QByteArray psHeader = "USER         PID %CPU %MEM    VSZ   RSS TTY      STAT START   TIME COMMAND";
    ASSERT_TRUE(
        sshd.serveFile(QStandardPaths::findExecutable("uname").replace("uname", "ps"),
                       "#!" + QStandardPaths::findExecutable("sh").toUtf8() + "\necho '" + psHeader +
                           "'\necho 'root           1  0.0  0.1 167744 11520 ?        Ss   09:00   0:01 "
                           "/sbin/init'\n",
                       0755));
    ASSERT_TRUE(sshd.start()) << sshd.error().toStdString();
    ASSERT_TRUE(sshd.acceptHostKey(puttyStore()));
    storeLogin(sshd);
    useRealPlink();
    zhqtest::HeldClock clock; // no limit passes while the real server answers, however busy the machine
    gbMainWindowReady = true;

    for (const InfoCommand& command : InfoCommands()) {
        SCOPED_TRACE(command.procedure.toStdString());
        consoles.clear();
        modLinux::RunInfoCommand(command);
        ASSERT_EQ(consoles.size(), 1u) << shownBoxes().join("\n").toStdString();
        const ShownConsole& shown = consoles.front();
        EXPECT_EQ(shown.title, " web01");
        const QStringList rows = shown.text.split('\n');
        for (int i = 0; i < command.blankLines; ++i)
            EXPECT_EQ(rows.value(i), "");
        // Either the server's output or, for a tool the server lacks, its error text.
        EXPECT_FALSE(shown.text.mid(command.blankLines).trimmed().isEmpty());
        if (!readAll(outputFile(command.stem)).isEmpty()) {
            EXPECT_FALSE(rows.value(command.blankLines).isEmpty()) << shown.text.toStdString();
        } else {
            EXPECT_TRUE(shown.text.contains("command not found")) << shown.text.toStdString();
        }
        EXPECT_FALSE(QFile::exists(outputFile(command.stem).chopped(4) + ".cmd"));
        if (command.key == "LinuxKernelInfo") {
            EXPECT_EQ(shown.headline, "operating system: linux kernel info");
            // The server's LF line ends leave an empty row after the output.
            EXPECT_EQ(shown.text, "\n" + localOutput("uname", {"-srvpi"}) + "\n");
            EXPECT_EQ(readAll(outputFile("kernel")), localOutput("uname", {"-srvpi"}).toUtf8());
        } else if (command.key == "ProcessInfo") {
            EXPECT_EQ(shown.headline, QString::fromLatin1(psHeader));
            EXPECT_EQ(rows.first(), QString::fromLatin1(psHeader));
        } else if (command.key == "StartupConfiguration") {
            EXPECT_EQ(shown.headline, "services & processes: startup configuration");
            EXPECT_TRUE(shown.text.contains("chkconfig")) << shown.text.toStdString();
            EXPECT_TRUE(shown.text.contains("the command failed")) << shown.text.toStdString();
            EXPECT_EQ(readAll(outputFile("services")), ""); // standard output only
        } else {
            EXPECT_EQ(shown.headline, QString(command.headline).replace("&&", "&"));
        }
    }
    EXPECT_TRUE(shownBoxes().isEmpty()) << shownBoxes().join("\n").toStdString();
}

// Without plink each command shows its own box; no login check, no file touched.
TEST_F(InfoCommandTest, MissingPlinkGivesEachCommandsBox) {
    gbMainWindowReady = true;
    for (const InfoCommand& command : InfoCommands()) {
        SCOPED_TRACE(command.procedure.toStdString());
        QFile old(outputFile(command.stem));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("earlier run");
        old.close();
        clearUiRecord();
        modLinux::RunInfoCommand(command);
        EXPECT_EQ(shownBoxes(), QStringList{"The PuTTY Command Line SSH Client...\r\n" + toolFolder() +
                                            "/plink       \r\n" + command.missingText + "\r\n"});
        EXPECT_TRUE(command.missingText.endsWith("could not be requested!       "));
        EXPECT_EQ(readAll(outputFile(command.stem)), "earlier run");
    }
    EXPECT_TRUE(consoles.empty());
}

// A plink that cannot start (its interpreter is gone) still opens the
// console, which says so and why, where the user saw nothing at all.
TEST_F(InfoCommandTest, PlinkThatCannotStartIsToldInTheConsole) {
    storeFakeLogin();
    QFile plink(toolFolder() + "/plink");
    ASSERT_TRUE(plink.open(QIODevice::WriteOnly));
    plink.write("#!/no/such/shell\n");
    plink.close();
    plink.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    modLinux::LinuxUptime();
    ASSERT_EQ(consoles.size(), 1u) << shownBoxes().join("\n").toStdString();
    const QString text = consoles[0].text;
    const qsizetype note = text.indexOf("\n--- plink could not be started ---\n");
    ASSERT_GE(note, 0) << text.toStdString();
    // The reason follows on the next line.
    EXPECT_FALSE(text.mid(note).section('\n', 2, 2).trimmed().isEmpty()) << text.toStdString();
    EXPECT_TRUE(shownBoxes().isEmpty()) << shownBoxes().join("\n").toStdString();
}

// A refused login check removes the old output and writes none.
TEST_F(InfoCommandTest, RefusedLoginRemovesOldOutput) {
    useStandIn("echo should-not-run > \"$0.ran\"");
    QFile old(outputFile("uptime"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("earlier run");
    old.close();
    modLinux::LinuxUptime();
    EXPECT_FALSE(QFile::exists(outputFile("uptime")));
    EXPECT_FALSE(QFile::exists(toolFolder() + "/plink.ran"));
    EXPECT_EQ(shownBoxes(), QStringList{modLinux::LoginMissingMessage()});
    EXPECT_TRUE(consoles.empty());
}

// A wrong password and a host key that changed after it was stored fail
// closed: the console shows plink's error text, the output file stays empty.
TEST_F(InfoCommandTest, WrongPasswordAndChangedHostKeyFailClosed) {
    SKIP_WITHOUT_SSHD();
    zhqtest::SshdFixture sshd;
    zhqtest::SshdFixture other;
    ASSERT_TRUE(sshd.start()) << sshd.error().toStdString();
    ASSERT_TRUE(other.start()) << other.error().toStdString();
    useRealPlink();
    zhqtest::HeldClock clock; // no limit passes while the real server answers, however busy the machine

    ASSERT_TRUE(sshd.acceptHostKey(puttyStore()));
    storeLogin(sshd, QStringLiteral("not-the-password"));
    modLinux::LinuxKernelInfo();
    ASSERT_EQ(consoles.size(), 1u);
    EXPECT_TRUE(consoles[0].text.contains("the command failed")) << consoles[0].text.toStdString();
    EXPECT_EQ(readAll(outputFile("kernel")), "");

    // The server's key replaced: the store holds the other server's key for this port.
    const QString storeFile = puttyStore() + "/sshhostkeys";
    QFile::remove(storeFile);
    ASSERT_TRUE(other.acceptHostKey(puttyStore()));
    QByteArray keys = readAll(storeFile);
    keys.replace("@" + QByteArray::number(other.port()) + ":", "@" + QByteArray::number(sshd.port()) + ":");
    QFile rewritten(storeFile);
    ASSERT_TRUE(rewritten.open(QIODevice::WriteOnly | QIODevice::Truncate));
    rewritten.write(keys);
    rewritten.close();
    storeLogin(sshd);
    consoles.clear();
    modLinux::LinuxKernelInfo();
    ASSERT_EQ(consoles.size(), 1u);
    EXPECT_TRUE(consoles[0].text.contains("the command failed")) << consoles[0].text.toStdString();
    EXPECT_TRUE(consoles[0].text.contains("host key", Qt::CaseInsensitive)) << consoles[0].text.toStdString();
    EXPECT_EQ(readAll(outputFile("kernel")), "");
}

// A plink that hangs is ended at the limit; the console says so below the
// output written so far; the busy pointer is gone; a second remote action
// during the wait is refused.
TEST_F(InfoCommandTest, HangingPlinkIsEndedAtTheLimit) {
    storeFakeLogin();
    useStandIn("echo $$ > \"$0.pid\"\necho partial\nexec sleep 600");
    int pointerDuringWait = -1;
    bool refused = false;
    bool tried = false;
    bool advanced = false;
    // The clock stands still while the probe looks at the wait; the 30 s
    // pass once it has looked and plink has written.
    zhqtest::HeldClock clock;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (!modLinux::RemoteActionRunning()) return;
        if (mainForm().MousePointer() == 99) pointerDuringWait = 99;
        if (!tried) {
            tried = true;
            const int before = int(consoles.size());
            modLinux::LinuxKernelInfo(); // refused: no box, no console, no file touched
            refused = int(consoles.size()) == before && shownBoxes().isEmpty();
        }
        if (!advanced && readAll(outputFile("uptime")).contains("partial")) {
            advanced = true;
            Clock::AdvanceMs(30000);
        }
    });
    probe.start(1);
    modLinux::LinuxUptime();
    probe.stop();
    ASSERT_EQ(consoles.size(), 1u);
    EXPECT_EQ(consoles[0].text,
              "\npartial\n\n\n--- the command did not finish within 30 seconds and was ended ---\n");
    EXPECT_EQ(pointerDuringWait, 99);
    EXPECT_TRUE(refused);
    EXPECT_EQ(mainForm().MousePointer(), 0);
    const QByteArray pid = readAll(toolFolder() + "/plink.pid").trimmed();
    ASSERT_FALSE(pid.isEmpty());
    EXPECT_FALSE(QFile::exists("/proc/" + QString::fromLatin1(pid)));
    EXPECT_FALSE(modLinux::RemoteActionRunning());
}

// A server that prints without end: plink is ended as soon as its output
// passes the readers' bound, the file keeps that bound plus one byte, and the
// console says where the output was cut. With no output file, plink's output
// goes to its private error file, bounded the same way.
TEST_F(InfoCommandTest, EndlessOutputStopsAtTheReadersBound) {
    storeFakeLogin();
    useStandIn("echo $$ > \"$0.pid\"\nexec yes " + QByteArray(100, '7'));
    FileSizeGuard guard(64 << 20); // should the bound fail, the stand-in stops there, not at a full disk
    zhqtest::HeldClock clock;      // the bound ends plink, never the time limit
    const auto plinkEnded = [&] {
        return !QFile::exists("/proc/" + QString::fromLatin1(readAll(toolFolder() + "/plink.pid").trimmed()));
    };
    modLinux::LinuxUptime();
    ASSERT_EQ(consoles.size(), 1u);
    // Lines of 101 bytes: 16 MiB end 5 bytes into one; no note follows.
    EXPECT_TRUE(consoles[0].text.endsWith(
        QByteArray(100, '7') + "\n77777\n--- the output was longer than 16 MiB: the rest was cut ---\n"))
        << consoles[0].text.right(200).toStdString();
    EXPECT_EQ(QFileInfo(outputFile("uptime")).size(), modLinux::kRemoteOutputLimit);
    EXPECT_TRUE(plinkEnded());

    ASSERT_TRUE(modLinux::fnLinuxLoginPossible());
    const modLinux::RemoteRun run = modLinux::RunPlink("yes", QString(), 90);
    EXPECT_EQ(run.outcome, modLinux::RemoteRun::Outcome::OutputCut);
    EXPECT_TRUE(plinkEnded());
}

// A directory domain's user name holds "@": plink splits "user@host" at
// the last "@", so the name reaches the server whole.
TEST_F(InfoCommandTest, UserNameWithAtArrivesWhole) {
    storeFakeLogin(QStringLiteral("pw"), QStringLiteral("jdoe@corp.example"));
    useStandIn("for a in \"$@\"; do echo \"$a\"; done > \"$0.argv\"\necho ok");
    zhqtest::HeldClock clock;
    modLinux::LinuxUptime();
    const QStringList argv =
        QString::fromUtf8(readAll(toolFolder() + "/plink.argv")).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(argv.size(), 9) << shownBoxes().join("\n").toStdString();
    EXPECT_EQ(argv.mid(3, 2), (QStringList{"-l", "jdoe@corp.example"}));
    EXPECT_EQ(argv[7], "jdoe@corp.example@127.0.0.1");
    EXPECT_EQ(readAll(outputFile("uptime")), "ok\n");
}

// plink gets the password only through its private file: not in its
// arguments, and nowhere in the data folder or the debug log afterwards.
TEST_F(InfoCommandTest, NoPasswordInArgumentsOrFiles) {
    const QString password = QStringLiteral("Secret-Pass-42");
    storeFakeLogin(password);
    gbDebugMode = true;
    useStandIn("for a in \"$@\"; do echo \"$a\"; done > \"$0.argv\"\n"
               "while [ $# -gt 0 ]; do if [ \"$1\" = -pwfile ]; then cat \"$2\" > \"$0.pw\"; "
               "stat -c %a \"$2\" > \"$0.mode\"; fi; shift; done\necho ok");
    zhqtest::HeldClock clock; // the stand-in ends within its limit on any machine
    modLinux::LinuxMemoryStatistics();
    gbDebugMode = false;
    const QStringList argv =
        QString::fromUtf8(readAll(toolFolder() + "/plink.argv")).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(argv.size(), 9);
    EXPECT_EQ(argv.mid(0, 6), (QStringList{"-batch", "-P", "2222", "-l", "admin", "-pwfile"}));
    EXPECT_EQ(argv.mid(7), (QStringList{"admin@127.0.0.1", "free -o"}));
    EXPECT_FALSE(QFile::exists(argv[6])); // the password file went with plink
    EXPECT_EQ(readAll(toolFolder() + "/plink.pw"), password.toUtf8() + "\n");
    EXPECT_EQ(readAll(toolFolder() + "/plink.mode").trimmed(), "600");
    EXPECT_EQ(readAll(outputFile("memory")), "ok\n");
    QDirIterator files(dataFolder(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        EXPECT_FALSE(readAll(path).contains(password.toUtf8())) << path.toStdString();
    }
    EXPECT_FALSE(readAll(dataFolder() + "/debug.txt").contains(password.toUtf8()));
}

// The drop-down runs an item by its position: 31 items, the fifteen
// commands and the card at the places of the table.
TEST_F(InfoCommandTest, ServerInfoDropDownItems) {
    QMenu* menu = mainForm().Coolbar1->DropDown(1);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), modRemote::kServerInfoItems);
    EXPECT_TRUE(menu->actions()[7]->text() == "services && processes");
    EXPECT_FALSE(menu->actions()[7]->isEnabled());
    EXPECT_TRUE(menu->actions()[0]->isSeparator());
    QStringList keys;
    for (int i = 1; i <= modRemote::kServerInfoItems; ++i)
        if (!modRemote::ServerInfoItemKey(i).isEmpty())
            keys << QString::number(i) + "=" + modRemote::ServerInfoItemKey(i);
    EXPECT_EQ(keys.join(' '),
              "4=LinuxKernelInfo 5=MountPoints 6=Uptime 10=StartupConfiguration 11=ProcessInfo "
              "15=NetworkConfig 16=RoutingTable 17=InterfaceTable 18=InternetConnections "
              "19=ActiveConnections 20=ARPCache 24=MemoryStatistics 25=FileSystemStatistics "
              "26=CPUInfo 27=PCIHardware 31=LinuxServerInfo");
    for (int i = 1; i <= modRemote::kServerInfoItems; ++i) {
        if (const InfoCommand* command = modLinux::InfoCommandByKey(modRemote::ServerInfoItemKey(i))) {
            EXPECT_EQ(menu->actions()[i - 1]->text(), command->caption);
        }
    }
}

} // namespace
