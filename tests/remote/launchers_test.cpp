// The launchers: PuTTY's terminal, the SFTP file manager and a remote-desktop
// client as argv-recording stand-ins; Webmin and management links through
// the shell recorder.
#include "remote_fixture.h"

#include "app/core/modRegistry.h"
#include "app/core/settings.h"
#include "app/remote/launchers.h"
#include "app/servers/credentials.h"
#include "app/servers/frmLinuxLogin.h"
#include "platform/shell/shell.h"

#include <QElapsedTimer>
#include <QLineEdit>

namespace {

// TearDown unloads the login form that the remote desktop test opens, before the base class
// unloads the main window and reopens the hive.
class LauncherTest : public RemoteTest {
protected:
    void TearDown() override {
        unloadLinuxLoginForm();
        RemoteTest::TearDown();
    }
    // A program that writes its arguments, one a line, beside itself.
    QString recorder(const QString& name) {
        QDir().mkpath(scratch());
        // Only "putty" goes into the tool folder, since the first test shows that the program
        // looks for it there. The other recorders are named by full path in a setting or a stored
        // line, so scratch is enough.
        const QString path = (name == "putty" ? toolFolder() : scratch()) + "/" + name;
        QFile script(path);
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        // The arguments go to $0.tmp first. The file named after -pwfile is copied to $0.pw, and
        // only then is $0.tmp renamed to $0.argv. So once argvOf sees .argv, the list is whole and
        // any .pw copy is already there.
        script.write("#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"$0.tmp\"\n"
                     "while [ $# -gt 0 ]; do [ \"$1\" = -pwfile ] && cat \"$2\" > \"$0.pw\"; shift; done\n"
                     "mv \"$0.tmp\" \"$0.argv\"\n");
        script.close();
        // Owner-only permissions with the execute bit set, so the program can start the script
        // directly.
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    // The arguments the program was started with (waits for it).
    static QStringList argvOf(const QString& program) {
        QElapsedTimer timer;
        timer.start();
        // Polls for up to 5 s and keeps events running in 20 ms slices. If the file never appears,
        // readAll gives an empty array, the list is empty, and the size checks fail instead of the
        // test hanging.
        while (!QFile::exists(program + ".argv") && timer.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // SkipEmptyParts drops the piece after the final newline, and it would also drop any empty
        // argument.
        return QString::fromUtf8(readAll(program + ".argv")).split('\n', Qt::SkipEmptyParts);
    }
    void store(const QString& key, const QString& name, const QString& value) {
        // Example: store("VNC\\Lab", "web01", line) writes the value web01 under the program's key
        // followed by VNC\Lab.
        modRegistry::Reg_SetString(2, "SOFTWARE\\Corvalis\\ZHQ\\" + key, name, value);
    }
};

TEST_F(LauncherTest, PuttyTerminal) {
    // No login is stored and no putty is in the tool folder yet, so the only result is the box
    // that names the missing path.
    mainForm().RemoteControl();
    EXPECT_EQ(shownBoxes(),
              QStringList{"The PuTTY SSH Client...\r\n" + toolFolder() +
                          "/putty       \r\nis missing, a remote session could not be opened!       \r\n"});
    clearUiRecord();
    storeFakeLogin("Secret-Pass-42");
    const QString putty = recorder("putty");
    mainForm().RemoteControl();
    const QStringList argv = argvOf(putty);
    ASSERT_EQ(argv.size(), 7);
    EXPECT_EQ(argv.mid(0, 5), (QStringList{"-P", "2222", "-l", "admin", "-pwfile"}));
    EXPECT_EQ(argv[6], "admin@127.0.0.1");
    EXPECT_EQ(readAll(putty + ".pw"), "Secret-Pass-42\n");
    EXPECT_TRUE(shownBoxes().isEmpty());
}

TEST_F(LauncherTest, SftpFileManager) {
    // Each folder maps to its expected address. "//" becomes a single "/", a missing leading "/"
    // is added, and the blank becomes %20.
    const std::pair<const char*, const char*> folders[] = {
        {"//", "sftp://admin@127.0.0.1:2222/"},
        {"/etc/init.d/", "sftp://admin@127.0.0.1:2222/etc/init.d/"},
        {"srv/my files/", "sftp://admin@127.0.0.1:2222/srv/my%20files/"},
    };
    const QString desktopMissing =
        "The SFTP file manager...\r\nthe desktop's program for sftp:// addresses "
        "(SftpFileManager = \"\")       \r\nis missing, WinSCP could not be started!       \r\n";
    storeFakeLogin();

    // No setting: the desktop's handler of sftp:// addresses gets the address.
    {
        zhq::shell::Recorder shell;
        // The recorder's sftpHandler is off, so RunWinSCP shows the box and sends no request at
        // all.
        shell.sftpHandler = false;
        modLinux::RunWinSCP("//");
        EXPECT_EQ(shownBoxes(), QStringList{desktopMissing}) << shownBoxes().join("|").toStdString();
        EXPECT_TRUE(shell.requests.empty());

        shell.sftpHandler = true;
        clearUiRecord();
        for (const auto& [folder, address] : folders) {
            modLinux::RunWinSCP(folder);
            ASSERT_FALSE(shell.requests.empty()) << folder;
            EXPECT_EQ(shell.requests.back().kind, zhq::shell::RequestKind::Url);
            EXPECT_EQ(shell.requests.back().target, address) << folder;
        }
        // Exactly one request per folder, so no folder started a second launch.
        EXPECT_EQ(shell.requests.size(), std::size(folders));
        EXPECT_TRUE(shownBoxes().isEmpty());
        // The handler fails after the desktop took the address.
        ASSERT_TRUE(shell.requests.back().refused);
        // refused comes with the request. Calling it plays the desktop failing after it took the
        // address, and the box must appear only then.
        shell.requests.back().refused();
        EXPECT_EQ(shownBoxes(), QStringList{desktopMissing}) << "the handler failed later";
        clearUiRecord();
    }
    {
        // The request is still made once; the refusal alone brings up the box.
        zhq::shell::Recorder refusing(false);
        modLinux::RunWinSCP("/etc/");
        EXPECT_EQ(refusing.requests.size(), 1u);
        EXPECT_EQ(shownBoxes(), QStringList{desktopMissing}) << "the desktop refused the address";
    }

    // The setting wins over the desktop.
    zhq::shell::Recorder shell;
    // A setting that names no file wins over the desktop handler and is quoted in the box.
    settings::setText(settings::SftpFileManager, scratch() + "/no-such-manager");
    clearUiRecord();
    modLinux::RunWinSCP("//");
    EXPECT_EQ(
        shownBoxes(),
        QStringList{"The SFTP file manager...\r\nSftpFileManager = \"" + scratch() +
                    "/no-such-manager\"       \r\nis missing, WinSCP could not be started!       \r\n"});
    const QString manager = recorder("manager");
    settings::setText(settings::SftpFileManager, manager);
    for (const auto& [folder, address] : folders) {
        // Removed before each run, so argvOf waits for this run's list rather than reading the
        // previous one.
        QFile::remove(manager + ".argv");
        modLinux::RunWinSCP(folder);
        EXPECT_EQ(argvOf(manager), QStringList{address}) << folder;
    }
    // While the setting is used, the shell recorder gets no requests.
    EXPECT_TRUE(shell.requests.empty());
    EXPECT_EQ(modLinux::SftpAddress("a b", "h", "22", "/x?#"), "sftp://a%20b@h:22/x%3F%23");
    EXPECT_EQ(modLinux::SftpAddress("jdoe@corp.example", "h", "22", "/"), "sftp://jdoe%40corp.example@h:22/");
}

TEST_F(LauncherTest, RemoteDesktopLines) {
    // Nothing stored: the box, then the manager on the server with the line
    // marked, on the main window's site (not on the default one).
    modRegistry::Reg_SetString(2, settings::kSitesKey, "default site", "");
    modRegistry::Reg_SetString(2, settings::kSitesKey, kSite, "");
    modRegistry::Reg_SetString(2, settings::kServerKey, "DefaultSite", "default site");
    credentials::write("default site", "other", "10.0.0.9", "root", "pw", "22");
    credentials::write(kSite, kServer, "10.0.0.1", "admin", "pw", "22");
    mainForm().VNCConnect();
    ASSERT_EQ(shownBoxes().size(), 1);
    EXPECT_TRUE(
        shownBoxes()[0].startsWith("Please configure the settings of a remote control client to etablish"));
    EXPECT_EQ(linuxLoginForm().Tag, "VNC");
    EXPECT_EQ(linuxLoginForm().cbSite->currentText(), kSite);
    EXPECT_EQ(linuxLoginForm().txtbServerName->text(), kServer);
    EXPECT_EQ(linuxLoginForm().txtbIPAddress->text(), "10.0.0.1");

    // A line that starts with vncviewer.exe gives one box. A path to a viewer that does not exist
    // gives two boxes, and both cases open the login form.
    const std::pair<QString, QStringList> lines[] = {
        {"vncviewer.exe 10.0.0.1:1", {"The NXC or VNC Command Line..."}},
        {scratch() + "/missing-viewer 10.0.0.1:1",
         {"The remote control client...       ", "Please configure the settings of the"}},
    };
    for (const auto& [line, starts] : lines) {
        store("VNC\\Lab", "web01", line);
        clearUiRecord();
        // Tag is cleared so that the check below proves each call set "VNC" again.
        linuxLoginForm().Tag.clear();
        mainForm().VNCConnect();
        ASSERT_EQ(shownBoxes().size(), starts.size()) << line.toStdString();
        for (int i = 0; i < starts.size(); ++i)
            EXPECT_TRUE(shownBoxes()[i].startsWith(starts[i])) << shownBoxes()[i].toStdString();
        EXPECT_EQ(linuxLoginForm().Tag, "VNC");
    }
    // The last record comes from the missing-viewer line, and it names the server.
    EXPECT_TRUE(uiRecord().back().text.contains(" running on       \r\nserver web01)."));

    const QString viewer = recorder("viewer");
    // The quoted program path is split off, so the viewer receives only -ViewOnly and the address.
    store("VNC\\Lab", "web01", "\"" + viewer + "\" -ViewOnly 10.0.0.1:1");
    clearUiRecord();
    mainForm().VNCConnect();
    EXPECT_EQ(argvOf(viewer), (QStringList{"-ViewOnly", "10.0.0.1:1"}));
    EXPECT_TRUE(shownBoxes().isEmpty());
}

TEST_F(LauncherTest, WebminAndManagementLinks) {
    zhq::shell::Recorder shell;
    UiAnswer yes;
    yes.button = vbYes;
    // The queued Yes answers the question about the missing Webmin URL and leads to one request
    // for the project site.
    queueUiAnswer(yes);
    mainForm().OpenWebminURL();
    ASSERT_EQ(shownBoxes().size(), 1);
    EXPECT_EQ(uiRecord()[0].style, vbQuestion | vbYesNo);
    EXPECT_TRUE(
        shownBoxes()[0].startsWith("The Webmin URL for Server \"web01\" is currently not configured!"));
    ASSERT_EQ(shell.requests.size(), 1u);
    EXPECT_EQ(shell.requests[0].target, modLinux::kWebminProjectSite);

    store("Webmin\\Lab", "web01", "https://10.0.0.1:10000/");
    store("Management Links\\Lab\\web01", "switch", "http://10.0.0.9/admin?x=1");
    store("Management Links\\Lab\\web01", "local", "file:///etc/passwd");
    // An empty link opens nothing and shows no box.
    store("Management Links\\Lab\\web01", "empty", "");
    clearUiRecord();
    mainForm().OpenWebminURL();
    mainForm().OpenManagementURL("switch");
    mainForm().OpenManagementURL("empty");
    EXPECT_TRUE(shownBoxes().isEmpty());
    mainForm().OpenManagementURL("local");
    ASSERT_EQ(shownBoxes().size(), 1);
    EXPECT_TRUE(shownBoxes()[0].contains("is not a web address (http or https)"));
    ASSERT_EQ(shell.requests.size(), 3u);
    EXPECT_EQ(shell.requests[1].target, "https://10.0.0.1:10000/");
    EXPECT_EQ(shell.requests[2].target, "http://10.0.0.9/admin?x=1");
}

} // namespace
