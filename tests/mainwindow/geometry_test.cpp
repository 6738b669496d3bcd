// Window geometry memory, size limits and the twips conversion.
#include "mainwindowfixture.h"

#include "app/core/modRegistry.h"
#include "app/core/settings.h"
#include "app/core/windowutils.h"
#include "app/core/modHandleErr.h"
#include "app/info/frmErrorReport.h"
#include "app/info/frmZHQWelcome.h"
#include "app/mainwindow/coolbar.h"
#include "app/mainwindow/tipoftheday.h"
#include "app/servers/frmLinuxLogin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

namespace {
QString stored(const char* suffix) {
    return modRegistry::GetSetting(settings::kAppSettingsName, settings::kAppSettingsSection,
                                   QStringLiteral("Mainfrm") + QLatin1String(suffix));
}
void store(const char* suffix, const QString& value) {
    modRegistry::SaveSetting(settings::kAppSettingsName, settings::kAppSettingsSection,
                             QStringLiteral("Mainfrm") + QLatin1String(suffix), value);
}
} // namespace

TEST(TwipsTest, FifteenTwipsArePixel) {
    EXPECT_EQ(twipsToPixels(15), 1);
    EXPECT_EQ(twipsToPixels(15360), 1024);
    EXPECT_EQ(twipsToPixels(22), 1);
    EXPECT_EQ(twipsToPixels(-30), -2);
    EXPECT_EQ(pixelsToTwips(1280), 19200);
    EXPECT_EQ(twipsToPixels(120, 2040, 14970, 5910), QRect(8, 136, 998, 394));
}

TEST(FirstRunGeometryTest, SizeAndPlaceByScreen) {
    struct Case {
        int sw, sh;
        QRect twips; // left, top, width, height
    };
    for (const Case& c : {Case{1280, 1024, {300, 3180, 18600, 9000}},
                          Case{1024, 768, {1680, 1260, 15360, 9000}}, Case{800, 600, {0, 0, 12000, 9000}},
                          Case{640, 480, {0, 0, 9600, 7200}}, Case{900, 700, {750, 750, 13500, 9000}},
                          Case{1279, 1024, {3592, 3180, 15360, 9000}}, Case{2048, 1536, {6060, 7020, 18600, 9000}}, Case{2560, 1440, {13200, 6300, 0, 0}}})
        EXPECT_EQ(modWindowPos::FirstRunGeometry(c.sw, c.sh), c.twips) << c.sw << "x" << c.sh;
}

// The big screen's file (bigscreen.cpp) is this program's own: it lies in
// its temporary folder, which goes with it however it ends.
TEST(FirstRunGeometryTest, TheBigScreensFileLiesInTheProgramsOwnFolder) {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const qsizetype at = platform.indexOf("configfile=");
    if (!platform.startsWith("offscreen") || at < 0) GTEST_SKIP() << "the screens are the platform's own";
    const QString path = QFile::decodeName(platform.mid(at + qsizetype(qstrlen("configfile="))));
    EXPECT_TRUE(path.startsWith(QDir::tempPath() + '/')) << qPrintable(path);
    EXPECT_TRUE(QFileInfo(path).isFile()) << qPrintable(path);
}

TEST(PullOntoScreenTest, OffScreenWindowsComeBack) {
    const QRect screen(0, 0, 1600, 1200);
    EXPECT_EQ(modWindowPos::PullOntoScreen(QRect(100, 50, 1024, 768), screen), QRect(100, 50, 1024, 768));
    EXPECT_EQ(modWindowPos::PullOntoScreen(QRect(-2000, -500, 1024, 768), screen), QRect(0, 0, 1024, 768));
    EXPECT_EQ(modWindowPos::PullOntoScreen(QRect(5000, 4000, 1024, 768), screen), QRect(576, 432, 1024, 768));
    // Larger than the screen: its top-left corner stays reachable.
    EXPECT_EQ(modWindowPos::PullOntoScreen(QRect(300, 300, 2000, 1500), screen), QRect(0, 0, 2000, 1500));
}

TEST_F(MainWindowTest, FirstRunUsesTheScreenRule) {
    ASSERT_EQ(start(), modMainbas::StartupResult::RunLoop);
    Mainfrm& m = mainForm();
    ASSERT_EQ(m.screen()->geometry().size(), QSize(1600, 1200));
    EXPECT_TRUE(gbLargeScreen);
    // 1600 px wide: 18600 x 9000 twips, centred across, top as if 800 x 600 were centred.
    EXPECT_EQ(m.pos(), QPoint(180, 300));
    EXPECT_EQ(m.size(), QSize(1240, 768)) << "9000 twips high is below the minimum height";
    EXPECT_EQ(m.picCloseLogfile->pos(), QPoint(twipsToPixels(12140), twipsToPixels(210)));
    // Every control of the top area and toolbar shows at this size.
    EXPECT_TRUE(m.picLockStatus->isVisible());
    EXPECT_TRUE(m.cmdKey->isVisible());
    EXPECT_TRUE(m.Coolbar1->ButtonVisible(10));
}

TEST_F(MainWindowTest, GeometryIsRememberedAcrossStarts) {
    ASSERT_EQ(start(), modMainbas::StartupResult::RunLoop);
    mainForm().move(150, 120);
    mainForm().resize(1200, 900);
    mainForm().ApplicationShutdown();
    EXPECT_EQ(programEnds, 1);
    EXPECT_FALSE(mainFormLoaded());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(stored("W"), "18000");
    EXPECT_EQ(stored("H"), "13500");
    EXPECT_EQ(stored("X"), "2250");
    EXPECT_EQ(stored("Y"), "1800");
    EXPECT_EQ(stored("State"), "0");

    ASSERT_EQ(start(), modMainbas::StartupResult::RunLoop);
    EXPECT_EQ(mainForm().pos(), QPoint(150, 120));
    EXPECT_EQ(mainForm().size(), QSize(1200, 900));
}

TEST_F(MainWindowTest, StoredPlaceOffTheScreenIsPulledBack) {
    store("W", "16500");
    store("H", "12000");
    store("X", "-60000");
    store("Y", "90000");
    store("State", "2");
    ASSERT_EQ(start(), modMainbas::StartupResult::RunLoop);
    Mainfrm& m = mainForm();
    EXPECT_EQ(m.size(), QSize(1100, 800));
    EXPECT_EQ(m.pos(), QPoint(0, 1200 - 800));
    EXPECT_FALSE(m.isMaximized()) << "a window saved maximized opens in the normal state";
}

TEST_F(MainWindowTest, TheFourTopRightControlsFollowTheStoredWidth) {
    for (const int width : {14969, 14970}) {
        store("W", QString::number(width));
        store("H", "12000");
        store("X", "1500");
        store("Y", "1500");
        ASSERT_EQ(start(), modMainbas::StartupResult::RunLoop);
        Mainfrm& m = mainForm();
        if (width < 14970) {
            EXPECT_TRUE(m.cmdCloseLogfile->isHidden());
            EXPECT_TRUE(m.picCloseLogfile->isHidden());
        } else {
            EXPECT_FALSE(m.cmdCloseLogfile->isHidden());
            EXPECT_EQ(m.cmdCloseLogfile->pos(), QPoint(twipsToPixels(12780), twipsToPixels(270)));
            EXPECT_EQ(m.picLockStatus->pos(), QPoint(twipsToPixels(15390), twipsToPixels(210)));
        }
        restart();
    }
}

TEST_F(MainWindowTest, MinimizedWindowIsNotSavedAndBadNumbersFailTheRestore) {
    ASSERT_EQ(start(), modMainbas::StartupResult::RunLoop);
    store("W", "17000");
    mainForm().showMinimized();
    modWindowPos::RegFormDimensions(&mainForm(), true);
    EXPECT_EQ(stored("W"), "17000");
    mainForm().showNormal();

    store("W", "wide");
    EXPECT_ANY_THROW(modWindowPos::RegFormDimensions(&mainForm(), false));
}

// A stored width that is no number fails the window's load on a very first
// start (no data folder yet): the record reaches error.txt, and the report
// stays above the main window once that shows.
TEST_F(MainWindowTest, FaultOfTheWindowsLoadIsLoggedAndStaysInSight) {
    modLinux::SetSecurityFlag();
    store("W", "abc");
    ASSERT_FALSE(QFileInfo::exists(dataFolder()));
    ASSERT_EQ(start(QString(), false), modMainbas::StartupResult::RunLoop);
    ASSERT_TRUE(errorReportFormLoaded());
    frmErrorReport& report = errorReportForm();
    EXPECT_TRUE(report.isVisible());
    ASSERT_NE(report.windowHandle(), nullptr);
    EXPECT_EQ(report.windowHandle()->transientParent(), mainForm().windowHandle())
        << "the window manager keeps the report above the main window";
    QFile log(dataFolder() + "/error.txt");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << "the record of the fault was lost";
    EXPECT_TRUE(log.readAll().contains("Mainfrm.Form_Load"));
    EXPECT_EQ(QFileInfo(dataFolder()).permissions() & (QFile::ReadOther | QFile::ReadGroup | QFile::ExeOther),
              QFile::Permissions());
    report.close();
}

// A failure in a window opened from the start-up's welcome window (its
// server manager) while the tip of the day follows: the report opens while
// those modal windows run, and each of them closes after it. Once the tip
// has closed the report is the active window, and the window manager keeps
// it above the main window, whose window it is. Raised with no modal window
// open, it is in front at once.
TEST_F(MainWindowTest, ErrorReportIsInFrontWhateverWindowClosesAfterIt) {
    ASSERT_EQ(start(), modMainbas::StartupResult::RunLoop);
    Mainfrm& m = mainForm();
    const auto fail = [] {
        EventHandler(QStringLiteral("frmLinuxLogin.cmdAdd_Click"), {},
                     [] { Raise(errDiskFull, QStringLiteral("Disk full")); });
    };
    // The failure from the welcome window's server manager, then the tip.
    QTimer user;
    bool clicked = false, failed = false;
    QObject::connect(&user, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* welcome = qobject_cast<frmZHQWelcome*>(modal); welcome && !clicked) {
            clicked = true;
            // Clicked outside this timer's handler: the manager's own loop
            // runs inside the click.
            QMetaObject::invokeMethod(welcome->cmdAddLinuxServer, &QPushButton::click, Qt::QueuedConnection);
        } else if (modal == &linuxLoginForm() && !failed) {
            failed = true;
            fail();
            modal->close();
        } else if (modal && modal->windowTitle() == QLatin1String(" Tip of the day")) {
            modal->close();
        }
    });
    user.start(5);
    {
        frmZHQWelcome welcome(&m);
        welcome.exec();
    }
    ASSERT_TRUE(failed) << "the server manager did not open";
    QTemporaryDir tips;
    QFile tipFile(tips.filePath("tips.tdy"));
    ASSERT_TRUE(tipFile.open(QIODevice::WriteOnly));
    tipFile.write("A tip.\n");
    tipFile.close();
    m.TipOfTheDay1->setTipFile(tipFile.fileName());
    m.TipOfTheDay1->ShowTip(&m);
    user.stop();
    ASSERT_TRUE(errorReportFormLoaded());
    frmErrorReport& report = errorReportForm();
    EXPECT_TRUE(report.isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &report; }, 5000))
        << "active: " << (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className()
                                                       : "none");
    ASSERT_NE(report.windowHandle(), nullptr);
    EXPECT_EQ(report.windowHandle()->transientParent(), m.windowHandle())
        << "the window manager keeps the report above the main window";
    report.close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // From the main window itself (a toolbar button's handler).
    m.activateWindow();
    fail();
    ASSERT_TRUE(errorReportFormLoaded());
    EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activeWindow() == &errorReportForm(); }, 5000));
    EXPECT_EQ(errorReportForm().windowHandle()->transientParent(), m.windowHandle());
    errorReportForm().close();
}

TEST_F(MainWindowTest, SizeLimitsHoldWhileLoaded) {
    ASSERT_EQ(start(), modMainbas::StartupResult::RunLoop);
    Mainfrm& m = mainForm();
    m.resize(500, 400);
    EXPECT_EQ(m.size(), QSize(1024, 768));
    m.resize(2000, 1500);
    EXPECT_EQ(m.size(), QSize(1280, 1024));
    m.resize(1100, 900);
    EXPECT_EQ(m.size(), QSize(1100, 900));
    // Unloading the limits gives the window its own limits back.
    modMinMaxForm::UnloadMinMax(&m);
    m.resize(500, 400);
    EXPECT_EQ(m.size(), QSize(500, 400));
}
