// The window-wide keys: F1, Enter, Ctrl+Alt+D and Esc.
#include "mainwindowfixture.h"

#include "app/core/shellutils.h"

#include "app/mainwindow/eventgrid.h"
#include <QLineEdit>
#include <QTest>

namespace {
int handbookRequests(const zhq::shell::Recorder& shell) {
    int count = 0;
    for (const auto& r : shell.requests)
        count += r.target == makerweb::handbook().toString();
    return count;
}
} // namespace

TEST_F(MainWindowTest, F1OpensTheHandbookOnlyWithoutModifiers) {
    ASSERT_EQ(start(), modMainbas::StartupResult::RunLoop);
    Mainfrm& m = mainForm();
    int keyCode = 112, shift = 0;
    m.Form_KeyDown(keyCode, shift);
    EXPECT_EQ(keyCode, 0);
    EXPECT_EQ(handbookRequests(shell), 1);
    for (int modifier : {1, 2, 4}) {
        keyCode = 112;
        shift = modifier;
        m.Form_KeyDown(keyCode, shift);
        EXPECT_EQ(keyCode, 112) << modifier;
    }
    EXPECT_EQ(handbookRequests(shell), 1);
    // A real key press anywhere in the window, also in the find bar's box.
    m.ShowFindBar();
    QTest::keyClick(m.txtbSearchText, Qt::Key_F1);
    EXPECT_EQ(handbookRequests(shell), 2);
}

TEST_F(MainWindowTest, EnterIsTakenWhateverTheModifiers) {
    ASSERT_EQ(start(), modMainbas::StartupResult::RunLoop);
    for (int shift : {0, 1, 2, 4}) {
        int keyCode = 13;
        mainForm().Form_KeyDown(keyCode, shift);
        EXPECT_EQ(keyCode, 0) << shift;
    }
}

TEST_F(MainWindowTest, CtrlAltDSwitchesDebugModeAndTheCaption) {
    ASSERT_EQ(start(), modMainbas::StartupResult::RunLoop);
    Mainfrm& m = mainForm();
    ASSERT_EQ(m.windowTitle(), " Talvenor");
    QTest::keyClick(m.Grid1, Qt::Key_D, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(gbDebugMode);
    EXPECT_EQ(m.windowTitle(), " Talvenor   [DEBUG MODE=ON]");
    // Ctrl+Shift+Alt+D does nothing.
    QTest::keyClick(m.Grid1, Qt::Key_D, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_TRUE(gbDebugMode);
    // Another part gives the window a new caption meanwhile: switching off
    // removes the suffix, not the end of the new caption.
    m.setBaseCaption(" Talvenor - messages");
    EXPECT_EQ(m.windowTitle(), " Talvenor - messages   [DEBUG MODE=ON]");
    int keyCode = 68, shift = 6;
    m.Form_KeyDown(keyCode, shift);
    EXPECT_EQ(keyCode, 0);
    EXPECT_EQ(shift, 0);
    EXPECT_FALSE(gbDebugMode);
    EXPECT_EQ(m.windowTitle(), " Talvenor - messages");
}

TEST_F(MainWindowTest, EscIsSwallowedInTheWindow) {
    ASSERT_EQ(start(), modMainbas::StartupResult::RunLoop);
    Mainfrm& m = mainForm();
    m.ShowFindBar();
    m.txtbSearchText->setText("kernel");
    m.txtbSearchText->undo(); // gives Esc something the box could act on
    m.txtbSearchText->setText("kernel");
    QTest::keyClick(m.txtbSearchText, Qt::Key_Escape);
    EXPECT_EQ(m.txtbSearchText->text(), "kernel");
    EXPECT_TRUE(m.picFind->isVisible());
    int keyAscii = 27;
    m.Form_KeyPress(keyAscii);
    EXPECT_EQ(keyAscii, 0);
    keyAscii = 'a';
    m.Form_KeyPress(keyAscii);
    EXPECT_EQ(keyAscii, 'a');
}
