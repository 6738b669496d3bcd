// The main window's small operations: files, paths, list widths, About.
#include "mainwindowfixture.h"

#include "app/core/modPassword.h"
#include "app/core/modRegistry.h"
#include "app/core/settings.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

#include "app/core/windowutils.h"
#include "app/mainwindow/statusbar.h"

TEST(FileExistsTest, QuotesAreIgnoredAndFoldersAreNoFiles) {
    QTemporaryDir dir;
    const QString file = dir.filePath("log 1.zhq");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_TRUE(Mainfrm::FileExists(file));
    EXPECT_TRUE(Mainfrm::FileExists("\"" + file + "\""));
    EXPECT_FALSE(Mainfrm::FileExists(file + " ")) << "a trailing blank is part of the name";
    EXPECT_FALSE(Mainfrm::FileExists(dir.path()));
    EXPECT_FALSE(Mainfrm::FileExists(""));
    EXPECT_FALSE(Mainfrm::FileExists("\"\""));
}

TEST(PathTest, ParseDirAndLongName) {
    EXPECT_EQ(Mainfrm::fParseDir("C:\\a\\b.txt"), "C:\\a");
    EXPECT_EQ(Mainfrm::fParseDir("/var/log/messages"), "/var/log");
    EXPECT_EQ(Mainfrm::fParseDir("messages"), "messages");
    EXPECT_EQ(Mainfrm::fParseDir(""), "");
    QTemporaryDir dir;
    EXPECT_EQ(Mainfrm::fGetLongName(dir.path()), dir.path());
    EXPECT_EQ(Mainfrm::fGetLongName(dir.filePath("missing.zhq")), "");
}

TEST(ComboListTest, WidthOfTheWidestEntryPlusRoom) {
    QComboBox list;
    const QFontMetrics metrics(list.view()->font());
    for (int n : {8, 9}) {
        list.clear();
        int widest = 0;
        for (int i = 0; i < n; ++i) {
            const QString text = QString("entry %1").arg(QString(i, 'x'));
            list.addItem(text);
            widest = std::max(widest, metrics.horizontalAdvance(text));
        }
        list.view()->setMinimumWidth(0);
        Mainfrm::ComboboxSetListWidth(&list);
        EXPECT_EQ(list.view()->minimumWidth(), widest + (n > 8 ? 25 : 10)) << n;
    }
    Mainfrm::ComboboxSetListWidth(&list, 300);
    EXPECT_EQ(list.view()->minimumWidth(), 300);
}

TEST_F(MainWindowTest, AboutShowsTheReleaseUnlessTheLockStays) {
    ASSERT_EQ(start(), modMainbas::StartupResult::RunLoop);
    {
        ModalCloser closer;
        mainForm().mnuAbout_Click();
        EXPECT_EQ(closer.closed, QStringList({"frmAbout"}));
    }
    // A master password is set and the program locked: no unlock, no About.
    using namespace settings;
    modRegistry::Reg_SetString(Security.root, Security.key, Security.name,
                               modPassword::EncodeString("secret", modPassword::kScramblerKey));
    gbLocked = true;
    {
        ModalCloser closer; // leaves the unlock dialog without a password
        mainForm().mnuAbout_Click();
        mainForm().Coolbar1_ButtonClick(10, "AboutZHQ");
        EXPECT_FALSE(closer.closed.contains("frmAbout"));
        EXPECT_EQ(closer.closed.size(), 2);
    }
    EXPECT_TRUE(gbLocked);
    EXPECT_TRUE(uiRecord().empty());
}

TEST_F(MainWindowTest, ALockedStartShowsTheLockedState) {
    using namespace settings;
    modRegistry::Reg_SetString(Security.root, Security.key, Security.name,
                               modPassword::EncodeString("secret", modPassword::kScramblerKey));
    ASSERT_EQ(start(QString(), false), modMainbas::StartupResult::RunLoop);
    EXPECT_TRUE(gbLocked);
    Mainfrm& m = mainForm();
    EXPECT_EQ(m.mnuLockStatus->text(), "unlock ZHQ...");
    EXPECT_EQ(m.cmdKey->text(), "unlock ZHQ...");
    EXPECT_FALSE(m.cbSite->isEnabled());
    EXPECT_FALSE(m.cbServer->isEnabled());
    EXPECT_FALSE(m.cbLogFile->isEnabled());
}

TEST(WindowUtilitiesTest, HighlightButtonGivesTheOwnColoursBack) {
    Clock::SetSpeedFactor(1000);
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
    modForms::ShowCloseButton(&window, false);
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    modForms::ShowCloseButton(&window, true);
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowCloseButtonHint));

    StatusBar bar;
    bar.resize(900, 24);
    bar.show();
    QCoreApplication::processEvents();
    QProgressBar progress;
    modPrgb2Statb::SetProgressBarToStatusBar(&progress, &bar, 1);
    const QRect panel = bar.Panel(1)->geometry();
    EXPECT_EQ(progress.parentWidget(), &bar);
    EXPECT_EQ(progress.geometry(), QRect(panel.left() + 1, panel.top(), panel.width() - 2, panel.height()));
    progress.setParent(nullptr);
}
