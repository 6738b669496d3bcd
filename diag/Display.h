#pragma once
// The display as the window system reports it: whether one answers at all,
// and the current mode of a screen. Qt's screen answers with numbers of its
// own where it does not know (60 Hz for a mode without timings) and in
// device-independent pixels that, scaled by a fraction, no longer give the
// screen's size back; the X server's RandR extension gives the mode itself.
#include <QSize>
#include <optional>

class QScreen;

namespace kestrim {

// True when $DISPLAY names an X server that accepts us.
bool X11DisplayReachable();
// True when $WAYLAND_DISPLAY names a compositor's socket that accepts us.
bool WaylandDisplayReachable();

struct DisplayMode {
    QSize size;      // the mode's width and height in pixels
    int refreshRate; // whole hertz; 0 when the mode carries no timings
};

// The current mode of the screen's output (RandR), under X only; none on
// another platform or when the server cannot tell.
std::optional<DisplayMode> CurrentDisplayMode(const QScreen* screen);

} // namespace kestrim
