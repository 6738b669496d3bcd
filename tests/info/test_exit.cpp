// The exit window: the credit lines, the scrolling and its end, Space and
// Esc, the fade, the looping music and the media folder at the end.
#include "mainwindowfixture.h"

#include "app/info/frmExit.h"
#include "app/mainwindow/mediaarchive.h"
#include "platform/soundtrack/soundtrack.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QTimer>

namespace {
// Each test gets a silent soundtrack player, a data folder and a media folder of its own that
// holds a soundtrack file. TearDown clears the player factory and restores the global media
// folder, so later tests start from the earlier state.
class ExitTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        // The factory has to be set before any frmExit is built, because player(w) casts
        // w.player() to SilentSoundtrackPlayer and dereferences the result.
        setSoundtrackPlayerFactory([] { return std::make_unique<SilentSoundtrackPlayer>(); });
        ASSERT_TRUE(QDir().mkpath(dataFolder()));
        ASSERT_TRUE(QDir().mkpath(media_.path()));
        // A media folder of this process with its soundtrack.
        savedMedia_ = gsMediaFolder;
        // gsMediaFolder is global. Pointing it into the temporary directory lets tests watch it
        // being removed without touching the real folder, and savedMedia_ puts it back.
        gsMediaFolder = media_.filePath(QStringLiteral("media"));
        ASSERT_TRUE(QDir().mkpath(gsMediaFolder));
        QFile sound(soundtrack());
        ASSERT_TRUE(sound.open(QIODevice::WriteOnly));
        // The content does not matter here, only that the file exists;
        // WithoutASoundtrackNothingIsPlayed removes it and gets a null player.
        sound.write("ID3");
    }
    void TearDown() override {
        setSoundtrackPlayerFactory({});
        gsMediaFolder = savedMedia_;
        MainWindowTest::TearDown();
    }
    QString soundtrack() const { return gsMediaFolder + "/" + mediaarchive::kSoundtrack; }
    void writeCredits(const QByteArray& text) {
        QFile f(dataFolder() + "/credits.txt");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // There is no null check, so this is only valid while the soundtrack file exists and a player
    // was made.
    static SilentSoundtrackPlayer& player(const frmExit& w) {
        return *dynamic_cast<SilentSoundtrackPlayer*>(w.player());
    }
    QTemporaryDir media_;

private:
    QString savedMedia_;
};
} // namespace

TEST_F(ExitTest, FiveLinesEndAfterTheBufferHeightPlus116Ticks) {
    writeCredits("one\ntwo\nthree\nfour\nfive");
    // The path is copied first because it is still needed after the window has deleted the folder.
    const QString folder = gsMediaFolder;
    frmExit w;
    ASSERT_EQ(w.lineCount(), 5);
    EXPECT_EQ(w.line(1), "one") << "lines are kept from index 1, where drawing starts";
    EXPECT_EQ(w.line(5), "five");
    const int height = w.buffer().height();
    EXPECT_EQ(w.scrollPosition(), height);
    // For five lines, height + 116 ticks leave the window running and the next tick, number height
    // + 117, ends it.
    for (int i = 0; i < height + 116; ++i)
        w.Tick(i % 50 == 0);
    EXPECT_FALSE(w.ended());
    EXPECT_TRUE(QFileInfo::exists(folder));
    w.Tick();
    EXPECT_TRUE(w.ended());
    EXPECT_EQ(programEnds, 1);
    EXPECT_FALSE(QFileInfo::exists(folder)) << "the normal end removes the media folder";
    // Ending closes the player after the single open and play, and nothing else is called.
    EXPECT_EQ(player(w).calls, QStringList({"open " + folder + "/" + mediaarchive::kSoundtrack, "play", "close"}));
}

TEST_F(ExitTest, SpaceLoopsUntilEscWhichEndsAndRemovesTheMediaFolder) {
    writeCredits("one\ntwo\nthree\nfour\nfive\n");
    const QString folder = gsMediaFolder;
    frmExit w;
    w.show();
    QTest::keyClick(&w, Qt::Key_Space);
    EXPECT_TRUE(w.looping());
    const int height = w.buffer().height();
    int restarts = 0;
    // Two full passes of height + 117 ticks each. A rise in scroll position marks a restart from
    // the bottom, so exactly two rises show that Space makes the credits start over instead of
    // ending.
    for (int i = 0; i < 2 * (height + 117); ++i) {
        const int before = w.scrollPosition();
        w.Tick(false);
        if (w.scrollPosition() > before) ++restarts;
    }
    EXPECT_FALSE(w.ended());
    EXPECT_EQ(restarts, 2);
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_TRUE(w.ended());
    EXPECT_FALSE(w.scrolling());
    EXPECT_EQ(programEnds, 1);
    EXPECT_FALSE(QFileInfo::exists(folder)) << "Esc removes the private media folder too";
    EXPECT_EQ(player(w).calls.last(), "close");
}

// The music position reaching its length triggers another play and resets the position to 0. For
// example, 400 of 1000 adds no play, 1000 of 1000 adds the second one, and the next tick at 0 adds
// none.
TEST_F(ExitTest, TheMusicStartsAgainWheneverItReachesItsEnd) {
    frmExit w;
    SilentSoundtrackPlayer& music = player(w);
    music.length = 1000;
    music.position = 400;
    w.Tick(false);
    EXPECT_EQ(music.calls.count("play"), 1);
    music.position = 1000;
    w.Tick(false);
    EXPECT_EQ(music.calls.count("play"), 2);
    EXPECT_EQ(music.position, 0);
    w.Tick(false);
    EXPECT_EQ(music.calls.count("play"), 2);
}

TEST_F(ExitTest, WithoutASoundtrackNothingIsPlayed) {
    QFile::remove(soundtrack());
    frmExit w;
    EXPECT_EQ(w.player(), nullptr);
}

TEST_F(ExitTest, MissingOrEmptyCreditsFileGivesTheBuiltInLines) {
    // The first pass has no credits file at all and the second has an empty one; both fall back to
    // the same 100 lines.
    for (bool empty : {false, true}) {
        if (empty) writeCredits("");
        frmExit w;
        EXPECT_EQ(w.lineCount(), 100) << empty;
        EXPECT_EQ(w.line(1), "Talvenor " ZHQ_VERSION);
        EXPECT_EQ(w.line(5), QString(40, '*'));
        EXPECT_EQ(w.line(94), "Press SPACE to loop or ESC to exit.");
        EXPECT_EQ(w.line(2), "");
    }
    const QStringList builtIn = frmExit::Credits();
    EXPECT_EQ(builtIn.size(), 100);
    // These are indices into the zero-based list from Credits(), whereas line() counts from 1.
    for (int i : {9, 11, 17, 18, 21, 25, 26, 32, 33, 35, 39, 40, 46, 72, 75, 76, 77, 78, 84, 89, 90})
        EXPECT_FALSE(builtIn[i].isEmpty()) << i;
}

TEST_F(ExitTest, AtMost3000LinesAreKept) {
    QByteArray text;
    for (int i = 1; i <= 3005; ++i)
        text += "line " + QByteArray::number(i) + "\r\n";
    writeCredits(text);
    frmExit w;
    EXPECT_EQ(w.lineCount(), 3000);
    EXPECT_EQ(w.line(3000), "line 3000");
}

// Values at or below 15 give black and values at or above 245 give white. In between, the channels
// scale with ties rounded to even, and blue stays a little above red and green.
TEST(ExitColourTest, LinesFadeBetween15And245) {
    EXPECT_EQ(frmExit::LineColor(15), QColor(Qt::black));
    EXPECT_EQ(frmExit::LineColor(-40), QColor(Qt::black));
    EXPECT_EQ(frmExit::LineColor(16), QColor(17, 17, 19));
    EXPECT_EQ(frmExit::LineColor(66), QColor(72, 72, 76)) << "76.5 rounds to the even 76";
    EXPECT_EQ(frmExit::LineColor(22), QColor(24, 24, 26)) << "25.5 rounds to the even 26";
    EXPECT_EQ(frmExit::LineColor(244), QColor(255, 255, 255));
    EXPECT_EQ(frmExit::LineColor(245), QColor(Qt::white));
}

TEST_F(ExitTest, RunScrollsOnTheProgramClockAndEnds) {
    writeCredits("one\ntwo\n");
    auto* w = new frmExit;
    w->setAttribute(Qt::WA_DeleteOnClose);
    // Run drives the ticks on its own and returns once the credits end. WA_DeleteOnClose frees the
    // window on the final close.
    w->Run();
    EXPECT_EQ(programEnds, 1);
    EXPECT_FALSE(w->isVisible());
    w->close();
}

TEST_F(ExitTest, ClosedFromOutsideEndsTheProgramAsEscDoes) {
    writeCredits("one\ntwo\n");
    {
        const QString folder = gsMediaFolder;
        frmExit w;
        w.show();
        w.close();
        EXPECT_TRUE(w.ended());
        EXPECT_EQ(programEnds, 1);
        EXPECT_FALSE(QFileInfo::exists(folder));
    }
    auto* w = new frmExit;
    w->setAttribute(Qt::WA_DeleteOnClose);
    // The window manager's close while the credits still scroll.
    QTimer::singleShot(0, w, [w] { w->close(); });
    w->Run();
    EXPECT_EQ(programEnds, 2) << "Run returns and ends the program";
}
