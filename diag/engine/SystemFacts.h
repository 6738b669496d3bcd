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

// One route of the kernel's main routing table.
struct Route {
    QString iface;           // the interface it leaves by ("lo" for a route that leaves by no card)
    bool isDefault = false;  // to every address: 0.0.0.0/0, ::/0
    bool viaGateway = false; // it names a gateway (RTF_GATEWAY)
    QString gateway;         // the gateway as text, "" when it names none
    quint32 metric = 0;
    // It leaves by no card: an unreachable, prohibit, blackhole or throw
    // route, on which the kernel refuses or drops the packet.
    bool reject = false;
};

// The route flags /proc/net/route and /proc/net/ipv6_route write: RTF_GATEWAY,
// and RTF_REJECT (an unreachable or prohibit route, which leaves by no card).
inline constexpr uint kRouteGatewayFlag = 0x2;
inline constexpr uint kRouteRejectFlag = 0x200;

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

    // The IPv6 routes of the kernel's main table, in the kernel's order.
    // /proc/net/ipv6_route lists the routes of every table, a policy table's
    // beside the main one's (the unreachable default route of a VPN's kill
    // switch, taken only for the packets a rule sends there), and names no
    // table: at the root "/" the kernel is asked over netlink, which names
    // each route's table, and the file serves only where netlink cannot be
    // asked. Below another root the root's proc/net/ipv6_route stands for
    // the main table (a fixture holds the routes it means), unless tests set
    // theirs through setIPv6RouteProbe.
    static QList<Route> ipv6Routes();
    using RouteProbe = std::function<QList<Route>()>;
    static RouteProbe setIPv6RouteProbe(RouteProbe probe);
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
