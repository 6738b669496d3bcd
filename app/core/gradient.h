#pragma once
// The two-colour band gradient that several dialogs paint behind their
// controls. Colours are 0x00BBGGRR values (red in the low byte), as the
// dialogs' texts give them, e.g. 0xF9F9F9 light grey and 0x525252 dark grey.

#include <QImage>
#include <QSize>

class QWidget;

namespace gradient {

// Colour components of a 0x00BBGGRR value.
int ColorRed(quint32 color);   // bits 0 to 7
int ColorGreen(quint32 color); // bits 8 to 15
int ColorBlue(quint32 color);  // bits 16 to 23

// Bands for a display depth (bits per pixel x planes): 64 for 4 or 8, 32 for
// 15, 256 for 16, 24 or 32; any other depth counts as 4 (64 bands).
int BandsForDepth(int depth);

// The gradient as a picture of the given size (pixels). Direction 1: bands
// stack upward from the bottom edge, the bottom showing toColor and the top
// approaching fromColor; any other direction: leftward from the right edge.
QImage GradientImage(QSize size, quint32 fromColor, quint32 toColor, int direction, int bands = 256);

// Paints the gradient as the widget's background (its window brush), sized
// to the widget now. Call it again after the widget changes its size.
void MakeGradient(QWidget* object, quint32 fromColor, quint32 toColor, int direction);

} // namespace gradient
