#include "diag/Display.h"

#include "diag/engine/Clock.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtGui/qguiapplication_platform.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace kestrim {
namespace {

// How long the display checks wait for the X server's or the compositor's
// answer, on the diagnostic's clock.
constexpr qint64 kDisplayAnswerMs = 5000;

// An xcb reply, freed with free() as xcb hands it out.
template <class T> using Reply = std::unique_ptr<T, decltype(&std::free)>;
template <class T> Reply<T> reply(T* p) {
    return Reply<T>(p, &std::free);
}

// The refresh rate of a mode's timings, in whole hertz.
int modeRate(const xcb_randr_mode_info_t& mode) {
    double lines = mode.vtotal;
    if (mode.mode_flags & XCB_RANDR_MODE_FLAG_DOUBLE_SCAN) lines *= 2;
    if (mode.mode_flags & XCB_RANDR_MODE_FLAG_INTERLACE) lines /= 2;
    if (mode.htotal == 0 || lines == 0) return 0;
    return qRound(mode.dot_clock / (mode.htotal * lines));
}

// The current mode of the output called name below root: that output, else
// the primary one, else the first output that shows a mode.
std::optional<DisplayMode> outputMode(xcb_connection_t* c, xcb_window_t root, const QByteArray& name) {
    auto resources = reply(xcb_randr_get_screen_resources_current_reply(
        c, xcb_randr_get_screen_resources_current(c, root), nullptr));
    if (!resources) return std::nullopt;
    const xcb_timestamp_t stamp = resources->config_timestamp;
    auto primary =
        reply(xcb_randr_get_output_primary_reply(c, xcb_randr_get_output_primary(c, root), nullptr));
    const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(resources.get());
    const int outputCount = xcb_randr_get_screen_resources_current_outputs_length(resources.get());
    xcb_randr_crtc_t chosen = 0, fallback = 0;
    for (int i = 0; i < outputCount && !chosen; ++i) {
        auto output = reply(
            xcb_randr_get_output_info_reply(c, xcb_randr_get_output_info(c, outputs[i], stamp), nullptr));
        if (!output || output->crtc == 0) continue;
        const QByteArray outputName(
            reinterpret_cast<const char*>(xcb_randr_get_output_info_name(output.get())),
            xcb_randr_get_output_info_name_length(output.get()));
        if (outputName == name)
            chosen = output->crtc;
        else if (!fallback || (primary && primary->output == outputs[i]))
            fallback = output->crtc;
    }
    if (!chosen) chosen = fallback;
    if (!chosen) return std::nullopt;
    auto crtc = reply(xcb_randr_get_crtc_info_reply(c, xcb_randr_get_crtc_info(c, chosen, stamp), nullptr));
    if (!crtc || crtc->mode == 0) return std::nullopt;
    const xcb_randr_mode_info_t* modes = xcb_randr_get_screen_resources_current_modes(resources.get());
    const int modeCount = xcb_randr_get_screen_resources_current_modes_length(resources.get());
    for (int i = 0; i < modeCount; ++i)
        if (modes[i].id == crtc->mode)
            return DisplayMode{QSize(modes[i].width, modes[i].height), modeRate(modes[i])};
    return std::nullopt;
}

} // namespace

X11DisplayCheck::X11DisplayCheck() {
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty()) return;
    // xcb_connect waits without end for a server that takes the connection
    // and never answers (a stopped one, a silent port): the connection is
    // made on a thread of its own, and past the limit the check gives up on
    // it. A connection that comes after that is closed by its thread.
    struct Attempt {
        std::mutex mutex;
        std::condition_variable answered;
        bool done = false;
        bool givenUp = false;
        xcb_connection_t* connection = nullptr;
    };
    const auto attempt = std::make_shared<Attempt>();
    std::thread([attempt, display] {
        xcb_connection_t* c = xcb_connect(display.constData(), nullptr);
        if (xcb_connection_has_error(c) != 0) {
            xcb_disconnect(c);
            c = nullptr;
        }
        const std::lock_guard lock(attempt->mutex);
        if (attempt->givenUp) {
            if (c) xcb_disconnect(c);
            return;
        }
        attempt->connection = c;
        attempt->done = true;
        attempt->answered.notify_all();
    }).detach();
    const qint64 start = Clock::TickMs();
    std::unique_lock lock(attempt->mutex);
    while (!attempt->done && Clock::TickMs() - start < kDisplayAnswerMs)
        attempt->answered.wait_for(lock, std::chrono::milliseconds(10));
    if (attempt->done)
        m_connection = attempt->connection;
    else
        m_silent = attempt->givenUp = true;
}

X11DisplayCheck::~X11DisplayCheck() {
    if (m_connection) xcb_disconnect(m_connection);
}

WaylandDisplayCheck::WaylandDisplayCheck() {
    QByteArray name = qgetenv("WAYLAND_DISPLAY");
    if (name.isEmpty()) name = "wayland-0";
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!name.startsWith('/') && runtime.isEmpty()) return;
    const QByteArray path = name.startsWith('/') ? name : runtime + '/' + name;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= qsizetype(sizeof address.sun_path)) return;
    std::memcpy(address.sun_path, path.constData(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return;
    enum class Answer { Done, Refused, Silent };
    const Answer answer = [fd, &address] {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            // A socket whose queue is full (EAGAIN) takes no connection:
            // its compositor accepts none.
            return errno == EAGAIN ? Answer::Silent : Answer::Refused;
        // wl_display (object 1): get_registry (opcode 1) with the new id 2,
        // then sync (opcode 0) with the new id 3. A message is its object,
        // its size in bytes << 16 | its opcode, then its arguments, each a
        // 32-bit word in the machine's byte order.
        const quint32 requests[] = {1, 12u << 16 | 1, 2, 1, 12u << 16 | 0, 3};
        if (::send(fd, requests, sizeof requests, MSG_NOSIGNAL) != qsizetype(sizeof requests))
            return Answer::Refused;
        QByteArray received;
        const qint64 start = Clock::TickMs();
        while (Clock::TickMs() - start < kDisplayAnswerMs) {
            pollfd ready{fd, POLLIN, 0};
            if (::poll(&ready, 1, 10) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n <= 0) return Answer::Refused; // closed, or broken
            received.append(buffer, n);
            // Whole messages: the registry's globals and whatever else comes
            // before the callback's done event (object 3, opcode 0). An
            // error event of wl_display (object 1, opcode 0) ends the
            // connection.
            while (received.size() >= 8) {
                quint32 header[2];
                std::memcpy(header, received.constData(), sizeof header);
                const qsizetype size = header[1] >> 16;
                if (size < 8) return Answer::Refused;
                if (received.size() < size) break;
                const quint32 opcode = header[1] & 0xFFFF;
                if (header[0] == 3 && opcode == 0) return Answer::Done;
                if (header[0] == 1 && opcode == 0) return Answer::Refused;
                received.remove(0, size);
            }
        }
        return Answer::Silent;
    }();
    ::close(fd);
    m_reachable = answer == Answer::Done;
    m_silent = answer == Answer::Silent;
}

DisplaySetup::DisplaySetup(QList<QByteArray>& arguments) {
    // Qt takes "-platform name" (or "--platform"), the last one where there
    // are several, before QT_QPA_PLATFORM, and its X platform "-display
    // name" before DISPLAY: each is taken out, and the display stands in
    // DISPLAY, where it is checked and the programs Kestrim starts find it.
    const auto take = [&arguments](const QByteArray& option) {
        std::optional<QByteArray> value;
        for (qsizetype i = 0; i < arguments.size();) {
            if (arguments[i] != option && arguments[i] != '-' + option) {
                ++i;
                continue;
            }
            value = i + 1 < arguments.size() ? arguments[i + 1] : QByteArray();
            arguments.remove(i, std::min<qsizetype>(2, arguments.size() - i));
        }
        return value;
    };
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) m_callerPlatforms = qgetenv("QT_QPA_PLATFORM");
    const std::optional<QByteArray> argument = take("-platform");
    if (const std::optional<QByteArray> display = take("-display"); display && !display->isEmpty())
        qputenv("DISPLAY", *display);
    QList<QByteArray> named = (argument ? *argument : qgetenv("QT_QPA_PLATFORM")).split(';');
    named.removeAll(QByteArray());
    if (named.isEmpty()) {
        if (!qgetenv("WAYLAND_DISPLAY").isEmpty()) named.append("wayland");
        named.append("xcb");
    }
    if (const QByteArray socket = qgetenv("WAYLAND_SOCKET"); !socket.isNull()) {
        bool number = false;
        const int fd = socket.toInt(&number);
        struct stat st {};
        if (number && fd > 2 && ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode)) ::close(fd);
        qunsetenv("WAYLAND_SOCKET");
    }
    // A platform's name may carry options after a colon; Qt takes it in any
    // letter case.
    const auto nameOf = [](const QByteArray& platform) { return platform.split(':').constFirst().toLower(); };
    const bool waylandNamed = std::any_of(
        named.cbegin(), named.cend(), [&](const QByteArray& p) { return nameOf(p).startsWith("wayland"); });
    if (!qgetenv("WAYLAND_DISPLAY").isEmpty() || waylandNamed) m_wayland.emplace();
    if (!qgetenv("DISPLAY").isEmpty()) m_x11.emplace();
    QList<QByteArray> kept;
    for (const QByteArray& platform : named) {
        const QByteArray name = nameOf(platform);
        if (name.startsWith("wayland") && !(m_wayland && m_wayland->reachable())) continue;
        if (name == "xcb" && !(m_x11 && m_x11->reachable())) continue;
        kept.append(platform);
    }
    // The offscreen platform is the last resort, where the caller did not
    // name it himself.
    if (std::none_of(kept.cbegin(), kept.cend(),
                     [&](const QByteArray& p) { return nameOf(p) == "offscreen"; }))
        kept.append("offscreen");
    m_platforms = kept.join(';');
    if (m_wayland && m_wayland->silent()) qunsetenv("WAYLAND_DISPLAY");
    if (m_x11 && m_x11->silent()) qunsetenv("DISPLAY");
    qputenv("QT_QPA_PLATFORM", m_platforms);
}

void DisplaySetup::qtStarted() const {
    if (m_callerPlatforms)
        qputenv("QT_QPA_PLATFORM", *m_callerPlatforms);
    else
        qunsetenv("QT_QPA_PLATFORM");
}

std::optional<DisplayMode> CurrentDisplayMode(const QScreen* screen) {
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c || !screen) return std::nullopt;
    auto version = reply(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 3), nullptr));
    if (!version || (version->major_version == 1 && version->minor_version < 3)) return std::nullopt;
    const QByteArray name = screen->name().toUtf8();
    for (auto roots = xcb_setup_roots_iterator(xcb_get_setup(c)); roots.rem; xcb_screen_next(&roots))
        if (const auto mode = outputMode(c, roots.data->root, name)) return mode;
    return std::nullopt;
}

} // namespace kestrim
