#include "diag/engine/NetFacts.h"

#include "diag/engine/SystemFacts.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <optional>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace kestrim {
namespace {

QString dotted(quint32 address) {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xFF)
        .arg((address >> 8) & 0xFF)
        .arg(address & 0xFF);
}

// The gateway of the kernel's route where that route leaves by iface; ""
// where it leaves by another card or the kernel sends nothing.
QString gatewayBy(const std::optional<Route>& route, const QString& iface) {
    return route && route->iface == iface ? route->gateway : QString();
}

// A global IPv6 address: one that reaches beyond the link, neither
// link-local (fe80::/10) nor site-local (fec0::/10), loopback or unspecified.
bool isGlobalIPv6(const QString& address) {
    in6_addr a{};
    if (::inet_pton(AF_INET6, address.toLatin1().constData(), &a) != 1) return false;
    const bool local = a.s6_addr[0] == 0xFE && (a.s6_addr[1] & 0x80) == 0x80; // fe80::/10 and fec0::/10
    return !local && a.s6_addr[0] != 0xFF && !IN6_IS_ADDR_LOOPBACK(&a) && !IN6_IS_ADDR_UNSPECIFIED(&a);
}

// The state of an IPv6 address, as /proc/net/if_inet6 writes the low byte
// of the kernel's IFA_F_ flags.
constexpr uint kTemporaryAddress = 0x01;  // IFA_F_TEMPORARY: a privacy address that changes
constexpr uint kDadFailedAddress = 0x08;  // IFA_F_DADFAILED: another host holds it
constexpr uint kDeprecatedAddress = 0x20; // IFA_F_DEPRECATED: no longer for new connections
constexpr uint kTentativeAddress = 0x40;  // IFA_F_TENTATIVE: its duplicate check still runs

// /proc/net/if_inet6: address (32 hexadecimal digits), interface index,
// prefix length, scope, flags (hexadecimal) and interface. The state of
// each address by "<interface> <address>"; an address the file does not
// list has none.
QHash<QString, uint> ipv6AddressStates() {
    QHash<QString, uint> states;
    for (const QString& line :
         SystemFacts::readText(QStringLiteral("proc/net/if_inet6")).split(QLatin1Char('\n'))) {
        const QStringList f = SystemFacts::fields(line);
        if (f.size() < 6 || f[0].size() != 32) continue;
        const QByteArray address = QByteArray::fromHex(f[0].toLatin1());
        char text[INET6_ADDRSTRLEN] = {};
        if (address.size() != 16 || !::inet_ntop(AF_INET6, address.constData(), text, sizeof text)) continue;
        states.insert(f[5] + QLatin1Char(' ') + QLatin1String(text), f[4].toUInt(nullptr, 16));
    }
    return states;
}

// Of the global IPv6 addresses held by card (by any card but where card is
// ""), the first the kernel sends from: a stable address before a temporary
// one, never one whose duplicate check still runs or failed. A deprecated
// address comes last: the kernel takes it for new connections only where no
// other will do, so a card that holds no other still sends from it. None
// without one.
const InterfaceAddress* preferredGlobalIPv6(const QList<InterfaceAddress>& held,
                                            const QHash<QString, uint>& states, const QString& card) {
    const InterfaceAddress* chosen[4] = {}; // stable, temporary, deprecated stable, deprecated temporary
    for (const InterfaceAddress& a : held) {
        if (!a.ipv6 || (!card.isEmpty() && a.interfaceName != card) || !isGlobalIPv6(a.address)) continue;
        const uint state = states.value(a.interfaceName + QLatin1Char(' ') + a.address);
        if (state & (kTentativeAddress | kDadFailedAddress)) continue;
        const InterfaceAddress*& first =
            chosen[(state & kDeprecatedAddress ? 2 : 0) + (state & kTemporaryAddress ? 1 : 0)];
        if (!first) first = &a;
    }
    for (const InterfaceAddress* global : chosen)
        if (global) return global;
    return nullptr;
}

// The global address the kernel sends an IPv6 packet to the internet from
// by its route: the source it picked, where this machine holds that address
// in use; without a source from the kernel (the routing table files), the
// one it would pick first of all this machine's addresses. None where it
// sends from no global address.
const InterfaceAddress* sourceAddress(const Route& route, const QList<InterfaceAddress>& held,
                                      const QHash<QString, uint>& states) {
    if (route.source.isEmpty()) return preferredGlobalIPv6(held, states, QString());
    for (const InterfaceAddress& a : held)
        if (a.ipv6 && a.address == route.source)
            return preferredGlobalIPv6({a}, states, a.interfaceName) ? &a : nullptr;
    return nullptr;
}

struct Lease {
    QString address, server;
};

// A lease counts only for an address the card holds: a lease file outlives
// the address (a card moved to another network or to a fixed address).
bool heldBy(const std::optional<Lease>& lease, const InterfaceFacts& nic) {
    return lease && !lease->address.isEmpty() && nic.addresses.contains(lease->address);
}

// The end of a dhclient lease: "expire never;", "expire epoch 1577934245;"
// or "expire 4 2020/01/02 03:04:05;" (weekday, then UTC). None when the
// block names no end it can be read from.
std::optional<QDateTime> dhclientExpiry(const QString& block) {
    static const QRegularExpression expire(
        QStringLiteral("expire\\s+(?:(never)|epoch\\s+(\\d+)|\\d\\s+(\\d{4}/\\d{1,2}/\\d{1,2}\\s+\\d{1,2}:\\d{2}:\\d{2}))\\s*;"));
    const auto m = expire.match(block);
    if (!m.hasMatch() || !m.captured(1).isEmpty()) return std::nullopt;
    if (!m.captured(2).isEmpty()) return QDateTime::fromSecsSinceEpoch(m.captured(2).toLongLong(), Qt::UTC);
    QDateTime when = QDateTime::fromString(m.captured(3).simplified(), QStringLiteral("yyyy/M/d H:mm:ss"));
    if (!when.isValid()) return std::nullopt;
    when.setTimeSpec(Qt::UTC);
    return when;
}

// dhclient writes one lease block per interface and renewal, the newest
// last: the last block that has not expired and whose address the card
// holds counts.
std::optional<Lease> dhclientLease(const QString& text, const InterfaceFacts& nic) {
    static const QRegularExpression address(QStringLiteral("fixed-address ([0-9.]+);"));
    static const QRegularExpression server(QStringLiteral("option dhcp-server-identifier ([0-9.]+);"));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::optional<Lease> last;
    for (const QString& block : text.split(QStringLiteral("lease {"))) {
        if (!block.contains(QStringLiteral("interface \"%1\"").arg(nic.name))) continue;
        const std::optional<Lease> lease = Lease{address.match(block).captured(1), server.match(block).captured(1)};
        const std::optional<QDateTime> end = dhclientExpiry(block);
        if (heldBy(lease, nic) && (!end || *end > now)) last = lease;
    }
    return last;
}

// systemd-networkd's lease, and the lease of NetworkManager's own client:
// KEY=value lines.
Lease keyValueLease(const QString& text) {
    static const QRegularExpression address(QStringLiteral("(?m)^ADDRESS=(\\S+)"));
    static const QRegularExpression server(QStringLiteral("(?m)^SERVER_ADDRESS=(\\S+)"));
    return {address.match(text).captured(1), server.match(text).captured(1)};
}

// NetworkManager notes the connection it runs on a device in the device's
// state (run/NetworkManager/devices/<index>) and keeps that connection's
// lease as var/lib/NetworkManager/<client>-<uuid>-<interface>.lease, from its
// own client or from dhclient.
std::optional<Lease> networkManagerLease(const InterfaceFacts& nic) {
    static const QRegularExpression uuid(QStringLiteral("(?m)^connection-uuid=([0-9A-Fa-f-]+)\\s*$"));
    const auto m = uuid.match(SystemFacts::readText(QStringLiteral("run/NetworkManager/devices/%1").arg(nic.index)));
    if (!m.hasMatch()) return std::nullopt;
    const auto file = [&](const char* client) {
        return SystemFacts::readText(QStringLiteral("var/lib/NetworkManager/%1-%2-%3.lease")
                                         .arg(QLatin1String(client), m.captured(1), nic.name));
    };
    const QString own = file("internal");
    const std::optional<Lease> lease = own.isEmpty() ? dhclientLease(file("dhclient"), nic) : keyValueLease(own);
    return heldBy(lease, nic) ? lease : std::nullopt;
}

// The current DHCP lease of an interface: dhclient's, systemd-networkd's or
// NetworkManager's.
std::optional<Lease> readLease(const InterfaceFacts& nic) {
    for (const QString& file : {QStringLiteral("var/lib/dhcp/dhclient.%1.leases").arg(nic.name),
                                QStringLiteral("var/lib/dhcp/dhclient.leases")}) {
        const auto lease = dhclientLease(SystemFacts::readText(file), nic);
        if (lease && !lease->server.isEmpty()) return lease;
    }
    // systemd-networkd keeps the lease by interface index.
    const std::optional<Lease> networkd =
        keyValueLease(SystemFacts::readText(QStringLiteral("run/systemd/netif/leases/%1").arg(nic.index)));
    if (heldBy(networkd, nic) && !networkd->server.isEmpty()) return networkd;
    return networkManagerLease(nic);
}

// The dotted mask of an IPv4 prefix length.
QString maskText(int prefixLength) {
    const quint32 mask = prefixLength <= 0 ? 0 : prefixLength >= 32 ? 0xFFFFFFFFu : ~((1u << (32 - prefixLength)) - 1);
    return dotted(mask);
}

} // namespace

QString pciName(const QString& vendorId, const QString& deviceId) {
    const QString vendor = vendorId.toLower().remove(QStringLiteral("0x"));
    const QString device = deviceId.toLower().remove(QStringLiteral("0x"));
    QString vendorName;
    for (const char* file : {"usr/share/misc/pci.ids", "usr/share/hwdata/pci.ids"}) {
        const QString text = SystemFacts::readText(QLatin1String(file));
        if (text.isEmpty()) continue;
        bool inVendor = false;
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1Char('#')) || line.isEmpty()) continue;
            if (!line.startsWith(QLatin1Char('\t'))) {
                if (inVendor) break;
                inVendor = line.startsWith(vendor + QStringLiteral("  "));
                if (inVendor) vendorName = line.mid(vendor.size() + 2).trimmed();
            } else if (inVendor && !line.startsWith(QStringLiteral("\t\t")) &&
                       line.mid(1).startsWith(device + QStringLiteral("  "))) {
                return vendorName + QLatin1Char(' ') + line.mid(device.size() + 3).trimmed();
            }
        }
        if (!vendorName.isEmpty()) return QString();
    }
    return QString();
}

QString pciDeviceText(const QString& folder) {
    // A virtio or USB function sits below the PCI device that carries its name.
    QString deviceDir = folder;
    const QFileInfo subsystem(SystemFacts::path(folder + QStringLiteral("/subsystem")));
    if (subsystem.isSymLink() && !subsystem.symLinkTarget().endsWith(QLatin1String("/pci"))) {
        const QString parent = QFileInfo(QFileInfo(SystemFacts::path(folder)).canonicalFilePath()).path();
        const QString base = QFileInfo(SystemFacts::path(QString())).canonicalFilePath();
        if (!parent.startsWith(base)) return QString();
        deviceDir = parent.mid(base.size());
    }
    QString vendor = SystemFacts::readLine(deviceDir + QStringLiteral("/vendor"));
    QString device = SystemFacts::readLine(deviceDir + QStringLiteral("/device"));
    if (vendor.isEmpty()) return QString();
    const QString name = pciName(vendor, device);
    if (!name.isEmpty()) return name;
    return vendor.remove(QStringLiteral("0x")) + QLatin1Char(':') + device.remove(QStringLiteral("0x"));
}

QString kernelHostName() {
    return SystemFacts::readLine(QStringLiteral("proc/sys/kernel/hostname"));
}

QString defaultRouteInterface() {
    if (const std::optional<Route> ipv4 = SystemFacts::internetRoute(false)) return ipv4->iface;
    // On IPv6 alone the route leaves by the card that counts by its IPv6
    // address, where it does.
    const std::optional<Route> ipv6 = SystemFacts::internetRoute(true);
    if (!ipv6) return QString();
    for (const InterfaceFacts& nic : networkInterfaces())
        if (nic.name == ipv6->iface && nic.byIPv6 && nic.ipEnabled()) return nic.name;
    return QString();
}

QList<InterfaceFacts> networkInterfaces() {
    QList<InterfaceFacts> list;
    const std::optional<Route> ipv4Route = SystemFacts::internetRoute(false);
    const std::optional<Route> ipv6Route = SystemFacts::internetRoute(true);
    const QList<InterfaceAddress> held = SystemFacts::interfaceAddresses();
    const QHash<QString, uint> ipv6States = ipv6AddressStates();
    for (const QString& name : SystemFacts::list(QStringLiteral("sys/class/net"))) {
        const QString dir = QStringLiteral("sys/class/net/") + name + QLatin1Char('/');
        if (SystemFacts::isLoopbackCard(name)) continue;
        InterfaceFacts nic;
        nic.name = name;
        nic.index = SystemFacts::readLine(dir + QStringLiteral("ifindex")).toInt();
        nic.up = SystemFacts::readLine(dir + QStringLiteral("flags")).toUInt(nullptr, 16) & 0x1; // IFF_UP
        // The kernel's flags in sysfs leave IFF_RUNNING out; the carrier
        // tells it (a card that is down has none to read).
        nic.running = SystemFacts::readLine(dir + QStringLiteral("carrier")) == QLatin1String("1");
        nic.mac = SystemFacts::readLine(dir + QStringLiteral("address")).toUpper();
        nic.description = pciDeviceText(dir + QStringLiteral("device"));
        if (nic.description.isEmpty()) nic.description = name;
        // IPv4 first, then IPv6, each in the kernel's order.
        for (const bool ipv6 : {false, true}) {
            for (const InterfaceAddress& a : held) {
                if (a.interfaceName != name || a.ipv6 != ipv6) continue;
                nic.addresses.append(a.address);
                nic.subnets.append(ipv6 ? QString::number(a.prefixLength) : maskText(a.prefixLength));
                nic.hasIPv4 = nic.hasIPv4 || !ipv6;
                nic.running = nic.running || a.running;
            }
        }
        if (const InterfaceAddress* global = preferredGlobalIPv6(held, ipv6States, name)) {
            nic.globalIPv6 = global->address;
            nic.globalIPv6Prefix = QString::number(global->prefixLength);
        }
        // A bridge without any port carries no link, whatever the kernel
        // says: one that never had a port keeps carrier 1 on current kernels.
        const QString ports = dir + QStringLiteral("brif");
        if (SystemFacts::exists(ports) && SystemFacts::list(ports).isEmpty()) nic.running = false;
        nic.gateway = gatewayBy(ipv4Route, name);
        nic.ipv6Gateway = gatewayBy(ipv6Route, name);
        const std::optional<Lease> lease = readLease(nic);
        nic.dhcp = lease.has_value();
        nic.dhcpServer = lease ? lease->server : QString();
        list.append(nic);
    }
    std::stable_sort(list.begin(), list.end(),
                     [](const InterfaceFacts& a, const InterfaceFacts& b) { return a.index < b.index; });
    // A card counts by its IPv6 address only on a machine where no card whose
    // link runs holds an IPv4 address: wherever IPv4 runs, its card is the
    // one shown, and a global IPv6 address beside it does not push it aside.
    // The card the IPv6 route leaves by needs no global address of its own:
    // the kernel sends from this machine's global address wherever it lies
    // (on loopback, as routed hosts keep it, or on another card), and that
    // card shows the address its packets carry.
    if (std::none_of(list.cbegin(), list.cend(),
                     [](const InterfaceFacts& n) { return n.running && n.hasIPv4; })) {
        for (InterfaceFacts& nic : list) {
            if (nic.globalIPv6.isEmpty() && ipv6Route && ipv6Route->iface == nic.name) {
                if (const InterfaceAddress* source = sourceAddress(*ipv6Route, held, ipv6States)) {
                    nic.globalIPv6 = source->address;
                    nic.globalIPv6Prefix = QString::number(source->prefixLength);
                }
            }
            nic.byIPv6 = !nic.globalIPv6.isEmpty();
        }
    }
    return list;
}

} // namespace kestrim
