#pragma once
// The display as the window system reports it: whether one answers at all,
// and the current mode of a screen. Qt's screen answers with numbers of its
// own where it does not know (60 Hz for a mode without timings) and in
// device-independent pixels that, scaled by a fraction, no longer give the
// screen's size back; the X server's RandR extension gives the mode itself.
#include <QSize>
#include <optional>

class QScreen;
struct xcb_connection_t;

namespace kestrim {

// A connection to the X server $DISPLAY names, made to learn whether it
// accepts us and held until Qt holds its own: a server that resets or ends
// when its last client leaves (Xvfb without -noreset, or with -terminate)
// would be resetting or gone when Qt connects after a check that had already
// left, and the run would go on without its display.
class X11DisplayCheck {
public:
    X11DisplayCheck();
    ~X11DisplayCheck();
    X11DisplayCheck(const X11DisplayCheck&) = delete;
    X11DisplayCheck& operator=(const X11DisplayCheck&) = delete;
    // True when $DISPLAY names an X server that accepted the connection and
    // answered within a few seconds.
    bool reachable() const { return m_connection != nullptr; }
    // True when the server took the connection but gave no answer within
    // the limit: whatever else connects to it waits the same way.
    bool silent() const { return m_silent; }

private:
    xcb_connection_t* m_connection = nullptr;
    bool m_silent = false;
};
// The compositor that $WAYLAND_DISPLAY names ("wayland-0" without it, as
// Wayland's client library takes it), asked for one round trip: the
// registry request and a sync, answered by the sync callback's done event.
// Connecting alone proves nothing: a compositor that takes the connection
// and never answers holds Qt's Wayland platform in its first wait for ever.
class WaylandDisplayCheck {
public:
    WaylandDisplayCheck();
    // True when the compositor answered the round trip within a few seconds.
    bool reachable() const { return m_reachable; }
    // True when its socket took the connection (or had no room for it) but
    // no answer came within the limit: whatever else connects to it waits
    // the same way. A refused or closed connection, or a protocol error, is
    // no display either, but not a silent one.
    bool silent() const { return m_silent; }

private:
    bool m_reachable = false;
    bool m_silent = false;
};

struct DisplayMode {
    QSize size;      // the mode's width and height in pixels
    int refreshRate; // whole hertz; 0 when the mode carries no timings
};

// The current mode of the screen's output (RandR), under X only; none on
// another platform or when the server cannot tell.
std::optional<DisplayMode> CurrentDisplayMode(const QScreen* screen);

} // namespace kestrim
