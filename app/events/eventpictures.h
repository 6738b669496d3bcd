#pragma once
// The pictures of the event details window, drawn for it: the four outcome
// stars and the magnifier, the small field icons, the picture buttons and
// the colour band behind the heading.

#include <QColor>
#include <QPixmap>

namespace eventpictures {

inline const QColor kStarGrey{150, 150, 150};
inline const QColor kStarBlue{40, 80, 210};
inline const QColor kStarOrange{255, 128, 0};
inline const QColor kStarYellow{255, 214, 0};

QPixmap star(const QColor& fill); // 16 x 16
QPixmap magnifier();              // 16 x 16
QPixmap calendar();               // 16 x 16
QPixmap clock();
QPixmap host();
QPixmap process();
QPixmap stepUp(); // 24 x 24
QPixmap stepDown();
QPixmap copy();
QPixmap exit();
// A band of blue shades, light at the top, for the heading.
QPixmap colourBand(int width, int height);

} // namespace eventpictures

namespace eventpictures {
QPixmap globe();   // 48 x 48, the online store
QPixmap padlock(); // 24 x 24, read-only access
} // namespace eventpictures
