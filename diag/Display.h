#pragma once
// The display as the window system reports it: whether one answers at all,
// and the current mode of a screen. Qt's screen answers with numbers of its
// own where it does not know (60 Hz for a mode without timings) and in
// device-independent pixels that, scaled by a fraction, no longer give the
// screen's size back; the X server's RandR extension gives the mode itself.
#include <QByteArray>
#include <QList>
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
// Wayland's client library takes it where no WAYLAND_SOCKET hands it a
// connection), asked for one round trip on a connection of the check's own:
// the registry request and a sync, answered by the sync callback's done
// event. Connecting alone proves nothing: a compositor that takes the
// connection and never answers holds Qt's Wayland platform in its first wait
// for ever. The check never looks at WAYLAND_SOCKET; DisplaySetup drops it.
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

// The displays Kestrim hands on, to Qt and to the programs it starts.
// Support may ask for the report over a remote shell, where the display is
// missing or out of reach: only a platform whose display answers is given
// to Qt, and the offscreen platform takes over without one (Qt would end the
// program, after a line for each platform that failed). The platforms are
// the caller's, from a -platform argument (which outranks QT_QPA_PLATFORM
// for Qt) or else QT_QPA_PLATFORM, and otherwise Wayland where
// WAYLAND_DISPLAY is set and X; a -display argument (which outranks DISPLAY
// for Qt's X platform) stands in DISPLAY. Whatever platforms are named, the
// displays in DISPLAY and WAYLAND_DISPLAY are checked, and one that takes the
// connection and never answers (a stopped X server) is removed from the
// environment: the programs Kestrim asks (xdg-mime asks the X server) would
// wait on it as Qt would. A connection handed on in WAYLAND_SOCKET, which
// Wayland's client library takes before WAYLAND_DISPLAY, cannot be checked
// without spending it (the check's objects would clash with Qt's on it): it
// is closed and dropped, so Qt's Wayland platform connects to the checked
// WAYLAND_DISPLAY.
class DisplaySetup {
public:
    // arguments: the command line without the program's name. Its -platform
    // and -display arguments are taken out, and QT_QPA_PLATFORM set to the
    // platforms whose display answered, then offscreen, until Qt has taken
    // them (qtStarted).
    explicit DisplaySetup(QList<QByteArray>& arguments);
    // The platforms Qt is given, as QT_QPA_PLATFORM holds them.
    QByteArray platforms() const { return m_platforms; }
    // Once Qt holds its own connection, the X server's check lets go of its
    // connection: held until then, a server that ends or resets when its
    // last client leaves is still there for Qt.
    void qtConnected() { m_x11.reset(); }
    // Once Qt has taken its platforms, QT_QPA_PLATFORM is the caller's
    // again, or none where the caller set none: the programs Kestrim starts
    // (xdg-mime, the desktop's text editor) choose their own platform as they
    // would have from the caller's shell. Kestrim's list ends in offscreen,
    // on which the editor would open the report where nobody sees it.
    void qtStarted() const;

private:
    std::optional<WaylandDisplayCheck> m_wayland;
    std::optional<X11DisplayCheck> m_x11;
    QByteArray m_platforms;
    std::optional<QByteArray> m_callerPlatforms; // QT_QPA_PLATFORM as the caller set it
};

struct DisplayMode {
    QSize size;      // the mode's width and height in pixels
    int refreshRate; // whole hertz; 0 when the mode carries no timings
};

// The current mode of the screen's output (RandR), under X only; none on
// another platform or when the server cannot tell.
std::optional<DisplayMode> CurrentDisplayMode(const QScreen* screen);

} // namespace kestrim
