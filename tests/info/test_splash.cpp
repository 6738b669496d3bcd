// The splash and the toolbox-help note: on top, dragged with the left button
// only, closed by a double click; the start-up goes on when the user closed
// the splash first.
#include "mainwindowfixture.h"

#include "app/info/frmSplashIntro.h"
#include "app/info/frmToolboxHelp.h"
#include "tests/support/heldclock.h"

#include <QLabel>
#include <QPointer>
#include <QTest>

TEST(SplashTest, OnTopPaintedDraggedWithTheLeftButtonClosedByADoubleClick) {
    frmSplashIntro splash;
    EXPECT_TRUE(splash.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
    splash.show();
    EXPECT_TRUE(splash.WaitUntilPainted());
    QTest::mousePress(&splash, Qt::RightButton);
    QTest::mouseRelease(&splash, Qt::RightButton);
    EXPECT_EQ(splash.dragStarts(), 0);
    QTest::mousePress(&splash, Qt::LeftButton);
    QTest::mouseRelease(&splash, Qt::LeftButton);
    EXPECT_EQ(splash.dragStarts(), 1);
    QTest::mouseDClick(&splash, Qt::LeftButton);
    EXPECT_FALSE(splash.isVisible());
    splash.close(); // what the start-up does next: nothing left to close
    EXPECT_FALSE(splash.isVisible());
}

TEST_F(MainWindowTest, StartUpGoesOnWhenTheSplashWasClosedByTheUser) {
    QPointer<frmSplashIntro> seen;
    QTimer clicker;
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* s = qobject_cast<frmSplashIntro*>(w); s && s->isVisible() && !seen) {
                seen = s;
                QTest::mouseDClick(s, Qt::LeftButton);
            }
    });
    clicker.start(1);
    ASSERT_EQ(start(), modMainbas::StartupResult::RunLoop);
    EXPECT_TRUE(seen.isNull() || !seen->isVisible());
    EXPECT_TRUE(gbMainWindowReady);
    EXPECT_TRUE(modMainbas::StartupTrace().contains("ready"));
}

// Whatever waits in the queue when the 8 s are over (a click that opens the
// server manager, the close of the main window) is handled with the splash
// gone: a window it opened would lie under the splash, which stays on top.
TEST_F(MainWindowTest, InputGivenDuringTheSplashIsHandledWithTheSplashGone) {
    const zhqtest::HeldClock held;
    qint64 shownAt = -1;
    QStringList coveredAt;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!qobject_cast<frmSplashIntro*>(w) || !w->isVisible()) continue;
            if (shownAt < 0) shownAt = Clock::TickMs();
            if (Clock::TickMs() >= shownAt + 8000)
                coveredAt << modMainbas::StartupTrace().value(modMainbas::StartupTrace().size() - 1);
        }
    });
    watcher.start(0); // looks at every pass of events, however little real time passed
    ASSERT_EQ(start(), modMainbas::StartupResult::RunLoop);
    EXPECT_GE(shownAt, 0) << "the splash never showed";
    EXPECT_TRUE(coveredAt.isEmpty()) << "an event was handled under the splash after its wait, in step "
                                     << coveredAt.join(", ").toStdString();
}

TEST_F(MainWindowTest, ToolboxHelpClosesOnClickAndEndsOnDoubleClick) {
    {
        frmToolboxHelp help;
        for (QLabel* label : {help.lbToolboxHeadline, help.lbToolboxHelp, help.lbToolboxNote})
            EXPECT_FALSE(label->text().isEmpty());
        EXPECT_FALSE(help.imgLogo->pixmap().isNull());
        help.show();
        QTest::mousePress(help.imgFly, Qt::RightButton);
        EXPECT_EQ(help.dragStarts(), 0);
        QTest::mousePress(help.imgFly, Qt::LeftButton);
        EXPECT_EQ(help.dragStarts(), 1);
        QTest::mouseClick(help.imgClose, Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !help.isVisible(); }, 3000));
        EXPECT_EQ(programEnds, 0);
    }
    frmToolboxHelp help;
    help.show();
    QTest::mouseDClick(help.imgClose, Qt::LeftButton);
    EXPECT_FALSE(help.isVisible());
    EXPECT_EQ(programEnds, 1);
}
