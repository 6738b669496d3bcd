// The unlock dialog: right, wrong and damaged values, its keys, the wait
// after wrong passwords, its place and its look.
#include "lockfixture.h"

#include "app/mainwindow/Mainfrm.h"

#include "app/core/clock.h"
#include "app/core/frmUnlock.h"
#include "app/core/globals.h"
#include "app/core/lock.h"
#include "app/core/settings.h"
#include "controls/commandbutton/eCommand.h"
#include "support/heldclock.h"
#include "support/screenshots.h"

#include <QLineEdit>
#include <QTest>

namespace {
const QString kCompromised =
    QStringLiteral("The security settings are compromised,\r\nplease reinstall Talvenor.       ");
} // namespace

TEST_F(LockTest, UnlockDialogLayoutPlaceAndPicture) {
    masterpassword::Store("Secret1");
    frmUnlock dialog(window);
    EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(dialog.size(), QSize(452, 202));
    EXPECT_EQ(dialog.txtbPassword->geometry(), QRect(28, 142, 273, 28));
    EXPECT_EQ(dialog.cmdUnlock->geometry(), QRect(320, 140, 97, 31));
    EXPECT_EQ(dialog.cmdUnlock->Caption(), "unlock");
    EXPECT_EQ(dialog.txtbPassword->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(dialog.txtbPassword->text().isEmpty());
    // Centred over the main window, 68 pixels (1020 twips) lower.
    const QRect main = window->frameGeometry();
    EXPECT_NEAR(dialog.x(), main.left() + (main.width() - dialog.width()) / 2.0, 1);
    EXPECT_NEAR(dialog.y(), main.top() + (main.height() - dialog.height()) / 2.0 + 68, 1);
    EXPECT_EQ(frmUnlock::BackgroundPicture().size(), QSize(450, 200));

    dialog.show();
    dialog.txtbPassword->setText("secret");
    zhqtest::saveScreenshot(&dialog, "frmUnlock.png");
}

TEST_F(LockTest, RightPasswordByEnterUnlocks) {
    masterpassword::Store("Secret1");
    whenModal<frmUnlock>([](frmUnlock* d) { typeAndEnter(d, "Secret1"); });
    EXPECT_TRUE(modLinux::fnUnlockZHQ());
    EXPECT_TRUE(gbUnlocked);
    EXPECT_TRUE(messages().empty());
}

TEST_F(LockTest, WrongPasswordIsToldAndTheDialogWaitsLongerEachTime) {
    masterpassword::Store("Secret1");
    // The clock stands still while the test tries the dialog during a wait:
    // a test held up by a loaded machine cannot let a wait end early. The
    // test moves the clock on itself.
    zhqtest::HeldClock clock;
    const qint64 waits[] = {1000, 2000, 4000};
    int tries = 0;
    std::function<void(frmUnlock*)> step = [&](frmUnlock* d) {
        if (tries == 3) {
            typeAndEnter(d, "Secret1");
            return;
        }
        ++tries;
        typeAndEnter(d, tries == 1 ? "secret1" : "Secret2"); // case counts
        EXPECT_EQ(lastMessage(), "Wrong master password!");
        EXPECT_EQ(uiRecord().back().style, int(vbCritical));
        EXPECT_TRUE(d->txtbPassword->text().isEmpty());
        EXPECT_FALSE(gbUnlocked);
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(frmUnlock::WrongTries(), tries);
        // Tries during the wait are not taken, not even the right password,
        // up to its last millisecond on the program clock.
        Clock::AdvanceMs(waits[tries - 1] - 1);
        EXPECT_TRUE(d->isWaiting());
        EXPECT_FALSE(d->txtbPassword->isEnabled());
        EXPECT_FALSE(d->cmdUnlock->isEnabled());
        const size_t shown = uiRecord().size();
        d->txtbPassword->setText("Secret1");
        d->cmdUnlock_Click();
        EXPECT_EQ(uiRecord().size(), shown);
        EXPECT_TRUE(d->isVisible());
        // Then the wait ends by itself.
        Clock::AdvanceMs(1);
        EXPECT_FALSE(d->isWaiting());
        EXPECT_TRUE(QTest::qWaitFor([d] { return d->txtbPassword->isEnabled(); }, 5000));
        EXPECT_TRUE(d->cmdUnlock->isEnabled());
        QTimer::singleShot(0, d, [d, &step] { step(d); });
    };
    whenModal<frmUnlock>([&](frmUnlock* d) { step(d); });
    EXPECT_TRUE(modLinux::fnUnlockZHQ());
    EXPECT_EQ(tries, 3);
    EXPECT_EQ(frmUnlock::WrongTries(), 0); // a right password ends the count

    // 1, 2, 4 seconds, then never more than 5.
    for (const auto& [failures, ms] : std::initializer_list<std::pair<int, qint64>>{
             {0, 0}, {1, 1000}, {2, 2000}, {3, 4000}, {4, 5000}, {50, 5000}})
        EXPECT_EQ(lockcommands::WrongPasswordDelayMs(failures), ms) << failures;
}

TEST_F(LockTest, EscLeavesTheDialogWithoutUnlocking) {
    masterpassword::Store("Secret1");
    whenModal<frmUnlock>([](frmUnlock* d) {
        d->txtbPassword->setText("Secret1");
        QTest::keyClick(d->txtbPassword, Qt::Key_Escape);
    });
    EXPECT_FALSE(modLinux::fnUnlockZHQ());
    EXPECT_FALSE(gbUnlocked);
    EXPECT_TRUE(messages().empty());
}

TEST_F(LockTest, DamagedValueGivesTheReinstallMessageWhateverIsTyped) {
    settings::setText(settings::Security, "abcd");
    gbUnlocked = false;
    whenModal<frmUnlock>([](frmUnlock* d) {
        typeAndEnter(d, "abcd");
        EXPECT_EQ(uiRecord().back().text, kCompromised);
        EXPECT_EQ(uiRecord().back().style, int(vbCritical));
        EXPECT_TRUE(d->isVisible());
        EXPECT_FALSE(d->isWaiting());
        typeAndEnter(d, "Secret1");
        EXPECT_EQ(uiRecord().back().text, kCompromised);
        QTest::keyClick(d, Qt::Key_Escape);
    });
    EXPECT_FALSE(modLinux::fnUnlockZHQ());
    EXPECT_EQ(messages().size(), 2u);
}

TEST_F(LockTest, NoStoredPasswordNeedsNoDialog) {
    // The password was removed (or the value lost) while the program was
    // locked: there is nothing left to check.
    EXPECT_TRUE(modLinux::fnUnlockZHQ());
    modLinux::SetSecurityFlag();
    EXPECT_TRUE(modLinux::fnUnlockZHQ());
    EXPECT_TRUE(gbUnlocked);
}

TEST_F(LockTest, DraggingTheSurfaceMovesTheWindow) {
    masterpassword::Store("Secret1");
    frmUnlock dialog(window);
    dialog.show();
    const QPoint start = dialog.pos();
    QTest::mousePress(&dialog, Qt::LeftButton, {}, QPoint(200, 50));
    QMouseEvent move(QEvent::MouseMove, QPointF(240, 80), dialog.mapToGlobal(QPointF(240, 80)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &move);
    QTest::mouseRelease(&dialog, Qt::LeftButton, {}, QPoint(240, 80));
    EXPECT_EQ(dialog.pos(), start + QPoint(40, 30));
}
