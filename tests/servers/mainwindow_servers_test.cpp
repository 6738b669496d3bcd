// The server lists of the real main window: a site without servers, site
// names that cannot name a key, the login check reading the window's
// selection, and the server manager bringing the lists into line.
#include "mainwindow/mainwindowfixture.h"

#include "app/core/modRegistry.h"
#include "app/core/settings.h"
#include "app/servers/credentials.h"
#include "app/servers/frmLinuxLogin.h"
#include "app/servers/globals.h"
#include "app/servers/logincheck.h"
#include "app/servers/puttytools.h"
#include "app/servers/serverlist.h"
#include "app/servers/serverstore.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>

namespace {

QStringList entries(QComboBox* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->itemText(i);
    return out;
}

class MainWindowServers : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        ASSERT_TRUE(putty.isValid());
        savedPuttyDir = qgetenv("PUTTYDIR");
        qputenv("PUTTYDIR", putty.path().toUtf8());
        modLinux::SetHostReachableTest([](const QString&) { return true; });
        puttyTools::SetFolderForTest(putty.filePath("no-tools"));
    }
    void TearDown() override {
        unloadLinuxLoginForm();
        modLinux::SetHostReachableTest({});
        puttyTools::SetFolderForTest({});
        qputenv("PUTTYDIR", savedPuttyDir);
        MainWindowTest::TearDown();
    }
    void addSite(const QString& site) { modRegistry::Reg_SetString(2, settings::kSitesKey, site, ""); }
    QTemporaryDir putty;
    QByteArray savedPuttyDir;
};

TEST_F(MainWindowServers, SiteWithoutServersDisablesLogsAndConsole) {
    modLinux::SetSecurityFlag();
    mainForm();
    addSite("Lab");
    addSite("Lab\\web01");
    credentials::write("default site", "web01", "10.0.0.1", "root", "pw", "22");
    // A record below a nested key, as a name with "\" would have reached.
    modRegistry::Reg_SetString(2, serverStore::serverKey("Lab") + "\\web01", "db", "x");
    restart();
    ASSERT_EQ(start(), modMainbas::StartupResult::RunLoop);
    Mainfrm& m = mainForm();
    EXPECT_EQ(entries(m.cbServer), QStringList{"web01"});
    EXPECT_TRUE(m.mnuRC->isEnabled());
    EXPECT_TRUE(m.cbLogFile->isEnabled());

    for (const QString site : {"Lab", "Lab\\web01"}) {
        m.SelectListEntry(m.cbSite, m.cbSite->findText(site));
        EXPECT_EQ(entries(m.cbServer), QStringList{"server not found"}) << site.toStdString();
        EXPECT_EQ(m.cbServer->currentIndex(), 0);
        EXPECT_FALSE(m.cbLogFile->isEnabled());
        EXPECT_FALSE(m.mnuRC->isEnabled());
    }
    m.SelectListEntry(m.cbSite, m.cbSite->findText("default site"));
    EXPECT_EQ(entries(m.cbServer), QStringList{"web01"});
    EXPECT_TRUE(m.mnuRC->isEnabled());
    EXPECT_TRUE(m.cbLogFile->isEnabled());
}

TEST_F(MainWindowServers, LoginCheckReadsTheWindowsSelection) {
    modLinux::SetSecurityFlag();
    mainForm();
    credentials::write("default site", " web01 ", "10.0.0.1", "root", "pw", "2222"); // stored with blanks
    credentials::write("default site", "db02", "10.0.0.2", "admin", "s:cret", "2222");
    QFile store(putty.filePath("sshhostkeys"));
    ASSERT_TRUE(store.open(QIODevice::WriteOnly));
    store.write("ssh-ed25519@2222:10.0.0.1 0x1,0x2\nssh-ed25519@2222:10.0.0.2 0x3,0x4\n");
    store.close();
    restart();
    ASSERT_EQ(start(), modMainbas::StartupResult::RunLoop);
    Mainfrm& m = mainForm();
    ASSERT_EQ(entries(m.cbServer), (QStringList{"web01", "db02"})); // shown trimmed

    m.SelectListEntry(m.cbServer, 1);
    clearUiRecord();
    ASSERT_TRUE(modLinux::fnLinuxLoginPossible());
    EXPECT_EQ(gsLinuxUser, "admin");
    EXPECT_EQ(gsLinuxPassword, "s:cret");

    // The trimmed name finds no record of the name stored with blanks.
    m.SelectListEntry(m.cbServer, 0);
    EXPECT_FALSE(modLinux::fnLinuxLoginPossible());
    ASSERT_FALSE(uiRecord().empty());
    EXPECT_EQ(uiRecord().front().text, modLinux::LoginMissingMessage());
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
    manager.ShowModeless();
    manager.txtbServerName->setText("web01");
    manager.txtbIPAddress->setText("10.0.0.1");
    manager.txtbUser->setText("root");
    manager.txtbPassword1->setText("pw");
    manager.cmdAddServer_Click();
    EXPECT_EQ(entries(m.cbServer), (QStringList{"db02", "web01"}));
    EXPECT_EQ(m.cbServer->currentText(), "web01");

    manager.close();
    EXPECT_EQ(entries(m.cbServer), (QStringList{"db02", "web01"}));
    EXPECT_EQ(m.cbServer->currentText(), "web01") << "the server shown before stays selected";
}

} // namespace
