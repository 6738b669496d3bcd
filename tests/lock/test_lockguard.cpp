// The lock state on the main window, the lock guard, the lock button and its
// menu entry, and the security menu entry.
#include "lockfixture.h"

#include "app/core/frmSecuritySettings.h"
#include "app/core/frmUnlock.h"
#include "app/core/globals.h"
#include "app/core/lock.h"
#include "app/core/settings.h"

#include <QLineEdit>
#include <QTest>

namespace {
// A guarded command: it runs the guard first and counts its runs.
struct GuardedCommand {
    int runs = 0;
    void operator()() {
        if (!modLinux::LockGuard()) return;
        ++runs;
    }
};
} // namespace

TEST_F(LockTest, StartIsLockedExactlyWhenAPasswordIsSet) {
    modLinux::SetSecurityFlag();
    modLinux::LockStateAtStart();
    EXPECT_FALSE(gbLocked);
    EXPECT_TRUE(window->showsUnlocked());

    masterpassword::Store("Secret1");
    modLinux::LockStateAtStart();
    EXPECT_TRUE(gbLocked);
    EXPECT_TRUE(window->showsLocked());
}

TEST_F(LockTest, GuardRefusesWhileLockedAndRunsAfterTheRightPassword) {
    masterpassword::Store("Secret1");
    modLinux::LockStateAtStart();
    GuardedCommand command;

    // Unlocked: no dialog at all.
    gbLocked = false;
    command();
    EXPECT_EQ(command.runs, 1);
    gbLocked = true;

    // Esc: the command does not run and the program stays locked.
    whenModal<frmUnlock>([](frmUnlock* d) { QTest::keyClick(d->txtbPassword, Qt::Key_Escape); });
    command();
    EXPECT_EQ(command.runs, 1);
    EXPECT_TRUE(gbLocked);
    EXPECT_TRUE(window->showsLocked());

    // A wrong password, then Esc: still refused.
    whenModal<frmUnlock>([](frmUnlock* d) {
        typeAndEnter(d, "secret1");
        QTest::keyClick(d, Qt::Key_Escape);
    });
    command();
    EXPECT_EQ(command.runs, 1);
    EXPECT_TRUE(gbLocked);

    // The right password: unlocked and the command runs at once.
    whenModal<frmUnlock>([](frmUnlock* d) {
        EXPECT_TRUE(QTest::qWaitFor([d] { return !d->isWaiting(); }, 2000));
        typeAndEnter(d, "Secret1");
    });
    command();
    EXPECT_EQ(command.runs, 2);
    EXPECT_FALSE(gbLocked);
    EXPECT_TRUE(window->showsUnlocked());

    // Locked again by the button: Esc refuses again, also after an earlier unlock.
    lockcommands::cmdKey_Click();
    EXPECT_TRUE(gbLocked);
    whenModal<frmUnlock>([](frmUnlock* d) { d->reject(); });
    command();
    EXPECT_EQ(command.runs, 2);
}

TEST_F(LockTest, LockButtonLocksUnlocksOrOffersTheSettings) {
    // No password set: the button opens the settings instead of locking.
    modLinux::SetSecurityFlag();
    modLinux::LockStateAtStart();
    bool settingsShown = false;
    whenModal<frmSecuritySettings>([&](frmSecuritySettings* d) {
        settingsShown = true;
        d->reject();
    });
    lockcommands::cmdKey_Click();
    EXPECT_TRUE(settingsShown);
    EXPECT_FALSE(gbLocked);
    EXPECT_TRUE(window->showsUnlocked());

    // A password set: the button and its menu entry lock.
    masterpassword::Store("Secret1");
    lockcommands::cmdKey_Click();
    EXPECT_TRUE(gbLocked);
    EXPECT_TRUE(window->showsLocked());

    // Locked: Esc keeps it locked, the right password unlocks.
    whenModal<frmUnlock>([](frmUnlock* d) { QTest::keyClick(d, Qt::Key_Escape); });
    lockcommands::mnuLockStatus_Click();
    EXPECT_TRUE(gbLocked);
    whenModal<frmUnlock>([](frmUnlock* d) { typeAndEnter(d, "Secret1"); });
    lockcommands::mnuLockStatus_Click();
    EXPECT_FALSE(gbLocked);
    EXPECT_TRUE(window->showsUnlocked());
    EXPECT_TRUE(messages().empty());
}

TEST_F(LockTest, LostSecurityValueNeverLocksTheUserOut) {
    masterpassword::Store("Secret1");
    modLinux::LockStateAtStart();
    ASSERT_TRUE(gbLocked);
    // The value disappears while the program is locked: nothing to check.
    settings::remove(settings::Security);
    GuardedCommand command;
    command();
    EXPECT_EQ(command.runs, 1);
    EXPECT_FALSE(gbLocked);
    EXPECT_TRUE(window->showsUnlocked());

    // Unlocked without the value: the button offers the settings, as with no
    // password, instead of locking for good.
    bool settingsShown = false;
    whenModal<frmSecuritySettings>([&](frmSecuritySettings* d) {
        settingsShown = true;
        EXPECT_TRUE(d->txtbMasterPassword->isReadOnly());
        d->reject();
    });
    lockcommands::cmdKey_Click();
    EXPECT_TRUE(settingsShown);
    EXPECT_FALSE(gbLocked);
}

TEST_F(LockTest, SecurityMenuIsGuarded) {
    masterpassword::Store("Secret1");
    modLinux::LockStateAtStart();
    whenModal<frmUnlock>([](frmUnlock* d) { QTest::keyClick(d, Qt::Key_Escape); });
    lockcommands::mnuSecurity_Click();
    EXPECT_TRUE(gbLocked);
    QTest::qWait(20);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    bool settingsShown = false;
    whenModal<frmUnlock>([&](frmUnlock* d) {
        whenModal<frmSecuritySettings>([&](frmSecuritySettings* s) {
            settingsShown = true;
            EXPECT_FALSE(s->txtbMasterPassword->isReadOnly());
            s->reject();
        });
        typeAndEnter(d, "Secret1");
    });
    lockcommands::mnuSecurity_Click();
    EXPECT_TRUE(settingsShown);
    EXPECT_FALSE(gbLocked);
}
