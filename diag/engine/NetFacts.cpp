#include "diag/engine/NetFacts.h"

#include "diag/engine/SystemFacts.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QtEndian>
#include <algorithm>

namespace kestrim {
namespace {

struct Route {
    QString iface;
    quint32 destination = 0, gateway = 0, mask = 0;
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
        list.append({f[0], routeAddress(f[1]), routeAddress(f[2]), routeAddress(f[7])});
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

quint32 parseDotted(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4) return 0;
    quint32 address = 0;
    for (const QString& p : parts) {
        bool ok = false;
        const uint octet = p.toUInt(&ok);
        if (!ok || octet > 255) return 0;
        address = address << 8 | octet;
    }
    return address;
}

// The local addresses of the main routing table.
QList<quint32> localAddresses() {
    QList<quint32> found;
    QString pending;
    for (const QString& raw : SystemFacts::readText(QStringLiteral("proc/net/fib_trie")).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1String("|-- "))) pending = line.mid(4);
        else if (line.startsWith(QLatin1String("/32 host LOCAL")) && !pending.isEmpty()) {
            const quint32 a = parseDotted(pending);
            if (a && !found.contains(a)) found.append(a);
        }
    }
    return found;
}

QString readLease(const InterfaceFacts& nic, bool* found) {
    // dhclient writes one lease block per interface; the last one counts.
    for (const QString& file : {QStringLiteral("var/lib/dhcp/dhclient.%1.leases").arg(nic.name),
                                QStringLiteral("var/lib/dhcp/dhclient.leases")}) {
        const QString text = SystemFacts::readText(file);
        QString server;
        for (const QString& block : text.split(QStringLiteral("lease {"))) {
            if (!block.contains(QStringLiteral("interface \"%1\"").arg(nic.name))) continue;
            static const QRegularExpression id(QStringLiteral("option dhcp-server-identifier ([0-9.]+);"));
            const auto m = id.match(block);
            if (m.hasMatch()) server = m.captured(1);
        }
        if (!server.isEmpty()) {
            *found = true;
            return server;
        }
    }
    // systemd-networkd keeps the lease by interface index.
    const QString lease = SystemFacts::readText(QStringLiteral("run/systemd/netif/leases/%1").arg(nic.index));
    static const QRegularExpression server(QStringLiteral("(?m)^SERVER_ADDRESS=(\\S+)"));
    const auto m = server.match(lease);
    *found = m.hasMatch();
    return m.hasMatch() ? m.captured(1) : QString();
}

// "fe800000000000000000000000000001" -> "fe80::1"
QString ipv6Text(const QString& hex) {
    QList<uint> groups;
    for (int i = 0; i < 8; ++i)
        groups.append(hex.mid(4 * i, 4).toUInt(nullptr, 16));
    // The longest run of two or more zero groups becomes "::".
    int bestStart = -1, bestLength = 1;
    for (int i = 0; i < 8;) {
        int j = i;
        while (j < 8 && groups[j] == 0)
            ++j;
        if (j - i > bestLength) {
            bestStart = i;
            bestLength = j - i;
        }
        i = j > i ? j : i + 1;
    }
    QStringList parts;
    for (int i = 0; i < 8; ++i) {
        if (i == bestStart) {
            parts.append(i == 0 ? QStringLiteral(":") : QString());
            i += bestLength - 1;
            if (i == 7) parts.append(QString());
            continue;
        }
        parts.append(QString::number(groups[i], 16));
    }
    return parts.join(QLatin1Char(':'));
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
        if (r.destination == 0 && r.mask == 0) return r.iface;
    return QString();
}

QList<InterfaceFacts> networkInterfaces() {
    QList<InterfaceFacts> list;
    const QList<Route> table = routes();
    const QList<quint32> locals = localAddresses();
    const QString inet6 = SystemFacts::readText(QStringLiteral("proc/net/if_inet6"));
    for (const QString& name : SystemFacts::list(QStringLiteral("sys/class/net"))) {
        const QString dir = QStringLiteral("sys/class/net/") + name + QLatin1Char('/');
        if (name == QLatin1String("lo") || SystemFacts::readLine(dir + QStringLiteral("type")) == QLatin1String("772"))
            continue;
        InterfaceFacts nic;
        nic.name = name;
        nic.index = SystemFacts::readLine(dir + QStringLiteral("ifindex")).toInt();
        nic.mac = SystemFacts::readLine(dir + QStringLiteral("address")).toUpper();
        nic.description = pciDeviceText(dir + QStringLiteral("device"));
        if (nic.description.isEmpty()) nic.description = name;
        for (const Route& r : table) {
            if (r.iface != name) continue;
            if (r.destination == 0 && r.mask == 0) {
                nic.gateway = dotted(r.gateway);
                continue;
            }
            for (const quint32 a : locals)
                if ((a & r.mask) == r.destination && !nic.addresses.contains(dotted(a))) {
                    nic.addresses.append(dotted(a));
                    nic.subnets.append(dotted(r.mask));
                }
        }
        for (const QString& line : inet6.split(QLatin1Char('\n'))) {
            const QStringList f = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (f.size() < 6 || f[5] != name) continue;
            nic.addresses.append(ipv6Text(f[0]));
            nic.subnets.append(QString::number(f[2].toInt(nullptr, 16)));
        }
        nic.dhcpServer = readLease(nic, &nic.dhcp);
        list.append(nic);
    }
    std::stable_sort(list.begin(), list.end(),
                     [](const InterfaceFacts& a, const InterfaceFacts& b) { return a.index < b.index; });
    return list;
}

} // namespace kestrim
