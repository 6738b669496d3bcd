// The band gradient behind the dialogs.
#include "app/core/gradient.h"

#include <gtest/gtest.h>

TEST(Gradient, BandsColoursAndDirections) {
    for (const auto& [depth, bands] : std::initializer_list<std::pair<int, int>>{
             {4, 64}, {8, 64}, {15, 32}, {16, 256}, {24, 256}, {32, 256}, {1, 64}, {30, 64}})
        EXPECT_EQ(gradient::BandsForDepth(depth), bands) << depth;
    EXPECT_EQ(gradient::ColorRed(0x123456), 0x56);
    EXPECT_EQ(gradient::ColorGreen(0x123456), 0x34);
    EXPECT_EQ(gradient::ColorBlue(0x123456), 0x12);

    // Upward: the bottom shows the second colour, the top comes close to the first.
    const QImage up = gradient::GradientImage(QSize(100, 512), 0xF9F9F9, 0x525252, 1, 256);
    EXPECT_LE(qAbs(qRed(up.pixel(50, 511)) - 0x52), 1);
    EXPECT_GE(qRed(up.pixel(50, 0)), 0xF0);
    for (int y = 1; y < 512; ++y)
        ASSERT_GE(qRed(up.pixel(10, y - 1)), qRed(up.pixel(10, y))) << y; // never darker upward
    EXPECT_EQ(up.pixel(0, 300), up.pixel(99, 300));                       // bands are horizontal

    // Any other direction: leftward from the right edge; colours by component.
    const QImage left = gradient::GradientImage(QSize(256, 10), 0x0000FF, 0xFF0000, 0, 64);
    EXPECT_LE(qBlue(left.pixel(255, 5)), 0xFF);
    EXPECT_GE(qBlue(left.pixel(255, 5)), 0xF0);
    EXPECT_LE(qRed(left.pixel(255, 5)), 0x10);
    EXPECT_GE(qRed(left.pixel(0, 5)), 0xF0);
    EXPECT_EQ(left.pixel(100, 0), left.pixel(100, 9)); // bands are vertical
}
