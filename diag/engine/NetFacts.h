#pragma once
// The network facts of the kernel: interfaces, addresses, routes, name
// servers and DHCP leases, read below the facts root.
#include <QString>
#include <QStringList>

namespace kestrim {

struct InterfaceFacts {
    QString name;
    int index = 0;
    QString description; // the card's PCI name, else its ids, else the interface name
    QString mac;
    QStringList addresses; // IPv4 first, then IPv6
    QStringList subnets;   // masks of the IPv4 addresses, prefix lengths of the IPv6 ones
    QString gateway;       // the default route's gateway through this interface
    bool dhcp = false;
    QString dhcpServer;
};

// Every interface but loopback, in the kernel's index order.
QList<InterfaceFacts> networkInterfaces();
// The interface of the default route, "" without one.
QString defaultRouteInterface();
// The name of a PCI device from pci.ids below the facts root ("" when unknown).
QString pciName(const QString& vendorId, const QString& deviceId);
// The PCI name of the device in a sysfs device folder (relative to the facts
// root), else "vendor:device" ids; "" when it is no PCI device.
QString pciDeviceText(const QString& deviceDir);
// The host's name as the kernel knows it.
QString kernelHostName();

} // namespace kestrim
