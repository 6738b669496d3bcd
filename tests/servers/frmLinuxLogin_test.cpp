// The server manager window: loading, showing a server, the input rules, add
// and save with their messages, host keys through stand-in PuTTY windows
// that drive real plink, and the login test against a loopback sshd.
#include "app/servers/frmLinuxLogin.h"

#include "app/core/clock.h"
#include "app/core/globals.h"
#include "app/core/gradient.h"
#include "app/core/modHandleErr.h"
#include "app/core/modPassword.h"
#include "app/core/modRegistry.h"
#include "app/core/secrets.h"
#include "app/core/settings.h"
#include "app/servers/credentials.h"
#include "app/servers/puttytools.h"
#include "app/servers/serverstore.h"
#include "platform/puttyhostkeys/puttyhostkeys.h"
#include "servers_fixture.h"
#include "support/heldclock.h"
#include "support/scopedenv.h"
#include "support/screenshots.h"
#include "support/smalldisk.h"
#include "support/sshd_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>

namespace {

// Site that SetUp stores both as a site and as the default site; most tests write their servers
// under it and expect the manager to open on it.
const QString kSite = "default site";
// Expected messages built from pieces use this to join their lines, matching the literal "\r\n" in
// the messages written out whole.
const QString kCrLf = "\r\n";

// Fixture for the server manager window. SetUp stores the sites "default site" and "Lab" and makes
// the first the default. It gives the manager a main window made of callbacks that report into
// mainSite and calls, and points PuTTY at a folder whose putty accepts the host key. TearDown
// undoes each of these. Tests that need another putty switch the folder themselves.
class ManagerTest : public ServersTest {
protected:
    // Sites are stored as value names with empty data, and the manager is expected to list exactly
    // these two.
    void SetUp() override {
        ServersTest::SetUp();
        modRegistry::Reg_SetString(2, settings::kSitesKey, kSite, "");
        modRegistry::Reg_SetString(2, settings::kSitesKey, "Lab", "");
        modRegistry::Reg_SetString(2, settings::kServerKey, "DefaultSite", kSite);
        ServerManagerMainWindow main;
        // The main window has no widget here, so the manager can take its placement only from
        // geometry().
        main.window = [] { return nullptr; };
        main.geometry = [] { return QRect(100, 50, 1000, 700); };
        // Capturing this means mainSite is read when the manager asks, not at SetUp. A test can
        // therefore change it before open(), as the test that adds in another site does.
        main.selectedSite = [this] { return mainSite; };
        main.selectedServer = [] { return QString("web01"); };
        // Each main-window callback appends a line to calls, so tests can check which callbacks
        // ran and in what order. Closing, for example, is expected to give "refresh" and then
        // "select web01".
        main.refreshServers = [this] { calls << "refresh"; };
        main.selectServer = [this](const QString& s) { calls << "select " + s; };
        main.serverAdded = [this](const QString& s) { calls << "added " + s; };
        SetServerManagerMainWindow(main);
        // The folder's putty accepts the host key, so a fetch stores a key unless a test picks
        // another folder.
        puttyTools::SetFolderForTest(QString(ZHQ_TEST_FIXTURES) + "/putty/accepting");
    }
    // The form is unloaded before the main-window callbacks that capture this fixture are cleared.
    // The PuTTY folder and the clock speed, which some tests change, go back to their defaults.
    void TearDown() override {
        unloadLinuxLoginForm();
        SetServerManagerMainWindow({});
        puttyTools::SetFolderForTest({});
        Clock::SetSpeedFactor(1);
        ServersTest::TearDown();
    }
    // Tests that unload the form inside a loop call this again to get a new form shown modeless,
    // so control returns to the test at once.
    frmLinuxLogin& open() {
        frmLinuxLogin& form = linuxLoginForm();
        form.ShowModeless();
        return form;
    }
    // Goes through the form's own SelectServer, the same entry the main window uses.
    void select(frmLinuxLogin& form, const QString& server) { form.SelectServer(server); }
    // The site the main window reports as selected. Tests may change it before open().
    QString mainSite = kSite;
    // The log the main-window callbacks append to.
    QStringList calls;
};

// Server names are listed as stored, blanks included. The expected order puts "  spaced " first
// because a blank sorts before letters.
TEST_F(ManagerTest, LoadShowsTheDefaultSiteSortedAndPlacedOverTheMainWindow) {
    for (const char* name : {"web02", "Alpha", "db", "  spaced "})
        credentials::write(kSite, name, "10.0.0.1", "root", "pw", "22");
    frmLinuxLogin& form = open();
    // These are the two sites SetUp stores.
    EXPECT_EQ(form.cbSite->count(), 2);
    EXPECT_EQ(form.cbSite->currentText(), kSite);
    // The label names the shown site in parentheses.
    EXPECT_EQ(form.lbLinuxServer->text(), "Linux Server (default site)");
    QStringList shown;
    for (int i = 0; i < form.ServerListbox->count(); ++i)
        shown << form.ServerListbox->item(i)->text();
    EXPECT_EQ(shown, (QStringList{"  spaced ", "Alpha", "db", "web02"}));
    // Centred over the main window, 1020 twips (68 px) below its centre.
    EXPECT_EQ(form.x(), qRound((1000 - form.width()) / 2.0 + 100));
    // y uses integer division, so an odd remainder is floored. A form 401 px high gives 299 / 2 =
    // 149, and 149 + 50 + 68 = 267.
    EXPECT_EQ(form.y(), (700 - form.height()) / 2 + 50 + 68);
    // With no server shown, the port box starts at 22.
    EXPECT_EQ(form.txtbPort->text(), "22");
    // With the boxes still empty, add is disabled.
    EXPECT_FALSE(form.cmdAddServer->isEnabled()); // The background by this window's own rule of the gradient.
    // The window texture is compared pixel by pixel with a gradient made for the form's size and
    // colour depth. Both are converted to RGB32 so that the pixel format plays no part.
    EXPECT_EQ(
        form.palette().brush(QPalette::Window).texture().toImage().convertToFormat(QImage::Format_RGB32),
        GradientImage(form.size(), 0xF9F9F9, 0x525252, 1, BandsForDepth(form.depth()),
                      GradientRule::HalfEvenFlooredRest));
}

// Showing a server fills every box from its record, its VNC and Webmin values and the PuTTY
// host-key store, and sets the fingerprint buttons by whether a key is stored.
TEST_F(ManagerTest, ShowingAServerFollowsItsHostKey) {
    credentials::write(kSite, "web01", "10.0.0.1", "root", "secret", "2222");
    credentials::write(kSite, "web02", "10.0.0.2", "admin", "secret", "22");
    modRegistry::Reg_SetString(2, serverStore::vncKey(kSite), "web01", "vncviewer 10.0.0.1");
    modRegistry::Reg_SetString(2, serverStore::webminKey(kSite), "web01", "https://10.0.0.1:10000/");
    // A line in PuTTY's store form "type@port:host key". It matches web01 because web01 uses port
    // 2222.
    addHostKeyLine("ssh-ed25519@2222:10.0.0.1 0x1,0x2");
    // The same host on port 22 must not count for web01. The fingerprint box therefore shows only
    // the ed25519 key.
    addHostKeyLine("rsa2@22:10.0.0.1 0x10001,0x3"); // other port: not this server's
    frmLinuxLogin& form = open();

    select(form, "WEB01"); // without regard to case
    EXPECT_EQ(form.txtbServerName->text(), "web01");
    EXPECT_EQ(form.txtbIPAddress->text(), "10.0.0.1");
    EXPECT_EQ(form.txtbUser->text(), "root");
    // The box shows a mask, not the stored password. Later tests compare it with
    // frmLinuxLogin::passwordMask().
    EXPECT_EQ(form.txtbPassword1->text(), "************");
    EXPECT_EQ(form.txtbPort->text(), "2222");
    EXPECT_EQ(form.txtbVNC->text(), "vncviewer 10.0.0.1");
    EXPECT_EQ(form.txtbWebmin->text(), "https://10.0.0.1:10000/");
    // The shown fingerprint is the key type and key data, without the "@port:host" part of the
    // stored line.
    EXPECT_EQ(form.txtbFingerprint->text(), "ssh-ed25519 0x1,0x2");
    // A stored key changes the caption to renew and enables test and delete, as the checks below
    // and for web02 show.
    EXPECT_EQ(form.cmdGetFingerprint->text(), "renew fingerprint");
    EXPECT_TRUE(form.cmdTest->isEnabled());
    EXPECT_TRUE(form.cmdDeleteFingerprint->isEnabled());
    EXPECT_TRUE(form.cmdSave->isEnabled());

    select(form, "web02");
    EXPECT_EQ(form.txtbFingerprint->text(), "");
    EXPECT_EQ(form.cmdGetFingerprint->text(), "get fingerprint");
    EXPECT_TRUE(form.cmdGetFingerprint->isEnabled());
    EXPECT_FALSE(form.cmdTest->isEnabled());
    EXPECT_FALSE(form.cmdDeleteFingerprint->isEnabled());
    // The VNC box is emptied for a server without a VNC value, so showing a server replaces the
    // boxes rather than filling only the ones it has values for.
    EXPECT_EQ(form.txtbVNC->text(), "");

    // The reserved name is matched without regard to case, and the shown boxes stay on web02.
    select(form, "server not found"); // ignored
    EXPECT_EQ(form.txtbServerName->text(), "web02");
    // A name that is not listed shows the first listed server, web01.
    select(form, "unknown"); // the first entry instead
    EXPECT_EQ(form.txtbServerName->text(), "web01");
}

// Moving the selection by key shows the server as a click does, so that the
// boxes and the commands name the server the list shows.
TEST_F(ManagerTest, KeysInTheServerListShowTheServerAsAClickDoes) {
    credentials::write(kSite, "web01", "10.0.0.1", "root", "pw", "22");
    credentials::write(kSite, "web02", "10.0.0.2", "admin", "pw", "2222");
    // lab01 belongs to another site, so the list holds only web01 and web02, and End lands on
    // web02.
    credentials::write("Lab", "lab01", "10.0.0.3", "root", "pw", "22");
    frmLinuxLogin& form = open();
    select(form, "web01");
    // Each move gives the key and the server and address the boxes must show after it.
    const struct {
        Qt::Key key;
        const char* server;
        const char* address;
    } moves[] = {{Qt::Key_Down, "web02", "10.0.0.2"},
                 {Qt::Key_Up, "web01", "10.0.0.1"},
                 {Qt::Key_End, "web02", "10.0.0.2"}};
    for (const auto& move : moves) {
        SCOPED_TRACE(move.server);
        // The key goes to the list widget itself, the way a user's key press would.
        QTest::keyClick(form.ServerListbox, move.key);
        EXPECT_EQ(form.ServerListbox->currentItem()->text(), move.server);
        EXPECT_EQ(form.txtbServerName->text(), move.server);
        EXPECT_EQ(form.txtbIPAddress->text(), move.address);
        // Delete and move are enabled as soon as a server is shown by key.
        EXPECT_TRUE(form.cmdDeleteServer->isEnabled());
        EXPECT_TRUE(form.cmdMoveServer->isEnabled());
    }
    // After End, web02 is shown, and the port box follows it too.
    EXPECT_EQ(form.txtbPort->text(), "2222");
    // A key that moves nothing leaves the boxes as the user changed them.
    form.txtbUser->setText("typed");
    // web02 is already the last row, so Down changes nothing and the typed user must stay.
    QTest::keyClick(form.ServerListbox, Qt::Key_Down);
    EXPECT_EQ(form.txtbUser->text(), "typed");
    // A click on a server fills the boxes as the keys do.
    const QRect first = form.ServerListbox->visualItemRect(form.ServerListbox->item(0));
    QTest::mouseClick(form.ServerListbox->viewport(), Qt::LeftButton, {}, first.center());
    EXPECT_EQ(form.txtbServerName->text(), "web01");
}

TEST_F(ManagerTest, ListedServerWithoutRecordShowsOnlyItsName) {
    // An empty value lists the server with no login record at all.
    modRegistry::Reg_SetString(2, serverStore::serverKey(kSite), "bare", "");
    modRegistry::Reg_SetString(2, serverStore::serverKey(kSite), "old", "x"); // unusable: leaves the boxes
    frmLinuxLogin& form = open();
    // Filled in first so the test can prove that selecting "bare" empties the box.
    form.txtbIPAddress->setText("10.1.1.1");
    select(form, "bare");
    EXPECT_EQ(form.txtbServerName->text(), "bare");
    EXPECT_EQ(form.txtbIPAddress->text(), "");
    // The port box is emptied too rather than set to 22.
    EXPECT_EQ(form.txtbPort->text(), "");
    EXPECT_EQ(form.cmdGetFingerprint->text(), "get fingerprint");
}

// Keys typed into the address and port boxes are filtered, and add needs all four of name,
// address, user and password filled in. A filled address is enough here even when it is not valid.
TEST_F(ManagerTest, InputRules) {
    frmLinuxLogin& form = open();
    // Only digits and dots reach the address box, only digits the port box.
    form.txtbIPAddress->clear();
    QTest::keyClicks(form.txtbIPAddress, "10a.0 .0-.1x");
    EXPECT_EQ(form.txtbIPAddress->text(), "10.0.0.1");
    form.txtbPort->clear();
    // The port box also drops dots, so "2.2a22" becomes "2222".
    QTest::keyClicks(form.txtbPort, "2.2a22");
    EXPECT_EQ(form.txtbPort->text(), "2222");
    // Three of four boxes suffice, even with an invalid address.
    form.txtbIPAddress->setText("300.1.1.1");
    form.txtbServerName->setText("web01");
    form.txtbUser->setText("root");
    // CheckInputStatus recomputes the buttons. Without a password, add stays off.
    form.CheckInputStatus();
    EXPECT_FALSE(form.cmdAddServer->isEnabled());
    form.txtbPassword1->setText("pw");
    form.CheckInputStatus();
    // The password turns on both add and save.
    EXPECT_TRUE(form.cmdAddServer->isEnabled());
    EXPECT_TRUE(form.cmdSave->isEnabled());
}

// Entering the address box resolves the server name (from /etc/hosts here,
// no network) and fills address, port and user.
TEST_F(ManagerTest, NameResolutionFillsAddressPortAndUser) {
    // The stored address, port and user all differ from what resolution yields, so each box shows
    // whether it changed.
    credentials::write(kSite, "localhost", "10.0.0.1", "admin", "pw", "2222");
    frmLinuxLogin& form = open();
    select(form, "localhost");
    ASSERT_EQ(form.txtbIPAddress->text(), "10.0.0.1");
    // Called directly, not through a focus event. The test expects the resolved address, port 22
    // and user root to replace the stored values.
    form.txtbIPAddress_GotFocus();
    EXPECT_EQ(form.txtbIPAddress->text(), "127.0.0.1");
    EXPECT_EQ(form.txtbPort->text(), "22");
    EXPECT_EQ(form.txtbUser->text(), "root");
    EXPECT_TRUE(form.cmdAddServer->isEnabled()); // name, user, password mask and address
    zhqtest::saveScreenshot(form.grab(), "zhq-frmLinuxLogin-server.png");
    // A name that does not resolve gives the address and port shown back.
    credentials::write(kSite, "no-such-host.invalid", "10.0.0.5", "admin", "pw", "2222");
    // Reloads the site so the new server appears in the list.
    form.cbSite_Click();
    select(form, "no-such-host.invalid");
    form.txtbIPAddress_GotFocus();
    // A failed lookup leaves the address, port and user of the shown server.
    EXPECT_EQ(form.txtbIPAddress->text(), "10.0.0.5");
    EXPECT_EQ(form.txtbPort->text(), "2222");
    EXPECT_EQ(form.txtbUser->text(), "admin");
}

TEST_F(ManagerTest, AddValidatesWithTheMessagesOfTheBoxes) {
    frmLinuxLogin& form = open();
    // The prefix every refusal message here starts with. Each body ends with blanks, and the port
    // message adds a second line about port 22.
    const QString invalid = "48| Talvenor|Invalid input!\r\n";
    // Each case has exactly one bad input, so its message must be the only box shown.
    struct Case {
        const char* name;
        const char* address;
        const char* port;
        const char* user;
        const char* password;
        QString message;
    } cases[] = {
        {"  ", "10.0.0.1", "22", "root", "pw", invalid + "Please enter a Server Name.     "},
        {"a\\b", "10.0.0.1", "22", "root", "pw",
         invalid + "Please enter a Server Name without \"\\\" and control characters.     "},
        {"Server not found", "10.0.0.1", "22", "root", "pw",
         invalid + "\"server not found\" cannot be used as a Server Name.     "},
        {"web01", "10.0.0", "22", "root", "pw", invalid + "Please enter a valid IP Address.     "},
        {"web01", "10.0.0.1", "70000", "root", "pw",
         invalid + "Please enter a valid port (1-65535).     \r\nThe default SSH port is 22."},
        {"web01", "10.0.0.1", "", "root", "pw",
         invalid + "Please enter a valid port (1-65535).     \r\nThe default SSH port is 22."},
        {"web01", "10.0.0.1", "22", "  ", "pw", invalid + "Please enter a User Name.     "},
        {"web01", "10.0.0.1", "22", "-oProxyCommand=x", "pw",
         invalid +
             "A user name cannot begin with \"-\" or hold blanks, control characters or \":\", which would "
             "make it an option or cut it short.     "},
        {"web01", "10.0.0.1", "22", "root ", "   ",
         invalid + "Please enter the password for user root !     \r\n"},
    };
    // The UI record is cleared per case, so shownBoxes() holds only this click's boxes.
    for (const Case& c : cases) {
        clearUiRecord();
        form.txtbServerName->setText(c.name);
        form.txtbIPAddress->setText(c.address);
        form.txtbPort->setText(c.port);
        form.txtbUser->setText(c.user);
        form.txtbPassword1->setText(c.password);
        form.cmdAddServer_Click();
        // The last case has user "root " with a trailing blank, yet the message names "root". The
        // user is trimmed for the message, and a password of blanks counts as missing.
        EXPECT_EQ(shownBoxes(), QStringList{c.message}) << c.name << " " << c.port << " " << c.user;
    }
    // Save says "." where add says "!".
    form.cmdNewServer_Click();
    credentials::write(kSite, "web01", "10.0.0.1", "root", "pw", "22");
    form.cbSite_Click();
    select(form, "web01");
    // One blank is no password, and save's message ends with "." where add's ends with "!".
    form.txtbPassword1->setText(" ");
    clearUiRecord();
    form.cmdSave_Click();
    EXPECT_EQ(shownBoxes(), QStringList{invalid + "Please enter the password for user root.     \r\n"});
    // None of the refused adds wrote anything: the site's server key holds web01 alone.
    EXPECT_TRUE(modRegistry::Reg_GetAllKeys(0x80000002u, serverStore::serverKey(kSite)).contains("web01"));
    EXPECT_EQ(modRegistry::Reg_GetAllKeys(0x80000002u, serverStore::serverKey(kSite)).size(), 1);
}

// A program folder holding only a pscp that keeps its arguments, one a line,
// and the bytes of its -pwfile beside itself (in "pscp.argv" and "pscp.pw")
// and succeeds.
QString recordingPscpFolder(const QTemporaryDir& dir) {
    // Named pscp so that it is found as the Secure Copy tool.
    const QString path = dir.filePath("pscp");
    QFile script(path);
    EXPECT_TRUE(script.open(QIODevice::WriteOnly));
    // The first loop writes each argument on its own line into "$0.argv", beside the script. The
    // second walks the arguments and copies the file after -pwfile into "$0.pw". exit 0 makes
    // every run succeed.
    script.write("#!/bin/sh\n"
                 "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.argv\"\n"
                 "while [ $# -gt 0 ]; do [ \"$1\" = -pwfile ] && cat \"$2\" > \"$0.pw\"; shift; done\n"
                 "exit 0\n");
    script.close();
    // Owner-only read, write and execute, which is enough for the program to run it.
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Returns the folder, not the script, since SetFolderForTest takes a folder.
    return dir.path();
}

// A refused port, user name or password gets a message saying what is
// refused, in the missing input's box and title, and the focus goes into the
// refused box: in add, save and the login test alike. Nothing is written.
TEST_F(ManagerTest, RefusalsSayWhatIsRefusedAndFocusTheirBox) {
    QTemporaryDir tools;
    // The recording pscp would leave pscp.argv and pscp.pw if the login test ever started it.
    puttyTools::SetFolderForTest(recordingPscpFolder(tools));
    QTemporaryDir data;
    // A temporary data folder keeps whatever the login test writes away from the shared one.
    SetDataFolder(data.path());
    // The stored password "stored" shows at the end that no refused command overwrote it.
    credentials::write(kSite, "web01", "10.0.0.1", "root", "stored", "22");
    frmLinuxLogin& form = open();
    select(form, "web01");
    const QString invalid = "48| Talvenor|Invalid input!\r\n";
    const QString port = invalid + "Please enter a valid port (1-65535).     \r\nThe default SSH port is 22.";
    const QString user =
        invalid +
        "A user name cannot begin with \"-\" or hold blanks, control characters or \":\", which would "
        "make it an option or cut it short.     ";
    const QString password = invalid + "A password cannot hold a line break.     ";
    // box points at the form member that must hold the focus after the refusal.
    struct Case {
        const char* port;
        QString user;
        QString password;
        QString message;
        // Member pointer to the box that must get the focus.
        QLineEdit* frmLinuxLogin::*box;
    } cases[] = {
        {"0", "root", "pw", port, &frmLinuxLogin::txtbPort},
        {"00000", "root", "pw", port, &frmLinuxLogin::txtbPort},
        {"22", "bob smith", "pw", user, &frmLinuxLogin::txtbUser},
        {"22", "-oX", "pw", user, &frmLinuxLogin::txtbUser},
        {"22", QString("ro") + QChar(0x7f) + "ot", "pw", user, &frmLinuxLogin::txtbUser},
        {"22", "127.0.0.2:x", "pw", user, &frmLinuxLogin::txtbUser},
        {"22", "root", "pw\r", password, &frmLinuxLogin::txtbPassword1},
        {"22", "root", "first\nsecond", password, &frmLinuxLogin::txtbPassword1},
    };
    // The commands are member-function pointers, so every case runs through add, save and the
    // login test in turn.
    const std::pair<const char*, void (frmLinuxLogin::*)()> commands[] = {
        {"add", &frmLinuxLogin::cmdAddServer_Click},
        {"save", &frmLinuxLogin::cmdSave_Click},
        {"test", &frmLinuxLogin::cmdTest_Click},
    };
    for (const Case& c : cases) {
        for (const auto& [command, click] : commands) {
            // Every command starts from the same box contents, whatever the previous command
            // changed.
            form.txtbServerName->setText("web01");
            form.txtbIPAddress->setText("10.0.0.1");
            form.txtbPort->setText(c.port);
            form.txtbUser->setText(c.user);
            form.txtbPassword1->setText(c.password);
            // Confirms that the box kept the line break as given, so the refusal comes from the
            // check and not from the box dropping the character.
            ASSERT_EQ(form.txtbPassword1->text(), c.password);
            // The focus is moved to the list first, so the focus check proves the command itself
            // moved it.
            form.ServerListbox->setFocus();
            clearUiRecord();
            (form.*click)();
            const std::string what = std::string(command) + " " + c.port + " " + c.user.toStdString();
            EXPECT_EQ(shownBoxes(), QStringList{c.message}) << what;
            EXPECT_EQ(form.focusWidget(), form.*c.box) << what;
            // No console means the login test was refused before pscp started.
            EXPECT_EQ(form.lastTestConsole(), nullptr) << what;
        }
    }
    // After every case and command, the stored record is unchanged and pscp never received a
    // password file.
    const auto login = credentials::read(kSite, "web01");
    ASSERT_TRUE(login);
    EXPECT_EQ(login->password, "stored");
    EXPECT_EQ(login->user, "root");
    EXPECT_FALSE(QFile::exists(tools.filePath("pscp.pw")));

    // An empty box keeps asking for its input.
    const QString missingUser = invalid + "Please enter a User Name.     ";
    // A user of blanks gets the missing-user message, not the unusable-user one. Emptiness is
    // checked first.
    for (const auto& [command, click] : commands) {
        form.txtbPort->setText("22");
        form.txtbUser->setText("  ");
        form.txtbPassword1->setText("pw");
        form.ServerListbox->setFocus();
        clearUiRecord();
        (form.*click)();
        EXPECT_EQ(shownBoxes(), QStringList{missingUser}) << command;
        EXPECT_EQ(form.focusWidget(), form.txtbUser) << command;
    }
    // Points the data folder back to its default for later tests.
    SetDataFolder(DefaultDataFolder());
}

// A directory domain's user name holds "@": add and save keep it, and the
// login test hands it to pscp whole by -l, with the target "host:path".
TEST_F(ManagerTest, UserNameWithAtIsKeptAndHandedOnWhole) {
    QTemporaryDir tools;
    puttyTools::SetFolderForTest(recordingPscpFolder(tools));
    QTemporaryDir data;
    SetDataFolder(data.path());
    frmLinuxLogin& form = open();
    const QString user = "jdoe@corp.example";
    // Clears the boxes so that dc01 is added as a new server.
    form.cmdNewServer_Click();
    form.txtbServerName->setText("dc01");
    form.txtbIPAddress->setText("127.0.0.1");
    form.txtbPort->setText("22");
    form.txtbUser->setText(user);
    form.txtbPassword1->setText("pw");
    clearUiRecord();
    form.cmdAddServer_Click();
    // On failure, the boxes shown are printed to say why.
    ASSERT_TRUE(credentials::read(kSite, "dc01")) << shownBoxes().join("\n").toStdString();
    EXPECT_EQ(credentials::read(kSite, "dc01")->user, user);

    form.txtbUser->setText("ann@corp.example");
    form.txtbPassword1->setText("pw");
    // Save stores the changed user whole, "@" included.
    form.cmdSave_Click();
    EXPECT_EQ(credentials::read(kSite, "dc01")->user, "ann@corp.example");

    form.cmdTest_Click();
    // A QPointer becomes null once the console is deleted, which is what the wait after close
    // relies on.
    QPointer<LoginTestConsole> console = form.lastTestConsole();
    ASSERT_TRUE(console) << shownBoxes().join("\n").toStdString();
    // Waits up to 20 s while events are processed, so the console can see pscp end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return console->finished(); }, 20000));
    console->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return console.isNull(); }, 5000));
    QFile file(tools.filePath("pscp.argv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The recording pscp wrote one argument a line. Empty lines are skipped.
    const QStringList argv = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    const qsizetype l = argv.indexOf("-l");
    ASSERT_GE(l, 0) << argv.join(' ').toStdString();
    // The user follows -l as one argument, "@" and all.
    EXPECT_EQ(argv.value(l + 1), "ann@corp.example");
    // The target holds no "user@" part, so the "@" in the user cannot be confused with the host
    // separator.
    EXPECT_TRUE(argv.contains("127.0.0.1:/var/log/messages")) << argv.join(' ').toStdString();
    SetDataFolder(DefaultDataFolder());
}

// A blank or tab is part of a password: add and save store it as typed, and
// the login test hands pscp exactly those bytes, typed or stored.
TEST_F(ManagerTest, PasswordIsStoredAndUsedAsTyped) {
    QTemporaryDir tools;
    puttyTools::SetFolderForTest(recordingPscpFolder(tools));
    // Path where the recording pscp copies the bytes given to it by -pwfile.
    const QString handed = tools.filePath("pscp.pw");
    QTemporaryDir data;
    SetDataFolder(data.path());
    frmLinuxLogin& form = open();
    // Removes the previous pscp.pw first, so each result comes from this run only. On failure it
    // returns a marker text that cannot equal the expected bytes and names what went wrong.
    const auto loginTest = [&] {
        QFile::remove(handed);
        form.cmdTest_Click();
        QPointer<LoginTestConsole> console = form.lastTestConsole();
        if (!console) return QByteArray("no login test");
        if (!QTest::qWaitFor([&] { return console->finished(); }, 20000)) return QByteArray("pscp hangs");
        console->close();
        EXPECT_TRUE(QTest::qWaitFor([&] { return console.isNull(); }, 5000));
        QFile file(handed);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("no password file");
    };
    // Gives the names web1, web2 and web3.
    int n = 0;
    for (const QString& password : {QString(" leading"), QString("trailing "), QString("\ttab")}) {
        const QString name = "web" + QString::number(++n);
        // The expected file is the UTF-8 password plus one newline. For " leading" that is "
        // leading\n", 9 bytes.
        const QByteArray bytes = password.toUtf8() + '\n';
        form.cmdNewServer_Click();
        form.txtbServerName->setText(name);
        form.txtbIPAddress->setText("127.0.0.1");
        form.txtbPort->setText("22");
        form.txtbUser->setText("root");
        form.txtbPassword1->setText(password);
        form.cmdAddServer_Click();
        ASSERT_TRUE(credentials::read(kSite, name)) << name.toStdString();
        EXPECT_EQ(credentials::read(kSite, name)->password, password) << "added";
        EXPECT_EQ(loginTest(), bytes) << "typed";

        // A different password is written behind the form, so a saved result can only come from
        // save.
        credentials::write(kSite, name, "127.0.0.1", "root", "other", "22");
        form.txtbPassword1->setText(password);
        form.cmdSave_Click();
        EXPECT_EQ(credentials::read(kSite, name)->password, password) << "saved";

        select(form, name); // the box shows the mask: the stored password is used
        ASSERT_EQ(form.txtbPassword1->text(), frmLinuxLogin::passwordMask());
        EXPECT_EQ(loginTest(), bytes) << "stored";
    }
    // Blanks alone are no password: the stored one is used.
    form.txtbPassword1->setText(" \t ");
    EXPECT_EQ(loginTest(), "\ttab\n");
    SetDataFolder(DefaultDataFolder());
}

TEST_F(ManagerTest, AddStoresTheServerSealedAndFetchesItsKey) {
    // Skips when the loopback sshd cannot run here.
    const QString reason = zhqtest::SshdFixture::skipReason();
    if (!reason.isEmpty()) GTEST_SKIP() << reason.toStdString();
    zhqtest::SshdFixture sshd;
    ASSERT_TRUE(sshd.start()) << sshd.error().toStdString();
    QTemporaryDir argsDir;
    const QString argsFile = argsDir.filePath("args");
    // Points the accepting putty at a file for its arguments, which are checked below.
    qputenv("ZHQ_TEST_PUTTY_ARGS", argsFile.toUtf8());
    // "alpha" exists so that the sorted place of the new server can be checked.
    credentials::write(kSite, "alpha", "10.0.0.9", "root", "pw", "22");
    frmLinuxLogin& form = open();
    // The blanks around the name are dropped, and the server is stored and listed as "Loop".
    form.txtbServerName->setText("  Loop  ");
    form.txtbIPAddress->setText("127.0.0.1");
    form.txtbPort->setText(QString::number(sshd.port()));
    form.txtbUser->setText(sshd.user());
    // A colon and a percent sign, both kept by the sealed record.
    form.txtbPassword1->setText("p:ss%word");
    // The VNC value is stored trimmed.
    form.txtbVNC->setText(" vncviewer 127.0.0.1 ");
    form.cmdAddServer_Click();
    // Unset at once, so no later putty run writes to the file.
    qunsetenv("ZHQ_TEST_PUTTY_ARGS");

    // One box: the success message that announces the fingerprint fetch. The fetch itself showed
    // no box.
    EXPECT_EQ(shownBoxes(), QStringList{"64| Talvenor|The server login credentials were     \r\n"
                                        "successfully saved. Trying to get\r\nthe fingerprint now..."});
    const auto login = credentials::read(kSite, "Loop");
    ASSERT_TRUE(login);
    EXPECT_FALSE(login->legacy);
    EXPECT_EQ(login->password, "p:ss%word");
    EXPECT_EQ(login->port, QString::number(sshd.port()));
    EXPECT_EQ(modRegistry::Reg_GetValue(2, serverStore::vncKey(kSite), "Loop"), "vncviewer 127.0.0.1");
    // The Webmin value exists although its box was left empty.
    EXPECT_TRUE(modRegistry::RegSZExist(2, serverStore::webminKey(kSite), "Loop"));
    // Adding creates the server's log file, management link and WinSCP keys.
    for (const QString& key :
         {serverStore::logfilesKey(kSite, "Loop"), serverStore::managementLinksKey(kSite, "Loop"),
          serverStore::winScpKey(kSite, "Loop")})
        EXPECT_TRUE(modRegistry::RegKeyExist(2, key)) << key.toStdString();
    EXPECT_EQ(form.ServerListbox->item(1)->text(), "Loop"); // sorted in after "alpha"
    // The main window is told of the new server only because mainSite is the site it was added to.
    EXPECT_EQ(calls, QStringList{"added Loop"});

    // PuTTY got no password at all; the key it stored is shown.
    QFile args(argsFile);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    // putty got port, user and target, and no password argument.
    EXPECT_EQ(QString::fromUtf8(args.readAll()).split('\n', Qt::SkipEmptyParts),
              (QStringList{"-P", QString::number(sshd.port()), "-l", sshd.user(), "-ssh",
                           sshd.user() + "@127.0.0.1"}));
    EXPECT_TRUE(form.txtbFingerprint->text().startsWith("ssh-ed25519 0x"));
    EXPECT_EQ(form.cmdGetFingerprint->text(), "renew fingerprint");
    EXPECT_TRUE(form.cmdTest->isEnabled());

    // Added again, in another case: refused, nothing written.
    clearUiRecord();
    // The name differs from "Loop" only in case, yet add refuses it.
    form.txtbServerName->setText("LOOP");
    form.cmdAddServer_Click();
    EXPECT_EQ(shownBoxes(),
              QStringList{"48| Talvenor|Server \"LOOP\" was already added.     \r\n"
                          "To save configuration changes please     \r\nuse the save command button!"});
}

TEST_F(ManagerTest, AddInAnotherSiteLeavesTheMainWindowListAlone) {
    // With no putty in this folder, the key fetch fails after the server is stored.
    puttyTools::SetFolderForTest(QString(ZHQ_TEST_FIXTURES) + "/putty/none");
    // The main window shows Lab while the manager adds under the default site, so no callback may
    // run.
    mainSite = "Lab";
    frmLinuxLogin& form = open();
    form.txtbServerName->setText("web09");
    form.txtbIPAddress->setText("10.0.0.9");
    form.txtbUser->setText("root");
    form.txtbPassword1->setText("pw");
    form.cmdAddServer_Click();
    EXPECT_TRUE(calls.isEmpty());
    // Two boxes are expected: the first from the add itself and the second saying putty is
    // missing.
    const QStringList boxes = shownBoxes();
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[1],
              "16| Talvenor|The PuTTY SSH Client...\r\n" + QString(ZHQ_TEST_FIXTURES) +
                  "/putty/none/putty       \r\nis missing, the fingerprint could not be saved!       \r\n");
    EXPECT_TRUE(credentials::read(kSite, "web09")); // stored all the same
}

// Lists left under a new server's name, which no server of the site holds
// (another copy of the program stored them for a server it had not yet seen
// deleted), are not inherited: the new server starts with empty lists.
TEST_F(ManagerTest, ANewServerStartsWithEmptyLists) {
    puttyTools::SetFolderForTest(QString(ZHQ_TEST_FIXTURES) + "/putty/none");
    // Leftovers under "WEB09", in other case, and a WinSCP subkey "deeper" stand for lists another
    // copy left behind.
    modRegistry::Reg_SetString(2, serverStore::logfilesKey(kSite, "WEB09"), "orph", "/var/log/orph");
    modRegistry::RegCreate(2, serverStore::winScpKey(kSite, "web09") + "\\deeper");
    frmLinuxLogin& form = open();
    form.txtbServerName->setText("web09");
    form.txtbIPAddress->setText("10.0.0.9");
    form.txtbUser->setText("root");
    form.txtbPassword1->setText("pw");
    form.cmdAddServer_Click();
    ASSERT_TRUE(credentials::read(kSite, "web09"));
    for (const QString& key :
         {serverStore::logfilesKey(kSite, "web09"), serverStore::managementLinksKey(kSite, "web09"),
          serverStore::winScpKey(kSite, "web09")}) {
        // Opens each key directly in the hive, so the check sees its raw contents, subkeys
        // included.
        platform::registry::ScopedKey k(platform::registry::HKEY_LOCAL_MACHINE, key);
        ASSERT_TRUE(k.ok()) << key.toStdString();
        // An empty snapshot means neither the orphaned value nor the "deeper" subkey survived the
        // add, the upper-case "WEB09" key included.
        EXPECT_EQ(hiveSnapshot(k.handle(), key), QStringList{});
    }
}

TEST_F(ManagerTest, SaveNeedsTheListedServerAndAFreshPassword) {
    credentials::write(kSite, "web01", "10.0.0.1", "root", "old", "22");
    frmLinuxLogin& form = open();
    // web99 is not listed, so save refuses it and points to add.
    form.txtbServerName->setText("web99");
    form.cmdSave_Click();
    EXPECT_EQ(shownBoxes(), QStringList{"48| Talvenor|Server \"web99\" was not found.     \r\n"
                                        "Please use the add command button     \r\nto add a new server."});
    select(form, "web01");
    clearUiRecord();
    form.cmdSave_Click(); // the box still shows the mask
    EXPECT_EQ(shownBoxes(), QStringList{"48| Talvenor|Authorization required:\r\n"
                                        "please re-enter the password for user root!     \r\n"});
    // After the refusal the mask is taken out of the password box.
    EXPECT_EQ(form.txtbPassword1->text(), "");
    // The stored password is untouched by the refused save.
    EXPECT_EQ(credentials::read(kSite, "web01")->password, "old");

    // An old scrambled record becomes sealed when saved.
    modRegistry::Reg_SetString(2, serverStore::serverKey(kSite), "web01",
                               modPassword::EncodeString("10.0.0.1:root:old", modPassword::kScramblerKey));
    form.txtbPassword1->setText("new:one");
    form.txtbPort->setText("2200");
    clearUiRecord();
    form.cmdSave_Click();
    EXPECT_EQ(shownBoxes(),
              QStringList{"64| Talvenor|The server login credentials were     \r\nsuccessfully saved."});
    EXPECT_TRUE(Secrets::IsSealed(modRegistry::Reg_GetValue(2, serverStore::serverKey(kSite), "web01")));
    EXPECT_EQ(credentials::read(kSite, "web01")->password, "new:one");
    EXPECT_EQ(credentials::read(kSite, "web01")->port, "2200");
}

// With the settings file's disk full, add and save store nothing and end
// in the error capture instead of their success boxes.
TEST_F(ManagerTest, AddAndSaveOnAFullDiskGoToTheErrorCapture) {
    // The small disk is mounted beside the test hive, and the settings are reopened on it.
    const QString folder = QFileInfo(hiveFile()).absolutePath() + "/small";
    zhqtest::SmallDisk disk(folder);
    // Skips where no small disk can be made.
    if (!disk.skipReason().isEmpty()) GTEST_SKIP() << disk.skipReason().toStdString();
    const QString hive = folder + "/registry.db";
    platform::registry::reopenHive(hive);
    // The new hive starts empty, so the sites and default site from SetUp are stored again in it.
    modRegistry::Reg_SetString(2, settings::kSitesKey, kSite, "");
    modRegistry::Reg_SetString(2, settings::kServerKey, "DefaultSite", kSite);
    // Written while there is still room, so a stored web01 exists to be saved over later.
    ASSERT_TRUE(credentials::write(kSite, "web01", "10.0.0.1", "root", "old", "22"));
    int reports = 0;
    // Counts each error report instead of showing it.
    modHandleErr::SetErrorReportPresenter([&] { ++reports; });
    frmLinuxLogin& form = open();
    // Filled only after the form has loaded, so loading works and only the commands' writes fail.
    disk.fill();

    form.txtbServerName->setText("web02");
    form.txtbIPAddress->setText("10.0.0.2");
    form.txtbUser->setText("root");
    form.txtbPassword1->setText("pw");
    // Runs the click inside the program's event handler wrapper, which routes the failure into the
    // error capture.
    EventHandler("frmLinuxLogin.cmdAddServer_Click", {}, [&] { form.cmdAddServer_Click(); });
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(modHuntERR31::SavedError().Number, errDiskFull);
    EXPECT_TRUE(
        modHuntERR31::fnErrorReportText().contains("The settings file " + hive + " could not be written"))
        << modHuntERR31::fnErrorReportText().toStdString();
    EXPECT_EQ(shownBoxes(), QStringList{}) << "no success box";
    // The failed add neither lists web02 nor tells the main window.
    EXPECT_TRUE(form.ServerListbox->findItems("web02", Qt::MatchExactly).isEmpty());
    EXPECT_TRUE(calls.isEmpty());

    select(form, "web01");
    form.txtbPassword1->setText("new");
    EventHandler("frmLinuxLogin.cmdSave_Click", {}, [&] { form.cmdSave_Click(); });
    EXPECT_EQ(reports, 2);
    EXPECT_EQ(shownBoxes(), QStringList{}) << "no success box";
    modHandleErr::SetErrorReportPresenter(nullptr);

    // After a restart: web01 as it was, no web02 at all.
    unloadLinuxLoginForm();
    platform::registry::reopenHive(hive);
    EXPECT_EQ(credentials::read(kSite, "web01")->password, "old");
    EXPECT_FALSE(credentials::read(kSite, "web02"));
    for (const QString& key : {serverStore::vncKey(kSite), serverStore::webminKey(kSite)})
        EXPECT_FALSE(modRegistry::RegSZExist(2, key, "web02"));
    EXPECT_FALSE(modRegistry::RegKeyExist(2, serverStore::logfilesKey(kSite, "web02")));
    // Returns to the fixture's own hive.
    platform::registry::reopenHive(hiveFile());
}

// A server is stored only under a site the store holds. Where another copy
// of the program removed or renamed the site the manager still lists, add
// and save store nothing (a server under a site that is not stored shows
// nowhere after a restart), say why, and claim no success.
TEST_F(ManagerTest, AServerIsNeverStoredUnderASiteTheStoreLacks) {
    const struct {
        const char* name;
        bool holdsWeb01; // else the site is empty and web02 is typed in
        // Runs after the boxes are filled, so the manager's list and site combo still show Lab as
        // stored.
        void (*otherCopy)();
        void (frmLinuxLogin::*command)();
    } cases[] = {
        {"add, the site removed", false,
         [] {
             // Removes Lab from the sites and drops its server key.
             modRegistry::Reg_DeleteValue(2, settings::kSitesKey, "Lab");
             modRegistry::Reg_DeleteKey(2, serverStore::serverKey("Lab"));
         },
         &frmLinuxLogin::cmdAddServer_Click},
        {"save, the site renamed", true,
         [] {
             // Renames Lab to Munich by storing the new site with web01 under it, then removing
             // Lab and its server.
             modRegistry::Reg_SetString(2, settings::kSitesKey, "Munich", "");
             modRegistry::Reg_DeleteValue(2, settings::kSitesKey, "Lab");
             credentials::write("Munich", "web01", "10.0.0.1", "root", "old", "22");
             modRegistry::Reg_DeleteValue(2, serverStore::serverKey("Lab"), "web01");
             modRegistry::Reg_DeleteKey(2, serverStore::serverKey("Lab"));
         },
         &frmLinuxLogin::cmdSave_Click},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Lab is stored again for each case, since the case before removed it.
        modRegistry::Reg_SetString(2, settings::kSitesKey, "Lab", "");
        if (c.holdsWeb01) {
            ASSERT_TRUE(credentials::write("Lab", "web01", "10.0.0.1", "root", "old", "22"));
        }
        frmLinuxLogin& form = open();
        // Picks Lab in the combo, and the click loads its servers.
        form.cbSite->setCurrentIndex(form.cbSite->findText("Lab"));
        form.cbSite_Click();
        if (c.holdsWeb01) {
            select(form, "web01");
        } else {
            form.txtbServerName->setText("web02");
            form.txtbIPAddress->setText("10.0.0.2");
            form.txtbUser->setText("root");
        }
        form.txtbPassword1->setText("new");
        c.otherCopy();
        // Only callbacks caused by the command itself must be seen.
        calls.clear();
        clearUiRecord();
        (form.*c.command)();
        EXPECT_EQ(shownBoxes(),
                  QStringList{"48| Talvenor|The location, site or group \"Lab\" is not stored,     " + kCrLf +
                              "the server could not be saved!     "});
        EXPECT_TRUE(calls.isEmpty()) << calls.join(", ").toStdString();
        QStringList listed;
        for (int i = 0; i < form.ServerListbox->count(); ++i)
            listed << form.ServerListbox->item(i)->text();
        // The list is left as it was: web01 stays listed for save and nothing is listed for add.
        EXPECT_EQ(listed, c.holdsWeb01 ? QStringList{"web01"} : QStringList{});
        // The form is unloaded before the store is checked, so the check sees only what was
        // written.
        unloadLinuxLoginForm();
        for (const char* server : {"web01", "web02"}) {
            for (const QString& key :
                 {serverStore::serverKey("Lab"), serverStore::vncKey("Lab"), serverStore::webminKey("Lab")})
                EXPECT_FALSE(modRegistry::RegSZExist(2, key, server)) << key.toStdString() << " " << server;
            EXPECT_FALSE(modRegistry::RegKeyExist(2, serverStore::logfilesKey("Lab", server))) << server;
        }
        if (c.holdsWeb01) {
            // The renamed site's record stays as the other copy wrote it.
            EXPECT_EQ(credentials::read("Munich", "web01")->password, "old") << "as the other copy stored it";
        }
        // Removes Munich so the next case starts from SetUp's sites.
        modRegistry::Reg_DeleteValue(2, serverStore::serverKey("Munich"), "web01");
        modRegistry::Reg_DeleteKey(2, serverStore::serverKey("Munich"));
        modRegistry::Reg_DeleteValue(2, settings::kSitesKey, "Munich");
    }
}

// Another copy of the program added a server "dup" after this manager filled
// its list. Add refuses the name as one of its own list: the other copy's
// server stays as it stored it, nothing of this one is stored, and the list
// shows "dup" now, so that save finds it.
TEST_F(ManagerTest, AddRefusesAServerNameAnotherCopyHasJustTaken) {
    frmLinuxLogin& form = open();
    form.cbSite->setCurrentIndex(form.cbSite->findText("Lab"));
    form.cbSite_Click();
    // Writes behind the manager's back after its list was filled, so the list does not hold "dup".
    storeAsAnotherCopy(serverStore::serverKey("Lab"), "dup", "the other copy's record");
    storeAsAnotherCopy(serverStore::vncKey("Lab"), "dup", "vncviewer 10.0.0.9");
    // Differs from the stored "dup" only in case.
    form.txtbServerName->setText("DUP");
    form.txtbIPAddress->setText("10.0.0.2");
    form.txtbUser->setText("admin");
    form.txtbPassword1->setText("mine");
    form.txtbVNC->setText("vncviewer 10.0.0.2");
    calls.clear();
    clearUiRecord();
    form.cmdAddServer_Click();
    EXPECT_EQ(shownBoxes(), QStringList{"48| Talvenor|Server \"DUP\" was already added.     " + kCrLf +
                                        "To save configuration changes please     " + kCrLf +
                                        "use the save command button!"});
    EXPECT_TRUE(calls.isEmpty()) << calls.join(", ").toStdString();
    // The other copy's server and VNC values are unchanged, and no Webmin value or log file key
    // was made.
    EXPECT_EQ(modRegistry::Reg_GetValue(2, serverStore::serverKey("Lab"), "dup"), "the other copy's record");
    EXPECT_EQ(modRegistry::Reg_GetValue(2, serverStore::vncKey("Lab"), "dup"), "vncviewer 10.0.0.9");
    EXPECT_FALSE(modRegistry::RegSZExist(2, serverStore::webminKey("Lab"), "dup"));
    EXPECT_FALSE(modRegistry::RegKeyExist(2, serverStore::logfilesKey("Lab", "dup")));
    // The list now holds the other copy's server, compared without regard to case.
    ASSERT_EQ(form.ServerListbox->count(), 1);
    EXPECT_EQ(form.ServerListbox->item(0)->text().compare("dup", Qt::CaseInsensitive), 0);
}

// Another copy of the program deleted the server this manager shows. Save
// does not bring it back without its lists: it says the server is not found,
// stores nothing, and lists it no more, so that add takes it.
TEST_F(ManagerTest, SaveRefusesAServerAnotherCopyHasJustDeleted) {
    ASSERT_TRUE(credentials::write(kSite, "web01", "10.0.0.1", "root", "old", "22"));
    frmLinuxLogin& form = open();
    select(form, "web01");
    form.txtbPassword1->setText("new");
    // Deleted behind the form, which still lists web01.
    modRegistry::Reg_DeleteValue(2, serverStore::serverKey(kSite), "web01"); // the other copy
    clearUiRecord();
    form.cmdSave_Click();
    EXPECT_EQ(shownBoxes(),
              QStringList{"48| Talvenor|Server \"web01\" was not found.     " + kCrLf +
                          "Please use the add command button     " + kCrLf + "to add a new server."});
    // The refused server is taken off the list, so the next add can use the name.
    EXPECT_EQ(form.ServerListbox->count(), 0);
    // No VNC or Webmin value was made for the deleted server either.
    for (const QString& key :
         {serverStore::serverKey(kSite), serverStore::vncKey(kSite), serverStore::webminKey(kSite)})
        EXPECT_FALSE(modRegistry::RegSZExist(2, key, "web01")) << key.toStdString();
}

TEST_F(ManagerTest, HostKeyRenewAndDelete) {
    credentials::write(kSite, "web01", "10.0.0.1", "root", "pw", "22");
    addHostKeyLine("ssh-ed25519@22:10.0.0.1 0x1,0x2");
    addHostKeyLine("rsa2@22:10.0.0.1 0x10001,0x3");
    addHostKeyLine("rsa2@22:10.0.0.2 0x10001,0x4");
    // Queries PuTTY's store file directly to see which keys remain.
    const puttyhostkeys::HostKeyStore store(puttyDir() + "/sshhostkeys");
    frmLinuxLogin& form = open();
    select(form, "web01");
    ASSERT_EQ(form.cmdGetFingerprint->text(), "renew fingerprint");

    // No to the renew question (the default): nothing changes.
    clearUiRecord();
    form.cmdGetFingerprint_Click();
    EXPECT_EQ(shownBoxes(), QStringList{"292| Talvenor|Renew the fingerprint of server \"web01\" now?     "});
    EXPECT_TRUE(store.isKnown("10.0.0.1", 22));

    // Delete: title without the blank; every key type of the server goes.
    UiAnswer yes;
    yes.button = vbYes;
    queueUiAnswer(yes);
    clearUiRecord();
    form.cmdDeleteFingerprint_Click();
    EXPECT_EQ(shownBoxes(), QStringList{"292|Talvenor|Delete the fingerprint of server \"web01\" now?     "});
    EXPECT_FALSE(store.isKnown("10.0.0.1", 22));
    EXPECT_TRUE(store.isKnown("10.0.0.2", 22));
    EXPECT_EQ(form.txtbFingerprint->text(), "");
    EXPECT_EQ(form.cmdGetFingerprint->text(), "get fingerprint");
    EXPECT_FALSE(form.cmdDeleteFingerprint->isEnabled());
}

// A PuTTY folder in dir whose putty cannot run: the stand-in script without
// the right to run it, or a file that may run but is no program.
QString puttyThatCannotRun(const QTemporaryDir& dir, bool executable) {
    // Different folder names let both kinds of broken putty sit in one temporary folder.
    const QString folder = dir.filePath(executable ? "no-program" : "not-executable");
    QDir().mkpath(folder);
    QFile putty(folder + "/putty");
    // An empty result tells the caller the file could not be made. Callers assert it is not empty.
    if (!putty.open(QIODevice::WriteOnly)) return {};
    QFile script(QString(ZHQ_TEST_FIXTURES) + "/putty/accepting/putty");
    // A runnable file holding only the opening of an ELF header fails to start with ENOEXEC. A
    // non-runnable copy of the accepting script, or a bare "#!/bin/sh" when that cannot be read,
    // fails with EACCES.
    putty.write(executable ? QByteArray("\177ELF")
                           : (script.open(QIODevice::ReadOnly) ? script.readAll() : "#!/bin/sh\n"));
    putty.close();
    // Execute bits for everyone on the runnable file. Read-only bits on the other, so running it
    // is refused.
    putty.setPermissions(executable
                             ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup |
                                   QFile::ExeOther
                             : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return folder;
}

// The box that says why PuTTY's window did not come up, with the system's
// reason for errno.
QString notStartedBox(const QString& folder, int error) {
    // The reason is whatever std::strerror returns for the error number, taken in the local 8-bit
    // encoding.
    return "16| Talvenor|The PuTTY SSH Client...\r\n" + folder + "/putty       \r\ncould not be started (" +
           QString::fromLocal8Bit(std::strerror(error)) +
           "),\r\nthe fingerprint could not be got!       \r\n";
}

// A renew that cannot start PuTTY's window says why and leaves PuTTY's
// store as it was, byte for byte and with its mode: the stored key, the
// fingerprint box and the buttons stay, for this server and every other on
// that host and port. Whatever can be checked is refused before the
// question; a putty that may run but is no program fails at its start, after
// the deletion, which is then undone. The user name is refused whether typed
// or stored.
TEST_F(ManagerTest, ARenewThatCannotStartKeepsTheStoredKey) {
    // Keys for another host, for another port of this host, and two types for this host on port
    // 22, the last with a trailing CR. All must survive byte for byte.
    addHostKeyLine("rsa2@22:10.0.0.2 0x10001,0x4");
    addHostKeyLine("ssh-ed25519@22:10.0.0.1 0x1,0x2");
    addHostKeyLine("rsa2@2222:10.0.0.1 0x10001,0x5");
    addHostKeyLine("rsa2@22:10.0.0.1 0x10001,0x3\r");
    QFile file(puttyDir() + "/sshhostkeys");
    // The mode is set and recorded so that a rewrite which changes the mode would show.
    ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    const QFile::Permissions mode = file.permissions();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray keys = file.readAll();
    file.close();
    QTemporaryDir argsDir;
    const QString argsFile = argsDir.filePath("args");
    // The file exists only if a putty ran. ScopedEnv unsets the variable when the test ends.
    const zhqtest::ScopedEnv puttyArgs("ZHQ_TEST_PUTTY_ARGS", argsFile.toUtf8());
    QTemporaryDir broken;
    const QString notExecutable = puttyThatCannotRun(broken, false);
    const QString noProgram = puttyThatCannotRun(broken, true);
    ASSERT_FALSE(notExecutable.isEmpty());
    ASSERT_FALSE(noProgram.isEmpty());
    const QString accepting = QString(ZHQ_TEST_FIXTURES) + "/putty/accepting";
    const QString invalid = "48| Talvenor|Invalid input!\r\n";
    // The message for an unusable user, taken from puttyTools, with blanks added after it.
    const QString badUser = invalid + puttyTools::unusableUserText() + "     ";
    const QString badHost = invalid + "Please enter a valid IP Address.     ";
    const QString badPort = "48| Talvenor|Invalid Port!\r\nPlease enter a valid port (1-65535).     \r\n"
                            "The default SSH port is 22.";
    const QString question = "292| Talvenor|Renew the fingerprint of server \"web01\" now?     ";
    const struct {
        const char* layout;
        QString storedUser, user, host, port;
        QString puttyFolder;
        bool asked; // the renew question comes before the box
        QString box;
        // Box that must hold the focus, or nullptr where no box is to blame.
        QLineEdit* frmLinuxLogin::*focus;
    } cases[] = {
        {"a blank in the typed name", "root", "j doe", "10.0.0.1", "22", accepting, false, badUser,
         &frmLinuxLogin::txtbUser},
        {"a colon in the typed name", "root", "ad:min", "10.0.0.1", "22", accepting, false, badUser,
         &frmLinuxLogin::txtbUser},
        {"an option as the name", "root", "-oProxyCommand=x", "10.0.0.1", "22", accepting, false, badUser,
         &frmLinuxLogin::txtbUser},
        {"a stored name with a colon", "ad:min", "", "10.0.0.1", "22", accepting, false, badUser,
         &frmLinuxLogin::txtbUser},
        {"a stored name with a blank", "j doe", "", "10.0.0.1", "22", accepting, false, badUser,
         &frmLinuxLogin::txtbUser},
        {"a host PuTTY reads as an option", "root", "root", "-oProxyCommand=x", "22", accepting, false,
         badHost, &frmLinuxLogin::txtbIPAddress},
        {"port 0", "root", "root", "10.0.0.1", "0", accepting, false, badPort, &frmLinuxLogin::txtbPort},
        {"no port number", "root", "root", "10.0.0.1", "x", accepting, false, badPort,
         &frmLinuxLogin::txtbPort},
        {"PuTTY missing", "root", "root", "10.0.0.1", "22", QString(ZHQ_TEST_FIXTURES) + "/putty/none", false,
         "16| Talvenor|The PuTTY SSH Client...\r\n" + QString(ZHQ_TEST_FIXTURES) +
             "/putty/none/putty       \r\nis missing, the fingerprint could not be got!       \r\n",
         nullptr},
        {"PuTTY not executable", "root", "root", "10.0.0.1", "22", notExecutable, false,
         notStartedBox(notExecutable, EACCES), nullptr},
        {"PuTTY executable but no program", "root", "root", "10.0.0.1", "22", noProgram, true,
         notStartedBox(noProgram, ENOEXEC), nullptr},
    };
    for (const auto& c : cases) {
        // The stored user differs per case, so names that are stored as well as typed ones are
        // checked.
        credentials::write(kSite, "web01", "10.0.0.1", c.storedUser, "pw", "22");
        puttyTools::SetFolderForTest(c.puttyFolder);
        frmLinuxLogin& form = open();
        select(form, "web01");
        ASSERT_EQ(form.cmdGetFingerprint->text(), "renew fingerprint") << c.layout;
        const QString fingerprint = form.txtbFingerprint->text();
        ASSERT_FALSE(fingerprint.isEmpty()) << c.layout;
        // An empty typed user leaves the stored user shown in the box.
        if (!c.user.isEmpty()) form.txtbUser->setText(c.user);
        form.txtbIPAddress->setText(c.host);
        form.txtbPort->setText(c.port);
        UiAnswer yes;
        yes.button = vbYes;
        queueUiAnswer(yes); // should the question come, the answer is yes
        clearUiRecord();
        form.cmdGetFingerprint_Click();
        // Only the putty that is runnable but no program gets past the checks to the question. Its
        // failure comes after the yes.
        EXPECT_EQ(shownBoxes(), (c.asked ? QStringList{question, c.box} : QStringList{c.box})) << c.layout;
        if (c.focus) {
            EXPECT_EQ(form.focusWidget(), form.*c.focus) << c.layout;
        }
        // Drops the queued yes where no question came, so it cannot answer a question in the next
        // case.
        clearUiScript();
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The key file and its mode are unchanged even where the key was deleted before the start
        // failed.
        EXPECT_EQ(file.readAll(), keys) << c.layout;
        file.close();
        EXPECT_EQ(file.permissions(), mode) << c.layout;
        EXPECT_FALSE(QFileInfo::exists(argsFile)) << c.layout << ": PuTTY was started";
        EXPECT_EQ(form.txtbFingerprint->text(), fingerprint) << c.layout;
        EXPECT_EQ(form.cmdGetFingerprint->text(), "renew fingerprint") << c.layout;
        EXPECT_TRUE(form.cmdGetFingerprint->isEnabled()) << c.layout;
        EXPECT_TRUE(form.cmdDeleteFingerprint->isEnabled()) << c.layout;
        // Unloads the form so the next case opens a new one with its own putty folder.
        unloadLinuxLoginForm();
    }
}

// "get fingerprint" with a putty that cannot run says why, with the
// system's reason, and leaves PuTTY's store and the buttons as they were.
TEST_F(ManagerTest, GetFingerprintWithAPuttyThatCannotRunSaysWhy) {
    // A key for another host gives the store file contents to compare against.
    addHostKeyLine("ssh-ed25519@22:10.0.0.2 0x1,0x2");
    credentials::write(kSite, "web01", "10.0.0.1", "root", "pw", "22");
    QFile file(puttyDir() + "/sshhostkeys");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray keys = file.readAll();
    file.close();
    QTemporaryDir argsDir;
    const QString argsFile = argsDir.filePath("args");
    const zhqtest::ScopedEnv puttyArgs("ZHQ_TEST_PUTTY_ARGS", argsFile.toUtf8());
    QTemporaryDir broken;
    const struct {
        bool executable;
        int error;
    } cases[] = {{false, EACCES}, {true, ENOEXEC}};
    for (const auto& c : cases) {
        const QString folder = puttyThatCannotRun(broken, c.executable);
        ASSERT_FALSE(folder.isEmpty());
        puttyTools::SetFolderForTest(folder);
        frmLinuxLogin& form = open();
        select(form, "web01");
        // No stored key matches web01, so the button offers get, not renew.
        ASSERT_EQ(form.cmdGetFingerprint->text(), "get fingerprint");
        clearUiRecord();
        form.cmdGetFingerprint_Click();
        EXPECT_EQ(shownBoxes(), QStringList{notStartedBox(folder, c.error)});
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), keys);
        file.close();
        EXPECT_FALSE(QFileInfo::exists(argsFile)) << "PuTTY was started";
        EXPECT_EQ(form.txtbFingerprint->text(), "");
        EXPECT_EQ(form.cmdGetFingerprint->text(), "get fingerprint");
        EXPECT_TRUE(form.cmdGetFingerprint->isEnabled());
        // Delete stays off, since no key was stored.
        EXPECT_FALSE(form.cmdDeleteFingerprint->isEnabled());
        unloadLinuxLoginForm();
    }
}

TEST_F(ManagerTest, PuttyWindowRefusedOrLeftOpen) {
    credentials::write(kSite, "web01", "127.0.0.1", "root", "pw", "22");
    frmLinuxLogin& form = open();
    select(form, "web01");
    // Left open: ended after 60 seconds of the program's clock (run fast here).
    Clock::SetSpeedFactor(2000);
    puttyTools::SetFolderForTest(QString(ZHQ_TEST_FIXTURES) + "/putty/hanging");
    // The putty in this folder never ends, so the fetch returns TimedOut.
    EXPECT_EQ(puttyTools::FetchHostKeyInPuttyWindow("127.0.0.1", "root", "22"),
              puttyTools::FetchResult::TimedOut);
    Clock::SetSpeedFactor(1);
    // A host beginning with "-" is refused as BadHost, and a user beginning with "-" as BadUser,
    // each without a putty run.
    EXPECT_EQ(puttyTools::FetchHostKeyInPuttyWindow("-oProxyCommand=x", "root", "22"),
              puttyTools::FetchResult::BadHost);
    EXPECT_EQ(puttyTools::FetchHostKeyInPuttyWindow("127.0.0.1", "-x", "22"),
              puttyTools::FetchResult::BadUser);

    // The rest needs the loopback sshd and is skipped without it.
    const QString reason = zhqtest::SshdFixture::skipReason();
    if (!reason.isEmpty()) GTEST_SKIP() << reason.toStdString();
    zhqtest::SshdFixture sshd;
    ASSERT_TRUE(sshd.start()) << sshd.error().toStdString();
    puttyTools::SetFolderForTest(QString(ZHQ_TEST_FIXTURES) + "/putty/refusing");
    // The click uses the port typed in the box, not the stored 22.
    form.txtbPort->setText(QString::number(sshd.port()));
    form.cmdGetFingerprint_Click();
    // A refused key leaves the box empty and the button on get.
    EXPECT_EQ(form.txtbFingerprint->text(), "");
    EXPECT_EQ(form.cmdGetFingerprint->text(), "get fingerprint");
    puttyTools::SetFolderForTest(QString(ZHQ_TEST_FIXTURES) + "/putty/accepting");
    form.cmdGetFingerprint_Click();
    EXPECT_TRUE(form.txtbFingerprint->text().startsWith("ssh-ed25519 0x"));
    EXPECT_EQ(form.cmdGetFingerprint->text(), "renew fingerprint");
    EXPECT_TRUE(form.cmdDeleteFingerprint->isEnabled());
}

TEST_F(ManagerTest, LoginTestCopiesTheSyslogIntoItsOwnFileInFrontOfTheManager) {
    const QString reason = zhqtest::SshdFixture::skipReason();
    if (!reason.isEmpty()) GTEST_SKIP() << reason.toStdString();
    zhqtest::SshdFixture sshd;
    ASSERT_TRUE(sshd.start()) << sshd.error().toStdString();
    // Stores the sshd's host key in PuTTY's folder, so pscp starts without asking.
    ASSERT_TRUE(sshd.acceptHostKey(puttyDir()));
    // The file pscp copies from the server.
    ASSERT_TRUE(sshd.serveFile("/var/log/messages", "Jan 12 10:01:00 loop sshd[1]: login test line\n"));
    QTemporaryDir data;
    SetDataFolder(data.path());
    QDir().mkpath(data.filePath("Linux"));
    // The copy must go to a file of its own and leave this one as written.
    QFile shown(data.filePath("Linux/messages.txt")); // the log the main window may show
    ASSERT_TRUE(shown.open(QIODevice::WriteOnly));
    shown.write("shown log\n");
    shown.close();
    // Uses the PuTTY tools from the build folder, a pscp that logs in.
    puttyTools::SetFolderForTest(QString(ZHQ_BIN_DIR) + "/PuTTY");
    credentials::write(kSite, "loop", "127.0.0.1", sshd.user(), sshd.password(),
                       QString::number(sshd.port()));
    frmLinuxLogin& form = open();
    select(form, "loop");
    ASSERT_TRUE(form.cmdTest->isEnabled());
    form.cmdTest_Click();
    LoginTestConsole* console = form.lastTestConsole();
    ASSERT_NE(console, nullptr);
    // Owned by the manager, so it stays in front of it and is usable while it is open.
    EXPECT_EQ(console->parentWidget(), &form);
    EXPECT_TRUE(console->isWindow());
    EXPECT_TRUE(console->isVisible());
    // QTRY_VERIFY processes events while waiting, up to the given milliseconds.
    QTRY_VERIFY_WITH_TIMEOUT(console->finished(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(console->output().contains("login test passed"), 5000);
    // The password is never echoed in the console output.
    EXPECT_FALSE(console->output().contains(sshd.password()));
    QFile copy(LoginTestCopyFile());
    // The copy lies in the temporary data folder set above.
    EXPECT_TRUE(LoginTestCopyFile().startsWith(data.path()));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), "Jan 12 10:01:00 loop sshd[1]: login test line\n");
    ASSERT_TRUE(shown.open(QIODevice::ReadOnly));
    EXPECT_EQ(shown.readAll(), "shown log\n");
    zhqtest::saveScreenshot(console->grab(), "zhq-logintest-console.png");
    console->close();
    SetDataFolder(DefaultDataFolder());

    // Without pscp the test names the Secure Copy tool.
    puttyTools::SetFolderForTest(QString(ZHQ_TEST_FIXTURES) + "/putty/accepting");
    clearUiRecord();
    form.cmdTest_Click();
    ASSERT_EQ(shownBoxes().size(), 1);
    // The box names the path PscpPath() gives, with its trailing blanks and line breaks.
    EXPECT_EQ(shownBoxes()[0], "16| Talvenor|The PuTTY Secure Copy Tool...\r\n" + puttyTools::PscpPath() +
                                   "       \r\nis missing, the test could not be done!       \r\n");
}

TEST_F(ManagerTest, HostKeyAcceptedButPuttyLeftOpenShowsTheStoredKey) {
    const QString reason = zhqtest::SshdFixture::skipReason();
    if (!reason.isEmpty()) GTEST_SKIP() << reason.toStdString();
    zhqtest::SshdFixture sshd;
    ASSERT_TRUE(sshd.start()) << sshd.error().toStdString();
    credentials::write(kSite, "web01", "127.0.0.1", "root", "pw", QString::number(sshd.port()));
    frmLinuxLogin& form = open();
    select(form, "web01");
    // No key is stored for this port yet, so the login test is off.
    ASSERT_FALSE(form.cmdTest->isEnabled());
    // The user accepts the key, then leaves PuTTY at its password prompt until the limit ends it.
    puttyTools::SetFolderForTest(QString(ZHQ_TEST_FIXTURES) + "/putty/left-open");
    // The limit passes once plink has stored the key, however long that takes.
    zhqtest::HeldClock clock;
    const QByteArray entry = "@" + QByteArray::number(sshd.port()) + ":127.0.0.1 ";
    clock.advanceWhen(
        [&] {
            QFile store(puttyDir() + "/sshhostkeys");
            return store.open(QIODevice::ReadOnly) && store.readAll().contains(entry);
        },
        puttyTools::kHostKeyWindowSeconds * 1000);
    // The click returns once the limit has passed. The key stored before it is then shown, and
    // test and delete are enabled.
    form.cmdGetFingerprint_Click();
    EXPECT_TRUE(form.txtbFingerprint->text().startsWith("ssh-ed25519 0x"))
        << form.txtbFingerprint->text().toStdString();
    EXPECT_EQ(form.cmdGetFingerprint->text(), "renew fingerprint");
    EXPECT_TRUE(form.cmdGetFingerprint->isEnabled());
    EXPECT_TRUE(form.cmdDeleteFingerprint->isEnabled());
    EXPECT_TRUE(form.cmdTest->isEnabled());
}

TEST_F(ManagerTest, ButtonsKeepTheirPlaceAndRoomForTheirCaptions) {
    frmLinuxLogin& form = open();
    // Positions are taken before the caption grows from "get fingerprint" to "renew fingerprint".
    const QRect before = form.cmdGetFingerprint->geometry();
    const QRect deleteBefore = form.cmdDeleteFingerprint->geometry();
    form.cmdGetFingerprint->setText("renew fingerprint");
    // Pending events run and the layout is activated, so any relayout from the new caption takes
    // effect before the comparison.
    QApplication::processEvents();
    form.layout()->activate();
    EXPECT_EQ(form.cmdGetFingerprint->geometry(), before);
    EXPECT_EQ(form.cmdDeleteFingerprint->geometry(), deleteBefore);
    // Every push button must be at least 20 px wider than its caption. The "&" mnemonic marker is
    // removed first, so "&Save" is measured as "Save".
    for (QPushButton* b : form.findChildren<QPushButton*>()) {
        const int text = b->fontMetrics().horizontalAdvance(b->text().remove('&'));
        EXPECT_GE(b->width(), text + 20) << b->objectName().toStdString();
    }
}

TEST_F(ManagerTest, ClosingRefreshesTheMainWindowLists) {
    frmLinuxLogin& form = open();
    zhqtest::saveScreenshot(form.grab(), "zhq-frmLinuxLogin.png");
    // Escape closes the window.
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
    // Closing refreshes the main window and then selects the server it reports, "web01" from
    // SetUp.
    EXPECT_EQ(calls, (QStringList{"refresh", "select web01"}));
}

} // namespace
