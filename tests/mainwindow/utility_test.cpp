// The main window's small operations: files, paths, list widths, About.
#include "mainwindowfixture.h"

#include "app/core/modHuntERR31.h"
#include "app/core/modPassword.h"
#include "app/core/modRegistry.h"
#include "app/core/settings.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app/core/windowutils.h"
#include "app/mainwindow/coolbar.h"
#include "app/mainwindow/statusbar.h"

// The test expects one pair of surrounding double quotes to be ignored, a trailing blank to stay
// part of the name, and a folder or an empty name to count as no file.
TEST(FileExistsTest, QuotesAreIgnoredAndFoldersAreNoFiles) {
    QTemporaryDir dir;
    // The blank inside the name checks that a path with spaces is taken whole and not cut at the
    // blank.
    const QString file = dir.filePath("log 1.zhq");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_TRUE(Mainfrm::FileExists(file));
    EXPECT_TRUE(Mainfrm::FileExists("\"" + file + "\""));
    EXPECT_FALSE(Mainfrm::FileExists(file + " ")) << "a trailing blank is part of the name";
    // dir.path() exists but is a folder, so FileExists must report false for it.
    EXPECT_FALSE(Mainfrm::FileExists(dir.path()));
    EXPECT_FALSE(Mainfrm::FileExists(""));
    // Two quotes with nothing between them leave an empty name once the quotes are dropped, and
    // that names no file either.
    EXPECT_FALSE(Mainfrm::FileExists("\"\""));
}

// A double quote is part of a name: a path that names a file is that file;
// only one that names none is read without its quotes.
TEST(FileExistsTest, APathThatNamesAFileIsThatFile) {
    QTemporaryDir dir;
    // quoted holds two literal quote characters in its file name; plain is the same path with
    // every quote removed; folder is created below together with a twin whose name ends in a
    // quote.
    const QString quoted = dir.filePath("say\"hi\".zhq"), plain = dir.filePath("sayhi.zhq"),
                  folder = dir.filePath("folder");
    QFile f(quoted);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // Both folder and folder plus a quote exist, so the third case finds a directory under either
    // reading and must still report no file.
    ASSERT_TRUE(QDir().mkpath(folder) && QDir().mkpath(folder + "\""));
    // Each case pairs a given path with the path ExistingFile should return; an empty expected
    // path means no file, and FileExists must agree with that in the loop.
    const struct {
        QString given, existing;
    } cases[] = {
        {quoted, quoted},
        {"\"" + quoted + "\"", ""},  // without every quote: sayhi.zhq, which is not there
        {folder + "\"", ""},         // folders with and without the quote
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given.toStdString());
        EXPECT_EQ(Mainfrm::ExistingFile(c.given), c.existing);
        EXPECT_EQ(Mainfrm::FileExists(c.given), !c.existing.isEmpty());
    }
    // Beside the name without quotes, the name as given still wins.
    QFile p(plain);
    // Creating sayhi.zhq makes both readings of the quoted name point at real files, so the next
    // checks show which reading comes first.
    ASSERT_TRUE(p.open(QIODevice::WriteOnly));
    p.close();
    // The name with its quotes exists as given, so it is returned unchanged even though sayhi.zhq
    // now exists too.
    EXPECT_EQ(Mainfrm::ExistingFile(quoted), quoted);
    // plain wrapped in quotes names nothing as given, so the name with the quotes removed is the
    // one returned.
    EXPECT_EQ(Mainfrm::ExistingFile("\"" + plain + "\""), plain);
}

// fParseDir is expected to cut at the last backslash or slash, so both separators work; a name
// with no separator comes back whole, and an empty one stays empty. fGetLongName returns an
// existing folder's path as given and an empty string for a missing file.
TEST(PathTest, ParseDirAndLongName) {
    EXPECT_EQ(Mainfrm::fParseDir("C:\\a\\b.txt"), "C:\\a");
    EXPECT_EQ(Mainfrm::fParseDir("/var/log/messages"), "/var/log");
    EXPECT_EQ(Mainfrm::fParseDir("messages"), "messages");
    EXPECT_EQ(Mainfrm::fParseDir(""), "");
    QTemporaryDir dir;
    // The temporary folder already has its full name, so the long name must equal the input.
    EXPECT_EQ(Mainfrm::fGetLongName(dir.path()), dir.path());
    EXPECT_EQ(Mainfrm::fGetLongName(dir.filePath("missing.zhq")), "");
}

// The expected minimum width is the widest entry's pixel width plus room: 10 pixels for 8 entries
// and 25 for 9, e.g. with 9 entries the widest text "entry xxxxxxxx" gets 25 more pixels.
TEST(ComboListTest, WidthOfTheWidestEntryPlusRoom) {
    QComboBox list;
    // Widths are measured with the popup view's font, the font the list items are drawn in.
    const QFontMetrics metrics(list.view()->font());
    for (int n : {8, 9}) {
        list.clear();
        int widest = 0;
        for (int i = 0; i < n; ++i) {
            // Entry i carries i 'x' characters, so each entry is wider than the one before and the
            // last entry is the widest.
            const QString text = QString("entry %1").arg(QString(i, 'x'));
            list.addItem(text);
            widest = std::max(widest, metrics.horizontalAdvance(text));
        }
        // Reset before each call so the checked width comes only from this round and not from the
        // one before.
        list.view()->setMinimumWidth(0);
        Mainfrm::ComboboxSetListWidth(&list);
        EXPECT_EQ(list.view()->minimumWidth(), widest + (n > 8 ? 25 : 10)) << n;
    }
    // An explicit width is taken as given, with no room added.
    Mainfrm::ComboboxSetListWidth(&list, 300);
    EXPECT_EQ(list.view()->minimumWidth(), 300);
}

// About opens only when the program is unlocked; with a master password set and the lock on, a
// cancelled unlock stops both the menu item and the toolbar button.
TEST_F(MainWindowTest, AboutShowsTheReleaseUnlessTheLockStays) {
    ASSERT_EQ(start(), modMainbas::StartupResult::RunLoop);
    {
        // ModalCloser closes each modal dialog that opens and records its name; here frmAbout must
        // be the only one.
        ModalCloser closer;
        mainForm().mnuAbout_Click();
        EXPECT_EQ(closer.closed, QStringList({"frmAbout"}));
    }
    // A master password is set and the program locked: no unlock, no About.
    using namespace settings;
    // Storing an encoded master password under the security key makes a password exist for the
    // unlock check.
    modRegistry::Reg_SetString(Security.root, Security.key, Security.name,
                               modPassword::EncodeString("secret", modPassword::kScramblerKey));
    // The lock is set directly, as the program would be after locking.
    gbLocked = true;
    {
        ModalCloser closer; // leaves the unlock dialog without a password
        mainForm().mnuAbout_Click();
        // The toolbar's About button takes the same path; across both tries exactly two dialogs
        // close and none is frmAbout.
        mainForm().Coolbar1_ButtonClick(10, "AboutZHQ");
        EXPECT_FALSE(closer.closed.contains("frmAbout"));
        EXPECT_EQ(closer.closed.size(), 2);
    }
    // The cancelled unlock must leave the lock on and add nothing to uiRecord.
    EXPECT_TRUE(gbLocked);
    EXPECT_TRUE(uiRecord().empty());
}

// With a password stored before start, the program comes up locked, and every control that offers
// unlocking or choosing a log shows that state.
TEST_F(MainWindowTest, ALockedStartShowsTheLockedState) {
    using namespace settings;
    modRegistry::Reg_SetString(Security.root, Security.key, Security.name,
                               modPassword::EncodeString("secret", modPassword::kScramblerKey));
    ASSERT_EQ(start(QString(), false), modMainbas::StartupResult::RunLoop);
    EXPECT_TRUE(gbLocked);
    Mainfrm& m = mainForm();
    // The menu item and the button both offer unlocking while the lock is on.
    EXPECT_EQ(m.mnuLockStatus->text(), "unlock ZHQ...");
    EXPECT_EQ(m.cmdKey->text(), "unlock ZHQ...");
    // The site, server and log-file lists stay disabled until the program is unlocked.
    EXPECT_FALSE(m.cbSite->isEnabled());
    EXPECT_FALSE(m.cbServer->isEnabled());
    EXPECT_FALSE(m.cbLogFile->isEnabled());
}

// HighlightButton is expected to leave the button's own fore and back colours as they were once it
// returns, although hover colours are set beside them.
TEST(WindowUtilitiesTest, HighlightButtonGivesTheOwnColoursBack) {
    // The raised factor makes time pass faster for Clock while HighlightButton runs; the EXPECTs
    // below do not return early, so the factor is always set back to 1 for later tests.
    Clock::SetSpeedFactor(1000);
    // A plain QObject is enough because the colours are read and written as dynamic properties by
    // name.
    QObject button;
    button.setProperty("ForeColor", 0x112233u);
    button.setProperty("BackColorFrom", 0x445566u);
    button.setProperty("BackColorTo", 0x778899u);
    button.setProperty("ForeColorHover", 0xFF0000u);
    button.setProperty("HoverColorFrom", 0x00FF00u);
    button.setProperty("HoverColorTo", 0x0000FFu);
    basSevCommand::HighlightButton(&button);
    EXPECT_EQ(button.property("ForeColor").toUInt(), 0x112233u);
    EXPECT_EQ(button.property("BackColorFrom").toUInt(), 0x445566u);
    EXPECT_EQ(button.property("BackColorTo").toUInt(), 0x778899u);
    Clock::SetSpeedFactor(1);
}

TEST(WindowUtilitiesTest, CursorCloseButtonAndProgressInAPanel) {
    EXPECT_EQ(modMousePositions::MousePosition(2), 0);
    QWidget window;
    // ShowCloseButton only switches the close-button window flag; the flag is checked after
    // turning it off and on again.
    modForms::ShowCloseButton(&window, false);
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    modForms::ShowCloseButton(&window, true);
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowCloseButtonHint));

    // The bar is sized, shown and given one event pass so its panels have real geometry before
    // panel 1 is read.
    StatusBar bar;
    bar.resize(900, 24);
    bar.show();
    QCoreApplication::processEvents();
    QProgressBar progress;
    // The progress bar is moved into the status bar and laid over panel 1 one pixel in on each
    // side: a panel at x 100 and 200 wide gives x 101 and width 198, with the same top and height.
    modPrgb2Statb::SetProgressBarToStatusBar(&progress, &bar, 1);
    const QRect panel = bar.Panel(1)->geometry();
    EXPECT_EQ(progress.parentWidget(), &bar);
    EXPECT_EQ(progress.geometry(), QRect(panel.left() + 1, panel.top(), panel.width() - 2, panel.height()));
    progress.setParent(nullptr);
}

// ConvertString turns a line feed into a blank but keeps a carriage return, so "\r\n" becomes "\r
// "; the listed characters become German umlauts and ß, and all other text, ASCII or not, passes
// unchanged.
TEST(EntryTextsTest, ConvertStringTurnsDosUmlautsAndLineFeeds) {
    const struct {
        QString in, out;
    } cases[] = {
        {"", ""},
        {"a\nb", "a b"},
        {"\r\n", "\r "},
        // The code page's characters for the DOS codes 129, 132, 148, 142, 153, 154, 225.
        {QString(QChar(0x81)) + QChar(0x201E) + QChar(0x201D) + QChar(0x017D) + QChar(0x2122) + QChar(0x0161) +
             QChar(0x00E1),
         QString::fromUtf8("üäöÄÖÜß")},
        {"plain text ?", "plain text ?"},
        {QString::fromUtf8("€ stays"), QString::fromUtf8("€ stays")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Mainfrm::ConvertString(c.in), c.out) << c.in.toStdString();
}

// FormatDatum trims the text, pads day and month to two digits and keeps the separator; a
// two-digit year below 50 goes to the 2000s and one of 50 or more to the 1900s, so 49 gives 2049,
// 50 gives 1950 and 99 gives 1999. Text before the date is dropped, a slash date passes unchanged,
// and text without a date is only trimmed.
TEST(EntryTextsTest, FormatDatumRebuildsDottedAndDashedDates) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"  5.03.2021 ", "05.03.2021"}, {"12-11-99", "12-11-1999"}, {"1.02.49", "01.02.2049"},
        {"1.02.50", "01.02.1950"},      {"03/12/2020", "03/12/2020"}, {"date: 7.8.2001", "07.08.2001"},
        {"  no date ", "no date"},      {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Mainfrm::FormatDatum(c.in), c.out) << c.in;
}

// fnFirstEntryRow counts lines from 1, blank ones included; in the first case a blank line, the
// title, the stars, "short" and another blank line are passed over, so the entry is at row 6. The
// date is empty when the first entry starts without one, a file of only line feeds gives row 0,
// and a missing file throws.
TEST(EntryTextsTest, FirstEntrySkipsTitlesStarsAndShortLines) {
    QTemporaryDir dir;
    const struct {
        QByteArray text;
        const char* date;
        qint64 row;
    } cases[] = {
        {"\r\nSYS$LOG.ERR of FS1\r\n**********\r\nshort\r\n\r\n12-03-2004 10:00 volume mounted\r\n", "12-03-2004",
         6},
        {"1.2.2004 first\n2.2.2004 second\n", "1.2.2004", 1},
        {"Server up and running\n12-03-2004 later\n", "", 1}, // the first entry starts with no date
        {"1-2-3-4567 four separators\n", "", 1},
        {"\n\n", "", 0},
    };
    for (const auto& c : cases) {
        // The same path is reused with Truncate for each case, so no text from an earlier case
        // remains in the file.
        const QString path = dir.filePath("log.txt");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.text);
        f.close();
        EXPECT_EQ(Mainfrm::fnFirstEntryDate(path), c.date) << c.text.toStdString();
        EXPECT_EQ(Mainfrm::fnFirstEntryRow(path), c.row) << c.text.toStdString();
    }
    EXPECT_THROW(Mainfrm::fnFirstEntryDate(dir.filePath("missing.txt")), RuntimeError);
}

// LastEntryDate reads SYS$LOG.ERR from SYS/SYSTEM inside the selected server's folder below the
// mount folder and changes panel 2 by the requested entry count: 1 leaves text there, while 0, 2
// and 9 empty it.
TEST_F(MainWindowTest, LastEntryDateReadsTheServersErrorLogBelowTheMountFolder) {
    QTemporaryDir mounts;
    settings::setText(settings::ShareMountFolder, mounts.path());
    modLinux::SetSecurityFlag();
    Mainfrm& m = mainForm();
    // The server name is added with blanks on both sides, while its folder below is named fs1
    // without them.
    m.cbServer->addItem(" fs1 ");
    m.cbServer->setCurrentIndex(m.cbServer->count() - 1);
    QDir().mkpath(mounts.path() + "/fs1/SYS/SYSTEM");
    QFile f(mounts.path() + "/fs1/SYS/SYSTEM/SYS$LOG.ERR");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The log holds a title line, one quoted entry that starts with a date, and a third plain
    // line.
    f.write("title\r\n\"1-2-2004  10:00\",second\r\nthird\r\n");
    f.close();
    const struct {
        int entries;
        bool emptied;
    } cases[] = {{0, true}, {1, false}, {2, true}, {9, true}};
    for (const auto& c : cases) {
        // Panel 2 is given a known text before each call, so an emptied panel can only come from
        // the call.
        m.StatusBar1->Panel(2)->setText("Oct 13");
        m.LastEntryDate(c.entries);
        EXPECT_EQ(m.StatusBar1->Panel(2)->Text().isEmpty(), c.emptied) << c.entries;
    }
    // A "/" in the server's name stays in its one folder.
    ASSERT_TRUE(QDir().mkpath(mounts.path() + "/fs_1/SYS/SYSTEM"));
    // A copy of the log under fs_1 gives the name with a slash a readable log beside it; after the
    // call panel 2 must still hold the text set just before.
    ASSERT_TRUE(QFile::copy(f.fileName(), mounts.path() + "/fs_1/SYS/SYSTEM/SYS$LOG.ERR"));
    m.cbServer->setItemText(m.cbServer->currentIndex(), "fs/1");
    m.StatusBar1->Panel(2)->setText("Oct 13");
    m.LastEntryDate(1);
    EXPECT_EQ(m.StatusBar1->Panel(2)->Text(), "Oct 13");
    settings::setText(settings::ShareMountFolder, mounts.path() + "/none");
    // A mount folder that does not exist makes LastEntryDate throw RuntimeError instead of
    // changing the panel.
    EXPECT_THROW(m.LastEntryDate(1), RuntimeError);
}

// Each part sets a stale hover flag, or leaves the pointer on a button, and checks that the bar
// shows the hover look only while the pointer is really over the button.
TEST(CoolbarTest, HoverLookFollowsThePointerAgain) {
    // A button the pointer left while another window had the input.
    QWidget window;
    window.setGeometry(300, 300, 400, 160);
    Coolbar bar(&window);
    QToolButton* nx = bar.AddButton("NXC", "NX Client", QIcon());
    QToolButton* sftp = bar.AddButton("WinSCP", "WinSCP", QIcon(), true);
    sftp->menu()->addAction("/etc/");
    QWidget grid(&window);
    grid.setGeometry(0, 100, 400, 60);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The window starts at 300,300, so the screen corner is outside it and no button lies under
    // the pointer.
    QCursor::setPos(0, 0);
    nx->setAttribute(Qt::WA_UnderMouse, true);
    // RefreshHover must drop the flag set by hand, because the pointer is not over nx.
    bar.RefreshHover();
    EXPECT_FALSE(nx->testAttribute(Qt::WA_UnderMouse));

    // The look given while a list's drop-down or the fetch's progress window
    // had the input: the toolkit never tells the button that the pointer went
    // on to the grid.
    nx->setAttribute(Qt::WA_UnderMouse, true);
    // Window point 200,130 lies inside grid, which covers y 100 to 160, so this move must clear
    // the flag left on nx.
    QTest::mouseMove(&window, QPoint(200, 130));
    EXPECT_FALSE(nx->testAttribute(Qt::WA_UnderMouse)) << "the pointer is on the grid";

    // Enabled again while the pointer rests on a button: the bar gives no look.
    QCursor::setPos(window.mapToGlobal(nx->mapTo(&window, nx->rect().center())));
    // The pointer now rests on nx's centre; clearing the flag and then disabling and enabling the
    // bar must not set it again.
    nx->setAttribute(Qt::WA_UnderMouse, false);
    bar.setEnabled(false);
    bar.setEnabled(true);
    EXPECT_FALSE(nx->testAttribute(Qt::WA_UnderMouse));

    // A drop-down item chosen with the pointer away from the button.
    QTest::mouseMove(&window, sftp->mapTo(&window, sftp->rect().center()));
    // Moving over sftp gives it the hover flag that the menu case starts from.
    ASSERT_TRUE(sftp->testAttribute(Qt::WA_UnderMouse));
    // The zero timer fires inside showMenu's event loop once the menu is up: it moves the pointer
    // onto grid and closes the menu, so showMenu returns with the pointer away from the button.
    QTimer::singleShot(0, sftp->menu(), [&] {
        QCursor::setPos(window.mapToGlobal(QPoint(200, 130)));
        sftp->menu()->close();
    });
    sftp->showMenu();
    QCoreApplication::processEvents();
    EXPECT_FALSE(sftp->testAttribute(Qt::WA_UnderMouse)) << "the menu has gone, the pointer is elsewhere";
}

// The bar's look: its gradient, the button shades and frame, the sizes, the
// menus, the separators between shown buttons and the see-through mask colour.
TEST(CoolbarTest, Look) {
    // Each channel may differ by up to 4, leaving room for rounding in the gradient and in
    // drawing.
    const auto near = [](QRgb got, const QColor& want) {
        return std::abs(qRed(got) - want.red()) <= 4 && std::abs(qGreen(got) - want.green()) <= 4 &&
               std::abs(qBlue(got) - want.blue()) <= 4;
    };
    QWidget window;
    window.setGeometry(100, 100, 500, 68);
    Coolbar bar(&window);
    bar.setGeometry(0, 0, 500, 68);
    // The picture is filled with the mask colour and gets a red square in the middle, so the icon
    // checks can tell the cleared part from the kept part.
    QPixmap picture(32, 32);
    picture.fill(Coolbar::kMask);
    {
        QPainter p(&picture);
        p.fillRect(8, 8, 16, 16, Qt::red);
    }
    // The fourth argument gives a button a drop-down, and the fifth sets its width; 118 and 105
    // are used as given.
    QToolButton* info = bar.AddButton("LinuxInfo", "Server Info", QIcon(picture), true, 118);
    QToolButton* vnc = bar.AddButton("VNC", "VNC", QIcon(picture), false, 105);
    QToolButton* plain = bar.AddButton("Plain", "Plain", QIcon());
    // AddMenuItem with index 1 adds the entry to the drop-down of the first button, info.
    bar.AddMenuItem(1, "LinuxKernelInfo", "kernel", picture);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // All buttons are 40 high; plain gets 100 as it was added without a width.
    EXPECT_EQ(info->size(), QSize(118, 40));
    EXPECT_EQ(vnc->size(), QSize(105, 40));
    EXPECT_EQ(plain->size(), QSize(100, 40));
    EXPECT_EQ(info->font().pointSizeF(), 8.25);
    EXPECT_EQ(bar.DropDown(1)->font().pointSizeF(), 8.25);

    // The three buttons take 323 pixels plus separators of the 500, so pixels 3 in from the right
    // edge show only the bar's gradient, top row against its top colour and bottom row against its
    // bottom colour.
    const QImage back = bar.grab().toImage();
    EXPECT_TRUE(near(back.pixel(back.width() - 3, 0), Coolbar::kGradientTop));
    EXPECT_TRUE(near(back.pixel(back.width() - 3, back.height() - 1), Coolbar::kGradientBottom));

    // Beside the picture, inside the frame.
    const auto shade = [&] { return vnc->grab().toImage().pixel(4, 20); };
    // Pixel x 0 at mid-height lies on the button's frame, while the shade lambda reads x 4 beside
    // the picture inside the frame.
    const auto frame = [&] { return vnc->grab().toImage().pixel(0, 20); };
    // Setting the attribute directly gives the hover look without moving the pointer.
    vnc->setAttribute(Qt::WA_UnderMouse, true);
    EXPECT_TRUE(near(shade(), Coolbar::kHover));
    EXPECT_TRUE(near(frame(), Coolbar::kBorder));
    vnc->setDown(true);
    EXPECT_TRUE(near(shade(), Coolbar::kPressed));
    vnc->setDown(false);
    vnc->setAttribute(Qt::WA_UnderMouse, false);
    // A checked button shows the toggled shade with the same border as the hover look.
    vnc->setCheckable(true);
    vnc->setChecked(true);
    EXPECT_TRUE(near(shade(), Coolbar::kToggled));
    EXPECT_TRUE(near(frame(), Coolbar::kBorder));

    // The mask colour is see-through, the rest of the picture stays.
    for (const QIcon& icon : {vnc->icon(), bar.DropDown(1)->actions().first()->icon()}) {
        // At 2,2 the mask-coloured background must be fully transparent, while the red centre at
        // 16,16 stays, both for the button icon and the drop-down entry's icon.
        const QImage drawn = icon.pixmap(32, 32).toImage();
        EXPECT_EQ(qAlpha(drawn.pixel(2, 2)), 0);
        EXPECT_EQ(drawn.pixel(16, 16), qRgb(255, 0, 0));
    }

    QMenu* menu = bar.DropDown(1);
    // The menu is polished and sized without being shown, so grab draws it with its style and
    // final size.
    menu->ensurePolished();
    menu->adjustSize();
    const QImage shownMenu = menu->grab().toImage();
    // The left edge at mid-height must be the border colour and a pixel near the top right the
    // menu background.
    EXPECT_TRUE(near(shownMenu.pixel(0, shownMenu.height() / 2), Coolbar::kBorder));
    EXPECT_TRUE(near(shownMenu.pixel(shownMenu.width() - 2, 1), Coolbar::kMenuBack));

    // A separator between two shown buttons only.
    const auto shownSeparators = [&] {
        // Only visible separator actions are counted; hidden separators stay in the bar's action
        // list.
        int n = 0;
        for (QAction* action : bar.actions())
            n += action->isSeparator() && action->isVisible();
        return n;
    };
    // Three shown buttons need two separators; hiding the first leaves one between the other two,
    // hiding the third as well leaves a single button and none, and showing the first again puts
    // one back between it and vnc.
    EXPECT_EQ(shownSeparators(), 2);
    bar.SetButtonVisible(1, false);
    EXPECT_EQ(shownSeparators(), 1) << "none before the first shown button";
    bar.SetButtonVisible(3, false);
    EXPECT_EQ(shownSeparators(), 0);
    bar.SetButtonVisible(1, true);
    EXPECT_EQ(shownSeparators(), 1);
}
