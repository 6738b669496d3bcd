#include "app/core/gradient.h"

#include <QWidget>
#include <gtest/gtest.h>

// Light grey over dark grey, as the wait window paints itself.
TEST(GradientTest, VerticalBandsRunFromSecondColourAtTheBottomToFirstAtTheTop) {
    const QImage img = GradientImage(QSize(40, 512), 0xF9F9F9, 0x525252, 1);
    const QColor bottom = img.pixelColor(20, 511), top = img.pixelColor(20, 0);
    // The first band has no height: the bottom row shows the second band.
    EXPECT_NEAR(bottom.red(), 0x52, 1);
    EXPECT_NEAR(top.red(), 0xF9, 2);
    for (int y = 1; y < 512; ++y) // never darker going up
        ASSERT_GE(img.pixelColor(20, y - 1).red(), img.pixelColor(20, y).red()) << y;
}

TEST(GradientTest, OtherDirectionStacksFromTheRightEdge) {
    // Pure red on the left, pure blue (BGR 0xFF0000) on the right.
    const QImage img = GradientImage(QSize(300, 10), 0x0000FF, 0xFF0000, 0);
    EXPECT_GT(img.pixelColor(299, 5).blue(), 250);
    EXPECT_LT(img.pixelColor(299, 5).red(), 5);
    EXPECT_GT(img.pixelColor(0, 5).red(), 240);
    EXPECT_LT(img.pixelColor(0, 5).blue(), 15);
}

TEST(GradientTest, WidgetBackgroundFollowsItsSize) {
    QWidget w;
    w.resize(100, 80);
    MakeGradient(&w, 0xF9F9F9, 0x525252, 1);
    w.resize(120, 200);
    const QImage shot = w.grab().toImage();
    EXPECT_NEAR(shot.pixelColor(60, 199).red(), 0x52, 1);
    EXPECT_GT(shot.pixelColor(60, 0).red(), 0xF0);
}

TEST(GradientTest, BandsFollowTheDisplayDepthAndBandsLieAcross) {
    for (const auto& [depth, bands] : std::initializer_list<std::pair<int, int>>{
             {4, 64}, {8, 64}, {15, 32}, {16, 256}, {24, 256}, {32, 256}, {1, 64}, {30, 64}})
        EXPECT_EQ(BandsForDepth(depth), bands) << depth;
    const QImage up = GradientImage(QSize(100, 512), 0xF9F9F9, 0x525252, 1, 256);
    EXPECT_EQ(up.pixel(0, 300), up.pixel(99, 300)); // bands are horizontal
    const QImage left = GradientImage(QSize(256, 10), 0x0000FF, 0xFF0000, 0, 64);
    EXPECT_EQ(left.pixel(100, 0), left.pixel(100, 9)); // bands are vertical
    EXPECT_GE(left.pixel(0, 5) >> 16 & 0xFF, 0xF0u);   // red at the far left
}

// The server manager's and the per-server lists' copy takes a half to the
// even neighbour, in colours and in band edges, and fills the strip beyond
// the last band with the running colour rounded down; the wait window's copy
// keeps the nearest whole number and the last band's colour.
TEST(GradientTest, TheTwoRulesDifferInHalvesAndTheLastStrip) {
    using R = GradientRule;
    // 0xF9F9F9 over 0x525252 in 256 bands of 2 px: steps of 0.65, band i on
    // rows 512-2i and 513-2i; band 10 runs at 88.50, band 255 at 247.75.
    const QImage evenUp = GradientImage(QSize(4, 512), 0xF9F9F9, 0x525252, 1, 256, R::HalfEvenFlooredRest);
    const QImage nearUp = GradientImage(QSize(4, 512), 0xF9F9F9, 0x525252, 1, 256, R::NearestLastBandRest);
    // White over black in 256 bands 0.39 px wide: band i shows i; band 50's
    // left edge lies at 80.5.
    const QImage evenLeft = GradientImage(QSize(100, 4), 0xFFFFFF, 0x000000, 0, 256, R::HalfEvenFlooredRest);
    const QImage nearLeft = GradientImage(QSize(100, 4), 0xFFFFFF, 0x000000, 0, 256, R::NearestLastBandRest);
    const struct {
        const char* what;
        const QImage& even;
        const QImage& nearest;
        QPoint at;
        int evenRed, nearestRed;
    } cases[] = {
        {"first band", evenUp, nearUp, {0, 511}, 83, 83},
        {"a colour of one half", evenUp, nearUp, {0, 493}, 88, 89},
        {"the last band", evenUp, nearUp, {0, 2}, 248, 248},
        {"the strip beyond it", evenUp, nearUp, {0, 1}, 247, 248},
        {"an edge of one half", evenLeft, nearLeft, {80, 0}, 50, 51},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.even.pixelColor(c.at).red(), c.evenRed);
        EXPECT_EQ(c.nearest.pixelColor(c.at).red(), c.nearestRed);
    }
}
