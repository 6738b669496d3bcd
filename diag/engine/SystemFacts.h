#pragma once
// Kernel facts: every read of proc, sys, etc and the mount
// table goes below one root folder ("/" normally, a fixture tree in tests),
// so the probes and modules read the same answers from both.
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>

namespace kestrim {

struct Mount {
    QString source; // "/dev/sda1", "server:/export", "tmpfs"
    QString point;  // the mount point
    QString type;   // the file-system type
};

// One device of proc/bus/input/devices.
struct InputDevice {
    QString name;
    QStringList handlers;
    QMap<QString, QList<std::uint64_t>> bitmaps; // "KEY", "EV", ...: 64-bit words, lowest first
    bool hasBit(const QString& bitmap, int bit) const;
    // A keyboard: the kbd handler and letter keys.
    bool isKeyboard() const;
    bool isMouse() const;
};

// What statvfs tells of the file system that holds a path.
struct SpaceFacts {
    std::uint64_t blockSize = 0; // f_frsize
    std::uint64_t blocks = 0;
    std::uint64_t freeBlocks = 0;      // f_bfree
    std::uint64_t availableBlocks = 0; // f_bavail
    std::uint64_t fsid = 0;
    std::uint64_t nameMax = 0;
    std::uint64_t flags = 0;
};

// One address an interface holds.
struct InterfaceAddress {
    QString interfaceName; // "eth0" (an alias label "eth0:1" counts as its interface)
    QString address;       // "192.168.1.23", "fe80::a1b:2cff:fe3d:4e5f"
    int prefixLength = 0;
    bool ipv6 = false;
    bool running = false; // the interface's link is running (IFF_RUNNING)
};

// The route the kernel takes for a packet: the card it leaves by, its
// gateway and the address the packet is sent from.
struct Route {
    QString iface;   // "eth0"
    QString gateway; // the gateway as text, "" where the route names none
    // The source address the kernel picks for the packet, which need not be
    // the card's own (a machine's address on loopback or on another card);
    // "" where it is not known (the routing table files name none).
    QString source;
};

// The internet addresses the kernel is asked its route to: real ones, as a
// documentation prefix may be routed apart from the internet.
inline constexpr char kInternetIPv4[] = "1.1.1.1";
inline constexpr char kInternetIPv6[] = "2606:4700:4700::1111";

class SystemFacts {
public:
    // The root below which proc, sys and etc are read (default "/").
    static void setRoot(const QString& root);
    static QString root();
    // root + relative path ("proc/cpuinfo").
    static QString path(const QString& relative);
    // The whole file; an empty text when it cannot be read.
    static QString readText(const QString& relative);
    // The first line without blanks at its ends.
    static QString readLine(const QString& relative);
    // The words of a line of a kernel table file (or of etc), split at runs
    // of white space.
    static QStringList fields(const QString& line);
    static bool exists(const QString& relative);
    // Entry names of a folder, sorted; hidden and "." entries left out.
    static QStringList list(const QString& relative);
    // The mount table (proc/self/mounts, else proc/mounts), escapes decoded.
    static QList<Mount> mounts();
    // The mount entry whose point holds path (the longest match); none when
    // the table is empty.
    static std::optional<Mount> mountOf(const QString& path);

    // A text with the kernel's escapes decoded: octal ("\040", the mount
    // table) or hexadecimal ("\x20", device link names).
    static QString decodeEscapes(const QString& field, bool hex);
    // The kernel's input devices in their listed order.
    static QList<InputDevice> inputDevices();

    // statvfs of a real path; tests replace it through setSpaceProbe.
    static std::optional<SpaceFacts> space(const QString& path);
    using SpaceProbe = std::function<std::optional<SpaceFacts>(const QString&)>;
    static SpaceProbe setSpaceProbe(SpaceProbe probe);

    // Every IPv4 and IPv6 address of every interface, in the kernel's order
    // (getifaddrs), whatever the routes. The kernel's addresses belong to
    // the root "/": below another root there are none unless tests set
    // theirs through setAddressProbe.
    static QList<InterfaceAddress> interfaceAddresses();
    using AddressProbe = std::function<QList<InterfaceAddress>()>;
    static AddressProbe setAddressProbe(AddressProbe probe);

    // The route the kernel takes for a packet to an internet address
    // (kInternetIPv4, or kInternetIPv6 where ipv6 is set); none where it
    // sends nothing (no route, or an unreachable, prohibit or blackhole
    // route). At the root "/" the kernel is asked for the route a UDP
    // socket connected there takes, as the kernel looks it up for the socket
    // (IPv4 with the source address it picks; IPv6 without a source, and
    // with that address only where that lookup finds no route that sends),
    // whatever decides its choice: policy rules and their tables (also those
    // for packets from an address), routes from a source prefix, routes more
    // specific than the default one, next hop objects, the hop of a route
    // with several. Below another root, and where the kernel cannot be
    // asked, the choice is modelled from the routing table files
    // (proc/net/route, proc/net/ipv6_route): the default route with the
    // lowest metric, none where that one leaves by no card. A route into
    // the loopback card sends nothing out: none. Tests stand in for the
    // kernel through setRouteProbe.
    static std::optional<Route> internetRoute(bool ipv6);
    using RouteProbe = std::function<std::optional<Route>(bool ipv6)>;
    static RouteProbe setRouteProbe(RouteProbe probe);
    // The card of that name is a loopback card ("lo", or of the kernel's
    // loopback type below sys/class/net).
    static bool isLoopbackCard(const QString& card);
};

// Restores the previous root when it goes out of scope.
class ScopedFactsRoot {
public:
    explicit ScopedFactsRoot(const QString& root) : m_previous(SystemFacts::root()) { SystemFacts::setRoot(root); }
    ~ScopedFactsRoot() { SystemFacts::setRoot(m_previous); }
    ScopedFactsRoot(const ScopedFactsRoot&) = delete;
    ScopedFactsRoot& operator=(const ScopedFactsRoot&) = delete;

private:
    QString m_previous;
};

} // namespace kestrim
