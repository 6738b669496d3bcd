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
