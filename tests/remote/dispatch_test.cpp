// The remote dispatch of the main window: each entry while unlocked, locked
// with the right master password given, and locked with the dialog left.
#include "remote_fixture.h"

#include "app/core/frmUnlock.h"
#include "app/core/lock.h"
#include "app/core/settings.h"
#include "app/core/modRegistry.h"
#include "app/mainwindow/coolbar.h"
#include "app/remote/remoteactions.h"
#include "app/servers/frmLinuxLogin.h"
#include "controls/commandbutton/eCommand.h"
#include "platform/shell/shell.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

enum class Lock { Open, UnlockAccepted, UnlockRefused };

class DispatchTest : public RemoteTest {
protected:
    void TearDown() override {
        unloadLinuxLoginForm();
        gbLocked = false;
        RemoteTest::TearDown();
    }
    // Answers the unlock dialog (if it comes) and counts it.
    void answerUnlock(Lock lock) {
        auto* timer = new QTimer;
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, [this, timer, lock] {
            if (auto* popup = QApplication::activePopupWidget()) {
                ++popups;
                popup->close();
                return;
            }
            auto* dialog = qobject_cast<frmUnlock*>(QApplication::activeModalWidget());
            if (!dialog) return;
            ++unlockDialogs;
            if (lock == Lock::UnlockAccepted) {
                dialog->txtbPassword->setText("Secret1");
                dialog->cmdUnlock_Click();
            } else {
                QTest::keyClick(dialog->txtbPassword, Qt::Key_Escape);
            }
        });
        timer->start();
        timer_.reset(timer);
    }
    int unlockDialogs = 0;
    int popups = 0;
    std::unique_ptr<QTimer> timer_;
};

TEST_F(DispatchTest, EntriesUnderTheLock) {
    masterpassword::Store("Secret1");
    zhq::shell::Recorder shell;
    struct Entry {
        const char* name;
        std::function<void()> run;
        bool asks; // runs the lock test
    };
    Mainfrm& m = mainForm();
    const Entry entries[] = {
        {"Server Info button", [&] { m.Coolbar1_ButtonClick(1, "LinuxInfo"); }, false},
        {"kernel item", [&] { m.Coolbar1_MenuButtonClick(1, 4, "LinuxKernelInfo"); }, true},
        {"Remote Console button", [&] { m.Coolbar1_ButtonClick(3, "RCLinux"); }, true},
        {"Webmin button", [&] { m.Coolbar1_ButtonClick(8, "Webmin"); }, true},
        {"VNC menu entry", [&] { m.mnuVNC->trigger(); }, true},
        {"SFTP folder etc", [&] { m.Coolbar1_MenuButtonClick(5, 2, "etc"); }, true},
        {"server picture", [&] { emit m.picServer->doubleClicked(); }, true},
    };
    for (const Entry& entry : entries) {
        for (Lock lock : {Lock::Open, Lock::UnlockAccepted, Lock::UnlockRefused}) {
            SCOPED_TRACE(std::string(entry.name) + " / " + std::to_string(int(lock)));
            gbLocked = lock != Lock::Open;
            unlockDialogs = popups = 0;
            clearUiRecord();
            unloadLinuxLoginForm();
            answerUnlock(lock);
            entry.run();
            timer_.reset();
            const bool ran = !uiRecord().empty() || popups > 0; // each action here ends in a box or a drop-down
            EXPECT_EQ(unlockDialogs, entry.asks && lock != Lock::Open ? 1 : 0);
            EXPECT_EQ(ran, !entry.asks || lock != Lock::UnlockRefused);
            EXPECT_EQ(gbLocked, lock != Lock::Open && (!entry.asks || lock == Lock::UnlockRefused));
        }
    }
}

// A stored SFTP folder named like a fixed item runs once, with its own folder.
TEST_F(DispatchTest, StoredFolderRunsOnlyItself) {
    storeFakeLogin();
    QDir().mkpath(scratch());
    const QString manager = scratch() + "/manager";
    QFile script(manager);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\necho \"$@\" >> \"$0.argv\"\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    settings::setText(settings::SftpFileManager, manager);
    modRegistry::Reg_SetString(2, "SOFTWARE\\Corvalis\\ZHQ\\WinSCP\\Lab\\web01", "etc", "srv/www/");
    mainForm().Coolbar1_MenuButtonClick(5, 11, "etc");
    mainForm().Coolbar1_MenuButtonClick(5, 2, "etc");
    // Both stand-ins run on their own; wait until both have written.
    (void)QTest::qWaitFor([&] { return readAll(manager + ".argv").count('\n') >= 2; }, 10000);
    QList<QByteArray> started = readAll(manager + ".argv").split('\n');
    started.removeAll(QByteArray());
    std::sort(started.begin(), started.end());
    EXPECT_EQ(started, (QList<QByteArray>{"sftp://admin@127.0.0.1:2222/etc/", "sftp://admin@127.0.0.1:2222/srv/www/"}));
    EXPECT_EQ(modRemote::FixedSftpFolder(1), "//");
    EXPECT_EQ(modRemote::FixedSftpFolder(10), "/var/log/");
    EXPECT_EQ(modRemote::FixedSftpFolder(11), "");
}

// A site without servers: "server not found", no tooltip, the log list off.
TEST_F(DispatchTest, SiteWithoutServers) {
    gbMainWindowReady = true;
    Mainfrm& m = mainForm();
    m.cbServer->setItemText(0, "server not found");
    m.cbServer_Click();
    EXPECT_EQ(m.picServer->toolTip(), "");
    EXPECT_FALSE(m.cbLogFile->isEnabled());
    ASSERT_EQ(m.cbLogFile->count(), 1);
    EXPECT_EQ(m.cbLogFile->itemText(0), "select logfile...");
    m.cbServer->setItemText(0, "web01");
    m.cbServer_Click();
    EXPECT_EQ(m.picServer->toolTip(), " doubleclick to open a remote console to server web01 ");
}

} // namespace
