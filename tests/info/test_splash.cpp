// The splash and the toolbox-help note: on top, dragged with the left button
// only, closed by a double click; the start-up goes on when the user closed
// the splash first.
#include "mainwindowfixture.h"

#include "app/info/frmSplashIntro.h"
#include "app/info/frmToolboxHelp.h"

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
