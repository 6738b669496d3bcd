// The welcome window: its check box against ShowLinuxWizard, the notice when
// it is ticked, the label, the keys, and the way on to the server manager.
#include "mainwindowfixture.h"

#include "app/core/modRegistry.h"
#include "app/core/settings.h"
#include "app/info/frmZHQWelcome.h"
#include "app/servers/frmLinuxLogin.h"
#include "lock/lockfixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {
using settings::ShowLinuxWizard;
// Reads and writes ShowLinuxWizard through modRegistry at its root, key and name, so the tests see
// the raw text the window stored.
QString stored() {
    return modRegistry::Reg_GetValue(ShowLinuxWizard.root, ShowLinuxWizard.key, ShowLinuxWizard.name);
}
void store(const QString& value) {
    modRegistry::Reg_SetString(ShowLinuxWizard.root, ShowLinuxWizard.key, ShowLinuxWizard.name, value);
}
// Compared exactly, spaces and CR LF included.
const QString kNotice = QStringLiteral("You can show this information again      \r\n"
                                       "if you select the linux wizard menu\r\n"
                                       "entry of the help menu.");
} // namespace

// Only the exact text "0" ticks the box; a missing value, " 0", "00" and "1" leave it cleared.
// Each close writes the opposite text ("0" when ticked, "1" otherwise), and only a ticked close
// shows one notice.
TEST_F(MainWindowTest, WelcomeCheckBoxFollowsTheSettingAndEveryCloseWritesIt) {
    struct Case {
        const char* value; // nullptr: the value is missing
        bool ticked;
    };
    const Case cases[] = {{nullptr, false}, {"0", true}, {" 0", false}, {"00", false}, {"1", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "missing");
        settings::remove(ShowLinuxWizard);
        if (c.value) store(QString::fromLatin1(c.value));
        clearUiRecord();
        frmZHQWelcome welcome(nullptr);
        EXPECT_EQ(welcome.chkShowTip->isChecked(), c.ticked);
        welcome.show();
        QTest::keyClick(&welcome, Qt::Key_Escape);
        EXPECT_FALSE(welcome.isVisible());
        EXPECT_EQ(stored(), c.ticked ? "0" : "1");
        ASSERT_EQ(uiRecord().size(), c.ticked ? 1u : 0u);
        if (c.ticked) {
            EXPECT_EQ(uiRecord()[0].text, kNotice);
            EXPECT_EQ(uiRecord()[0].title, " Talvenor");
        }
    }
}

// A click on the label toggles the box, and from the partial state it goes to Unchecked. Shift+F1
// asks the shell for nothing; a plain F1 on a button sends one request and leaves the window open.
TEST_F(MainWindowTest, WelcomeLabelTogglesTheBoxAndF1OpensTheHandbook) {
    store("1");
    frmZHQWelcome welcome(nullptr);
    welcome.show();
    QTest::mouseClick(welcome.lbShowTip, Qt::LeftButton);
    EXPECT_TRUE(welcome.chkShowTip->isChecked());
    QTest::mouseClick(welcome.lbShowTip, Qt::LeftButton);
    EXPECT_FALSE(welcome.chkShowTip->isChecked());
    welcome.chkShowTip->setCheckState(Qt::PartiallyChecked);
    welcome.lbShowTip_Click();
    EXPECT_EQ(welcome.chkShowTip->checkState(), Qt::Unchecked) << "grey becomes cleared";

    QTest::keyClick(&welcome, Qt::Key_F1, Qt::ShiftModifier);
    EXPECT_TRUE(shell.requests.empty());
    QTest::keyClick(welcome.cmdAddLinuxServer, Qt::Key_F1);
    ASSERT_EQ(shell.requests.size(), 1u);
    EXPECT_TRUE(welcome.isVisible());
    welcome.close();
}

// The outer whenModal handler clicks Add once the welcome dialog is modal, and the inner handler
// inspects the manager as it opens. By then the welcome window is hidden, "0" is stored, the
// notice has been shown, and the manager is parented to the main window.
TEST_F(MainWindowTest, AddServerStoresTheChoiceThenOpensTheServerManager) {
    ASSERT_EQ(start(), modMainbas::StartupResult::RunLoop);
    clearUiRecord();
    frmZHQWelcome welcome(&mainForm());
    welcome.chkShowTip->setChecked(true);
    bool managerShown = false;
    size_t noticesBefore = 0;
    bool welcomeOpen = true;
    QString stateWhenShown;
    whenModal<frmZHQWelcome>([&](frmZHQWelcome* w) {
        whenModal<frmLinuxLogin>([&](frmLinuxLogin* manager) {
            managerShown = true;
            noticesBefore = uiRecord().size();
            welcomeOpen = welcome.isVisible();
            stateWhenShown = stored();
            EXPECT_EQ(manager->parentWidget(), &mainForm());
            manager->close();
        });
        w->cmdAddLinuxServer->click();
    });
    welcome.exec();
    EXPECT_TRUE(managerShown);
    EXPECT_EQ(noticesBefore, 1u) << "the notice comes first";
    EXPECT_FALSE(welcomeOpen);
    EXPECT_EQ(stateWhenShown, "0");
    // Closing the manager shows no second notice, so the choice was written only once.
    EXPECT_EQ(uiRecord().size(), 1u) << "the choice is stored once";
}
