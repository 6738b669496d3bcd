#pragma once
// The fixture roots of the diagnostic's kernel facts.
#include "diag/engine/SystemFacts.h"

#include <QFileInfo>
#include <QMap>
#include <QString>

inline QString diagRoot(const char* name) {
    return QStringLiteral(ZHQ_TEST_FIXTURES "/diag/") + QLatin1String(name);
}

// Empty where /proc shows the kernel's settings and network (/proc/sys,
// /proc/net), which Kestrim reads of this machine; else why not: a /proc
// mounted subset=pid shows the processes alone, and the tests of this
// machine's facts skip with this reason.
inline QString machineFactsHidden() {
    for (const char* path : {"/proc/sys/kernel", "/proc/net"})
        if (!QFileInfo::exists(QLatin1String(path)))
            return QStringLiteral("%1, which Kestrim reads of this machine, is hidden (a /proc mounted subset=pid)")
                .arg(QLatin1String(path));
    return QString();
}

// Puts the kernel's addresses in while it lives (the kernel keeps them in no
// file a fixture tree could hold).
class ScopedAddresses {
public:
    explicit ScopedAddresses(QList<kestrim::InterfaceAddress> addresses)
        : m_previous(kestrim::SystemFacts::setAddressProbe([addresses] { return addresses; })) {}
    ~ScopedAddresses() { kestrim::SystemFacts::setAddressProbe(m_previous); }
    ScopedAddresses(const ScopedAddresses&) = delete;
    ScopedAddresses& operator=(const ScopedAddresses&) = delete;

private:
    kestrim::SystemFacts::AddressProbe m_previous;
};

// Stands in for the kernel while it lives: its routes for packets to the
// internet, IPv4 and IPv6 (none where it sends nothing), in place of the
// choice modelled from the fixture's routing table files.
class ScopedKernelRoutes {
public:
    ScopedKernelRoutes(std::optional<kestrim::Route> ipv4, std::optional<kestrim::Route> ipv6)
        : m_previous(kestrim::SystemFacts::setRouteProbe(
              [ipv4, ipv6](bool askedIPv6) { return askedIPv6 ? ipv6 : ipv4; })) {}
    ~ScopedKernelRoutes() { kestrim::SystemFacts::setRouteProbe(m_previous); }
    ScopedKernelRoutes(const ScopedKernelRoutes&) = delete;
    ScopedKernelRoutes& operator=(const ScopedKernelRoutes&) = delete;

private:
    kestrim::SystemFacts::RouteProbe m_previous;
};

// A fixture machine: its tree as the facts root and the addresses its
// kernel held.
class FixtureMachine {
public:
    explicit FixtureMachine(const char* name) : m_root(diagRoot(name)), m_addresses(addressesOf(name)) {}

private:
    static QList<kestrim::InterfaceAddress> addressesOf(const char* name) {
        static const QMap<QString, QList<kestrim::InterfaceAddress>> machines{
            {"intel-ws",
             {{"lo", "127.0.0.1", 8, false},
              {"enp3s0", "192.168.1.23", 24, false},
              {"wlp2s0", "10.0.4.17", 16, false},
              {"lo", "::1", 128, true},
              {"enp3s0", "fe80::a1b:2cff:fe3d:4e5f", 64, true},
              {"wlp2s0", "fe80::b2c3:d4ff:fee5:f607", 64, true}}},
            {"amd-ws",
             {{"eno1", "192.168.1.40", 24, false},
              {"eno1", "192.168.1.41", 24, false},
              {"eno2", "192.168.16.9", 24, false}}}};
        return machines.value(QLatin1String(name));
    }

    kestrim::ScopedFactsRoot m_root;
    ScopedAddresses m_addresses;
};
