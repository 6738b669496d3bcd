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
    // The gateway of the route the kernel takes for IPv4 packets to the
    // internet, where that route leaves by this interface; "" where it leaves
    // by another, names no gateway, or the kernel sends nothing.
    QString gateway;
    // Its first global IPv6 address (neither link-local nor site-local) the
    // kernel sends from, a stable one before a temporary one and a
    // deprecated one only where it holds no other, and that address's prefix
    // length; "" without one. An address still tentative, or whose duplicate
    // check failed, is never taken (/proc/net/if_inet6). On IPv6 alone, the
    // card the kernel's IPv6 route leaves by without a global address of its
    // own has the one its packets are sent from, held on loopback or another
    // card.
    QString globalIPv6, globalIPv6Prefix;
    // The gateway of the kernel's route for IPv6 packets to the internet, as
    // gateway for IPv4.
    QString ipv6Gateway;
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
// The interface of the route the kernel takes for IPv4 packets to the
// internet; where it sends none, the interface of its route for IPv6 packets
// where that interface counts by its IPv6 address; "" where it sends
// neither.
QString defaultRouteInterface();
// The name of a PCI device from pci.ids below the facts root ("" when unknown).
QString pciName(const QString& vendorId, const QString& deviceId);
// The PCI name of the device in a sysfs device folder (relative to the facts
// root), else "vendor:device" ids; "" when it is no PCI device.
QString pciDeviceText(const QString& deviceDir);
// The host's name as the kernel knows it.
QString kernelHostName();

} // namespace kestrim
