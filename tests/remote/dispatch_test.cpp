// The remote dispatch of the main window: each entry while unlocked, locked
// with the right master password given, and locked with the dialog left.
#include "remote_fixture.h"

#include "app/core/frmUnlock.h"
#include "app/core/lock.h"
#include "app/core/settings.h"
#include "app/core/modRegistry.h"
#include "app/mainwindow/coolbar.h"
#include "app/mainwindow/statusbar.h"
#include "app/remote/frmLinuxServerInfo.h"
#include "app/remote/remoteactions.h"
#include "app/remote/remotecommand.h"
#include "app/servers/serverstore.h"
#include "app/servers/frmLinuxLogin.h"
#include "controls/commandbutton/eCommand.h"
#include "platform/shell/shell.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <optional>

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

// While one remote action waits, every other one is refused: nothing starts,
// and the status bar says why, where a beep alone left the user guessing.
// The note goes when the waiting action ends. Each entry also runs with
// nothing waiting, which shows that the record of what started catches it.
TEST_F(DispatchTest, EveryRefusalWhileAnActionWaitsIsToldInTheStatusBar) {
    storeFakeLogin();
    useStandIn("echo run >> \"$0.runs\"\necho Linux");
    const QString runs = toolFolder() + "/plink.runs";
    Clock::SetSpeedFactor(1); // the stand-in ends within its limit on any machine
    zhq::shell::Recorder shell;
    modRegistry::Reg_SetString(2, serverStore::winScpKey(kSite, kServer), "www", "srv/www/");
    modRegistry::Reg_SetString(2, serverStore::managementLinksKey(kSite, kServer), "console", "https://web01.lab/");
    int cards = 0;
    QTimer closer; // the server card is modal: close it once it shows
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* card = qobject_cast<frmLinuxServerInfo*>(QApplication::activeModalWidget())) {
            ++cards;
            card->reject();
        }
    });
    closer.start(5);
    Mainfrm& m = mainForm();
    m.mnuRC->setEnabled(true); // as a selected server leaves it
    StatusBar* bar = m.StatusBar1;
    StatusPanel* tips = bar->Panel(QStringLiteral("Tips"));
    const std::pair<const char*, std::function<void()>> entries[] = {
        {"kernel item", [&] { m.Coolbar1_MenuButtonClick(1, 4, "LinuxKernelInfo"); }},
        {"linux server info item", [&] { m.Coolbar1_MenuButtonClick(1, 31, "LinuxServerInfo"); }},
        {"SysInfo Report button", [&] { m.Coolbar1_ButtonClick(4, "SysInfoReport"); }},
        {"Remote Console button", [&] { m.Coolbar1_ButtonClick(3, "RCLinux"); }},
        {"VNC button", [&] { m.Coolbar1_ButtonClick(6, "VNC"); }},
        {"NX Client button", [&] { m.Coolbar1_ButtonClick(7, "NXC"); }},
        {"Webmin button", [&] { m.Coolbar1_ButtonClick(8, "Webmin"); }},
        {"SFTP folder etc", [&] { m.Coolbar1_MenuButtonClick(5, 2, "etc"); }},
        {"stored SFTP folder", [&] { m.Coolbar1_MenuButtonClick(5, 11, "www"); }},
        {"management link", [&] { m.Coolbar1_MenuButtonClick(9, 1, "console"); }},
        {"Remote Console entry", [&] { m.mnuRC->trigger(); }},
        {"SysInfo Report entry", [&] { m.mnuSysInfoReport->trigger(); }},
        {"WinSCP entry", [&] { m.mnuWinSCP->trigger(); }},
        {"VNC entry", [&] { m.mnuVNC->trigger(); }},
        {"NX Client entry", [&] { m.mnuNXC->trigger(); }},
        {"Webmin entry", [&] { m.mnuWebmin->trigger(); }},
        {"server picture", [&] { emit m.picServer->doubleClicked(); }},
        {"OS version query", [&] { frmLinuxServerInfo::fnGetOSVersion(); }},
    };
    for (const auto& [name, run] : entries) {
        for (const bool waiting : {true, false}) {
            SCOPED_TRACE(std::string(name) + (waiting ? " / refused" : " / alone"));
            clearUiRecord();
            consoles.clear();
            shell.requests.clear();
            cards = 0;
            const QByteArray runsBefore = readAll(runs);
            tips->setText(QString());
            bar->setBarStyle(StatusBar::SimpleText); // the note must show also from here
            {
                std::optional<modLinux::RemoteActionScope> other;
                if (waiting) other.emplace();
                run();
                const bool started = !uiRecord().empty() || !consoles.empty() || !shell.requests.empty() ||
                                     cards > 0 || readAll(runs) != runsBefore;
                EXPECT_EQ(started, !waiting);
                EXPECT_EQ(tips->Text(), waiting ? QString(" another remote action is still running...") : QString());
                if (waiting) {
                    EXPECT_EQ(bar->barStyle(), StatusBar::Panels);
                }
            }
            EXPECT_EQ(tips->Text(), "") << "the note outlived the action it waited for";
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
