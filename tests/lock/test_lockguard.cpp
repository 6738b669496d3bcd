// The lock state on the main window, the lock guard, the lock button and its
// menu entry, and the security menu entry.
#include "lockfixture.h"

#include "app/mainwindow/Mainfrm.h"

#include "app/core/frmSecuritySettings.h"
#include "app/core/frmUnlock.h"
#include "app/core/globals.h"
#include "app/core/lock.h"
#include "app/core/settings.h"
#include "app/events/frmInternetOptions.h"
#include "app/info/frmUpdateCheck.h"
#include "platform/shell/shell.h"
#include "support/screenshots.h"

#include <QAction>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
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
    EXPECT_TRUE(showsUnlocked());

    masterpassword::Store("Secret1");
    modLinux::LockStateAtStart();
    EXPECT_TRUE(gbLocked);
    EXPECT_TRUE(showsLocked());
    zhqtest::saveScreenshot(window, "Mainfrm-locked.png");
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
    EXPECT_TRUE(showsLocked());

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
    EXPECT_TRUE(showsUnlocked());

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
    EXPECT_TRUE(showsUnlocked());

    // A password set: the button and its menu entry lock.
    masterpassword::Store("Secret1");
    lockcommands::cmdKey_Click();
    EXPECT_TRUE(gbLocked);
    EXPECT_TRUE(showsLocked());

    // Locked: Esc keeps it locked, the right password unlocks.
    whenModal<frmUnlock>([](frmUnlock* d) { QTest::keyClick(d, Qt::Key_Escape); });
    lockcommands::mnuLockStatus_Click();
    EXPECT_TRUE(gbLocked);
    whenModal<frmUnlock>([](frmUnlock* d) { typeAndEnter(d, "Secret1"); });
    lockcommands::mnuLockStatus_Click();
    EXPECT_FALSE(gbLocked);
    EXPECT_TRUE(showsUnlocked());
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
    EXPECT_TRUE(showsUnlocked());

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

namespace {
// Answers every modal window while it runs: the unlock dialog with Esc or
// with the right password, any other window (the command's own) is noted and
// closed.
class ModalResponder {
public:
    explicit ModalResponder(bool rightPassword) : m_right(rightPassword) {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }
    int unlockDialogs = 0;
    QStringList others;

private:
    void poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == m_last) return;
        m_last = modal;
        if (auto* unlock = qobject_cast<frmUnlock*>(modal)) {
            ++unlockDialogs;
            if (m_right)
                typeAndEnter(unlock, "Secret1");
            else
                QTest::keyClick(unlock, Qt::Key_Escape);
        } else {
            others << QString::fromLatin1(modal->metaObject()->className());
            // The online-access settings close only by saving.
            if (auto* options = qobject_cast<frmInternetOptions*>(modal))
                options->cmdSave_Click();
            else
                modal->close();
        }
    }
    bool m_right;
    QTimer m_timer;
    QPointer<QWidget> m_last;
};
} // namespace

TEST_F(LockTest, MainWindowCommandsAreGuarded) {
    masterpassword::Store("Secret1");
    Mainfrm& m = *window;
    struct Command {
        const char* name;
        std::function<void()> run;
        const char* ownWindow; // the window the command opens, if any
    };
    const std::vector<Command> commands = {
        {"mnuAbout", [&] { m.mnuAbout_Click(); }, "frmAbout"},
        {"mnuFind", [&] { m.mnuFind_Click(); }, nullptr},
        {"mnuLinuxWizard", [&] { m.mnuLinuxWizard_Click(); }, "frmZHQWelcome"},
        {"mnuSecurity", [&] { emit m.mnuSecurity->triggered(false); }, "frmSecuritySettings"},
        {"mnuRC", [&] { emit m.mnuRC->triggered(false); }, nullptr},
        {"mnuSysInfoReport", [&] { emit m.mnuSysInfoReport->triggered(false); }, nullptr},
        {"mnuWinSCP", [&] { emit m.mnuWinSCP->triggered(false); }, nullptr},
        {"mnuVNC", [&] { emit m.mnuVNC->triggered(false); }, nullptr},
        {"mnuNXC", [&] { emit m.mnuNXC->triggered(false); }, nullptr},
        {"mnuWebmin", [&] { emit m.mnuWebmin->triggered(false); }, nullptr},
        {"toolbar AboutZHQ", [&] { m.Coolbar1_ButtonClick(1, "AboutZHQ"); }, "frmAbout"},
        {"toolbar WinSCP", [&] { m.Coolbar1_ButtonClick(3, "WinSCP"); }, nullptr},
        {"toolbar menu", [&] { m.Coolbar1_MenuButtonClick(5, 1, "MLink1"); }, nullptr},
    };
    for (const Command& c : commands) {
        SCOPED_TRACE(c.name);
        m.HideFindBar();
        gbLocked = true;
        modLinux::ZHQIsLocked();
        {
            ModalResponder esc(false);
            c.run();
            EXPECT_EQ(esc.unlockDialogs, 1);
            EXPECT_TRUE(esc.others.isEmpty()) << esc.others.join(",").toStdString();
            EXPECT_TRUE(gbLocked);
            EXPECT_TRUE(showsLocked());
            EXPECT_FALSE(m.picFind->isVisible());
        }
        {
            ModalResponder right(true);
            c.run();
            EXPECT_EQ(right.unlockDialogs, 1);
            EXPECT_FALSE(gbLocked);
            EXPECT_TRUE(showsUnlocked());
            if (c.ownWindow) {
                EXPECT_EQ(right.others, QStringList{c.ownWindow});
            }
            if (QLatin1String(c.name) == QLatin1String("mnuFind")) {
                EXPECT_TRUE(m.picFind->isVisible());
            }
        }
    }
    m.HideFindBar();

    // The toolbar's LinuxInfo button needs no unlocking.
    gbLocked = true;
    modLinux::ZHQIsLocked();
    ModalResponder none(false);
    bool dropDownShown = false; // the button opens its drop-down; close it again
    QTimer::singleShot(50, [&dropDownShown] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            dropDownShown = true;
            popup->close();
        }
    });
    m.Coolbar1_ButtonClick(0, "LinuxInfo");
    EXPECT_TRUE(dropDownShown);
    EXPECT_EQ(none.unlockDialogs, 0);
    EXPECT_TRUE(gbLocked);
}

TEST_F(LockTest, HelpAndOptionsCommandsAskOnlyWhereGuarded) {
    masterpassword::Store("Secret1");
    Mainfrm& m = *window;
    zhq::shell::Recorder shell;
    struct Entry {
        const char* name;
        bool guarded;
        const char* modalWindow; // the modal window the command opens, if any
        const char* address;     // the page it opens, if any
    };
    const std::vector<Entry> entries = {
        {"mnuInternetOptions", true, "frmInternetOptions", nullptr},
        {"mnuLinuxWizard", true, "frmZHQWelcome", nullptr},
        {"mnuUpdateCheck", true, nullptr, nullptr},
        {"mnuHelp", false, nullptr, "https://www.corvalis.example/zhqbook.html"},
        {"mnuHomepage", false, nullptr, "https://www.corvalis.example/"},
        {"mnuTipOfTheDay", false, nullptr, nullptr},
        {"mnuDebian", false, nullptr, "https://www.debian.org/"},
        {"mnuLinuxLinks", false, nullptr, "https://www.corvalis.example/linuxlinks.html"},
    };
    enum State { Unlocked, UnlockAccepted, UnlockRefused };
    for (const Entry& e : entries) {
        for (State state : {Unlocked, UnlockAccepted, UnlockRefused}) {
            SCOPED_TRACE(std::string(e.name) + " state " + std::to_string(state));
            updateCheckForm().close();
            shell.requests.clear();
            gbLocked = state != Unlocked;
            if (gbLocked)
                modLinux::ZHQIsLocked();
            else
                modLinux::ZHQIsUnlocked();
            QAction* action = m.findChild<QAction*>(QLatin1String(e.name));
            ASSERT_NE(action, nullptr);
            ModalResponder responder(state == UnlockAccepted);
            action->trigger();
            const bool asked = e.guarded && state != Unlocked;
            EXPECT_EQ(responder.unlockDialogs, asked ? 1 : 0);
            const bool runs = !e.guarded || state != UnlockRefused;
            EXPECT_EQ(gbLocked, state == UnlockRefused || (!e.guarded && state != Unlocked));
            if (e.modalWindow) {
                EXPECT_EQ(responder.others, runs ? QStringList{e.modalWindow} : QStringList{});
            }
            if (QLatin1String(e.name) == QLatin1String("mnuUpdateCheck")) {
                EXPECT_EQ(updateCheckForm().isVisible(), runs);
                if (runs) {
                    EXPECT_TRUE(updateCheckForm().isWindow());
                    EXPECT_FALSE(updateCheckForm().isModal());
                }
            }
            if (e.address) {
                ASSERT_EQ(shell.requests.size(), 1u);
                EXPECT_EQ(shell.requests[0].target, e.address);
            } else {
                EXPECT_TRUE(shell.requests.empty());
            }
        }
    }
    // A second check reuses the open window and starts another check.
    gbLocked = false;
    modLinux::ZHQIsUnlocked();
    m.mnuUpdateCheck->trigger();
    frmUpdateCheck* first = &updateCheckForm();
    m.mnuUpdateCheck->trigger();
    EXPECT_EQ(&updateCheckForm(), first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(QApplication::topLevelWidgets().count(first), 1);
    first->close();
}
