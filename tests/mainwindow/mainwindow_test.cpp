// The main window's parts, its layout rules and its shut-down.
#include "mainwindowfixture.h"

#include "app/core/modRegistry.h"
#include "app/core/settings.h"
#include "app/core/shellutils.h"
#include "app/core/windowutils.h"
#include "app/mainwindow/coolbar.h"
#include "app/mainwindow/pictures.h"
#include "app/mainwindow/statusbar.h"
#include "app/mainwindow/weblinks.h"

#include "app/mainwindow/eventgrid.h"
#include "support/screenshots.h"
#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QToolButton>

// Checks the menu bar's seven top-level titles in order, then each listed entry's exact caption
// and shortcut, then that the menu entries carry pictures.
TEST_F(MainWindowTest, MenusHaveTheirCaptionsShortcutsAndPictures) {
    ASSERT_EQ(start(), modMainbas::StartupResult::RunLoop);
    Mainfrm& m = mainForm();
    QStringList titles;
    for (QAction* menu : m.menuBar()->actions())
        titles << menu->text();
    EXPECT_EQ(titles,
              QStringList({"&File", "&Tools", "&Search", "&View", "&Web-Support", "&Options", "&Help"}));
    // One row of the expected table; an empty shortcut string becomes an empty QKeySequence, so
    // mnuViewAll and mnuAbout must have no shortcut at all.
    struct Entry {
        QAction* action;
        const char* caption;
        const char* shortcut;
    };
    for (const Entry& e :
         {Entry{m.mnuOpen, "open...", "Ctrl+O"}, Entry{m.mnuSave, "save...", "Ctrl+S"},
          Entry{m.mnuReload, "&reload logfile      ", "Ctrl+F5"},
          Entry{m.mnuCloseFile, "&close logfile", "Ctrl+F4"}, Entry{m.mnuExit, "&exit    ", "Ctrl+Q"},
          Entry{m.mnuRC, "Remote Console          ", "F6"}, Entry{m.mnuWebmin, "Webmin", "F12"},
          Entry{m.mnuLockStatus, "lock ZHQ", "F4"}, Entry{m.mnuFilter, "Filter Events...     ", "Ctrl+F1"},
          Entry{m.mnuGoto, "Goto...     ", "Ctrl+F3"}, Entry{m.mnuViewAll, "&all events", ""},
          Entry{m.mnuLinuxLoginOptions, "Linux Server Login Credentials", "Ctrl+L"},
          Entry{m.mnuHelp, "Online Help", "F1"}, Entry{m.mnuEMail, "E-Mail Contact...", "Shift+F1"},
          Entry{m.mnuUpdateCheck, "Internet Update Check", "Shift+F6"},
          Entry{m.mnuAbout, "About ZHQ       ", ""}}) {
        // Captions are compared exactly, so the trailing spaces in the table are part of what is
        // expected.
        EXPECT_EQ(e.action->text(), e.caption);
        EXPECT_EQ(e.action->shortcut(), QKeySequence(QString::fromLatin1(e.shortcut))) << e.caption;
    }
    // Every entry of the picture table has its picture; About has none.
    for (QMenu* menu : {m.mnuFile, m.mnuTools, m.mnuSearch, m.mnuView, m.mnuOptions, m.mnuInfo})
        for (QAction* a : menu->actions()) {
            // Separators carry no picture, and About is the one entry left without one, which is
            // checked on its own below.
            if (!a->isSeparator() && a != m.mnuAbout) {
                EXPECT_FALSE(a->icon().isNull()) << a->text().toStdString();
            }
        }
    EXPECT_TRUE(m.mnuAbout->icon().isNull());
    // Every picture of the image list exists.
    for (const QString& key : m.ImgList2.keys())
        EXPECT_FALSE(pictures::get(key).isNull()) << key.toStdString();
}

// Buttons are looked up both by key and by 1-based position, so keys[i - 1] and captions[i - 1]
// line up with Button(i).
TEST_F(MainWindowTest, ToolbarButtonsAndDropDowns) {
    ASSERT_EQ(start(), modMainbas::StartupResult::RunLoop);
    Coolbar* bar = mainForm().Coolbar1;
    const QStringList keys = {"LinuxInfo", "LoginCredentials", "RCLinux",  "SysInfoReport", "WinSCP", "VNC",
                              "NXC",       "Webmin",           "WebLinks", "AboutZHQ"};
    const QStringList captions = {
        "Server Info", "Login Credentials", "Remote Console", "SysInfo Report",   "WinSCP",
        "VNC",         "NX Client",         "Webmin",         "Management Links", "About ZHQ"};
    ASSERT_EQ(bar->ButtonCount(), 10);
    for (int i = 1; i <= 10; ++i) {
        EXPECT_EQ(bar->ButtonIndex(keys[i - 1]), i);
        EXPECT_EQ(bar->Button(i)->text(), captions[i - 1]);
        EXPECT_FALSE(bar->Button(i)->icon().isNull());
        // Only Server Info (1), WinSCP (5) and Management Links (9) carry a drop-down menu; every
        // other button must give nullptr.
        EXPECT_EQ(bar->DropDown(i) != nullptr, i == 1 || i == 5 || i == 9) << i;
    }
    // ShowLinuxCoolbar ran: the Linux buttons are there.
    for (int i : {1, 3, 5, 6})
        EXPECT_TRUE(bar->ButtonVisible(i)) << i;
}

// Every button the resize rules show (About ZHQ from 16125 twips outer
// width) fits on the bar at every allowed width: none is pushed into the
// toolbar's overflow menu. The table gives outer widths; the bar has the
// inner one, and a window manager's frame may take more than this platform's.
TEST_F(MainWindowTest, EveryShownToolbarButtonFitsOnTheBar) {
    ASSERT_EQ(start(), modMainbas::StartupResult::RunLoop);
    Mainfrm& m = mainForm();
    Coolbar* bar = m.Coolbar1;
    // frame is the width the window frame adds. Each outer width minus frame gives the inner width
    // resize() takes, so the first value, 1024 + frame, yields an inner width of exactly 1024.
    const int frame = m.frameGeometry().width() - m.width();
    constexpr int kMoreFrame = 10; // room for a wider border than this platform's
    // 1074 and 1075 lie on either side of the About ZHQ threshold: 16125 twips at 15 twips per
    // pixel is 1075 pixels, so button 10 is expected from 1075 on.
    for (int outer : {1024 + frame, 1050, 1074, 1075, 1100, 1150, 1190, 1191, 1240, 1280}) {
        SCOPED_TRACE(outer);
        m.resize(outer - frame, 800);
        QCoreApplication::processEvents();
        // If the platform refused the size, every later check would measure the wrong width, so
        // this stops the loop.
        ASSERT_EQ(m.frameGeometry().width(), outer);
        EXPECT_EQ(bar->ButtonVisible(10), outer >= 1075);
        int right = 0;
        for (int i = 1; i <= bar->ButtonCount(); ++i) {
            if (!bar->ButtonVisible(i)) continue;
            QToolButton* button = bar->Button(i);
            EXPECT_TRUE(button->isVisible()) << button->text().toStdString() << " is in the overflow menu";
            // mapTo turns each button's right edge into window coordinates; right keeps the
            // largest, which is the edge of the rightmost shown button.
            right = std::max(right, button->mapTo(&m, QPoint(button->width(), 0)).x());
        }
        EXPECT_LE(right, m.width() - kMoreFrame) << "the last button would not fit in a wider frame";
        for (QToolButton* b : bar->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly))
            if (b->objectName() == "qt_toolbar_ext_button") {
                EXPECT_FALSE(b->isVisible()) << "the overflow button shows";
            }
    }
    // Each caption whole on its button, beside the drop-down arrow.
    for (int i = 1; i <= bar->ButtonCount(); ++i) {
        QToolButton* button = bar->Button(i);
        // Buttons with a drop-down lose 14 pixels to the arrow, and the caption's advance must be
        // strictly less than what is left.
        const int room = button->width() - (bar->DropDown(i) ? 14 : 0);
        EXPECT_LT(button->fontMetrics().horizontalAdvance(button->text()), room) << button->text().toStdString();
    }
}

// Each window's title is its caption alone (no program name after it), and
// the width a whole title needs measures just that: the caption in bold and
// the frame's icon and buttons.
TEST_F(MainWindowTest, TitlesAreTheCaptionsAlone) {
    ASSERT_EQ(start(), modMainbas::StartupResult::RunLoop);
    QWidget goTo;
    goTo.setWindowTitle(" goto date...");
    for (QWidget* w : {static_cast<QWidget*>(&mainForm()), &goTo}) {
        QFont bold = w->font();
        bold.setBold(true);
        // The expected width is the caption's advance in the window's own font made bold, plus 4 ×
        // 24 + 16 = 112 pixels.
        EXPECT_EQ(modForms::WholeTitleWidth(w), QFontMetrics(bold).horizontalAdvance(w->windowTitle()) + 4 * 24 + 16)
            << w->windowTitle().toStdString();
    }
}

TEST_F(MainWindowTest, StatusPanelsKeysTextsAndTips) {
    ASSERT_EQ(start(), modMainbas::StartupResult::RunLoop);
    StatusBar* bar = mainForm().StatusBar1;
    // Seven panels; the keys and tips tables are indexed 0 to 6 against Panel(1) to Panel(7).
    ASSERT_EQ(bar->PanelCount(), 7);
    const char* keys[] = {"EntryPos", "LastEntry",  "FirstEntry", "FileSize",
                          "Tips",     "SystemDate", "SystemTime"};
    // The syslog table set up at start gives the entry panels their tips.
    const char* tips[] = {" selected event / total events ",  " last entry ",  " first entry ", " file size ",
                          " tips and status information... ", " system date ", " system time "};
    for (int i = 1; i <= 7; ++i) {
        EXPECT_EQ(bar->Panel(i)->Key(), keys[i - 1]);
        // Looking a panel up by its lower-cased key finds the same panel as its index, so key
        // lookup does not depend on case.
        EXPECT_EQ(bar->Panel(QString::fromLatin1(keys[i - 1]).toLower()), bar->Panel(i));
        EXPECT_EQ(bar->Panel(i)->toolTip(), tips[i - 1]);
    }
    // Positions are 1-based: 0, and one past the last panel, give nullptr.
    EXPECT_EQ(bar->Panel(0), nullptr);
    EXPECT_EQ(bar->Panel(8), nullptr);
    // Switching to simple text hides the panels, and switching back to Panels shows them again.
    bar->setBarStyle(StatusBar::SimpleText);
    bar->setSimpleText(" Internet Update Check in progress...");
    EXPECT_TRUE(bar->Panel(1)->isHidden());
    bar->setBarStyle(StatusBar::Panels);
    EXPECT_FALSE(bar->Panel(1)->isHidden());
}

TEST_F(MainWindowTest, ResizeLaysOutTheGridAndHidesWhatDoesNotFit) {
    ASSERT_EQ(start(), modMainbas::StartupResult::RunLoop);
    Mainfrm& m = mainForm();
    QWidget* client = m.centralWidget();
    m.resize(1024, 768);
    QCoreApplication::processEvents();
    const int innerW = client->width(), innerH = client->height();
    // In twips the grid starts 120 from the left and 2040 from the top, and is 255 narrower and
    // 2400 lower than the client area; at 15 twips per pixel these are 8, 136, 17 and 160 pixels.
    EXPECT_EQ(m.Grid1->geometry(), twipsToPixels(120, 2040, innerW * 15 - 255, innerH * 15 - 2400));
    EXPECT_FALSE(m.Coolbar1->ButtonVisible(10)) << "1024 px = 15360 twips < 16125";
    EXPECT_FALSE(m.cmdKey->isVisible());
    // The find bar takes 650 twips of the grid and sits 120 twips below it.
    const int gridHeight = m.Grid1->height();
    m.ShowFindBar();
    // Opening the find bar shrinks the grid by 650 twips; closing it with cmdCloseFindBox_Click
    // must restore gridHeight exactly.
    EXPECT_EQ(m.Grid1->height(), twipsToPixels(innerH * 15 - 2400 - 650));
    EXPECT_LT(m.Grid1->height(), gridHeight);
    EXPECT_EQ(m.picFind->y(), m.Grid1->y() + m.Grid1->height() + twipsToPixels(120));
    EXPECT_EQ(m.picFind->width(), m.Grid1->width());
    m.cmdCloseFindBox_Click();
    EXPECT_FALSE(m.picFind->isVisible());
    EXPECT_EQ(m.Grid1->height(), gridHeight);

    m.resize(1280, 1000);
    QCoreApplication::processEvents();
    EXPECT_TRUE(m.Coolbar1->ButtonVisible(10)) << "1280 px = 19200 twips";
    EXPECT_TRUE(m.cmdKey->isVisible());
    EXPECT_TRUE(m.picLockStatus->isVisible());
    // Line1 spans the outer window width less 30 twips, which is 2 pixels.
    EXPECT_EQ(m.Line1->width(), twipsToPixels(m.frameGeometry().width() * 15 - 30));
}

TEST_F(MainWindowTest, TheGridShowsItsBackgroundWhileNoLogIsShown) {
    ASSERT_EQ(start(), modMainbas::StartupResult::RunLoop);
    ASSERT_NE(goGridBackground, nullptr);
    // Equal cacheKey values mean the very same pixmap data as picLogo1280, not merely an
    // equal-looking picture.
    EXPECT_EQ(goGridBackground->cacheKey(), imagesForm().picLogo1280.cacheKey())
        << "a 1600 px screen is large";
    EXPECT_EQ(gsLogType, "");
    EventGrid* grid = mainForm().Grid1;
    EXPECT_EQ(grid->rows(), 0);
    EXPECT_EQ(grid->backgroundPicture().cacheKey(), goGridBackground->cacheKey());
    // The syslog columns are ready before any log is fetched.
    ASSERT_EQ(grid->columns(), 10);
    // Column keys are 1-based: column 1 is "state" and column 10 is "message".
    EXPECT_EQ(grid->columnKey(1), "state");
    EXPECT_EQ(grid->columnKey(10), "message");
}

TEST_F(MainWindowTest, AutoUpdateCheckCountsOnlyTheOne) {
    ASSERT_EQ(start(), modMainbas::StartupResult::RunLoop);
    using namespace settings;
    // Each value is written to the registry and read back through AutoUpdateCheck. Only the exact
    // string "1" counts, so " 1", "01", "yes", "" and "0" all read as off.
    for (const auto& [value, on] : std::vector<std::pair<QString, bool>>{
             {"1", true}, {" 1", false}, {"01", false}, {"yes", false}, {"", false}, {"0", false}}) {
        modRegistry::Reg_SetString(AutoUpdateCheck.root, AutoUpdateCheck.key, AutoUpdateCheck.name, value);
        EXPECT_EQ(Mainfrm::AutoUpdateCheck(), on) << value.toStdString();
    }
}

TEST_F(MainWindowTest, ClosingTheWindowRunsTheFullShutdown) {
    ASSERT_EQ(start(), modMainbas::StartupResult::RunLoop);
    QPointer<StatusBar> bar = mainForm().StatusBar1;
    // close() runs the shut-down path, which ends the program once through the fixture's
    // program-ender hook that counts programEnds.
    mainForm().close(); // the title-bar button: not a plain close
    EXPECT_EQ(programEnds, 1);
    EXPECT_FALSE(mainFormLoaded());
    // The QPointer turns null when the status bar is deleted. Deletion is deferred, so the bar can
    // still be read here.
    ASSERT_TRUE(bar) << "the window is deleted once control returns to the event loop";
    // Panel 5 is the Tips panel; the shut-down leaves its last message there.
    EXPECT_EQ(bar->Panel(5)->Text(), " please turn on your speakers...");
    ASSERT_NE(goGridBackground, nullptr);
    // At shut-down the grid background switches to the dark logo.
    EXPECT_EQ(goGridBackground->cacheKey(), imagesForm().picLogo1280Dark.cacheKey());
    // The window's width is saved under MainfrmW in the application settings.
    EXPECT_FALSE(
        modRegistry::GetSetting(settings::kAppSettingsName, settings::kAppSettingsSection, "MainfrmW")
            .isEmpty());
}

TEST_F(MainWindowTest, WebMenuHeadingsAreDisabledAndLinksOpen) {
    ASSERT_EQ(start(), modMainbas::StartupResult::RunLoop);
    Mainfrm& m = mainForm();
    // Heading names are used as they stand, including the first one without the mnu prefix; each
    // must exist and be disabled.
    for (const char* heading :
         {"WebSupportHL0", "mnuWebSupportHL1", "mnuWebSupportHL2", "mnuWebSupportHL3", "mnuWebSupportHL5"}) {
        ASSERT_NE(m.webEntry(heading), nullptr) << heading;
        EXPECT_FALSE(m.webEntry(heading)->isEnabled()) << heading;
    }
    // A line above the first heading too, as above every other one.
    const QList<QAction*> entries = m.mnuWeb->actions();
    // The menu begins with a separator that must have visible height, lie below the menu's top
    // edge and sit above the first heading.
    ASSERT_TRUE(entries.first()->isSeparator());
    const QRect line = m.mnuWeb->actionGeometry(entries.first());
    EXPECT_GT(line.height(), 0) << "the menu hides its leading line";
    EXPECT_GT(line.top(), 0) << "the menu's edge covers the line";
    EXPECT_LT(line.top(), m.mnuWeb->actionGeometry(m.webEntry("WebSupportHL0")).top());
    EXPECT_EQ(m.webEntry("mnuLinuxLinks")->text(), "Linux Links @ www.corvalis.example");
    EXPECT_EQ(m.webEntry("mnuLinuxLinks")->shortcut(), QKeySequence("Ctrl+P"));
    // The links work while the program is locked, without asking.
    gbLocked = true;
    m.webEntry("mnuDebian")->trigger();
    m.mnuFedoraSupport_Click();
    gbLocked = false;
    ASSERT_EQ(shell.requests.size(), 2u);
    EXPECT_EQ(shell.requests[0].kind, zhq::shell::RequestKind::Url);
    EXPECT_EQ(shell.requests[0].target, "https://www.debian.org/");
    EXPECT_EQ(shell.requests[1].target, "https://fedoraproject.org/en/get-help");
    for (const WebMenuEntry& e : webMenuEntries()) {
        if (e.kind == WebMenuEntry::Link) {
            EXPECT_EQ(e.url.scheme(), "https") << e.name.toStdString();
        }
    }
    // An empty UI record shows that no message box or question was raised along the way.
    EXPECT_TRUE(uiRecord().empty());
}

TEST_F(MainWindowTest, PictureOfTheWindow) {
    ASSERT_EQ(start(), modMainbas::StartupResult::RunLoop);
    Mainfrm& m = mainForm();
    m.resize(1280, 800);
    QCoreApplication::processEvents();
    const QImage shot = m.grab().toImage();
    EXPECT_EQ(shot.size(), m.size());
    zhqtest::saveScreenshot(shot, "zhq-mainfrm.png");
    m.ShowFindBar();
    zhqtest::saveScreenshot(m.grab(), "zhq-mainfrm-findbar.png");
    for (QMenu* menu : {m.mnuFile, m.mnuTools, m.mnuSearch, m.mnuWeb, m.mnuOptions, m.mnuInfo}) {
        // adjustSize gives a menu that was never opened its proper size, so grab captures all its
        // entries.
        menu->adjustSize();
        zhqtest::saveScreenshot(menu->grab(), "zhq-" + menu->objectName() + ".png");
    }
}

TEST_F(MainWindowTest, EveryWebLinkOpensExactlyItsAddress) {
    ASSERT_EQ(start(), modMainbas::StartupResult::RunLoop);
    Mainfrm& m = mainForm();
    const QString makerHost = makerweb::webBase().host();
    int links = 0;
    for (const WebMenuEntry& e : webMenuEntries()) {
        if (e.kind != WebMenuEntry::Link) continue;
        SCOPED_TRACE(e.name.toStdString());
        ++links;
        // The recorder is cleared before each trigger, so the count of one refers to that link
        // alone.
        shell.requests.clear();
        m.webEntry(e.name)->trigger();
        ASSERT_EQ(shell.requests.size(), 1u);
        // The target must equal the fully encoded URL, so no link opens a differently encoded
        // address.
        EXPECT_EQ(shell.requests[0].target, e.url.toString(QUrl::FullyEncoded));
        EXPECT_EQ(e.url.scheme(), "https");
        // Only the maker's own page hangs off its base address.
        EXPECT_EQ(e.url.host() == makerHost, e.name == "mnuLinuxLinks");
    }
    // There are 28 link entries in all; adding a link to the table or dropping one changes this
    // count.
    EXPECT_EQ(links, 28);
}
