#include "diag/engine/NetFacts.h"

#include "diag/engine/SystemFacts.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtEndian>
#include <algorithm>
#include <optional>

namespace kestrim {
namespace {

struct Route {
    QString iface;
    quint32 destination = 0, gateway = 0, mask = 0;
    bool viaGateway = false; // RTF_GATEWAY: the route names a gateway
    quint32 metric = 0;
    bool isDefault() const { return destination == 0 && mask == 0; }
};

// /proc/net/route writes addresses as hexadecimal in the machine's (little-endian) order.
quint32 routeAddress(const QString& hex) {
    return qFromBigEndian(hex.toUInt(nullptr, 16));
}

QList<Route> routes() {
    QList<Route> list;
    const QStringList lines = SystemFacts::readText(QStringLiteral("proc/net/route")).split(QLatin1Char('\n'));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList f = lines[i].split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (f.size() < 8) continue;
        constexpr uint kGatewayFlag = 0x2; // RTF_GATEWAY
        list.append({f[0], routeAddress(f[1]), routeAddress(f[2]), routeAddress(f[7]),
                     (f[3].toUInt(nullptr, 16) & kGatewayFlag) != 0, f[6].toUInt()});
    }
    return list;
}

QString dotted(quint32 address) {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xFF)
        .arg((address >> 8) & 0xFF)
        .arg(address & 0xFF);
}

// The gateways of an interface's default routes, lowest metric first (the
// route the kernel takes first). "default dev X" names no gateway.
QStringList defaultGateways(const QList<Route>& table, const QString& iface) {
    QList<Route> defaults;
    for (const Route& r : table)
        if (r.iface == iface && r.isDefault() && r.viaGateway && r.gateway != 0) defaults.append(r);
    std::stable_sort(defaults.begin(), defaults.end(),
                     [](const Route& a, const Route& b) { return a.metric < b.metric; });
    QStringList gateways;
    for (const Route& r : defaults)
        if (!gateways.contains(dotted(r.gateway))) gateways.append(dotted(r.gateway));
    return gateways;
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
    for (const Route& r : routes())
        if (r.isDefault()) return r.iface;
    return QString();
}

QList<InterfaceFacts> networkInterfaces() {
    QList<InterfaceFacts> list;
    const QList<Route> table = routes();
    const QList<InterfaceAddress> held = SystemFacts::interfaceAddresses();
    for (const QString& name : SystemFacts::list(QStringLiteral("sys/class/net"))) {
        const QString dir = QStringLiteral("sys/class/net/") + name + QLatin1Char('/');
        if (name == QLatin1String("lo") || SystemFacts::readLine(dir + QStringLiteral("type")) == QLatin1String("772"))
            continue;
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
        // A bridge without any port carries no link, whatever the kernel
        // says: one that never had a port keeps carrier 1 on current kernels.
        const QString ports = dir + QStringLiteral("brif");
        if (SystemFacts::exists(ports) && SystemFacts::list(ports).isEmpty()) nic.running = false;
        nic.gateways = defaultGateways(table, name);
        const std::optional<Lease> lease = readLease(nic);
        nic.dhcp = lease.has_value();
        nic.dhcpServer = lease ? lease->server : QString();
        list.append(nic);
    }
    std::stable_sort(list.begin(), list.end(),
                     [](const InterfaceFacts& a, const InterfaceFacts& b) { return a.index < b.index; });
    return list;
}

} // namespace kestrim
