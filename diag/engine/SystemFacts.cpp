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
SystemFacts::RouteProbe g_ipv6RouteProbe;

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

// An IPv6 address as text; "" for the unspecified address (no gateway).
QString ipv6Text(const void* address) {
    static const unsigned char zero[16] = {};
    char text[INET6_ADDRSTRLEN] = {};
    if (std::memcmp(address, zero, sizeof zero) == 0 || !::inet_ntop(AF_INET6, address, text, sizeof text))
        return QString();
    return QString::fromLatin1(text);
}

// /proc/net/ipv6_route: destination, its prefix length, source, its prefix
// length, next hop, metric, references, use, flags (all hexadecimal, the
// addresses as 32 digits in network order) and the interface. The kernel
// writes every route that leaves by no card (unreachable, prohibit,
// blackhole, throw) with the reject flag, on "lo"; the end of each table is
// such a route to every address at the highest metric. Every table's routes
// are listed, none named by its table.
QList<Route> ipv6RouteFile() {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QList<Route> list;
    for (const QString& line :
         SystemFacts::readText(QStringLiteral("proc/net/ipv6_route")).split(QLatin1Char('\n'))) {
        const QStringList f = line.split(blanks, Qt::SkipEmptyParts);
        if (f.size() < 10 || f[0].size() != 32 || f[4].size() != 32) continue;
        const uint flags = f[8].toUInt(nullptr, 16);
        const QByteArray hop = QByteArray::fromHex(f[4].toLatin1());
        list.append({f[9], f[0].count(QLatin1Char('0')) == 32 && f[1].toUInt(nullptr, 16) == 0,
                     (flags & kRouteGatewayFlag) != 0, hop.size() == 16 ? ipv6Text(hop.constData()) : QString(),
                     f[5].toUInt(nullptr, 16), (flags & kRouteRejectFlag) != 0});
    }
    return list;
}

// The routes one RTM_NEWROUTE message of the main table gives: one, or one
// for each next hop of a route with several (RTA_MULTIPATH), which the
// kernel gives in one message. None for another table's route.
QList<Route> netlinkRoutes(const nlmsghdr* message) {
    const auto* rt = static_cast<const rtmsg*>(NLMSG_DATA(message));
    Route route;
    route.isDefault = rt->rtm_dst_len == 0;
    route.reject = rt->rtm_type == RTN_UNREACHABLE || rt->rtm_type == RTN_PROHIBIT ||
                   rt->rtm_type == RTN_BLACKHOLE || rt->rtm_type == RTN_THROW;
    quint32 table = rt->rtm_table; // RTA_TABLE holds tables past 255
    int outInterface = 0;
    const rtattr* multipath = nullptr;
    const auto interfaceName = [](int index) {
        char name[IF_NAMESIZE] = {};
        return index > 0 && ::if_indextoname(unsigned(index), name) ? QString::fromLocal8Bit(name)
                                                                    : QString();
    };
    int left = int(RTM_PAYLOAD(message));
    for (const rtattr* a = RTM_RTA(rt); RTA_OK(a, left); a = RTA_NEXT(a, left)) {
        const auto size = RTA_PAYLOAD(a);
        if (a->rta_type == RTA_TABLE && size >= sizeof(quint32))
            std::memcpy(&table, RTA_DATA(a), sizeof table);
        else if (a->rta_type == RTA_OIF && size >= sizeof(int))
            std::memcpy(&outInterface, RTA_DATA(a), sizeof outInterface);
        else if (a->rta_type == RTA_PRIORITY && size >= sizeof(quint32))
            std::memcpy(&route.metric, RTA_DATA(a), sizeof route.metric);
        else if (a->rta_type == RTA_GATEWAY && size >= 16)
            route.gateway = ipv6Text(RTA_DATA(a));
        else if (a->rta_type == RTA_MULTIPATH)
            multipath = a;
    }
    if (table != RT_TABLE_MAIN) return {};
    if (!multipath) {
        route.iface = interfaceName(outInterface);
        route.viaGateway = !route.gateway.isEmpty();
        return {route};
    }
    QList<Route> hops;
    int hopsLeft = int(RTA_PAYLOAD(multipath));
    for (auto* hop = static_cast<const rtnexthop*>(RTA_DATA(multipath));
         hopsLeft >= int(sizeof(rtnexthop)) && hop->rtnh_len >= sizeof(rtnexthop) &&
         hop->rtnh_len <= hopsLeft;
         hopsLeft -= RTNH_ALIGN(hop->rtnh_len), hop = RTNH_NEXT(hop)) {
        Route next = route;
        next.iface = interfaceName(hop->rtnh_ifindex);
        next.gateway.clear();
        int attributesLeft = int(hop->rtnh_len - sizeof(rtnexthop));
        for (const rtattr* a = RTNH_DATA(hop); RTA_OK(a, attributesLeft); a = RTA_NEXT(a, attributesLeft))
            if (a->rta_type == RTA_GATEWAY && RTA_PAYLOAD(a) >= 16) next.gateway = ipv6Text(RTA_DATA(a));
        next.viaGateway = !next.gateway.isEmpty();
        hops.append(next);
    }
    return hops;
}

// The IPv6 routes of the main table, asked of the kernel: an RTM_GETROUTE
// dump gives the routes of every table, each message naming its table.
// None when the kernel cannot be asked, or its answer breaks off; a dump
// that a change of the routes interrupted is asked again, up to three times.
std::optional<QList<Route>> kernelIPv6Routes() {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
        if (fd < 0) return std::nullopt;
        struct {
            nlmsghdr header;
            rtmsg route;
        } request{};
        request.header.nlmsg_len = NLMSG_LENGTH(sizeof request.route);
        request.header.nlmsg_type = RTM_GETROUTE;
        request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        request.header.nlmsg_seq = 1;
        request.route.rtm_family = AF_INET6;
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        QList<Route> routes;
        bool done = false, failed = false, interrupted = false;
        if (::sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<const sockaddr*>(&kernel),
                     sizeof kernel) < 0)
            failed = true;
        // A dump comes in parts of a few pages at most; a larger buffer
        // takes any of them whole.
        std::vector<quint32> buffer(16 * 1024);
        while (!done && !failed) {
            const ssize_t n = ::recv(fd, buffer.data(), buffer.size() * sizeof(quint32), 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                failed = true;
                break;
            }
            int left = int(n);
            for (auto* h = reinterpret_cast<const nlmsghdr*>(buffer.data()); NLMSG_OK(h, left);
                 h = NLMSG_NEXT(h, left)) {
                if (h->nlmsg_seq != request.header.nlmsg_seq) continue;
                if (h->nlmsg_flags & NLM_F_DUMP_INTR) interrupted = true;
                if (h->nlmsg_type == NLMSG_DONE) {
                    done = true;
                    break;
                }
                if (h->nlmsg_type == NLMSG_ERROR) {
                    failed = true;
                    break;
                }
                if (h->nlmsg_type == RTM_NEWROUTE && h->nlmsg_len >= NLMSG_LENGTH(sizeof(rtmsg)))
                    routes.append(netlinkRoutes(h));
            }
        }
        ::close(fd);
        if (failed) return std::nullopt;
        // Routes that keep changing: the last answer is the nearest.
        if (!interrupted || attempt == 2) return routes;
    }
    return {};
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

QList<Route> SystemFacts::ipv6Routes() {
    RouteProbe probe;
    {
        QMutexLocker lock(&g_lock);
        probe = g_ipv6RouteProbe;
    }
    if (probe) return probe();
    if (root() == QLatin1String("/"))
        if (const std::optional<QList<Route>> routes = kernelIPv6Routes()) return *routes;
    return ipv6RouteFile();
}

SystemFacts::RouteProbe SystemFacts::setIPv6RouteProbe(RouteProbe probe) {
    QMutexLocker lock(&g_lock);
    std::swap(probe, g_ipv6RouteProbe);
    return probe;
}

} // namespace kestrim
