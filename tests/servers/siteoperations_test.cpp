// The server manager's site commands and moving or deleting a server, checked
// on snapshots of the hive: new, rename, remove, set as default, move, delete,
// the site box's states, a write failing half way, and a store that refuses
// every write.
#include "app/servers/frmLinuxLogin.h"

#include "app/core/modHandleErr.h"
#include "app/core/modRegistry.h"
#include "app/core/settings.h"
#include "app/servers/credentials.h"
#include "app/servers/serverstore.h"
#include "platform/puttyhostkeys/puttyhostkeys.h"
#include "servers_fixture.h"
#include "support/smalldisk.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

namespace {

namespace reg = platform::registry;

// Collects the combo box texts in display order, so a whole site list can be compared in one
// expectation.
QStringList entries(const QComboBox* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->itemText(i);
    return out;
}

// Whether another copy of the program could take the write lock of the
// hive file now (it would wait for it otherwise).
bool writeLockFree(const QString& file) {
    // A second SQLite connection tries BEGIN IMMEDIATE, which needs the write lock; success
    // followed by a rollback means no other connection held it. The && chain stops at the first
    // failure, so a failed open or a busy lock both give false.
    sqlite3* db = nullptr;
    const bool free = sqlite3_open(QFile::encodeName(file).constData(), &db) == SQLITE_OK &&
                      sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK &&
                      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK;
    // Called even when the open failed, because sqlite3_open can hand back a handle on error;
    // closing a null handle is harmless.
    sqlite3_close_v2(db);
    return free;
}

// An unreadable or missing file gives an empty array, so it compares equal to an empty snapshot
// rather than failing.
QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each test starts with Berlin (the default, holding web01) and Paris, and a main-window stub
// whose site and deletion callbacks append to calls, so tests can check which notifications the
// form sent and in what order.
class SiteTest : public ServersTest {
protected:
    void SetUp() override {
        ServersTest::SetUp();
        addSitesAndServer();
        // The stub answers the form's questions about the main window with fixed values; only the
        // site and deletion notifications are recorded, the other callbacks do nothing.
        ServerManagerMainWindow main;
        main.window = [] { return nullptr; };
        main.geometry = [] { return QRect(100, 50, 1000, 700); };
        // Reads mainSite through this, so a test may change it before opening the form.
        main.selectedSite = [this] { return mainSite; };
        main.selectedServer = [] { return QString(); };
        main.refreshServers = [] {};
        main.selectServer = [](const QString&) {};
        main.serverAdded = [](const QString&) {};
        main.siteAdded = [this](const QString& s) { calls << "siteAdded " + s; };
        main.sitesReloaded = [this](const QString& s) { calls << "sitesReloaded " + s; };
        main.siteRemoved = [this](const QString& s) { calls << "siteRemoved " + s; };
        main.serverDeleted = [this](const QString& site, const QString& s) {
            calls << "serverDeleted " + site + "/" + s;
        };
        SetServerManagerMainWindow(main);
    }
    // Resets the injected write failure, unloads the form and clears the main-window stub before
    // the base fixture restores the default hive, so none of them carries into the next test.
    void TearDown() override {
        reg::failWriteForTest(0);
        unloadLinuxLoginForm();
        SetServerManagerMainWindow({});
        ServersTest::TearDown();
    }
    // Berlin (the default, with web01) and Paris.
    void addSitesAndServer() {
        for (const char* site : {"Berlin", "Paris"})
            addSite(site);
        // DefaultSite, a value under the Server root, names the default site.
        modRegistry::Reg_SetString(2, settings::kServerKey, "DefaultSite", "Berlin");
        addServer("Berlin", "web01", "10.0.0.1", "22");
    }
    // Registers the site as an empty value under Sites and creates its key under each of the six
    // per-site roots, the same set the NewSite test expects the form to create.
    void addSite(const QString& site) {
        modRegistry::Reg_SetString(2, settings::kSitesKey, site, "");
        for (QLatin1String root :
             {settings::kServerKey, settings::kVncKey, settings::kWebminKey, settings::kLogfilesKey,
              settings::kManagementLinksKey, settings::kWinScpKey})
            modRegistry::RegCreate(2, root + QString("\\") + site);
    }
    // Stores a complete server: the credentials record, a VNC and a Webmin value, and one entry in
    // each per-server list, so move and delete have every kind of data to carry or drop.
    void addServer(const QString& site, const QString& server, const QString& host, const QString& port) {
        credentials::write(site, server, host, "root", "pw", port);
        modRegistry::Reg_SetString(2, serverStore::vncKey(site), server, "vncviewer " + host);
        modRegistry::Reg_SetString(2, serverStore::webminKey(site), server, "https://" + host + ":10000/");
        modRegistry::Reg_SetString(2, serverStore::logfilesKey(site, server), "cron", "/var/log/cron");
        modRegistry::Reg_SetString(2, serverStore::managementLinksKey(site, server), "Router", "http://r/");
        modRegistry::Reg_SetString(2, serverStore::winScpKey(site, server), "logs", "/var/log/");
    }
    // Shown modeless, so the test keeps control and drives the form's handlers directly.
    frmLinuxLogin& open() {
        frmLinuxLogin& form = linuxLoginForm();
        form.ShowModeless();
        return form;
    }
    // findText matches exactly, so the site must be listed; the click handler is then called
    // directly, as a user's pick would.
    void pickSite(frmLinuxLogin& form, const QString& site) {
        form.cbSite->setCurrentIndex(form.cbSite->findText(site));
        form.cbSite_Click();
    }
    // first() needs the server to be listed; the tests only pick servers they have stored.
    void pickServer(frmLinuxLogin& form, const QString& server) {
        form.ServerListbox->setCurrentItem(form.ServerListbox->findItems(server, Qt::MatchExactly).first());
        form.ServerListbox_Click();
    }
    // Return in the site box is what confirms a new or renamed site name.
    void typeSite(frmLinuxLogin& form, const QString& name) {
        form.txtbSite->setText(name);
        QTest::keyClick(form.txtbSite, Qt::Key_Return);
    }
    // Gives an empty string when no box was shown, so comparisons fail cleanly instead of reading
    // past an empty list.
    QString lastBox() const { return shownBoxes().isEmpty() ? QString() : shownBoxes().last(); }
    QString mainSite = "Berlin";
    QStringList calls;
};

TEST_F(SiteTest, SiteBoxStatesAndEsc) {
    frmLinuxLogin& form = open();
    EXPECT_FALSE(form.txtbSite->isEnabled());
    // A disabled site box is painted with a light grey base.
    EXPECT_EQ(form.txtbSite->palette().color(QPalette::Base), QColor(0xF0, 0xF0, 0xF0));
    EXPECT_FALSE(form.siteBoxActive());
    form.cmdNewSite_Click();
    EXPECT_TRUE(form.txtbSite->isEnabled());
    EXPECT_TRUE(form.siteBoxActive());
    EXPECT_FALSE(form.lbConfirmWithEnter->isHidden());
    EXPECT_EQ(form.lbConfirmWithEnter->text(), "-> press enter to confirm the new site");
    EXPECT_TRUE(form.lbLinuxServer->isHidden());
    // Esc cancels the box, not the window.
    QTest::keyClick(form.txtbSite, Qt::Key_Escape);
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.siteBoxActive());
    EXPECT_TRUE(form.lbConfirmWithEnter->isHidden());
    EXPECT_FALSE(form.lbLinuxServer->isHidden());

    // Answering yes to the rename question opens the box filled with the current name.
    queueUiAnswer(button(vbYes));
    form.cmdRenameSite_Click();
    EXPECT_EQ(lastBox(),
              "292| Talvenor|Do you want to rename the location,       \r\nsite or group \"Berlin\"?       ");
    EXPECT_EQ(form.txtbSite->text(), "Berlin");
    // 6 is the length of "Berlin": the cursor sits at the end of the prefilled name.
    EXPECT_EQ(form.txtbSite->cursorPosition(), 6);
    // The Tag property marks the box as renaming; Esc must clear it so a later Return is not taken
    // as a rename.
    EXPECT_EQ(form.txtbSite->property("Tag").toString(), "RENAME");
    EXPECT_EQ(form.lbConfirmWithEnter->text(), "-> press enter to confirm the new site name");
    QTest::keyClick(form.txtbSite, Qt::Key_Escape);
    EXPECT_FALSE(form.siteBoxActive());
    EXPECT_EQ(form.txtbSite->property("Tag").toString(), "");
}

TEST_F(SiteTest, NewSite) {
    frmLinuxLogin& form = open();
    // The snapshot before any input lets each refused attempt be shown to have stored nothing.
    const QStringList before = storedSettings();
    form.cmdNewSite_Click();
    // A name of spaces alone is ignored without any box, and the site box stays open.
    typeSite(form, "   "); // blank: nothing
    EXPECT_TRUE(shownBoxes().isEmpty());
    EXPECT_TRUE(form.siteBoxActive());

    // The question quotes the trimmed name; the duplicate check then ignores case, so a second box
    // refuses it and the box stays open.
    typeSite(form, " berlin "); // only the case differs
    ASSERT_EQ(shownBoxes().size(), 2);
    EXPECT_EQ(shownBoxes()[0],
              "36| Talvenor|Do you want to add \"berlin\"       \r\nas new location, site or group?       ");
    EXPECT_EQ(shownBoxes()[1],
              "48| Talvenor|The new location, site or group \"berlin\"       \r\nalready exists, "
              "please enter a new name.       ");
    EXPECT_TRUE(form.siteBoxActive());
    // A backslash would make the name a key path, so it is refused with a prompt for another name.
    typeSite(form, "Lab\\1"); // cannot name a key
    EXPECT_TRUE(lastBox().startsWith("48| Talvenor|Please enter a name for the location, site or group"));
    EXPECT_TRUE(form.siteBoxActive());
    EXPECT_EQ(storedSettings(), before);

    // Answering No closes the site box without storing anything.
    queueUiAnswer(button(vbNo));
    typeSite(form, "Lab");
    EXPECT_FALSE(form.siteBoxActive());
    EXPECT_EQ(storedSettings(), before);

    form.cmdNewSite_Click();
    // The trimmed name is stored; the new site is appended to the list, selected, shown in the
    // label and announced once through siteAdded.
    typeSite(form, " Lab ");
    EXPECT_FALSE(form.siteBoxActive());
    EXPECT_EQ(entries(form.cbSite), (QStringList{"Berlin", "Paris", "Lab"}));
    EXPECT_EQ(form.cbSite->currentText(), "Lab");
    EXPECT_EQ(form.lbLinuxServer->text(), "Linux Server (Lab)");
    EXPECT_EQ(calls, QStringList{"siteAdded Lab"});
    const QStringList after = storedSettings();
    // A new site is its value under Sites plus an empty key under each of the six per-site roots.
    for (const char* place : {"R\\Sites|Lab=", "R\\Server\\Lab", "R\\VNC\\Lab", "R\\Webmin\\Lab",
                              "R\\Logfiles\\Lab", "R\\Management Links\\Lab", "R\\WinSCP\\Lab"})
        EXPECT_TRUE(after.contains(QString(place))) << place;
}

TEST_F(SiteTest, RenameSite) {
    // A 2000-character value shows that renaming copies values whole rather than cut to some
    // buffer size.
    const QString longValue(2000, QChar('x'));
    modRegistry::Reg_SetString(2, serverStore::vncKey("Berlin"), "web01", longValue);
    // A list under the new name that no site holds.
    modRegistry::Reg_SetString(2, serverStore::logfilesKey("Munich", "web01"), "ghost", "/var/log/ghost");
    frmLinuxLogin& form = open();
    const QStringList before = storedSettings();

    // No to the question leaves the site box closed.
    queueUiAnswer(button(vbNo));
    form.cmdRenameSite_Click();
    EXPECT_FALSE(form.siteBoxActive());

    queueUiAnswer(button(vbYes)); // No is preset
    form.cmdRenameSite_Click();
    typeSite(form, "  ");
    EXPECT_TRUE(form.siteBoxActive());
    // A change of case alone is refused, since site names compare without case and BERLIN would
    // collide with itself.
    typeSite(form, "BERLIN"); // a change of case alone
    EXPECT_EQ(lastBox(),
              "48| Talvenor|The location, site or group       \r\n\"BERLIN\" already exists,       \r\n"
              "please change the name for it.       ");
    // The name of another existing site is refused as well; the box stays and nothing is stored.
    typeSite(form, "paris");
    EXPECT_TRUE(form.siteBoxActive());
    EXPECT_EQ(storedSettings(), before);

    // The trailing space is trimmed before the name is stored.
    typeSite(form, "Munich ");
    EXPECT_FALSE(form.siteBoxActive());
    // The renamed site is listed after Paris rather than in Berlin's former place.
    EXPECT_EQ(entries(form.cbSite), (QStringList{"Paris", "Munich"}));
    EXPECT_EQ(form.cbSite->currentText(), "Munich");
    EXPECT_EQ(form.lbLinuxServer->text(), "Linux Server (Munich)");
    // A rename reloads the whole site list in the main window instead of reporting an add and a
    // remove.
    EXPECT_EQ(calls, QStringList{"sitesReloaded Munich"});
    // The default follows the renamed site.
    EXPECT_EQ(modRegistry::Reg_GetValue(2, settings::kServerKey, "DefaultSite"), "Munich");
    EXPECT_EQ(modRegistry::Reg_GetValue(2, serverStore::vncKey("Munich"), "web01"), longValue);
    EXPECT_EQ(modRegistry::Reg_GetValue(2, serverStore::logfilesKey("Munich", "web01"), "cron"),
              "/var/log/cron");
    EXPECT_EQ(credentials::read("Munich", "web01")->host, "10.0.0.1");
    // Nothing changed but the name: every value keeps its bytes, and the list
    // no site held is not merged into the renamed site's.
    QStringList expected = before;
    expected.removeIf([](const QString& line) { return line.contains("Munich"); });
    expected.replaceInStrings("Berlin", "Munich");
    expected.sort();
    QStringList after = storedSettings();
    after.sort();
    EXPECT_EQ(after, expected);
}

TEST_F(SiteTest, RemoveSite) {
    addSite("Lab");
    frmLinuxLogin& form = open();
    // Not empty.
    pickSite(form, "Berlin");
    queueUiAnswer(button(vbYes));
    // Berlin still holds web01, so the removal is refused after the confirming question and its
    // keys stay.
    form.cmdRemoveSite_Click();
    EXPECT_EQ(shownBoxes()[0],
              "292| Talvenor|Do you want to remove        \r\nthe location, site or group       \r\n"
              "Berlin?       ");
    EXPECT_EQ(lastBox(),
              "48| Talvenor|Please note: The location, site or group       \r\n\"Berlin\" is not empty, "
              "please       \r\ndelete or move the servers first!       ");
    EXPECT_TRUE(bool(modRegistry::RegKeyExist(2, serverStore::serverKey("Berlin"))));

    // A site whose Server key is missing counts as empty. Its keys go with
    // everything below them: a list left for a server no longer stored
    // (with a subkey, which a plain delete refuses) goes too.
    modRegistry::Reg_DeleteKey(2, serverStore::serverKey("Lab"));
    modRegistry::Reg_SetString(2, serverStore::logfilesKey("Lab", "gone"), "orph", "/var/log/orph");
    modRegistry::RegCreate(2, serverStore::managementLinksKey("Lab", "gone") + "\\deeper");
    pickSite(form, "Lab");
    queueUiAnswer(button(vbYes));
    form.cmdRemoveSite_Click();
    EXPECT_EQ(entries(form.cbSite), (QStringList{"Berlin", "Paris"}));
    // After a removal the first remaining site is selected.
    EXPECT_EQ(form.cbSite->currentIndex(), 0);
    EXPECT_FALSE(storedSettings().join("\n").contains("Lab"));
    EXPECT_EQ(calls, QStringList{"siteRemoved Lab"});
    // Lab was not the default, so DefaultSite is left as it was.
    EXPECT_EQ(modRegistry::Reg_GetValue(2, settings::kServerKey, "DefaultSite"), "Berlin");

    // The default site: the first remaining one becomes the default.
    modRegistry::Reg_SetString(2, settings::kServerKey, "DefaultSite", "Paris");
    pickSite(form, "Paris");
    clearUiRecord();
    queueUiAnswer(button(vbYes));
    form.cmdRemoveSite_Click();
    EXPECT_EQ(modRegistry::Reg_GetValue(2, settings::kServerKey, "DefaultSite"), "Berlin");
    EXPECT_EQ(lastBox(),
              "64| Talvenor|The new default location, site or group       \r\nis \"Berlin\".       ");

    // The only site.
    clearUiRecord();
    // No answer is queued because no question is asked: the only remaining site cannot be removed,
    // and exactly one box says so.
    form.cmdRemoveSite_Click();
    EXPECT_EQ(shownBoxes(), QStringList{"48| Talvenor|Please note: You cannot remove the only       \r\n"
                                        "location, site or group Berlin!       "});
}

TEST_F(SiteTest, SetAsDefault) {
    frmLinuxLogin& form = open();
    pickSite(form, "Paris");
    // No to the question leaves the stored default unchanged.
    queueUiAnswer(button(vbNo));
    form.cmdDefaultSite_Click();
    EXPECT_EQ(
        lastBox(),
        "36| Talvenor|Do you want to set...\r\n\"Paris\"\r\nas new default location, site or group?       ");
    EXPECT_EQ(modRegistry::Reg_GetValue(2, settings::kServerKey, "DefaultSite"), "Berlin");
    // The second click, with no No queued, stores Paris as the default.
    form.cmdDefaultSite_Click();
    EXPECT_EQ(modRegistry::Reg_GetValue(2, settings::kServerKey, "DefaultSite"), "Paris");
}

TEST_F(SiteTest, MoveServer) {
    // The record is read as stored, so the moved copy can be compared value for value.
    const QString longRecord = modRegistry::Reg_GetValue(2, serverStore::serverKey("Berlin"), "web01");
    const QString longValue(2000, QChar('w'));
    modRegistry::Reg_SetString(2, serverStore::webminKey("Berlin"), "web01", longValue);
    addSite("Lab");
    // Lab holds WEB01, which matches web01 once case is ignored, so moving into Lab must be
    // refused.
    addServer("Lab", "WEB01", "10.0.0.9", "22");
    // A list in the target that no server holds.
    modRegistry::Reg_SetString(2, serverStore::logfilesKey("Paris", "web01"), "orph", "/var/log/orph");
    frmLinuxLogin& form = open();
    // Move stays disabled until a server is picked.
    EXPECT_FALSE(form.cmdMoveServer->isEnabled());
    pickServer(form, "web01");
    EXPECT_TRUE(form.cmdMoveServer->isEnabled());
    QStringList offered;
    // The menu offers every other site with an icon; its index is the position in this list, so 0
    // is Paris and 1 is Lab.
    for (QAction* entry : form.moveMenu->actions()) {
        offered << entry->text();
        EXPECT_FALSE(entry->icon().isNull());
    }
    EXPECT_EQ(offered, (QStringList{"Paris", "Lab"})) << "never the current site";

    // A server of that name in the target: refused.
    const QStringList before = storedSettings();
    queueUiAnswer(button(vbYes));
    // Index 1 is Lab: the name clash is reported and the snapshot is unchanged.
    form.cmdMoveServer_MenuClick(1, QString());
    EXPECT_EQ(lastBox(), "48| Talvenor|The location, site or group \"Lab\"       \r\nalready holds a server "
                         "\"web01\",       \r\nthe server could not be moved!       ");
    EXPECT_EQ(storedSettings(), before);

    // The list's server moves, whatever the name box holds.
    form.txtbServerName->setText("something else");
    clearUiRecord();
    queueUiAnswer(button(vbNo));
    form.cmdMoveServer_MenuClick(0, QString());
    EXPECT_EQ(lastBox(),
              "292| Talvenor|Do you want to move the server \"web01\"       \r\ninto the location, site "
              "or group \"Paris\" now?       ");
    EXPECT_EQ(storedSettings(), before);
    queueUiAnswer(button(vbYes));
    form.cmdMoveServer_MenuClick(0, QString());
    // Berlin has no server left, so the list empties and the name box is cleared.
    EXPECT_EQ(form.ServerListbox->count(), 0);
    EXPECT_TRUE(form.txtbServerName->text().isEmpty());
    EXPECT_EQ(modRegistry::Reg_GetValue(2, serverStore::serverKey("Paris"), "web01"), longRecord);
    EXPECT_EQ(modRegistry::Reg_GetValue(2, serverStore::webminKey("Paris"), "web01"), longValue);
    EXPECT_EQ(modRegistry::Reg_GetValue(2, serverStore::winScpKey("Paris", "web01"), "logs"), "/var/log/");
    EXPECT_EQ(modRegistry::Reg_GetValue(2, serverStore::managementLinksKey("Paris", "web01"), "Router"),
              "http://r/");
    EXPECT_FALSE(storedSettings().join("\n").contains("Berlin\\web01"));
    EXPECT_FALSE(modRegistry::RegSZExist(2, serverStore::serverKey("Berlin"), "web01"));
    // Only cron is left: the orphan entry was dropped with the old list.
    EXPECT_EQ(
        modRegistry::Reg_GetAllKeys(reg::HKEY_LOCAL_MACHINE, serverStore::logfilesKey("Paris", "web01")),
        QStringList{"cron"});
    // Stored as an add stores them: the text alone, without a closing NUL.
    const struct {
        QString key, name;
    } values[] = {{serverStore::serverKey("Paris"), "web01"},
                  {serverStore::vncKey("Paris"), "web01"},
                  {serverStore::webminKey("Paris"), "web01"},
                  {serverStore::logfilesKey("Paris", "web01"), "cron"},
                  {serverStore::managementLinksKey("Paris", "web01"), "Router"},
                  {serverStore::winScpKey("Paris", "web01"), "logs"}};
    for (const auto& v : values) {
        reg::ScopedKey k(reg::HKEY_LOCAL_MACHINE, v.key);
        QByteArray data;
        ASSERT_EQ(reg::RegQueryValueEx(k.handle(), v.name, nullptr, &data), reg::ERROR_SUCCESS)
            << v.key.toStdString();
        EXPECT_FALSE(data.isEmpty() || data.endsWith('\0')) << v.key.toStdString();
    }
}

// What another copy of the program stored while this one waited for the
// write lock is seen by the command: it asks inside its transaction. A
// server saved into the site keeps the site from being removed; a site
// removed meanwhile takes no moved server and is not renamed; a site added
// meanwhile under the new name is not added twice.
TEST_F(SiteTest, WhatAnotherCopyStoredMeanwhileIsAskedInsideTheTransaction) {
    // Each case runs a command whose question is answered yes, while a simulated second copy
    // changes the hive just before the command's transaction begins.
    const struct {
        const char* name;
        std::function<void(frmLinuxLogin&)> command; // answers its question with yes
        std::function<void()> otherCopy;
        QString box;
        QStringList sites; // the site list afterwards
    } cases[] = {
        {"remove a site another copy saved a server into",
         [this](frmLinuxLogin& form) {
             pickSite(form, "Paris");
             queueUiAnswer(button(vbYes));
             form.cmdRemoveSite_Click();
         },
         [this] { addServer("Paris", "web02", "10.0.0.2", "22"); },
         "48| Talvenor|Please note: The location, site or group       \r\n\"Paris\" is not empty, please    "
         "   \r\ndelete or move the servers first!       ",
         {"Berlin", "Paris"}},
        {"move a server into a site another copy removed",
         [this](frmLinuxLogin& form) {
             pickServer(form, "web01");
             queueUiAnswer(button(vbYes));
             form.cmdMoveServer_MenuClick(0, QString()); // Paris
         },
         [] {
             // The other copy removes Paris completely: its Sites value and its key under each of
             // the six roots.
             modRegistry::Reg_DeleteValue(2, settings::kSitesKey, "Paris");
             for (QLatin1String root :
                  {settings::kServerKey, settings::kVncKey, settings::kWebminKey, settings::kLogfilesKey,
                   settings::kManagementLinksKey, settings::kWinScpKey})
                 modRegistry::Reg_DeleteKey(2, root + QString("\\Paris"));
         },
         "48| Talvenor|The location, site or group \"Paris\" is not stored,     \r\nthe server could not be "
         "moved!       ",
         {"Berlin", "Paris"}},
        {"rename a site another copy removed",
         [this](frmLinuxLogin& form) {
             pickSite(form, "Paris");
             queueUiAnswer(button(vbYes));
             form.cmdRenameSite_Click();
             // Lyon is typed only after the rename question was answered yes.
             typeSite(form, "Lyon");
         },
         [] { modRegistry::Reg_DeleteValue(2, settings::kSitesKey, "Paris"); },
         "48| Talvenor|The location, site or group \"Paris\" is not stored,     \r\nit could not be renamed! "
         "  "
         "  ",
         {"Berlin", "Paris"}},
        {"set as default a site another copy removed",
         [this](frmLinuxLogin& form) {
             pickSite(form, "Paris");
             queueUiAnswer(button(vbYes));
             form.cmdDefaultSite_Click();
         },
         [] { modRegistry::Reg_DeleteValue(2, settings::kSitesKey, "Paris"); },
         "48| Talvenor|The location, site or group \"Paris\" is not stored,     \r\nit could not be set as "
         "the default!       ",
         {"Berlin", "Paris"}},
        {"add a site another copy added meanwhile",
         [this](frmLinuxLogin& form) {
             form.cmdNewSite_Click();
             queueUiAnswer(button(vbYes));
             // The other copy stores LAB, which collides with Lab because names compare without
             // case.
             typeSite(form, "Lab");
         },
         [this] { addSite("LAB"); },
         "48| Talvenor|The new location, site or group \"Lab\"       \r\nalready exists, please enter a new "
         "name.       ",
         {"Berlin", "Paris"}},
    };
    // Each case gets a hive of its own in a temporary folder, seeded afresh; the form is unloaded
    // so it reloads from that hive.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        reg::reopenHive(dir.filePath("registry.db"));
        addSitesAndServer();
        unloadLinuxLoginForm();
        calls.clear();
        frmLinuxLogin& form = open();
        QStringList expected;
        // The hook runs the other copy's change right before the command's transaction begins,
        // then snapshots the hive; the command must leave exactly that state behind.
        reg::beforeBeginForTest([&] {
            c.otherCopy();
            expected = storedSettings();
        });
        // The refusal shows once the transaction has ended: no other copy
        // waits for the lock while the box is open.
        bool lockFree = false;
        // Every box checks whether the write lock is free; each check overwrites the last, so
        // lockFree ends up describing the refusal box shown last.
        setUiScript([&](const UiRequest&) {
            lockFree = writeLockFree(dir.filePath("registry.db"));
            return UiAnswer{};
        });
        clearUiRecord();
        c.command(form);
        EXPECT_EQ(lastBox(), c.box) << lastBox().toStdString();
        EXPECT_TRUE(lockFree) << "the write lock was held while the box showed";
        setUiScript([](const UiRequest&) { return UiAnswer{}; });
        // A non-empty snapshot proves the hook ran, which only happens when the command began a
        // transaction.
        EXPECT_FALSE(expected.isEmpty()) << "the command began a transaction";
        EXPECT_EQ(storedSettings(), expected) << "as the other copy left it";
        // The combo box still lists the sites as loaded when the form opened, Paris included.
        EXPECT_EQ(entries(form.cbSite), c.sites);
        EXPECT_TRUE(calls.isEmpty()) << calls.join(", ").toStdString();
        // The hook is cleared and the fixture's hive reopened, so the next case and TearDown do
        // not run against a removed folder.
        reg::beforeBeginForTest({});
        unloadLinuxLoginForm();
        reg::reopenHive(hiveFile());
    }
}

// Removing the default site makes the first other site of the list the
// default; where another copy of the program removed that one meanwhile, the
// next site the store still holds, and where it holds no other, the site is
// not removed: the next start would select no site.
TEST_F(SiteTest, RemovingTheDefaultSiteNamesAStoredSiteAsTheNext) {
    // Paris is the default and is removed while the other copy deletes Berlin's Sites value; Lyon,
    // when present, must become the default, otherwise the removal is refused as for the only
    // site.
    const struct {
        const char* name;
        bool withLyon;
        QString box;
        QString defaultAfter;
    } cases[] = {
        {"Lyon left", true,
         "64| Talvenor|The new default location, site or group       \r\nis \"Lyon\".       ", "Lyon"},
        {"no other site left", false,
         "48| Talvenor|Please note: You cannot remove the only       \r\nlocation, site or group Paris!      "
         " ",
         "Paris"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        reg::reopenHive(dir.filePath("registry.db"));
        addSitesAndServer();
        if (c.withLyon) addSite("Lyon");
        modRegistry::Reg_SetString(2, settings::kServerKey, "DefaultSite", "Paris");
        unloadLinuxLoginForm();
        calls.clear();
        frmLinuxLogin& form = open();
        pickSite(form, "Paris");
        // Berlin, first in the list, is no longer stored once the transaction starts, so the form
        // must look further down for a successor.
        reg::beforeBeginForTest([] { modRegistry::Reg_DeleteValue(2, settings::kSitesKey, "Berlin"); });
        clearUiRecord();
        queueUiAnswer(button(vbYes));
        form.cmdRemoveSite_Click();
        reg::beforeBeginForTest({});
        EXPECT_EQ(lastBox(), c.box) << lastBox().toStdString();
        EXPECT_EQ(modRegistry::Reg_GetValue(2, settings::kServerKey, "DefaultSite"), c.defaultAfter);
        // Paris stays stored only in the case where no other site was left.
        EXPECT_EQ(serverStore::siteStored("Paris"), !c.withLyon);
        unloadLinuxLoginForm();
        reg::reopenHive(hiveFile());
    }
}

TEST_F(SiteTest, MoveIsDisabledWithOneSite) {
    // With only Berlin left no target site exists, so move is disabled while delete stays enabled.
    modRegistry::Reg_DeleteValue(2, settings::kSitesKey, "Paris");
    frmLinuxLogin& form = open();
    pickServer(form, "web01");
    EXPECT_TRUE(form.cmdDeleteServer->isEnabled());
    EXPECT_FALSE(form.cmdMoveServer->isEnabled());
}

TEST_F(SiteTest, DeleteServerAndItsHostKeys) {
    // twin shares host and port with web01, so web01's host key must outlast web01's deletion.
    addServer("Paris", "twin", "10.0.0.1", "22"); // another server on the same host and port
    addServer("Berlin", "db01", "10.0.0.2", "2222");
    // Host key lines carry the key type, the port and the host; one line is stored per host and
    // port.
    addHostKeyLine("ssh-ed25519@22:10.0.0.1 0x1,0x2");
    addHostKeyLine("ssh-ed25519@2222:10.0.0.2 0x3,0x4");
    frmLinuxLogin& form = open();

    // A name typed into the box that matches no stored server is reported as not found.
    form.txtbServerName->setText("nobody");
    form.cmdDeleteServer_Click();
    EXPECT_EQ(lastBox(),
              "48| Talvenor|Server \"nobody\" was not found.     \r\nIt could not be deleted!     ");

    pickServer(form, "db01");
    form.txtbIPAddress->setText("10.0.0.1"); // edited, not saved: the stored host counts
    queueUiAnswer(button(vbNo));
    form.cmdDeleteServer_Click();
    EXPECT_EQ(lastBox(), "292| Talvenor|Delete server \"db01\" now?     ");
    EXPECT_TRUE(modRegistry::RegSZExist(2, serverStore::serverKey("Berlin"), "db01"));
    queueUiAnswer(button(vbYes));
    // Yes removes the record, its VNC value, its per-server list keys and its host key, then
    // notifies serverDeleted once.
    form.cmdDeleteServer_Click();
    EXPECT_FALSE(modRegistry::RegSZExist(2, serverStore::serverKey("Berlin"), "db01"));
    for (const QString& key :
         {serverStore::logfilesKey("Berlin", "db01"), serverStore::managementLinksKey("Berlin", "db01"),
          serverStore::winScpKey("Berlin", "db01")})
        EXPECT_FALSE(modRegistry::RegKeyExist(2, key)) << key.toStdString();
    EXPECT_FALSE(modRegistry::RegSZExist(2, serverStore::vncKey("Berlin"), "db01"));
    EXPECT_FALSE(puttyhostkeys::HostKeyStore().storedKey("10.0.0.2", 2222).has_value());
    EXPECT_TRUE(puttyhostkeys::HostKeyStore().storedKey("10.0.0.1", 22).has_value());
    EXPECT_EQ(calls, QStringList{"serverDeleted Berlin/db01"});
    EXPECT_TRUE(form.txtbServerName->text().isEmpty());
    EXPECT_FALSE(form.cmdDeleteServer->isEnabled());
    EXPECT_FALSE(form.cmdMoveServer->isEnabled());
    // No server is shown, so none is selected (web01 moved up into db01's place).
    ASSERT_EQ(form.ServerListbox->count(), 1);
    EXPECT_EQ(form.ServerListbox->currentItem(), nullptr);
    EXPECT_TRUE(form.ServerListbox->selectedItems().isEmpty());

    // web01 shares its host key with Paris' twin: the key stays.
    pickServer(form, "web01");
    queueUiAnswer(button(vbYes));
    form.cmdDeleteServer_Click();
    EXPECT_FALSE(modRegistry::RegSZExist(2, serverStore::serverKey("Berlin"), "web01"));
    EXPECT_TRUE(puttyhostkeys::HostKeyStore().storedKey("10.0.0.1", 22).has_value());
}

TEST_F(SiteTest, AHostKeyStoreThatCannotBeChangedIsReportedAfterTheDeletion) {
    // A folder in place of the host key file makes the key store unusable.
    ASSERT_TRUE(QDir().mkpath(puttyDir() + "/sshhostkeys")); // no file PuTTY's keys can be read from
    int reports = 0;
    // The presenter counts error reports, so the test can check that exactly one is raised.
    modHandleErr::SetErrorReportPresenter([&] { ++reports; });
    frmLinuxLogin& form = open();
    pickServer(form, "web01");
    queueUiAnswer(button(vbYes));
    // click() goes through the button's signal rather than calling the handler directly.
    form.cmdDeleteServer->click();
    modHandleErr::SetErrorReportPresenter(nullptr);
    // A single report says the host keys could not be changed, yet the server is still deleted,
    // notified and cleared from the form.
    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(modHuntERR31::SavedError().Description.startsWith("PuTTY's host keys could not be changed: "))
        << modHuntERR31::SavedError().Description.toStdString();
    EXPECT_FALSE(modRegistry::RegSZExist(2, serverStore::serverKey("Berlin"), "web01"));
    EXPECT_EQ(calls, QStringList{"serverDeleted Berlin/web01"});
    EXPECT_EQ(form.ServerListbox->count(), 0);
    EXPECT_TRUE(form.txtbServerName->text().isEmpty());
}

TEST_F(SiteTest, AWriteFailingHalfWayLeavesTheHiveAsBefore) {
    // A second server gives delete a target while web01 is used for the move.
    addServer("Berlin", "db01", "10.0.0.2", "22");
    frmLinuxLogin& form = open();
    const QStringList before = storedSettings();
    // New, rename, remove, move and delete each write several times; let the
    // second or a later one fail.
    for (int failing : {2, 4, 6}) {
        SCOPED_TRACE(failing);
        form.cmdNewSite_Click();
        form.txtbSite->setText("Lab");
        // The failure is armed after the text is set and before Return, so only the command's own
        // writes count.
        reg::failWriteForTest(failing);
        clearUiRecord();
        queueUiAnswer(button(vbYes));
        QTest::keyClick(form.txtbSite, Qt::Key_Return);
        EXPECT_TRUE(lastBox().startsWith("48| Talvenor|The settings could not be written."));
        // An unchanged snapshot shows that the writes made before the failure were rolled back.
        EXPECT_EQ(storedSettings(), before);
        EXPECT_EQ(entries(form.cbSite), (QStringList{"Berlin", "Paris"}));
        QTest::keyClick(form.txtbSite, Qt::Key_Escape);

        pickSite(form, "Paris");
        reg::failWriteForTest(failing);
        queueUiAnswer(button(vbYes));
        // Paris holds no server, so the removal goes on to write and fails.
        form.cmdRemoveSite_Click();
        EXPECT_EQ(storedSettings(), before);
        EXPECT_EQ(entries(form.cbSite), (QStringList{"Berlin", "Paris"}));

        pickSite(form, "Berlin");
        queueUiAnswer(button(vbYes));
        form.cmdRenameSite_Click();
        form.txtbSite->setText("Munich");
        reg::failWriteForTest(failing);
        clearUiRecord();
        QTest::keyClick(form.txtbSite, Qt::Key_Return);
        EXPECT_TRUE(lastBox().startsWith("48| Talvenor|The settings could not be written."));
        EXPECT_EQ(storedSettings(), before);
        EXPECT_EQ(entries(form.cbSite), (QStringList{"Berlin", "Paris"}));
        QTest::keyClick(form.txtbSite, Qt::Key_Escape);

        pickSite(form, "Berlin");
        pickServer(form, "web01");
        reg::failWriteForTest(failing);
        queueUiAnswer(button(vbYes));
        // With Berlin current, menu entry 0 is Paris.
        form.cmdMoveServer_MenuClick(0, QString());
        EXPECT_EQ(storedSettings(), before);

        pickServer(form, "db01");
        reg::failWriteForTest(failing);
        queueUiAnswer(button(vbYes));
        form.cmdDeleteServer_Click();
        EXPECT_EQ(storedSettings(), before);
        // Both servers are still listed after the failed deletion.
        EXPECT_EQ(form.ServerListbox->count(), 2);
    }
    EXPECT_TRUE(calls.isEmpty());
    // After every rollback the hive must still pass its integrity check.
    EXPECT_TRUE(reg::checkIntegrity());
}

// A store that refuses every write (the settings file's disk full of blocks
// or of inodes at the start, or mounted read-only): a new site is in no list
// and the site box stays for another try or Esc, set as default and remove
// change nothing, and each says so with the file and the store's reason;
// not a byte of the file changes. With room again the new site is stored.
TEST_F(SiteTest, SiteCommandsTheStoreRefusesChangeNoList) {
    // inodes gives the inode count of the small disk, 0 meaning it runs out of blocks instead;
    // readOnly remounts it read-only; cause is the reason the store reports.
    const struct {
        const char* name;
        int inodes; // 0: the disk runs out of blocks
        bool readOnly;
        QString cause;
    } cases[] = {
        {"no block left", 0, false, "database or disk is full"},
        {"no inode left", 64, false, "database or disk is full"},
        {"read-only mount", 0, true, "Read-only file system"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unloadLinuxLoginForm();
        calls.clear();
        QTemporaryDir dir;
        const QString folder = dir.filePath("small");
        zhqtest::SmallDisk disk(folder, 2048, c.inodes);
        // A small disk that cannot be set up skips the test with the reason given, rather than
        // failing it.
        if (!disk.skipReason().isEmpty()) GTEST_SKIP() << disk.skipReason().toStdString();
        const QString file = folder + "/registry.db";
        reg::reopenHive(file);
        addSitesAndServer();
        const QStringList before = storedSettings();
        reg::reopenHive(file); // the file at rest; the program starts on the refusing disk
        // The file's bytes are kept so the test can prove that a refused write changes none of
        // them.
        const QByteArray bytes = bytesOf(file);
        // Remounting toggles the read-only flag in place, keeping nosuid and nodev.
        const auto remount = [&](unsigned long readOnly) {
            return ::mount(nullptr, QFile::encodeName(folder).constData(), nullptr,
                           MS_REMOUNT | MS_NOSUID | MS_NODEV | readOnly, nullptr) == 0;
        };
        if (c.readOnly)
            ASSERT_TRUE(remount(MS_RDONLY)) << std::strerror(errno);
        else if (c.inodes)
            disk.fillInodes();
        else
            disk.fill();
        // The refusal names the hive file and the store's own reason and says nothing was changed.
        const QString refused = "48| Talvenor|The settings could not be written.       \r\n" + file + ": " +
                                c.cause + "       \r\nNothing was changed, please try again.       ";

        frmLinuxLogin& form = open();
        form.cmdNewSite_Click();
        clearUiRecord();
        queueUiAnswer(button(vbYes));
        typeSite(form, "Lab");
        // Two boxes: the question, then the refusal.
        ASSERT_EQ(shownBoxes().size(), 2);
        EXPECT_EQ(shownBoxes()[1], refused) << shownBoxes()[1].toStdString();
        EXPECT_EQ(entries(form.cbSite), (QStringList{"Berlin", "Paris"}));
        EXPECT_EQ(form.cbSite->currentText(), "Berlin");
        EXPECT_EQ(form.lbLinuxServer->text(), "Linux Server (Berlin)");
        // The site box stays open with the typed name for another try, or for Esc.
        EXPECT_TRUE(form.siteBoxActive());
        EXPECT_EQ(form.txtbSite->text(), "Lab");
        QTest::keyClick(form.txtbSite, Qt::Key_Escape);
        EXPECT_FALSE(form.siteBoxActive());

        pickSite(form, "Paris");
        clearUiRecord();
        queueUiAnswer(button(vbYes));
        form.cmdDefaultSite_Click();
        // Setting the default also shows its question and then the refusal.
        EXPECT_EQ(shownBoxes().size(), 2);
        EXPECT_EQ(lastBox(), refused);

        clearUiRecord();
        queueUiAnswer(button(vbYes));
        form.cmdRemoveSite_Click();
        EXPECT_EQ(shownBoxes().size(), 2);
        EXPECT_EQ(lastBox(), refused);
        EXPECT_EQ(entries(form.cbSite), (QStringList{"Berlin", "Paris"}));
        EXPECT_EQ(form.cbSite->currentText(), "Paris");
        EXPECT_TRUE(calls.isEmpty()) << calls.join(", ").toStdString();
        EXPECT_EQ(storedSettings(), before);
        // Not a byte of the file changed.
        EXPECT_EQ(bytesOf(file), bytes);

        // Room again in the same run: the same steps are stored.
        if (c.readOnly)
            ASSERT_TRUE(remount(0)) << std::strerror(errno);
        else
            disk.empty();
        form.cmdNewSite_Click();
        queueUiAnswer(button(vbYes));
        clearUiRecord();
        typeSite(form, "Lab");
        // Only the question is shown; the write succeeds.
        EXPECT_EQ(shownBoxes().size(), 1) << shownBoxes().join("\n").toStdString();
        EXPECT_EQ(entries(form.cbSite), (QStringList{"Berlin", "Paris", "Lab"}));
        EXPECT_EQ(calls, QStringList{"siteAdded Lab"});
        pickSite(form, "Paris");
        queueUiAnswer(button(vbYes));
        form.cmdDefaultSite_Click();
        unloadLinuxLoginForm();
        // Reopening the file stands for a restart: the new site, its keys and the default must
        // come back from disk.
        reg::reopenHive(file); // a restart
        EXPECT_TRUE(modRegistry::RegSZExist(2, settings::kSitesKey, "Lab"));
        EXPECT_TRUE(bool(modRegistry::RegKeyExist(2, QString(settings::kWinScpKey) + "\\Lab")));
        EXPECT_EQ(modRegistry::Reg_GetValue(2, settings::kServerKey, "DefaultSite"), "Paris");
        // Back to the fixture's hive before the temporary folder is removed.
        reg::reopenHive(hiveFile());
    }
}

} // namespace
