// Waits that outlive their window: the user quits (closes the main window,
// the exit window runs) while a remote command waits on a slow server. The
// wait ends at once and quietly, nothing touches the closed window after it
// is gone, and no main window is built again. CTest also runs these cases
// under valgrind, which reports any touch of freed memory.
#include "remote_fixture.h"

#include "app/core/waits.h"
#include "app/info/frmExit.h"
#include "app/mainwindow/coolbar.h"
#include "app/remote/remotecommand.h"
#include "support/heldclock.h"

#include <QMenu>
#include <QPointer>
#include <QTimer>

namespace {

class OutlivedWaitTest : public RemoteTest {
protected:
    void SetUp() override {
        RemoteTest::SetUp();
        QApplication::setQuitOnLastWindowClosed(false);
        frmExit::SetProgramEnder([this] { ++programEnds; });
    }
    void TearDown() override {
        frmExit::SetProgramEnder({});
        RemoteTest::TearDown();
    }
    int programEnds = 0;
};

// Server Info > kernel on a server that does not answer; the user closes the
// main window once plink runs.
TEST_F(OutlivedWaitTest, ClosingTheMainWindowDuringServerInfoEndsTheWaitQuietly) {
    storeFakeLogin();
    useStandIn("echo $$ > \"$0.pid\"\nexec sleep 600");
    const QString pidFile = toolFolder() + "/plink.pid";
    Mainfrm* first = &mainForm();
    first->show();
    QPointer<Mainfrm> window(first);
    bool deletedDuringWait = false;
    QObject::connect(first, &QObject::destroyed, [&] { deletedDuringWait = modLinux::RemoteActionRunning(); });
    // The clock stands still until the user quits, so the 30 s cannot run
    // out first on a busy machine; then the exit window runs on a fast one.
    zhqtest::HeldClock clock;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (!QFile::exists(pidFile) || readAll(pidFile).trimmed().isEmpty()) return;
        closer.stop();
        Clock::Release();
        Clock::SetSpeedFactor(1000);
        first->close();
    });
    closer.start(1);

    // The entry is chosen in the real drop-down, whose handler is on the stack
    // while the command waits.
    QMenu* menu = first->Coolbar1->DropDown(1);
    ASSERT_NE(menu, nullptr);
    menu->actions().at(3)->trigger();
    closer.stop();

    EXPECT_EQ(programEnds, 1);
    EXPECT_TRUE(ProgramEnding());
    EXPECT_FALSE(deletedDuringWait) << "the main window was deleted under its own drop-down's handler";
    EXPECT_TRUE(consoles.empty()) << "a console was shown after the user quit";
    EXPECT_TRUE(shownBoxes().isEmpty()) << shownBoxes().join("\n").toStdString();
    EXPECT_FALSE(mainFormLoaded()) << "a main window was built after the user quit";
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible() && w->objectName() == "Mainfrm") << "a main window is shown after the quit";
    // plink was ended with the wait, not left for its 30 s.
    const QByteArray pid = readAll(pidFile).trimmed();
    ASSERT_FALSE(pid.isEmpty());
    EXPECT_FALSE(QFile::exists("/proc/" + QString::fromLatin1(pid)));
    EXPECT_FALSE(modLinux::RemoteActionRunning());
    // Once back in the event loop, the closed window goes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    EXPECT_FALSE(ProgramEnding());
}

} // namespace
