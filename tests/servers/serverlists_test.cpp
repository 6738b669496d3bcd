// The three per-server list windows over a stand-in main window: every
// message with its title and focus, what is stored, the sorted lists, the
// refresh rules and the checks of paths and addresses.
#include "app/servers/frmServerLists.h"

#include "app/core/gradient.h"
#include "app/core/modRegistry.h"
#include "app/core/settings.h"
#include "app/servers/serverlist.h"
#include "app/servers/serverstore.h"
#include "servers_fixture.h"
#include "support/screenshots.h"
#include "support/smalldisk.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

namespace {

const QString kSite = "Berlin";
const QString kCrLf = "\r\n";

// Returns the item texts in row order, so comparisons check the order the window sorted the items
// into and not just which items are present. An empty list gives an empty QStringList.
QStringList texts(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

class ListWindowTest : public ServersTest {
protected:
    // The base SetUp runs first so that the settings store is ready before storeSiteAndServers()
    // writes to it.
    void SetUp() override {
        ServersTest::SetUp();
        // The lambdas capture this and not local values. A test that reassigns mainServers or
        // mainSelected before open() therefore changes what the window reads.
        ServerListsMainWindow main;
        main.window = [] { return nullptr; };
        // This rectangle feeds the centring check: with a window 600 wide, x = 100 + (1000 - 600)
        // / 2 = 300.
        main.geometry = [] { return QRect(100, 50, 1000, 700); };
        main.selectedSite = [] { return kSite; };
        main.servers = [this] { return mainServers; };
        main.selectedServer = [this] { return mainSelected; };
        // Each refresh callback appends its own tag. Tests compare refreshes to learn which part
        // of the main window was refreshed, and how many times.
        main.setLogfileEntries = [this] { refreshes << "logfiles"; };
        main.setManagementLinks = [this] { refreshes << "links"; };
        main.setWinSCPCoolbar = [this] { refreshes << "winscp"; };
        // The help topic is recorded after "help ", so the F1 test can check which page was asked
        // for.
        main.showHelp = [this](const QString& topic) { refreshes << "help " + topic; };
        SetServerListsMainWindow(main);
        storeSiteAndServers();
    }
    // The main window's site and its servers are stored.
    void storeSiteAndServers() {
        // The site and the servers are stored as value names, with "" and "record" as their data.
        // "app" is stored as a server even though mainServers offers it only in tests that add it.
        modRegistry::Reg_SetString(2, settings::kSitesKey, kSite, "");
        for (const char* server : {"web01", "db01", "app"})
            modRegistry::Reg_SetString(2, serverStore::serverKey(kSite), server, "record");
    }
    // The main window is cleared before the base TearDown, so no window opened later can reach
    // callbacks that capture this fixture.
    void TearDown() override {
        SetServerListsMainWindow({});
        ServersTest::TearDown();
    }
    // Each window is shown as it opens, so the focus and position checks see what the window sets
    // when it appears. The unique_ptr destroys the window at the end of the scope or on reset().
    std::unique_ptr<frmServerList> open(ServerListKind kind) {
        auto window = std::make_unique<frmServerList>(kind);
        window->show();
        return window;
    }
    // The root is chosen by kind, and any kind other than the first two maps to the WinSCP root.
    // Example: Logfiles and "web01" give kLogfilesKey + "\Berlin\web01".
    QString key(ServerListKind kind, const QString& server) {
        const QLatin1String root = kind == ServerListKind::Logfiles          ? settings::kLogfilesKey
                                   : kind == ServerListKind::ManagementLinks ? settings::kManagementLinksKey
                                                                             : settings::kWinScpKey;
        return root + QString("\\") + kSite + "\\" + server;
    }
    // Reads one value under the key of that window kind, site and server.
    QString stored(ServerListKind kind, const QString& server, const QString& name) {
        return modRegistry::Reg_GetValue(2, key(kind, server), name);
    }
    // The last message box as "<style>|<title>|<text>".
    QString lastBox() const { return shownBoxes().isEmpty() ? QString() : shownBoxes().last(); }

    // By default the main window offers two servers. Tests that need "app", padding or case
    // changes reassign this list before opening a window.
    QStringList mainServers{"web01", "db01"};
    // The trailing space is kept on purpose. The expected boxes and text fields say "web01", so
    // the window must trim the selected server it is given.
    QString mainSelected = "web01 ";
    // Records every main-window refresh and help request, in call order.
    QStringList refreshes;
};

// One row per window and message: what the user did, the title and text shown
// and the box that gets the focus afterwards.
struct MessageCase {
    ServerListKind kind;
    // Chooses which click handler the test calls: cmdAdd_Click, cmdSave_Click or cmdRemove_Click.
    const char* action; // "add", "save", "remove"
    const char* name;   // typed into the name box
    const char* data;   // typed into the data box
    // Compared as a number, at the start of the recorded box string.
    int style;
    const char* title;
    // Compared exactly, including the "\r\n" breaks and the trailing spaces in each line.
    const char* text;
    const char* focus; // object name, or "" when the focus does not matter
};

// Every row runs against a stored entry "syslog". The duplicate rows use "Syslog", " syslog " and
// "SYSLOG", so a name clash ignores case and, in the two trimming windows, surrounding spaces.
// Empty or blank names, and data that is empty, blank, holds a tab or newline, or is a javascript:
// or file: address, each give the missing-entry box.
const MessageCase kMessages[] = {
    // log files
    {ServerListKind::Logfiles, "add", "Syslog", "/x", 48, " add a new logfile",
     "The \"Syslog\" logfile was already       \r\nadded to Server web01. Please use the save       \r\n"
     "command button to save a modified logfile entry.       ",
     ""},
    {ServerListKind::Logfiles, "add", "", "/x", 48, " add a new logfile",
     "The logfile entry is missing!       \r\nPlease add a new logfile       \r\nfor server web01.       ",
     "txtbComboboxEntry"},
    {ServerListKind::Logfiles, "add", "cron", "", 48, " add a new logfile",
     "The logfile path entry is missing!       \r\nPlease enter the path for the       \r\ncron logfile.     "
     "  ",
     "txtbLogfilePath"},
    {ServerListKind::Logfiles, "add", "cron", "/var/log/cr\ton", 48, " add a new logfile",
     "The logfile path entry is missing!       \r\nPlease enter the path for the       \r\ncron logfile.     "
     "  ",
     "txtbLogfilePath"},
    {ServerListKind::Logfiles, "save", "", "/x", 48, " save a modified logfile",
     "The logfile entry is missing!       \r\nPlease add a new logfile       \r\nfor server web01.       ",
     "txtbComboboxEntry"},
    {ServerListKind::Logfiles, "save", "cron", "", 48, " save a modified logfile",
     "The logfile path entry is missing!       \r\nPlease enter the path for the       \r\ncron logfile.     "
     "  ",
     "txtbLogfilePath"},
    {ServerListKind::Logfiles, "save", "Syslog", "/x", 48, " save a modified logfile",
     "An entry named \"Syslog\" already exists for server web01.", ""},
    {ServerListKind::Logfiles, "remove", "", "", 48, " remove logfile",
     "Please select a logfile to remove       \r\nin the logfiles listbox.", ""},
    // management links
    {ServerListKind::ManagementLinks, "add", " syslog ", "https://a.example/", 48,
     " add a new server management link",
     "The \"syslog\" management link was already       \r\nadded to Server \"web01\". Please use the save    "
     "   \r\n"
     "command button to save a modified management link.       ",
     ""},
    {ServerListKind::ManagementLinks, "add", "  ", "https://a.example/", 48,
     " add a new server management link",
     "The description for the management link is missing!       \r\nPlease enter a description for the new "
     "management link       \r\nfor server \"web01\".       ",
     "txtbDescription"},
    {ServerListKind::ManagementLinks, "add", "Router", "", 48, " add a new server management link",
     "The url for the management link is missing!       \r\nPlease enter a valid url for the new \"Router\"  "
     "     "
     "\r\nmanagement link.       ",
     "txtbURL"},
    {ServerListKind::ManagementLinks, "add", "Router", "javascript:alert(1)", 48,
     " add a new server management link",
     "The url for the management link is missing!       \r\nPlease enter a valid url for the new \"Router\"  "
     "     "
     "\r\nmanagement link.       ",
     "txtbURL"},
    {ServerListKind::ManagementLinks, "save", "", "https://a.example/", 48,
     " save a modified management link",
     "The description for the management link is missing!       \r\nPlease enter a description for the "
     "management link       \r\nfor server \"web01\".       ",
     "txtbDescription"},
    {ServerListKind::ManagementLinks, "save", "Router", "file:///etc/passwd", 48,
     " save a modified management link",
     "The url for the management link is missing!       \r\nPlease enter a valid url for the \"Router\"      "
     " "
     "\r\nmanagement link.       ",
     "txtbURL"},
    {ServerListKind::ManagementLinks, "save", " syslog ", "https://a.example/", 48,
     " save a modified management link", "An entry named \"syslog\" already exists for server web01.", ""},
    {ServerListKind::ManagementLinks, "remove", "", "", 48, " remove a management link",
     "Please select a management link to remove       \r\nin the management links listbox.       ", ""},
    // SFTP folders
    {ServerListKind::WinSCP, "add", "SYSLOG", "/x", 48, " add a new WinSCP Path",
     "The \"SYSLOG\" path was already       \r\nadded to Server \"web01\". Please use the save       \r\n"
     "command button to save a modified WinSCP Path.       ",
     ""},
    {ServerListKind::WinSCP, "add", "", "/x", 48, " add a new WinSCP Path",
     "The description for the WinSCP Path is missing!       \r\nPlease enter a description for the new "
     "WinSCP "
     "Path       \r\nfor server \"web01\".       ",
     "txtbDescription"},
    {ServerListKind::WinSCP, "add", "logs", " ", 48, " add a new WinSCP Path",
     "The path for the WinSCP Entry is missing!       \r\nPlease enter a valid path for the \"logs\"       "
     "\r\n"
     "WinSCP Entry.       ",
     "txtbPath"},
    {ServerListKind::WinSCP, "save", "", "/x", 48, " save a modified WinSCP Entry",
     "The description for the WinSCP Entry is missing!       \r\nPlease enter a description for the WinSCP "
     "Entry       \r\nfor server \"web01\".       ",
     "txtbDescription"},
    {ServerListKind::WinSCP, "save", "logs", "/var/\nlog", 48, " save a modified WinSCP Entry",
     "The path for the WinSCP Entry is missing!       \r\nPlease enter a valid path for the \"logs\"       "
     "\r\n"
     "WinSCP Entry.       ",
     "txtbPath"},
    {ServerListKind::WinSCP, "save", "SYSLOG", "/x", 48, " save a modified WinSCP Entry",
     "An entry named \"SYSLOG\" already exists for server web01.", ""},
    {ServerListKind::WinSCP, "remove", "", "", 48, " remove a WinSCP Entry",
     "Please select a WinSCP Entry to remove       \r\nin the WinSCP Paths listbox.       ", ""},
};

// Each row opens its own window and checks that exactly one box is shown, with its style, title
// and text, and which box then has the focus.
TEST_F(ListWindowTest, EveryMessageWithTitleAndFocus) {
    for (const MessageCase& c : kMessages) {
        SCOPED_TRACE(std::string(c.action) + " " + c.name + " / " + c.data);
        // Writing "syslog" again only replaces its value. Each row therefore starts from exactly
        // one stored entry.
        modRegistry::Reg_SetString(2, key(c.kind, "web01"), "syslog", "/var/log/messages");
        auto window = open(c.kind);
        // The window is made active so that focusWidget() reports the box the window moved the
        // focus to.
        QApplication::setActiveWindow(window.get());
        // New clears the selection first. Save then takes its no-selection path, as an add, and
        // Remove finds nothing selected.
        window->cmdNew_Click();
        window->txtbName->setText(QString::fromUtf8(c.name));
        window->txtbData->setText(QString::fromUtf8(c.data));
        // Clearing the record first means the box count below counts only the boxes shown by this
        // command.
        clearUiRecord();
        const QString action = c.action;
        if (action == "add") window->cmdAdd_Click();
        if (action == "save") window->cmdSave_Click();
        if (action == "remove") window->cmdRemove_Click();
        // Exactly one box is expected: the warning, with no question before it and no success box
        // after it.
        ASSERT_EQ(shownBoxes().size(), 1);
        EXPECT_EQ(lastBox(), QString::number(c.style) + "|" + c.title + "|" + QString::fromUtf8(c.text));
        if (*c.focus) {
            ASSERT_NE(window->focusWidget(), nullptr);
            EXPECT_EQ(window->focusWidget()->objectName(), c.focus);
        }
        // Nothing was written.
        EXPECT_EQ(modRegistry::Reg_GetAllKeys(platform::registry::HKEY_LOCAL_MACHINE, key(c.kind, "web01")),
                  QStringList{"syslog"});
    }
}

// For each window, checks the success box after a save and the yes/no question before a remove. A
// "no" answer keeps the entry, and a "yes" answer removes it.
TEST_F(ListWindowTest, RemoveAsksAndSaveConfirms) {
    const struct {
        ServerListKind kind;
        const char* question;
        const char* removeTitle;
        const char* saved;
        const char* saveTitle;
    } cases[] = {
        {ServerListKind::Logfiles, "Remove the logfile entry       \r\n\"syslog\" now?       ",
         " remove logfile", "The logfile entries were       \r\nsucessfully saved!",
         " save a modified logfile"},
        {ServerListKind::ManagementLinks, "Remove the management link       \r\n\"syslog\" now?       ",
         " remove a management link", "The management link was       \r\nsucessfully saved!",
         " save a modified management link"},
        {ServerListKind::WinSCP, "Remove the WinSCP Entry       \r\n\"syslog\" now?       ",
         " remove a WinSCP Entry", "The WinSCP Entry was       \r\nsucessfully saved!",
         " save a modified WinSCP Entry"},
    };
    for (const auto& c : cases) {
        // The same data serves all three kinds, as the success box expected after the save shows
        // for each of them.
        modRegistry::Reg_SetString(2, key(c.kind, "web01"), "syslog", "https://a.example/");
        auto window = open(c.kind);
        // Selecting the row and calling the click handler fills the name and data boxes from the
        // entry, so Save stores that same entry again.
        window->lstbEntries->setCurrentRow(0);
        window->lstbEntries_Click();
        clearUiRecord();
        window->cmdSave_Click();
        EXPECT_EQ(lastBox(), QString("64|") + c.saveTitle + "|" + c.saved);
        window->lstbEntries->setCurrentRow(0);
        clearUiRecord();
        // The queued answer is handed to the next question box. With "no", the list still shows
        // the entry afterwards.
        queueUiAnswer(button(vbNo));
        window->cmdRemove_Click();
        EXPECT_EQ(lastBox(), QString("292|") + c.removeTitle + "|" + c.question); // No preset
        EXPECT_EQ(texts(window->lstbEntries), QStringList{"syslog"});
        // With "yes" the entry is removed, and the boxes are cleared along with the list.
        queueUiAnswer(button(vbYes));
        window->cmdRemove_Click();
        // Removing the only entry leaves the lists and boxes empty and the key without values.
        EXPECT_TRUE(texts(window->lstbEntries).isEmpty());
        EXPECT_TRUE(window->txtbName->text().isEmpty());
        EXPECT_TRUE(window->txtbData->text().isEmpty());
        // The server's key stays in place after its last value is removed, and Reg_GetAllKeys then
        // reports a single empty name for it.
        EXPECT_TRUE(modRegistry::RegKeyExist(2, key(c.kind, "web01")));
        EXPECT_EQ(modRegistry::Reg_GetAllKeys(platform::registry::HKEY_LOCAL_MACHINE, key(c.kind, "web01")),
                  QStringList{""});
    }
}

// Checks how each window sorts and trims its lists on load. The links window selects and shows its
// first entry, while the log-file window starts with no selection.
TEST_F(ListWindowTest, LoadingSortsAndEndsAsEachWindowDoes) {
    // The names are stored out of order and in mixed case, and the data is padded with spaces, to
    // check sorting and trimming on load.
    for (const char* name : {"zeta", "Alpha", "mid"})
        modRegistry::Reg_SetString(2, key(ServerListKind::ManagementLinks, "web01"), name,
                                   " https://x.example/ ");
    for (const char* name : {"zeta", "Alpha"})
        modRegistry::Reg_SetString(2, key(ServerListKind::Logfiles, "web01"), name, "/var/log/x");
    // Padding and case are mixed here too. The expected order "app", "Db01", "web01" shows a
    // case-insensitive sort of the trimmed names.
    mainServers = {" web01 ", "Db01", "app"};

    auto links = open(ServerListKind::ManagementLinks);
    EXPECT_EQ(texts(links->lstbServer), (QStringList{"app", "Db01", "web01"}));
    EXPECT_EQ(links->txtbSelectedServer->text(), "web01");
    EXPECT_EQ(texts(links->lstbEntries), (QStringList{"Alpha", "mid", "zeta"}));
    // The links window selects row 0 on load and shows that entry, with its data trimmed.
    EXPECT_EQ(links->txtbName->text(), "Alpha");
    EXPECT_EQ(links->txtbData->text(), "https://x.example/");
    EXPECT_EQ(links->lstbEntries->currentRow(), 0);
    EXPECT_EQ(links->focusWidget(), links->cmdExit);
    // Centred on the main window, 1020 twips below its centre.
    EXPECT_EQ(links->x(), qRound(100 + (1000 - links->width()) / 2.0));
    // The 1020 twips are 68 pixels at 15 twips per pixel. Example: for a window 400 high, y = 50 +
    // 150 + 68 = 268.
    EXPECT_EQ(links->y(), qRound(50 + (700 - links->height()) / 2.0 + 68));
    // The background by this window's own rule of the gradient.
    EXPECT_EQ(
        links->palette().brush(QPalette::Window).texture().toImage().convertToFormat(QImage::Format_RGB32),
        GradientImage(links->size(), 0xF9F9F9, 0x525252, 1, BandsForDepth(links->depth()),
                      GradientRule::HalfEvenFlooredRest));

    // The log-file window loads differently: nothing is selected, both boxes are empty and the
    // focus starts in the name box.
    auto logs = open(ServerListKind::Logfiles);
    EXPECT_EQ(texts(logs->lstbEntries), (QStringList{"Alpha", "zeta"}));
    EXPECT_TRUE(logs->txtbName->text().isEmpty());
    EXPECT_TRUE(logs->txtbData->text().isEmpty());
    EXPECT_TRUE(logs->lstbEntries->selectedItems().isEmpty());
    EXPECT_EQ(logs->focusWidget(), logs->txtbName);
    // Each kind names its widgets differently. The focus names in kMessages (txtbLogfilePath,
    // txtbURL, txtbPath) depend on these names.
    EXPECT_EQ(logs->lstbEntries->objectName(), "lstbLogfiles");
    EXPECT_EQ(logs->txtbData->objectName(), "txtbLogfilePath");

    // Choosing another server shows its (empty) list.
    logs->lstbServer->setCurrentRow(0);
    logs->lstbServer_Click();
    EXPECT_EQ(logs->txtbSelectedServer->text(), "app");
    EXPECT_TRUE(texts(logs->lstbEntries).isEmpty());
}

// Moving the selection by key chooses as a click does, in both lists: the
// boxes show the entry the list shows.
TEST_F(ListWindowTest, KeysInTheListsChooseAsAClickDoes) {
    // Each entry's data ends with its name, so the data box shows which entry has been chosen.
    for (const char* name : {"Alpha", "mid"})
        modRegistry::Reg_SetString(2, key(ServerListKind::ManagementLinks, "web01"), name,
                                   QString("https://x.example/") + name);
    modRegistry::Reg_SetString(2, key(ServerListKind::ManagementLinks, "app"), "Panel",
                               "https://app.example/");
    // After sorting, the server list reads "app", "web01". Home therefore moves from the selected
    // "web01" to "app".
    mainServers = {"web01", "app"};
    auto links = open(ServerListKind::ManagementLinks);
    ASSERT_EQ(links->txtbName->text(), "Alpha");
    // No click handler is called here. The boxes follow the current row through the window's own
    // reaction to the key.
    QTest::keyClick(links->lstbEntries, Qt::Key_Down);
    EXPECT_EQ(links->txtbName->text(), "mid");
    EXPECT_EQ(links->txtbData->text(), "https://x.example/mid");
    EXPECT_EQ(links->focusWidget(), links->lstbEntries); // the next key moves on
    QTest::keyClick(links->lstbServer, Qt::Key_Home);    // web01 -> app
    EXPECT_EQ(links->txtbSelectedServer->text(), "app");
    EXPECT_EQ(texts(links->lstbEntries), QStringList{"Panel"});
    EXPECT_EQ(links->txtbName->text(), "Panel");
    // Typing a letter jumps to the matching server. Its entries reload, and the first one,
    // "Alpha", is shown.
    QTest::keyClick(links->lstbServer, Qt::Key_W); // typed letters move too
    EXPECT_EQ(links->txtbSelectedServer->text(), "web01");
    EXPECT_EQ(links->txtbName->text(), "Alpha");
}

// Checks what each window writes to the store. A save replaces the selected entry, refuses another
// entry's name whatever its case, accepts a change of case to the selected entry itself, and adds
// when nothing is selected.
TEST_F(ListWindowTest, WhatIsStoredPerWindow) {
    // Folders end in "/"; names and data are trimmed except in the log-file window.
    auto scp = open(ServerListKind::WinSCP);
    // " logs " is stored as "logs" with the data "/var/log/", trimmed and given a closing "/".
    // "/etc/" already ends in "/" and gets no second one.
    for (const auto& [name, data] : {std::pair{" logs ", " /var/log "}, {"etc", "/etc/"}}) {
        scp->cmdNew_Click();
        scp->txtbName->setText(name);
        scp->txtbData->setText(data);
        scp->cmdAdd_Click();
    }
    EXPECT_EQ(stored(ServerListKind::WinSCP, "web01", "logs"), "/var/log/");
    EXPECT_EQ(stored(ServerListKind::WinSCP, "web01", "etc"), "/etc/");
    EXPECT_EQ(texts(scp->lstbEntries), (QStringList{"etc", "logs"}));

    auto logs = open(ServerListKind::Logfiles);
    // No New click is needed first, because the log-file window opens with no entry selected.
    logs->txtbName->setText(" cron");
    logs->txtbData->setText(" /var/log/cron");
    logs->cmdAdd_Click();
    // The leading spaces are kept in the value name and in the data, unlike in the other two
    // windows.
    EXPECT_EQ(modRegistry::Reg_GetAllKeys(platform::registry::HKEY_LOCAL_MACHINE,
                                          key(ServerListKind::Logfiles, "web01")),
              QStringList{" cron"});
    EXPECT_EQ(stored(ServerListKind::Logfiles, "web01", " cron"), " /var/log/cron");

    // Save: replaces the selected entry; another entry's name is refused.
    auto links = open(ServerListKind::ManagementLinks);
    // Both entries get the same address, so data may repeat between entries and only names must be
    // unique.
    for (const char* name : {"Router", "Switch"}) {
        links->cmdNew_Click();
        links->txtbName->setText(name);
        links->txtbData->setText("http://10.0.0.1/");
        links->cmdAdd_Click();
    }
    links->lstbEntries->setCurrentRow(0); // Router
    links->lstbEntries_Click();
    // "switch" differs from the existing "Switch" only in case, yet it is refused as another
    // entry's name.
    links->txtbName->setText("switch");
    clearUiRecord();
    links->cmdSave_Click();
    EXPECT_EQ(
        lastBox(),
        "48| save a modified management link|An entry named \"switch\" already exists for server web01.");
    EXPECT_EQ(texts(links->lstbEntries), (QStringList{"Router", "Switch"}));
    // The row is already 0, so the boxes keep what was typed. The save then replaces Router:
    // "Gateway" is written and "Router" is deleted.
    links->lstbEntries->setCurrentRow(0);
    links->txtbName->setText("Gateway");
    links->txtbData->setText("https://10.0.0.1:8443/");
    links->cmdSave_Click();
    EXPECT_EQ(texts(links->lstbEntries), (QStringList{"Gateway", "Switch"}));
    EXPECT_EQ(stored(ServerListKind::ManagementLinks, "web01", "Gateway"), "https://10.0.0.1:8443/");
    EXPECT_FALSE(modRegistry::RegSZExist(2, key(ServerListKind::ManagementLinks, "web01"), "Router"));
    // A change of case of the selected entry itself is a save.
    links->lstbEntries->setCurrentRow(1);
    links->txtbName->setText("SWITCH");
    links->cmdSave_Click();
    EXPECT_EQ(texts(links->lstbEntries), (QStringList{"Gateway", "SWITCH"}));
    // Without a selection save adds.
    links->cmdNew_Click();
    links->txtbName->setText("Printer");
    links->txtbData->setText("http://10.0.0.9/");
    links->cmdSave_Click();
    EXPECT_EQ(texts(links->lstbEntries), (QStringList{"Gateway", "Printer", "SWITCH"}));
}

// Another copy of the program stored an entry "late" after this window
// filled its list. Add, and a save that renames an entry to that name, refuse
// it as a name of the list's own: the other copy's entry keeps its data, the
// renamed entry stays, and the list shows "late" now, so that save finds it.
TEST_F(ListWindowTest, ANameAnotherCopyHasJustStoredIsNotOverwritten) {
    // Each row gives the data of the other copy and of this window, and the box expected for the
    // add and for the save.
    const struct {
        ServerListKind kind;
        QString theirs, mine; // data
        QString addBox, saveBox;
    } cases[] = {
        {ServerListKind::Logfiles, "/var/log/theirs", "/var/log/mine",
         "48| add a new logfile|The \"late\" logfile was already       \r\nadded to Server web01. Please use "
         "the "
         "save       \r\ncommand button to save a modified logfile entry.       ",
         "48| save a modified logfile|An entry named \"late\" already exists for server web01."},
        {ServerListKind::ManagementLinks, "https://theirs.example/", "https://mine.example/",
         "48| add a new server management link|The \"late\" management link was already       \r\nadded to "
         "Server \"web01\". Please use the save       \r\ncommand button to save a modified management link. "
         " "
         "     ",
         "48| save a modified management link|An entry named \"late\" already exists for server web01."},
        {ServerListKind::WinSCP, "/srv/theirs/", "/srv/mine/",
         "48| add a new WinSCP Path|The \"late\" path was already       \r\nadded to Server \"web01\". "
         "Please use "
         "the save       \r\ncommand button to save a modified WinSCP Path.       ",
         "48| save a modified WinSCP Entry|An entry named \"late\" already exists for server web01."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(key(c.kind, "web01").toStdString());
        // "early" is this window's own entry, and its data must survive the refused rename.
        modRegistry::Reg_SetString(2, key(c.kind, "web01"), "early", c.mine);
        // Each kind is run twice: once through Add and once through a Save that renames "early".
        for (const bool save : {false, true}) {
            // Removing "late" first means every pass opens its window with only "early" in the
            // list.
            modRegistry::Reg_DeleteValue(2, key(c.kind, "web01"), "late");
            auto window = open(c.kind);
            ASSERT_EQ(texts(window->lstbEntries), QStringList{"early"});
            // The other copy writes after the window has filled its list, so the window does not
            // yet know about "late".
            storeAsAnotherCopy(key(c.kind, "web01"), "late", c.theirs);
            if (save) {
                window->lstbEntries->setCurrentRow(0);
                window->lstbEntries_Click();
            } else {
                window->cmdNew_Click();
            }
            window->txtbName->setText("late");
            window->txtbData->setText(c.mine);
            // Refreshes and boxes are cleared, so the checks below see only what the refused
            // command did.
            refreshes.clear();
            clearUiRecord();
            if (save)
                window->cmdSave_Click();
            else
                window->cmdAdd_Click();
            ASSERT_EQ(shownBoxes().size(), 1) << save;
            EXPECT_EQ(shownBoxes()[0], save ? c.saveBox : c.addBox);
            // The other copy's data is kept: neither Add nor Save wrote over it.
            EXPECT_EQ(stored(c.kind, "web01", "late"), c.theirs) << save;
            // The save's rename did not delete "early", so that entry keeps its own data.
            EXPECT_EQ(stored(c.kind, "web01", "early"), c.mine) << save;
            EXPECT_EQ(texts(window->lstbEntries), (QStringList{"early", "late"})) << save;
            EXPECT_TRUE(refreshes.isEmpty()) << refreshes.join(", ").toStdString();
        }
    }
}

// Another copy of the program deleted the window's server, or moved it to
// another site, after the window filled its lists. Add, a save that renames
// an entry and remove each refuse with a box that names the server and the
// site, and store nothing: no list comes back for a server the site no
// longer holds (a server added later under that name would inherit it), and
// the moved server keeps its list as it is.
TEST_F(ListWindowTest, AServerAnotherCopyDeletedOrMovedTakesNoChange) {
    // Each row gives the data stored for "early" and the three box titles of one window.
    const struct {
        ServerListKind kind;
        QString data;
        QString addTitle, saveTitle, removeTitle;
    } kinds[] = {
        {ServerListKind::Logfiles, "/var/log/early", " add a new logfile", " save a modified logfile",
         " remove logfile"},
        {ServerListKind::ManagementLinks, "https://early.example/", " add a new server management link",
         " save a modified management link", " remove a management link"},
        {ServerListKind::WinSCP, "/srv/early/", " add a new WinSCP Path", " save a modified WinSCP Entry",
         " remove a WinSCP Entry"},
    };
    // A second site that exists before the window opens, so that the "moved" case has somewhere to
    // copy the server to.
    const QString paris = "Paris";
    // Swaps only the site part of the key. Example: kLogfilesKey + "\Berlin\web01" becomes
    // kLogfilesKey + "\Paris\web01".
    const auto parisKey = [&](ServerListKind kind) {
        return key(kind, "web01").replace("\\" + kSite + "\\", "\\" + paris + "\\");
    };
    // The outcome word ("saved!" or "removed!") and its trailing spaces are appended to this
    // prefix for each command.
    const QString notStored = "The server \"web01\" is not stored     \r\nin the location, site or group "
                              "\"Berlin\",     \r\nthe entry could not be ";
    for (const auto& k : kinds) {
        for (const char* change : {"deleted", "moved"}) {
            for (const char* command : {"add", "save", "remove"}) {
                SCOPED_TRACE(key(k.kind, "web01").toStdString() + " " + change + ", then " + command);
                // Each combination starts from a fresh store in its own folder, so that the
                // deletions of one pass cannot reach the next.
                QTemporaryDir dir;
                platform::registry::reopenHive(dir.filePath("registry.db"));
                storeSiteAndServers();
                modRegistry::Reg_SetString(2, settings::kSitesKey, paris, "");
                modRegistry::Reg_SetString(2, key(k.kind, "web01"), "early", k.data);
                auto window = open(k.kind);
                ASSERT_EQ(texts(window->lstbEntries), QStringList{"early"});

                // For "moved", the server record and its entry are copied to Paris first. The
                // Berlin deletions below then apply to both cases.
                if (QString(change) == "moved") {
                    storeAsAnotherCopy(serverStore::serverKey(paris), "web01", "record");
                    storeAsAnotherCopy(parisKey(k.kind), "early", k.data);
                }
                deleteAsAnotherCopy(key(k.kind, "web01"));
                deleteAsAnotherCopy(serverStore::serverKey(kSite), "web01");
                // A snapshot of every stored setting after the other copy's changes. The refused
                // command must leave the store exactly equal to it.
                const QStringList before = storedSettings();

                refreshes.clear();
                clearUiRecord();
                const QString action = command;
                if (action == "add") {
                    window->cmdNew_Click();
                    window->txtbName->setText("orph");
                    window->txtbData->setText(k.data);
                    window->cmdAdd_Click();
                    EXPECT_EQ(shownBoxes(),
                              QStringList{"48|" + k.addTitle + "|" + notStored + "saved!       "})
                        << shownBoxes().join("\n").toStdString();
                } else if (action == "save") {
                    window->lstbEntries->setCurrentRow(0);
                    window->lstbEntries_Click();
                    window->txtbName->setText("renamed");
                    window->txtbData->setText(k.data);
                    window->cmdSave_Click();
                    EXPECT_EQ(shownBoxes(),
                              QStringList{"48|" + k.saveTitle + "|" + notStored + "saved!       "})
                        << shownBoxes().join("\n").toStdString();
                } else {
                    // The question box is answered "yes" first. The refusal is therefore the
                    // second of the two boxes.
                    window->lstbEntries->setCurrentRow(0);
                    queueUiAnswer(button(vbYes));
                    window->cmdRemove_Click();
                    ASSERT_EQ(shownBoxes().size(), 2);
                    EXPECT_EQ(shownBoxes()[1], "48|" + k.removeTitle + "|" + notStored + "removed!       ")
                        << shownBoxes()[1].toStdString();
                }
                EXPECT_EQ(storedSettings(), before);
                // The list still shows "early", because the refused command neither reloaded nor
                // changed it.
                EXPECT_EQ(texts(window->lstbEntries), QStringList{"early"});
                EXPECT_TRUE(refreshes.isEmpty()) << refreshes.join(", ").toStdString();
                // The window is destroyed and the fixture's own store is reopened before dir goes
                // out of scope, so the temporary store file is no longer in use when its folder is
                // removed.
                window.reset();
                platform::registry::reopenHive(hiveFile());
            }
        }
    }
}

// Add, remove and save each store their change whole or not at all, and say
// so: on a settings disk that refuses writes (made read-only), with the site
// gone (another copy of the program removed it), and where the second of
// save's two writes fails (its delete would have landed alone), no success
// box shows, the list and the store keep what was stored, and the main
// window is not refreshed. With the disk writable again the same steps are
// stored and shown after a restart.
TEST_F(ListWindowTest, ChangesTheStoreRefusesLeaveTheListAsStored) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("small");
    // A small disk in the temporary folder. Where one cannot be made here, the test is skipped
    // with the reason it gives.
    zhqtest::SmallDisk disk(folder, 2048);
    if (!disk.skipReason().isEmpty()) GTEST_SKIP() << disk.skipReason().toStdString();
    const QString file = folder + "/registry.db";
    const ServerListKind kind = ServerListKind::ManagementLinks;
    platform::registry::reopenHive(file);
    storeSiteAndServers();
    modRegistry::Reg_SetString(2, key(kind, "web01"), "Router", "http://10.0.0.1/");
    platform::registry::reopenHive(file); // the file at rest, so that the disk can be made read-only

    // Selects Router and types a new name and address, or a new entry.
    const auto type = [](frmServerList& window, bool selectRouter, const QString& name) {
        if (selectRouter) {
            window.lstbEntries->setCurrentRow(0);
            window.lstbEntries_Click();
        } else {
            window.cmdNew_Click();
        }
        window.txtbName->setText(name);
        window.txtbData->setText("https://10.0.0.2/");
    };
    // Each refusal has a setup that returns false when it cannot be made, a hook called before
    // each command with its write count, and an undo for the end of the pass.
    const struct {
        const char* name;
        std::function<bool()> refuse;        // false: cannot be set up here
        std::function<void(int)> beforeEach; // given how many writes the command makes
        std::function<void()> allow;
        QString cause; // the box's reason line, "" for the site's box
    } refusals[] = {
        {"a read-only settings disk", [&] { return disk.setReadOnly(true); }, [](int) {},
         [&] { disk.setReadOnly(false); },
         "The settings could not be written.       \r\n" + file + ": Read-only file system"},
        {"the site removed by another copy",
         [] {
             modRegistry::Reg_DeleteValue(2, settings::kSitesKey, kSite);
             return true;
         },
         [](int) {}, [] { modRegistry::Reg_SetString(2, settings::kSitesKey, kSite, ""); }, ""},
        {"the last write failing", [] { return true; },
         [](int writes) { platform::registry::failWriteForTest(writes); },
         [] { platform::registry::failWriteForTest(0); },
         "The settings could not be written.       \r\n" + file},
    };
    // Appended to the save box only when a cause is given. The add and remove boxes are matched
    // with startsWith, so their endings are not pinned.
    const QString nothing = "       \r\nNothing was changed, please try again.       ";
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.name);
        // With no cause this builds the site's box for the given outcome. Otherwise it returns the
        // disk-write cause for every outcome.
        const auto refusedFor = [&](const QString& outcome) {
            return r.cause.isEmpty() ? "The location, site or group \"Berlin\" is not stored,     \r\nthe "
                                       "entry could not be " +
                                           outcome + "!       "
                                     : r.cause;
        };
        const QString refused = refusedFor("saved");
        // A setup that fails here stops this refusal with the disk's reason, instead of running
        // checks that would pass for the wrong cause.
        ASSERT_TRUE(r.refuse()) << disk.skipReason().toStdString();
        auto window = open(kind);
        refreshes.clear();

        clearUiRecord();
        type(*window, true, "Gateway");
        r.beforeEach(2); // the old entry's delete, the new one's write
        window->cmdSave_Click();
        // The site's box ends with its outcome line, while the write failures add the "Nothing was
        // changed" line.
        EXPECT_EQ(shownBoxes(), QStringList{"48| save a modified management link|" + refused +
                                            (r.cause.isEmpty() ? "" : nothing)});
        EXPECT_EQ(texts(window->lstbEntries), QStringList{"Router"});

        clearUiRecord();
        window->lstbEntries->setCurrentRow(0);
        // The question is answered "yes" so that the remove actually tries to write. Its refusal
        // is then the second box.
        queueUiAnswer(button(vbYes));
        r.beforeEach(1);
        window->cmdRemove_Click();
        ASSERT_EQ(shownBoxes().size(), 2);
        EXPECT_TRUE(shownBoxes()[1].startsWith("48| remove a management link|" + refusedFor("removed")))
            << shownBoxes()[1].toStdString();
        EXPECT_EQ(texts(window->lstbEntries), QStringList{"Router"});

        clearUiRecord();
        // A new entry, "Printer", is typed after New, so the add is refused as well.
        type(*window, false, "Printer");
        r.beforeEach(1);
        window->cmdAdd_Click();
        ASSERT_EQ(shownBoxes().size(), 1);
        EXPECT_TRUE(shownBoxes()[0].startsWith("48| add a new server management link|" + refused))
            << shownBoxes()[0].toStdString();
        EXPECT_EQ(texts(window->lstbEntries), QStringList{"Router"});
        EXPECT_TRUE(refreshes.isEmpty()) << refreshes.join(", ").toStdString();

        // The refusal is undone and the window is closed before the store is reopened. The
        // reopened store shows that only Router, with its old address, reached the file.
        r.allow();
        window.reset();
        platform::registry::reopenHive(file); // a restart
        EXPECT_EQ(modRegistry::Reg_GetAllKeys(platform::registry::HKEY_LOCAL_MACHINE, key(kind, "web01")),
                  QStringList{"Router"});
        EXPECT_EQ(stored(kind, "web01", "Router"), "http://10.0.0.1/");
        // Reopened again, so that the next refusal starts from the file at rest, as the first pass
        // did.
        platform::registry::reopenHive(file);
    }

    // Writable again: stored, and shown after a restart.
    auto window = open(kind);
    type(*window, true, "Gateway");
    clearUiRecord();
    window->cmdSave_Click();
    EXPECT_EQ(lastBox(),
              "64| save a modified management link|The management link was       \r\nsucessfully saved!");
    // This add is not checked by its box. The list shown after the restart below checks it.
    type(*window, false, "Printer");
    window->cmdAdd_Click();
    window.reset();
    platform::registry::reopenHive(file);
    window = open(kind);
    EXPECT_EQ(texts(window->lstbEntries), (QStringList{"Gateway", "Printer"}));
    EXPECT_EQ(stored(kind, "web01", "Gateway"), "https://10.0.0.2/");
    window.reset();
    // The fixture's own store is reopened, so that TearDown works on that store and not on the
    // small disk.
    platform::registry::reopenHive(hiveFile());
}

TEST_F(ListWindowTest, RefreshRulesForTheMainWindowsServerAndAnother) {
    // For each window: the refresh tag it triggers, and whether an add for a server other than the
    // main window's triggers it too.
    const struct {
        ServerListKind kind;
        const char* refresh;
        bool afterAddForOther;
    } cases[] = {{ServerListKind::Logfiles, "logfiles", false},
                 {ServerListKind::ManagementLinks, "links", true},
                 {ServerListKind::WinSCP, "winscp", true}};
    for (const auto& c : cases) {
        for (const char* server : {"web01", "db01"}) {
            SCOPED_TRACE(std::string(c.refresh) + " " + server);
            // "web01" is the main window's selected server (mainSelected, once trimmed). "db01" is
            // another server that the main window offers.
            const bool own = QString(server) == "web01";
            auto window = open(c.kind);
            // findItems with MatchExactly finds the server's row, which is then loaded through the
            // click handler.
            const auto items = window->lstbServer->findItems(server, Qt::MatchExactly);
            window->lstbServer->setCurrentItem(items.first());
            window->lstbServer_Click();
            refreshes.clear();
            // The same name and address are used for all three windows. The refresh counts below
            // expect the add to be stored in each of them.
            window->txtbName->setText("one");
            window->txtbData->setText("https://one.example/");
            window->cmdAdd_Click();
            // An add for the main window's server refreshes once. For another server, only the
            // links and WinSCP windows refresh, and the log-file window does not.
            EXPECT_EQ(refreshes.size(), own || c.afterAddForOther ? 1 : 0);
            refreshes.clear();
            // Selecting row 0 loads "one" into the boxes, so the save stores that entry again.
            // Only the main window's own server gets a refresh.
            window->lstbEntries->setCurrentRow(0);
            window->cmdSave_Click();
            EXPECT_EQ(refreshes, own ? QStringList{c.refresh} : QStringList{});
            refreshes.clear();
            window->lstbEntries->setCurrentRow(0);
            queueUiAnswer(button(vbYes));
            // After "yes", the remove refreshes the main window only when the server is its own.
            window->cmdRemove_Click();
            EXPECT_EQ(refreshes, own ? QStringList{c.refresh} : QStringList{});
        }
    }
}

// The main window offers only the not-found placeholder. The window lists and selects it but turns
// off Add and Save. Even a direct call to the add handler creates no key for it.
TEST_F(ListWindowTest, PlaceholderServerIsOfferedButTakesNothing) {
    mainServers = {modLinux::kServerNotFound};
    mainSelected = modLinux::kServerNotFound;
    auto window = open(ServerListKind::WinSCP);
    EXPECT_EQ(texts(window->lstbServer), QStringList{modLinux::kServerNotFound});
    EXPECT_EQ(window->txtbSelectedServer->text(), modLinux::kServerNotFound);
    EXPECT_FALSE(window->cmdAdd->isEnabled());
    EXPECT_FALSE(window->cmdSave->isEnabled());
    window->txtbName->setText("x");
    window->txtbData->setText("/x");
    window->cmdAdd_Click();
    EXPECT_FALSE(modRegistry::RegKeyExist(2, key(ServerListKind::WinSCP, modLinux::kServerNotFound)));
}

// F1 asks the main window for this window's handbook page. Shift+F1 asks for nothing, a screenshot
// of the window is saved, and Esc in the list hides the window.
TEST_F(ListWindowTest, F1OpensTheHandbookAndEscCloses) {
    auto window = open(ServerListKind::Logfiles);
    window->txtbName->setFocus();
    QTest::keyClick(window->txtbName, Qt::Key_F1);
    EXPECT_EQ(refreshes, QStringList{"help _welcome/ServerLogfiles.htm"});
    QTest::keyClick(window->txtbName, Qt::Key_F1, Qt::ShiftModifier);
    EXPECT_EQ(refreshes.size(), 1);
    zhqtest::saveScreenshot(window->grab(), "zhq-frmServerLogfiles.png");
    QTest::keyClick(window->lstbEntries, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
}

} // namespace
