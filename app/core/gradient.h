#pragma once

#include <QImage>
#include <QSize>

#include <cstdint>

class QWidget;

// How the bands' colours and edges become whole numbers, and what fills the
// strip the bands leave at the far edge. The windows' own copies of the
// painter differ here.
enum class GradientRule {
    // The fetch wait window and the security settings: the nearest whole
    // number, the strip in the last band's colour.
    NearestLastBandRest,
    // The server manager and the per-server list windows: the nearest whole
    // number with a half going to the even neighbour, the strip in the
    // running colour's components rounded down.
    HalfEvenFlooredRest,
};

// The two-colour band gradient behind the program's dialogs. Colours are
// colour values as the settings keep them: red in bits 0-7, green in 8-15,
// blue in 16-23. With direction 1 the bands stack upward from the bottom
// edge (the bottom shows c2, the top moves towards c1); any other direction
// stacks them leftward from the right edge.
QImage GradientImage(QSize size, uint32_t c1, uint32_t c2, int direction, int bands = 256,
                     GradientRule rule = GradientRule::NearestLastBandRest);

// Bands for a display depth (bits per pixel x planes): 64 for 4 or 8, 32 for
// 15, 256 for 16, 24 or 32; any other depth counts as 4 (64 bands).
int BandsForDepth(int depth);

// Paints the gradient as the widget's background, and again whenever the
// widget changes size.
void MakeGradient(QWidget* object, uint32_t c1, uint32_t c2, int direction,
                  GradientRule rule = GradientRule::NearestLastBandRest);
