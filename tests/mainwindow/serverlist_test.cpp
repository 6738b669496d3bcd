// The site and server lists the main window fills at start.
#include "mainwindowfixture.h"

#include "app/core/modRegistry.h"
#include "app/core/settings.h"
#include "app/servers/serverlist.h"

#include <QAction>
#include <QComboBox>

namespace {
// Stores one server record under the site's key beneath kServerKey. The server's name is the value
// name, and its data is never read here.
void addServer(const QString& site, const QString& name) {
    modRegistry::Reg_SetString(2, settings::kServerKey + "\\" + site, name, "opaque record");
}
// Collects a combo box's item texts in order, so that whole lists can be compared at once.
QStringList entries(QComboBox* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->itemText(i);
    return out;
}
} // namespace

TEST_F(MainWindowTest, DefaultSiteWithServersFillsTheLists) {
    // mainForm() creates the settings tree with its default site before servers are added;
    // restart() then drops the window so that start() reads the new entries.
    modLinux::SetSecurityFlag();
    mainForm(); // the settings tree with its default site
    // The padded name is listed as "web01", so names are trimmed when shown.
    addServer("default site", "  web01 ");
    addServer("default site", "db02");
    addServer("other", "mail03");
    // Registers "other" as a site so that it appears in cbSite; its server mail03 stays out of the
    // default site's list.
    modRegistry::Reg_SetString(2, settings::kSitesKey, "other", "");
    restart();
    ASSERT_EQ(start(), modMainbas::StartupResult::RunLoop);
    Mainfrm& m = mainForm();
    EXPECT_EQ(entries(m.cbServer), QStringList({"web01", "db02"}));
    EXPECT_EQ(m.cbServer->currentIndex(), 0);
    EXPECT_TRUE(m.mnuRC->isEnabled());
    EXPECT_EQ(m.picServer->toolTip(), " doubleclick to open a remote console to server web01 ");
    EXPECT_EQ(entries(m.cbLogFile),
              QStringList({"select logfile...", "boot.msg", "messages", "add a new logfile..."}));
    EXPECT_FALSE(gbServersLoaded) << "the log list's one start-up selection was swallowed";

    // Picking another site shows its servers.
    m.SelectListEntry(m.cbSite, m.cbSite->findText("other"));
    EXPECT_EQ(entries(m.cbServer), QStringList({"mail03"}));
}

TEST_F(MainWindowTest, SiteWithoutServersShowsServerNotFound) {
    ASSERT_EQ(start(), modMainbas::StartupResult::RunLoop);
    Mainfrm& m = mainForm();
    modLinux::AddLinuxServers();
    // A site without servers lists the single entry "server not found" and disables the remote
    // console entry; an unknown site name gives the same.
    EXPECT_EQ(entries(m.cbServer), QStringList({"server not found"}));
    EXPECT_FALSE(m.mnuRC->isEnabled());
    modLinux::ShowServersFromSite("no such site");
    EXPECT_EQ(entries(m.cbServer), QStringList({"server not found"}));
    EXPECT_EQ(m.picServer->toolTip(), "");
}

TEST_F(MainWindowTest, ConfiguredLogfilesFollowTheFixedEntries) {
    modLinux::SetSecurityFlag();
    mainForm();
    addServer("default site", "web01");
    modRegistry::Reg_SetString(2, settings::kLogfilesKey + "\\default site\\web01", "apache",
                               "/var/log/apache2/error.log");
    // A value with an empty name is skipped. Named values are added after the four fixed entries
    // with a "» " prefix.
    modRegistry::Reg_SetString(2, settings::kLogfilesKey + "\\default site\\web01", "", "/var/log/ignored");
    restart();
    ASSERT_EQ(start(), modMainbas::StartupResult::RunLoop);
    EXPECT_EQ(entries(mainForm().cbLogFile),
              QStringList({"select logfile...", "boot.msg", "messages", "add a new logfile...", "» apache"}));
}

TEST_F(MainWindowTest, ADefaultSiteOfAnotherCaseSelectsNothing) {
    modLinux::SetSecurityFlag();
    mainForm();
    // The default site is stored as "Default Site", not as the existing "default site", so no site
    // is selected even though the list is filled.
    modRegistry::Reg_SetString(2, settings::kServerKey, "DefaultSite", "Default Site");
    restart();
    ASSERT_EQ(start(), modMainbas::StartupResult::RunLoop);
    EXPECT_EQ(mainForm().cbSite->currentIndex(), -1);
    EXPECT_GE(mainForm().cbSite->count(), 1);
}
