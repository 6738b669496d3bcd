#pragma once
// The network facts of the kernel: interfaces, addresses, routes and DHCP
// leases (dhclient, systemd-networkd, NetworkManager), read below the facts
// root.
#include <QString>
#include <QStringList>

namespace kestrim {

struct InterfaceFacts {
    QString name;
    int index = 0;
    QString description; // the card's PCI name, else its ids, else the interface name
    QString mac;
    bool up = false;       // the interface is up
    bool running = false;  // its link is running (IFF_RUNNING, or carrier 1), never for a bridge without ports
    bool hasIPv4 = false;
    QStringList addresses; // every address it holds, IPv4 first, then IPv6
    QStringList subnets;   // masks of the IPv4 addresses, prefix lengths of the IPv6 ones
    // The gateways of the IPv4 default routes through this interface, lowest
    // metric first, up to the first default route that leaves by no card
    // (none where that route comes first); a default route without a
    // gateway adds none.
    QStringList gateways;
    // Its first global IPv6 address (neither link-local nor site-local) the
    // kernel sends from, a stable one before a temporary one and a
    // deprecated one only where it holds no other, and that address's prefix
    // length; "" without one. An address still tentative, or whose duplicate
    // check failed, is never taken (/proc/net/if_inet6).
    QString globalIPv6, globalIPv6Prefix;
    // The gateways of the IPv6 default routes through this interface, as
    // gateways for IPv4.
    QStringList ipv6Gateways;
    // It counts by its global IPv6 address: it holds one, and no card whose
    // link runs holds an IPv4 address (a machine on IPv6 alone).
    bool byIPv6 = false;
    bool dhcp = false;     // a current DHCP lease for an address the card holds
    QString dhcpServer;    // its server, where the lease names it
    // Enabled for IP: up, its link running, and holding an IPv4 address or
    // counting by its IPv6 one. A card without a link (no cable, a bridge
    // without ports) keeps its address, so the address alone does not count.
    bool ipEnabled() const { return up && running && (hasIPv4 || byIPv6); }
};

// Every interface but loopback, in the kernel's index order, with every
// address the kernel holds for it, whatever the routes.
QList<InterfaceFacts> networkInterfaces();
// The interface of the IPv4 default route the kernel takes first; without
// one, the interface of the IPv6 default route taken first where that
// interface counts by its IPv6 address; "" without either. A default route
// that leaves by no card, taken first, is none.
QString defaultRouteInterface();
// The name of a PCI device from pci.ids below the facts root ("" when unknown).
QString pciName(const QString& vendorId, const QString& deviceId);
// The PCI name of the device in a sysfs device folder (relative to the facts
// root), else "vendor:device" ids; "" when it is no PCI device.
QString pciDeviceText(const QString& deviceDir);
// The host's name as the kernel knows it.
QString kernelHostName();

} // namespace kestrim
