#include "diag/engine/SystemFacts.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>

#include <algorithm>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace kestrim {
namespace {

QMutex g_lock;
QString g_root = QStringLiteral("/");
SystemFacts::SpaceProbe g_spaceProbe;
SystemFacts::AddressProbe g_addressProbe;
SystemFacts::RouteProbe g_routeProbe;

// The number of leading one bits of a netmask.
int prefixLength(const sockaddr* mask, int family) {
    if (!mask) return family == AF_INET ? 32 : 128;
    const auto* bytes = family == AF_INET
                            ? reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in*>(mask)->sin_addr)
                            : reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in6*>(mask)->sin6_addr);
    int bits = 0;
    for (int i = 0; i < (family == AF_INET ? 4 : 16); ++i)
        bits += __builtin_popcount(bytes[i]);
    return bits;
}

// The route flags the routing table files write: RTF_GATEWAY, and
// RTF_REJECT (a route that leaves by no card).
constexpr uint kRouteGatewayFlag = 0x2;
constexpr uint kRouteRejectFlag = 0x200;

// An address of the family as text; "" for the unspecified address (no
// gateway).
QString addressText(int family, const void* address) {
    static const unsigned char zero[16] = {};
    char text[INET6_ADDRSTRLEN] = {};
    if (std::memcmp(address, zero, family == AF_INET ? 4 : 16) == 0 ||
        !::inet_ntop(family, address, text, sizeof text))
        return QString();
    return QString::fromLatin1(text);
}

// A default route of a routing table file.
struct TableRoute {
    Route route;
    quint32 metric = 0;
    bool reject = false; // it leaves by no card
};

// /proc/net/route, the IPv4 routes of the main table: interface,
// destination, gateway, flags, references, use, metric and mask, the
// addresses as the hexadecimal number of their bytes in network order. A
// route that leaves by no card: an unreachable or prohibit route
// (RTF_REJECT), and a blackhole or throw route, which the kernel writes with
// the interface "*" and no reject flag. Its default routes in the listed
// order.
QList<TableRoute> ipv4DefaultRoutes() {
    QList<TableRoute> list;
    const QStringList lines =
        SystemFacts::readText(QStringLiteral("proc/net/route")).split(QLatin1Char('\n'));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList f = SystemFacts::fields(lines[i]);
        if (f.size() < 8 || f[1].toUInt(nullptr, 16) != 0 || f[7].toUInt(nullptr, 16) != 0) continue;
        const uint flags = f[3].toUInt(nullptr, 16);
        const quint32 gateway = f[2].toUInt(nullptr, 16);
        list.append(
            {{f[0], flags & kRouteGatewayFlag ? addressText(AF_INET, &gateway) : QString(), QString()},
             f[6].toUInt(),
             (flags & kRouteRejectFlag) != 0 || f[0] == QLatin1String("*")});
    }
    return list;
}

// /proc/net/ipv6_route: destination, its prefix length, source, its prefix
// length, next hop, metric, references, use, flags (all hexadecimal, the
// addresses as 32 digits in network order) and the interface. The kernel
// writes every route that leaves by no card (unreachable, prohibit,
// blackhole, throw) with the reject flag, on "lo"; the end of each table is
// such a route to every address at the highest metric. The routes of every
// table are listed, none named by its table. Its default routes from every
// source (one from a source prefix serves only the packets sent from there)
// in the listed order.
QList<TableRoute> ipv6DefaultRoutes() {
    QList<TableRoute> list;
    for (const QString& line :
         SystemFacts::readText(QStringLiteral("proc/net/ipv6_route")).split(QLatin1Char('\n'))) {
        const QStringList f = SystemFacts::fields(line);
        if (f.size() < 10 || f[0].size() != 32 || f[4].size() != 32) continue;
        if (f[0].count(QLatin1Char('0')) != 32 || f[1].toUInt(nullptr, 16) != 0 ||
            f[3].toUInt(nullptr, 16) != 0)
            continue;
        const uint flags = f[8].toUInt(nullptr, 16);
        const QByteArray hop = QByteArray::fromHex(f[4].toLatin1());
        list.append({{f[9],
                      flags & kRouteGatewayFlag && hop.size() == 16 ? addressText(AF_INET6, hop.constData())
                                                                    : QString(),
                      QString()},
                     f[5].toUInt(nullptr, 16),
                     (flags & kRouteRejectFlag) != 0});
    }
    return list;
}

// The kernel's choice as the routing table files give it: the default route
// with the lowest metric (the first listed of equal ones); none where that
// one leaves by no card, as the kernel sends nothing then, whatever routes
// with a higher metric follow it.
std::optional<Route> tableRoute(bool ipv6) {
    const QList<TableRoute> defaults = ipv6 ? ipv6DefaultRoutes() : ipv4DefaultRoutes();
    const auto first =
        std::min_element(defaults.cbegin(), defaults.cend(),
                         [](const TableRoute& a, const TableRoute& b) { return a.metric < b.metric; });
    if (first == defaults.cend() || first->reject) return std::nullopt;
    return first->route;
}

// The port a packet to the internet address is sent to (DNS): the route's
// hop may depend on it, where the kernel's multipath hash takes the ports.
constexpr quint16 kInternetPort = 53;

// What one RTM_GETROUTE request got.
enum class Answer {
    route,   // a route: the one named, or none where it is not unicast
    refused, // an error: the kernel's lookup found no route that sends
    unread,  // the kernel could not be asked, or its answer not read
};

// One RTM_GETROUTE request: the kernel's route for a UDP datagram to
// target's address and port, from sourcePort, by the socket owner uid, and
// from source's address where one is given (a lookup without a source
// otherwise, as for a socket whose source is not yet picked). No mark and
// no card are asked for (a new socket has neither). The route's card
// (RTA_OIF) and gateway (RTA_GATEWAY) go to route; only a unicast route
// sends, so route is none for another kind.
Answer lookUp(int family, const void* target, const void* source, quint16 sourcePort, quint32 uid,
              std::optional<Route>& route) {
    const int size = family == AF_INET6 ? 16 : 4;
    struct {
        nlmsghdr header;
        rtmsg route;
        alignas(RTA_ALIGNTO) unsigned char attributes[2 * RTA_SPACE(16) + RTA_SPACE(1) + 2 * RTA_SPACE(2) +
                                                      RTA_SPACE(4)];
    } request{};
    unsigned attributesSize = 0;
    const auto add = [&](unsigned short type, const void* data, int length) {
        auto* a = reinterpret_cast<rtattr*>(request.attributes + attributesSize);
        a->rta_type = type;
        a->rta_len = RTA_LENGTH(length);
        std::memcpy(RTA_DATA(a), data, length);
        attributesSize += RTA_SPACE(length);
    };
    const quint8 protocol = IPPROTO_UDP;
    const quint16 port = htons(kInternetPort); // both ports in network order, as the socket holds them
    add(RTA_DST, target, size);
    if (source) add(RTA_SRC, source, size);
    add(RTA_IP_PROTO, &protocol, sizeof protocol);
    add(RTA_SPORT, &sourcePort, sizeof sourcePort);
    add(RTA_DPORT, &port, sizeof port);
    add(RTA_UID, &uid, sizeof uid);
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof request.route) + attributesSize;
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.header.nlmsg_seq = 1;
    request.route.rtm_family = family;
    request.route.rtm_dst_len = size * 8;
    request.route.rtm_src_len = source ? size * 8 : 0;
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return Answer::unread;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<const sockaddr*>(&kernel),
                 sizeof kernel) < 0) {
        ::close(fd);
        return Answer::unread;
    }
    // The answer is one message of a few hundred bytes.
    std::vector<quint32> buffer(2048);
    for (;;) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size() * sizeof(quint32), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        int left = int(n);
        for (auto* h = reinterpret_cast<const nlmsghdr*>(buffer.data()); NLMSG_OK(h, left);
             h = NLMSG_NEXT(h, left)) {
            if (h->nlmsg_seq != request.header.nlmsg_seq) continue;
            if (h->nlmsg_type == NLMSG_ERROR) {
                const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
                const bool refused = h->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr)) && error->error < 0;
                ::close(fd);
                return refused ? Answer::refused : Answer::unread;
            }
            if (h->nlmsg_type != RTM_NEWROUTE || h->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) continue;
            const auto* rt = static_cast<const rtmsg*>(NLMSG_DATA(h));
            int outInterface = 0;
            QString gateway;
            int attributesLeft = int(RTM_PAYLOAD(h));
            for (const rtattr* a = RTM_RTA(rt); RTA_OK(a, attributesLeft); a = RTA_NEXT(a, attributesLeft)) {
                if (a->rta_type == RTA_OIF && RTA_PAYLOAD(a) >= sizeof(int))
                    std::memcpy(&outInterface, RTA_DATA(a), sizeof outInterface);
                else if (a->rta_type == RTA_GATEWAY && RTA_PAYLOAD(a) >= unsigned(size))
                    gateway = addressText(family, RTA_DATA(a));
            }
            char name[IF_NAMESIZE] = {};
            ::close(fd);
            if (rt->rtm_type != RTN_UNICAST)
                route.reset();
            else
                route = Route{outInterface > 0 && ::if_indextoname(unsigned(outInterface), name)
                                  ? QString::fromLocal8Bit(name)
                                  : QString(),
                              gateway, QString()};
            return Answer::route;
        }
    }
    ::close(fd);
    return Answer::unread;
}

// Asks the kernel for its route to the internet address of a family as a
// socket gets it. A UDP socket connected to the address (which sends
// nothing) has the kernel pick its source address and port and the route;
// the kernel refuses the connection where it sends nothing: "Network is
// unreachable" (no route, or a throw route with no later table holding
// one), "No route to host" (an unreachable route), "Permission denied"
// (prohibit), "Invalid argument" (blackhole). RTM_GETROUTE requests then
// name the route that connection takes, asked as the kernel looks it up for
// the socket, with its protocol (UDP), ports and owner, so that rules and
// the kernel's multipath hash make the same choice:
// - IPv4: with the socket's source address. The kernel picks the source
//   first and looks the route up again with it.
// - IPv6: without a source first, as the kernel looks up the route of a
//   socket whose source is not yet picked, and takes the source from the
//   route it found. Only where that answer is an error, again with the
//   socket's source: the kernel then looks up with the source it picked (a
//   default route from this machine's prefix alone is found only so).
//   Beside a route for every source, a rule or a route for packets from
//   this machine's address is not the one the socket takes.
// False where the kernel cannot be asked or its answer cannot be read;
// route is then left as it was.
bool askKernel(bool ipv6, std::optional<Route>& route) {
    const int family = ipv6 ? AF_INET6 : AF_INET;
    sockaddr_storage target{};
    socklen_t targetSize = 0;
    if (ipv6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&target);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(kInternetPort);
        if (::inet_pton(AF_INET6, kInternetIPv6, &a->sin6_addr) != 1) return false;
        targetSize = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&target);
        a->sin_family = AF_INET;
        a->sin_port = htons(kInternetPort);
        if (::inet_pton(AF_INET, kInternetIPv4, &a->sin_addr) != 1) return false;
        targetSize = sizeof *a;
    }
    const int udp = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (udp < 0) return false;
    sockaddr_storage source{};
    socklen_t sourceSize = sizeof source;
    if (::connect(udp, reinterpret_cast<const sockaddr*>(&target), targetSize) != 0) {
        const int error = errno;
        ::close(udp);
        if (error != ENETUNREACH && error != EHOSTUNREACH && error != EACCES && error != EPERM &&
            error != EINVAL)
            return false;
        route.reset();
        return true;
    }
    // The socket's owner, whom a rule may select (uidrange): the owner of
    // the socket's inode.
    struct stat owner {};
    const bool named = ::getsockname(udp, reinterpret_cast<sockaddr*>(&source), &sourceSize) == 0 &&
                       source.ss_family == family && ::fstat(udp, &owner) == 0;
    ::close(udp);
    if (!named) return false;
    const void* sourceAddress =
        ipv6 ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(&source)->sin6_addr)
             : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(&source)->sin_addr);
    const quint16 sourcePort = ipv6 ? reinterpret_cast<const sockaddr_in6*>(&source)->sin6_port
                                    : reinterpret_cast<const sockaddr_in*>(&source)->sin_port;
    const void* targetAddress =
        ipv6 ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(&target)->sin6_addr)
             : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(&target)->sin_addr);
    const quint32 uid = owner.st_uid;
    Answer answer = Answer::refused;
    if (ipv6) answer = lookUp(family, targetAddress, nullptr, sourcePort, uid, route);
    if (answer == Answer::refused)
        answer = lookUp(family, targetAddress, sourceAddress, sourcePort, uid, route);
    if (answer == Answer::refused) route.reset();
    if (route) route->source = addressText(family, sourceAddress);
    return answer != Answer::unread;
}

} // namespace

QString SystemFacts::decodeEscapes(const QString& field, bool hex) {
    const QByteArray raw = field.toUtf8();
    const int digits = hex ? 2 : 3;
    const int skip = hex ? 2 : 1; // the digits follow "\x" or "\"
    QByteArray out;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\' && i + skip + digits <= raw.size() && (!hex || raw[i + 1] == 'x')) {
            bool ok = false;
            const int code = raw.mid(i + skip, digits).toInt(&ok, hex ? 16 : 8);
            if (ok) {
                out.append(static_cast<char>(code));
                i += skip + digits - 1;
                continue;
            }
        }
        out.append(raw[i]);
    }
    return QString::fromUtf8(out);
}

void SystemFacts::setRoot(const QString& root) {
    QMutexLocker lock(&g_lock);
    g_root = root.isEmpty() ? QStringLiteral("/") : root;
}

QString SystemFacts::root() {
    QMutexLocker lock(&g_lock);
    return g_root;
}

QString SystemFacts::path(const QString& relative) {
    QString base = root();
    if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
    QString rel = relative;
    while (rel.startsWith(QLatin1Char('/')))
        rel.remove(0, 1);
    return base + rel;
}

QString SystemFacts::readText(const QString& relative) {
    QFile file(path(relative));
    if (!file.open(QIODevice::ReadOnly)) return QString();
    // proc files report size 0: read until the end.
    return QString::fromUtf8(file.readAll());
}

QStringList SystemFacts::fields(const QString& line) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return line.split(blanks, Qt::SkipEmptyParts);
}

QString SystemFacts::readLine(const QString& relative) {
    const QString text = readText(relative);
    return text.section(QLatin1Char('\n'), 0, 0).trimmed();
}

bool SystemFacts::exists(const QString& relative) {
    return QFileInfo::exists(path(relative));
}

QStringList SystemFacts::list(const QString& relative) {
    QDir dir(path(relative));
    return dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
}

QList<Mount> SystemFacts::mounts() {
    QString text = readText(QStringLiteral("proc/self/mounts"));
    if (text.isEmpty()) text = readText(QStringLiteral("proc/mounts"));
    QList<Mount> result;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.size() < 3) continue;
        result.append({decodeEscapes(fields[0], false), decodeEscapes(fields[1], false),
                       decodeEscapes(fields[2], false)});
    }
    return result;
}

std::optional<Mount> SystemFacts::mountOf(const QString& path) {
    QString wanted = QDir::cleanPath(path);
    std::optional<Mount> best;
    for (const Mount& m : mounts()) {
        const QString point = QDir::cleanPath(m.point);
        const bool holds = wanted == point || point == QLatin1String("/") ||
                           wanted.startsWith(point + QLatin1Char('/'));
        // A later mount on the same point hides the earlier one.
        if (holds && (!best || point.size() >= QDir::cleanPath(best->point).size())) best = m;
    }
    return best;
}

bool InputDevice::hasBit(const QString& bitmap, int bit) const {
    const QList<std::uint64_t> words = bitmaps.value(bitmap);
    const int word = bit / 64;
    return bit >= 0 && word < words.size() && (words[word] >> (bit % 64)) & 1u;
}

bool InputDevice::isKeyboard() const {
    // KEY_A, KEY_Z and the space bar: power buttons and the like also use kbd.
    return handlers.contains(QLatin1String("kbd")) && hasBit(QStringLiteral("KEY"), 30) &&
           hasBit(QStringLiteral("KEY"), 44) && hasBit(QStringLiteral("KEY"), 57);
}

bool InputDevice::isMouse() const {
    return std::any_of(handlers.begin(), handlers.end(),
                       [](const QString& h) { return h.startsWith(QLatin1String("mouse")); });
}

QList<InputDevice> SystemFacts::inputDevices() {
    QList<InputDevice> devices;
    InputDevice current;
    bool open = false;
    const auto finish = [&] {
        if (open) devices.append(current);
        current = InputDevice();
        open = false;
    };
    for (const QString& raw : readText(QStringLiteral("proc/bus/input/devices")).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty()) {
            finish();
            continue;
        }
        open = true;
        if (line.startsWith(QLatin1String("N: Name="))) {
            current.name = line.mid(8);
            if (current.name.size() >= 2 && current.name.startsWith(QLatin1Char('"')) && current.name.endsWith(QLatin1Char('"')))
                current.name = current.name.mid(1, current.name.size() - 2);
        } else if (line.startsWith(QLatin1String("H: Handlers="))) {
            current.handlers = line.mid(12).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        } else if (line.startsWith(QLatin1String("B: "))) {
            const QString kind = line.mid(3).section(QLatin1Char('='), 0, 0);
            QList<std::uint64_t> words;
            const QStringList hex = line.section(QLatin1Char('='), 1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            for (auto it = hex.crbegin(); it != hex.crend(); ++it)
                words.append(it->toULongLong(nullptr, 16));
            current.bitmaps.insert(kind, words);
        }
    }
    finish();
    return devices;
}

std::optional<SpaceFacts> SystemFacts::space(const QString& path) {
    SpaceProbe probe;
    {
        QMutexLocker lock(&g_lock);
        probe = g_spaceProbe;
    }
    if (probe) return probe(path);
    struct statvfs st {};
    if (path.isEmpty() || ::statvfs(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    SpaceFacts facts;
    facts.blockSize = st.f_frsize ? st.f_frsize : st.f_bsize;
    facts.blocks = st.f_blocks;
    facts.freeBlocks = st.f_bfree;
    facts.availableBlocks = st.f_bavail;
    facts.fsid = st.f_fsid;
    facts.nameMax = st.f_namemax;
    facts.flags = st.f_flag;
    return facts;
}

SystemFacts::SpaceProbe SystemFacts::setSpaceProbe(SpaceProbe probe) {
    QMutexLocker lock(&g_lock);
    std::swap(probe, g_spaceProbe);
    return probe;
}

QList<InterfaceAddress> SystemFacts::interfaceAddresses() {
    AddressProbe probe;
    {
        QMutexLocker lock(&g_lock);
        probe = g_addressProbe;
    }
    if (probe) return probe();
    QList<InterfaceAddress> found;
    ifaddrs* list = nullptr;
    if (root() != QLatin1String("/") || ::getifaddrs(&list) != 0) return found;
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || !a->ifa_name) continue;
        const int family = a->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        const void* where = family == AF_INET
                                ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr)
                                : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(a->ifa_addr)->sin6_addr);
        char text[INET6_ADDRSTRLEN] = {};
        if (!::inet_ntop(family, where, text, sizeof text)) continue;
        found.append({QString::fromLocal8Bit(a->ifa_name).section(QLatin1Char(':'), 0, 0), QString::fromLatin1(text),
                      prefixLength(a->ifa_netmask, family), family == AF_INET6, (a->ifa_flags & IFF_RUNNING) != 0});
    }
    ::freeifaddrs(list);
    return found;
}

SystemFacts::AddressProbe SystemFacts::setAddressProbe(AddressProbe probe) {
    QMutexLocker lock(&g_lock);
    std::swap(probe, g_addressProbe);
    return probe;
}

std::optional<Route> SystemFacts::internetRoute(bool ipv6) {
    RouteProbe probe;
    {
        QMutexLocker lock(&g_lock);
        probe = g_routeProbe;
    }
    if (probe) return probe(ipv6);
    std::optional<Route> route;
    if (root() != QLatin1String("/") || !askKernel(ipv6, route)) route = tableRoute(ipv6);
    // What is sent into the loopback card comes back to this machine:
    // nothing leaves by it.
    if (route && isLoopbackCard(route->iface)) route.reset();
    return route;
}

bool SystemFacts::isLoopbackCard(const QString& card) {
    return card == QLatin1String("lo") ||
           (!card.isEmpty() && readLine(QStringLiteral("sys/class/net/") + card + QStringLiteral("/type")) ==
                                   QLatin1String("772")); // ARPHRD_LOOPBACK
}

SystemFacts::RouteProbe SystemFacts::setRouteProbe(RouteProbe probe) {
    QMutexLocker lock(&g_lock);
    std::swap(probe, g_routeProbe);
    return probe;
}

} // namespace kestrim
