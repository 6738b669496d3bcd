// The server lists of the real main window: a site without servers, site
// names that cannot name a key, the login check reading the window's
// selection, and the server manager bringing the lists into line.
#include "mainwindow/mainwindowfixture.h"

#include "app/core/modRegistry.h"
#include "app/core/settings.h"
#include "app/servers/credentials.h"
#include "app/servers/frmLinuxLogin.h"
#include "app/servers/frmServerLists.h"
#include "app/mainwindow/Mainfrm.h"
#include "app/mainwindow/coolbar.h"
#include "app/servers/globals.h"
#include "app/servers/logincheck.h"
#include "app/servers/puttytools.h"
#include "app/servers/serverlist.h"
#include "app/servers/serverstore.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>

namespace {

// Item texts of a combo box in list order, so a whole list can be compared in one expectation.
QStringList entries(QComboBox* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->itemText(i);
    return out;
}

// Each test points PUTTYDIR at a temporary folder so host keys are read from there, answers every
// host as reachable, and sets the tools folder to a path inside that folder which this fixture
// never creates.
class MainWindowServers : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        ASSERT_TRUE(putty.isValid());
        // qputenv changes the whole process, so the old value is kept for TearDown.
        savedPuttyDir = qgetenv("PUTTYDIR");
        qputenv("PUTTYDIR", putty.path().toUtf8());
        modLinux::SetHostReachableTest([](const QString&) { return true; });
        puttyTools::SetFolderForTest(putty.filePath("no-tools"));
    }
    void TearDown() override {
        // The manager form is unloaded before the main window's own teardown, so it does not
        // outlive the window it updates.
        unloadLinuxLoginForm();
        modLinux::SetHostReachableTest({});
        puttyTools::SetFolderForTest({});
        qputenv("PUTTYDIR", savedPuttyDir);
        MainWindowTest::TearDown();
    }
    // A site is a value named after it under the sites key, with empty data.
    void addSite(const QString& site) { modRegistry::Reg_SetString(2, settings::kSitesKey, site, ""); }
    QTemporaryDir putty;
    QByteArray savedPuttyDir;
};

TEST_F(MainWindowServers, SiteWithoutServersDisablesLogsAndConsole) {
    modLinux::SetSecurityFlag();
    mainForm();
    addSite("Lab");
    // A site name holding "\" would, read as a key path, reach the nested key written below.
    addSite("Lab\\web01");
    credentials::write("default site", "web01", "10.0.0.1", "root", "pw", "22");
    // A record below a nested key, as a name with "\" would have reached.
    modRegistry::Reg_SetString(2, serverStore::serverKey("Lab") + "\\web01", "db", "x");
    // The window reads sites and servers at start, so it is restarted after the records are
    // written.
    restart();
    ASSERT_EQ(start(), modMainbas::StartupResult::RunLoop);
    Mainfrm& m = mainForm();
    // The default site has a server, so the console menu and the log list are enabled.
    EXPECT_EQ(entries(m.cbServer), QStringList{"web01"});
    EXPECT_TRUE(m.mnuRC->isEnabled());
    EXPECT_TRUE(m.cbLogFile->isEnabled());

    // Neither "Lab" nor "Lab\web01" lists the nested record: both show only "server not found" at
    // index 0, with the log list and console menu disabled.
    for (const QString site : {"Lab", "Lab\\web01"}) {
        m.SelectListEntry(m.cbSite, m.cbSite->findText(site));
        EXPECT_EQ(entries(m.cbServer), QStringList{"server not found"}) << site.toStdString();
        EXPECT_EQ(m.cbServer->currentIndex(), 0);
        EXPECT_FALSE(m.cbLogFile->isEnabled());
        EXPECT_FALSE(m.mnuRC->isEnabled());
    }
    // Going back to a site with servers enables both again.
    m.SelectListEntry(m.cbSite, m.cbSite->findText("default site"));
    EXPECT_EQ(entries(m.cbServer), QStringList{"web01"});
    EXPECT_TRUE(m.mnuRC->isEnabled());
    EXPECT_TRUE(m.cbLogFile->isEnabled());
}

TEST_F(MainWindowServers, LoginCheckReadsTheWindowsSelection) {
    modLinux::SetSecurityFlag();
    mainForm();
    // Stored with blanks around the name; the window lists it trimmed.
    credentials::write("default site", " web01 ", "10.0.0.1", "root", "pw", "2222"); // stored with blanks
    credentials::write("default site", "db02", "10.0.0.2", "admin", "s:cret", "2222");
    QFile store(putty.filePath("sshhostkeys"));
    ASSERT_TRUE(store.open(QIODevice::WriteOnly));
    // Keys for both servers on port 2222, matching their records, so only the record lookup
    // decides the outcome.
    store.write("ssh-ed25519@2222:10.0.0.1 0x1,0x2\nssh-ed25519@2222:10.0.0.2 0x3,0x4\n");
    store.close();
    restart();
    ASSERT_EQ(start(), modMainbas::StartupResult::RunLoop);
    Mainfrm& m = mainForm();
    ASSERT_EQ(entries(m.cbServer), (QStringList{"web01", "db02"})); // shown trimmed

    m.SelectListEntry(m.cbServer, 1);
    clearUiRecord();
    // With no arguments the check takes site and server from the window's current selection, here
    // db02.
    ASSERT_TRUE(modLinux::fnLinuxLoginPossible());
    EXPECT_EQ(gsLinuxUser, "admin");
    EXPECT_EQ(gsLinuxPassword, "s:cret");

    // The trimmed name finds no record of the name stored with blanks.
    m.SelectListEntry(m.cbServer, 0);
    EXPECT_FALSE(modLinux::fnLinuxLoginPossible());
    ASSERT_FALSE(uiRecord().empty());
    EXPECT_EQ(uiRecord().front().text, modLinux::LoginMissingMessage());
    // CurrentLogin still holds db02's login from the successful check above.
    EXPECT_EQ(gsLinuxUser, "admin") << "a failed check leaves CurrentLogin alone";
    ASSERT_TRUE(linuxLoginFormLoaded());
    EXPECT_TRUE(linuxLoginForm().isVisible());
}

TEST_F(MainWindowServers, ManagerAddsToTheShownSiteAndRefreshesOnClose) {
    modLinux::SetSecurityFlag();
    mainForm();
    credentials::write("default site", "db02", "10.0.0.2", "admin", "pw", "22");
    restart();
    ASSERT_EQ(start(), modMainbas::StartupResult::RunLoop);
    Mainfrm& m = mainForm();
    m.SelectListEntry(m.cbSite, m.cbSite->findText("default site"));

    frmLinuxLogin& manager = linuxLoginForm();
    // The manager opens on the site the main window shows, so the new server goes into "default
    // site".
    manager.ShowModeless();
    manager.txtbServerName->setText("web01");
    manager.txtbIPAddress->setText("10.0.0.1");
    manager.txtbUser->setText("root");
    manager.txtbPassword1->setText("pw");
    // Adding the server appends it to the main window's list and selects it there at once.
    manager.cmdAddServer_Click();
    EXPECT_EQ(entries(m.cbServer), (QStringList{"db02", "web01"}));
    EXPECT_EQ(m.cbServer->currentText(), "web01");

    // Closing refreshes the lists again; the selection made by the add survives that refresh.
    manager.close();
    EXPECT_EQ(entries(m.cbServer), (QStringList{"db02", "web01"}));
    EXPECT_EQ(m.cbServer->currentText(), "web01") << "the server shown before stays selected";
}

// Texts of one coolbar button's drop-down entries, each followed by "*" when the entry has an
// icon.
QStringList dropDown(Mainfrm& m, int button) {
    QStringList out;
    for (QAction* entry : m.Coolbar1->DropDown(button)->actions())
        out << entry->text() + (entry->icon().isNull() ? "" : "*");
    return out;
}

TEST_F(MainWindowServers, ListWindowsRefreshTheLogfileListAndTheDropDowns) {
    modLinux::SetSecurityFlag();
    mainForm();
    credentials::write("default site", "web01", "10.0.0.1", "root", "pw", "22");
    credentials::write("default site", "db02", "10.0.0.2", "root", "pw", "22");
    // Two WinSCP folders for web01 and one management link for db02, so each server has its own
    // drop-down contents.
    modRegistry::Reg_SetString(2, serverStore::winScpKey("default site", "web01"), "zlogs", "/var/log/");
    modRegistry::Reg_SetString(2, serverStore::winScpKey("default site", "web01"), "Apache", "/etc/apache2/");
    modRegistry::Reg_SetString(2, serverStore::managementLinksKey("default site", "db02"), "Router", "http://r/");
    restart();
    ASSERT_EQ(start(), modMainbas::StartupResult::RunLoop);
    Mainfrm& m = mainForm();
    m.SelectListEntry(m.cbServer, m.cbServer->findText("web01"));
    // Button 5 lists ten fixed folders first and then the server's stored entries, Apache ahead of
    // zlogs.
    EXPECT_EQ(dropDown(m, 5), (QStringList{"/*", "etc*", "etc/init.d*", "home*", "media*", "mnt*", "root*", "srv*",
                                           "usr*", "var/log*", "Apache*", "zlogs*"}));
    // The seventh entry is shown as "root" but carries "roothome" as its data.
    EXPECT_EQ(m.Coolbar1->DropDown(5)->actions()[6]->data().toString(), "roothome");
    // web01 has no management links, so button 9 has no entries.
    EXPECT_TRUE(dropDown(m, 9).isEmpty());
    m.SelectListEntry(m.cbServer, m.cbServer->findText("db02"));
    EXPECT_EQ(dropDown(m, 9), QStringList{"Router*"});
    m.SelectListEntry(m.cbServer, m.cbServer->findText("web01"));

    // Adding a log file through the list window puts "» cron" into the main window's log list at
    // once.
    frmServerList logs(ServerListKind::Logfiles, &m);
    logs.show();
    logs.txtbName->setText("cron");
    logs.txtbData->setText("/var/log/cron");
    logs.cmdAdd_Click();
    EXPECT_GE(m.cbLogFile->findText(QStringLiteral("\u00BB cron")), 0);

    frmServerList links(ServerListKind::ManagementLinks, &m);
    links.show();
    links.txtbName->setText("Switch");
    links.txtbData->setText("https://10.0.0.5/");
    // The links shown are those of the selected web01 only, so db02's Router is not among them.
    links.cmdAdd_Click();
    EXPECT_EQ(dropDown(m, 9), QStringList{"Switch*"});

    frmServerList scp(ServerListKind::WinSCP, &m);
    scp.show();
    // Row 1 is zlogs; the remove asks for confirmation, which the queued Yes answers.
    scp.lstbEntries->setCurrentRow(1); // zlogs
    UiAnswer yes;
    yes.button = vbYes;
    queueUiAnswer(yes);
    scp.cmdRemove_Click();
    // mid(10) skips the ten fixed folders, leaving only Apache.
    EXPECT_EQ(dropDown(m, 5).mid(10), QStringList{"Apache*"});

    // The Options menu opens the two windows modally over the main window.
    QStringList opened;
    for (QAction* entry : {m.mnuManagementLinks, m.mnuWinSCPOptions, m.mnuServerLogfiles}) {
        // A zero timer fires inside the modal loop that trigger starts; it records the active
        // modal window's name, "/main" when its parent is the main window, and closes it so
        // trigger returns.
        QTimer::singleShot(0, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            opened << (modal ? modal->objectName() + (modal->parentWidget() == &m ? "/main" : "") : "none");
            if (modal) modal->close();
        });
        entry->trigger();
    }
    EXPECT_EQ(opened, (QStringList{"frmManagementLinks/main", "frmWinSCP/main", "frmServerLogfiles/main"}));
}

TEST_F(MainWindowServers, DeletingTheLastServerLeavesServerNotFound) {
    modLinux::SetSecurityFlag();
    mainForm();
    addSite("Lab");
    credentials::write("default site", "web01", "10.0.0.1", "root", "pw", "22");
    credentials::write("Lab", "web01", "10.0.0.1", "root", "pw", "22");
    restart();
    ASSERT_EQ(start(), modMainbas::StartupResult::RunLoop);
    Mainfrm& m = mainForm();
    // The main window shows Lab, whose web01 is separate from default site's web01.
    m.SelectListEntry(m.cbSite, m.cbSite->findText("Lab"));
    ASSERT_EQ(entries(m.cbServer), QStringList{"web01"});

    frmLinuxLogin& manager = linuxLoginForm();
    manager.ShowModeless();
    // The manager switches site itself; cbSite_Click makes it load that site's servers.
    manager.cbSite->setCurrentIndex(manager.cbSite->findText("default site"));
    manager.cbSite_Click();
    manager.SelectServer("web01");
    UiAnswer yes;
    yes.button = vbYes;
    queueUiAnswer(yes);
    manager.cmdDeleteServer_Click();
    // Deleting default site's web01 leaves the main window's Lab list as it was.
    EXPECT_EQ(entries(m.cbServer), QStringList{"web01"}) << "the main window shows another site";

    manager.cbSite->setCurrentIndex(manager.cbSite->findText("Lab"));
    manager.cbSite_Click();
    manager.SelectServer("web01");
    queueUiAnswer(yes);
    // Deleting Lab's only server empties the shown list, so the placeholder appears and the log
    // list and console menu are disabled.
    manager.cmdDeleteServer_Click();
    EXPECT_EQ(entries(m.cbServer), QStringList{"server not found"});
    EXPECT_EQ(m.cbServer->currentIndex(), 0);
    EXPECT_FALSE(m.cbLogFile->isEnabled());
    EXPECT_FALSE(m.mnuRC->isEnabled());

    // New and renamed sites reach the main window's site list.
    manager.cmdNewSite_Click();
    manager.txtbSite->setText("Paris");
    QTest::keyClick(manager.txtbSite, Qt::Key_Return);
    EXPECT_TRUE(entries(m.cbSite).contains("Paris"));
    queueUiAnswer(yes);
    manager.cmdRenameSite_Click();
    manager.txtbSite->setText("Rome");
    QTest::keyClick(manager.txtbSite, Qt::Key_Return);
    EXPECT_TRUE(entries(m.cbSite).contains("Rome"));
    EXPECT_FALSE(entries(m.cbSite).contains("Paris"));
    // The renamed site stays selected in the main window under its new name.
    EXPECT_EQ(m.cbSite->currentText(), "Rome");
    queueUiAnswer(yes);
    manager.cmdRemoveSite_Click();
    EXPECT_FALSE(entries(m.cbSite).contains("Rome"));
}

} // namespace
