// The workstation probes: tables of the processor, memory, display and
// network rules, and the probes over fixture roots.
#include "diag/engine/DeviceProbes.h"
#include "diag/engine/Folders.h"
#include "diag/engine/NetFacts.h"
#include "diag/engine/PrinterInfos.h"
#include "diag/engine/Probes.h"
#include "diag/engine/Registry.h"
#include "diag/engine/SystemFacts.h"

#include "diagfixture.h"
#include "registry/hivefixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>

#include <arpa/inet.h>

using namespace kestrim;
namespace reg = platform::registry;

namespace {

// Kernel facts on or off for one test.
class FactsFlag {
public:
    explicit FactsFlag(bool on) : m_previous(gbWMIAvailable) { gbWMIAvailable = on; }
    ~FactsFlag() { gbWMIAvailable = m_previous; }

private:
    bool m_previous;
};

} // namespace

TEST(DiagProbes, ProcessorModelTable) {
    const struct {
        const char* vendor;
        const char* identifier;
        const char* model;
    } cases[] = {{"GenuineIntel", "x86 Family 15 Model 2 Stepping 9", "Intel Pentium 4"},
                 {"GenuineIntel", "x86 Family 6 Model 10 Stepping 1", "Intel Pentium III Xeon"},
                 {"GenuineIntel", "x86 Family 6 Model 158 Stepping 10", "unbekannte CPU"},
                 {"GenuineIntel", "x86 Family 4 Model 7 Stepping 0", "Intel 486 DX2"},
                 {"AuthenticAMD", "x86 Family 6 Model 4 Stepping 2", "AMD Athlon Thunderbird (Socket A)"},
                 {"AuthenticAMD", "x86 Family 5 Model 2 Stepping 0", "AMD K5"},
                 {"AuthenticAMD", "x86 Family 25 Model 33 Stepping 0", "unbekannte CPU"},
                 {"CyrixInstead", "x86 Family 5 Model 4 Stepping 0", ""},
                 {"GenuineIntel", "unbekannt", "unbekannte CPU"}};
    for (const auto& c : cases)
        EXPECT_EQ(CPU::modelName(c.vendor, c.identifier), c.model) << c.identifier;
}

TEST(DiagProbes, ClockSnapping) {
    const int cases[][2] = {{95, 90}, {96, 100}, {57, 60}, {69, 66}, {461, 466}, {1050, 1050}, {2400, 2400},
                            {1004, 1000}, {2205, 2200}, {2206, 2206}, {30, 30}};
    for (const auto& c : cases)
        EXPECT_EQ(CPU::snapClock(c[0]), c[1]) << c[0];
}

TEST(DiagProbes, MemorySizesAndScreenTexts) {
    QLocale::setDefault(QLocale::c());
    const struct {
        double bytes;
        const char* text;
    } sizes[] = {{512.0 * 1024 * 1024, "512.0 MB"},
                 {1024.0 * 1024 * 1024, "1.0 GB"},
                 {4.0 * 1024 * 1024 * 1024 * 0.9975, "3.99 GB"},
                 {1.5 * 1024, "1.5 KB"},
                 {1234.0 * 1024 * 1024 * 1024, "1,234.0 GB"}};
    for (const auto& s : sizes)
        EXPECT_EQ(Memory::FormatMemorySize(s.bytes), s.text) << s.bytes;
    QLocale::setDefault(QLocale::system());

    EXPECT_EQ(GrafikInfos::GetColorDepth(32), "4294967296 Farben (True Color)");
    EXPECT_EQ(GrafikInfos::GetColorDepth(24), "16777216 Farben (True Color)");
    EXPECT_EQ(GrafikInfos::GetColorDepth(16), "65536 Farben (High Color)");
    EXPECT_EQ(GrafikInfos::GetColorDepth(8), "256 Farben (256 Color)");
    EXPECT_EQ(GrafikInfos::GetColorDepth(4), "16 Farben (16 Color)");
    EXPECT_EQ(GrafikInfos::GetColorDepth(15), "32768 Farben");
    EXPECT_EQ(GrafikInfos::GetRefreshRate(60), "60 Hz (User-selected)");
    EXPECT_EQ(GrafikInfos::GetRefreshRate(1), "1 Hz (Hardware default)");
    EXPECT_EQ(GrafikInfos::GetResolution(1280, 1024), "1280 x 1024 Pixel");
}

TEST(DiagProbes, IntelWorkstationFacts) {
    FixtureMachine machine("intel-ws");
    FactsFlag facts(true);
    EXPECT_EQ(CPU::GetCPUVendor(), "GenuineIntel");
    EXPECT_EQ(CPU::GetCPUIdentifier(), "x86 Family 6 Model 158 Stepping 10");
    CPU::GetWMICPUInfos();
    EXPECT_EQ(gDeviceInfos().CPUModel, "Intel(R) Core(TM) i5-8500 CPU @ 3.00GHz");
    EXPECT_EQ(CPU::GetCPUClock(), "3000 MHz");
    QString total, free;
    QLocale::setDefault(QLocale::c());
    Memory::GetRAMInfo(total, free);
    QLocale::setDefault(QLocale::system());
    EXPECT_EQ(total, "15.56 GB");
    EXPECT_EQ(free, "12.0 GB");
    GrafikInfos::GetWMIVGAInfos();
    EXPECT_EQ(gDeviceInfos().VideoController1, "Intel Corporation CoffeeLake-S GT2 [UHD Graphics 630]");
    EXPECT_EQ(gDeviceInfos().VideoController2, "NVIDIA Corporation GP107 [GeForce GTX 1050 Ti]");
    EXPECT_EQ(Hardware::GetSoundState(), "installed");
    EXPECT_EQ(Hardware::GetMouseName(), "Logitech USB Optical Mouse");
    EXPECT_EQ(WinVerInfo32::GetOSVersionText(), "Debian GNU/Linux 12 (bookworm) (kernel 6.1.0-18-amd64)");
    EXPECT_EQ(WinVerInfo32::fnOSArchitecture(), " x64");
    WinVerInfo32::FillVersionInfo();
    EXPECT_EQ(WinVerInfo32::Version().PlatformName, "Linux");
    EXPECT_EQ(WinVerInfo32::Version().VersionText, "6.1");
    EXPECT_EQ(WinVerInfo32::Version().BuildText, "0-18-amd64");
    EXPECT_EQ(WinVerInfo32::GetWindowsCode(), "");
    EXPECT_TRUE(IsAdmin::isAdministrator(1000, "kim"));
    EXPECT_TRUE(IsAdmin::isAdministrator(0, "root"));
    EXPECT_FALSE(IsAdmin::isAdministrator(1001, "ann"));
    EXPECT_EQ(WorkstationInfos::GetHostName(), "kim-pc");

    // The card on 10.x is chosen although another comes first.
    Netzwerk::GetWMINetInfos();
    const NetInfos& n = gNetInfos();
    EXPECT_EQ(n.NICType, "Intel Corporation Wireless-AC 9560 [Jefferson Peak]");
    EXPECT_EQ(n.MACAddress, "B0:C3:D4:E5:F6:07");
    EXPECT_EQ(n.IPAddress, "10.0.4.17"); // the IPv6 address is cut off
    EXPECT_EQ(n.SubnetMask, "255.255.0.0");
    EXPECT_EQ(n.Gateway, "");
    EXPECT_EQ(n.DNSServer, "192.168.1.1 10.0.0.53");
    EXPECT_EQ(n.DNSDomain, "corvalis.example");
    EXPECT_EQ(n.DNSSuffix, "corvalis.example lab.corvalis.example");
    EXPECT_EQ(n.DHCPActive, "True");
    EXPECT_EQ(n.DHCPServer, "10.0.0.1");
    EXPECT_EQ(Internet::GetConnectionType(), "LAN");
    EXPECT_TRUE(Internet::InternetStateAvailable());
    InstalledPrograms::CollectInstalledPrograms();
    EXPECT_EQ(InstalledPrograms::GetOtherBrowsers(), "Firefox ESR");
}

TEST(DiagProbes, AmdWorkstationTakesTheLastCardAndTheModem) {
    FixtureMachine machine("amd-ws");
    FactsFlag facts(true);
    EXPECT_EQ(CPU::GetCPUVendor(), "AuthenticAMD");
    EXPECT_EQ(CPU::GetCPUModelName(), "unbekannte CPU");
    EXPECT_EQ(CPU::GetCPUClock(), "3800 MHz");
    Netzwerk::GetWMINetInfos();
    EXPECT_EQ(gNetInfos().NICType, "eno2");
    EXPECT_EQ(gNetInfos().IPAddress, "192.168.16.9");
    // NetworkManager's own client leased it and keeps no server in its lease.
    EXPECT_EQ(gNetInfos().DHCPActive, "True");
    EXPECT_EQ(gNetInfos().DHCPServer, "");
    EXPECT_EQ(Internet::GetConnectionType(), "Modem");
    // Two IPv4 addresses and no IPv6 one are both kept.
    const auto cards = networkInterfaces();
    ASSERT_EQ(cards.size(), 2);
    EXPECT_EQ(cards[0].addresses, (QStringList{"192.168.1.40", "192.168.1.41"}));
    // NetworkManager running dhclient: the lease of the device's connection.
    EXPECT_TRUE(cards[0].dhcp);
    EXPECT_EQ(cards[0].dhcpServer, "192.168.1.1");
    EXPECT_EQ(Hardware::GetSoundState(), "not installed");
    EXPECT_EQ(Hardware::GetMouseName(), "unknown");
    EXPECT_EQ(WinVerInfo32::GetOSVersionText(), "Linux (kernel 6.12.6-amd64)");
}

namespace {

// A card of a fixture root; a card that is down has no carrier to read. A
// bridge lists its ports in brif.
struct Card {
    QString name;
    int index;
    bool up;
    bool carrier;
    bool bridge = false;
    QStringList ports = {};
};

void writeText(const QString& path, const QString& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << qPrintable(path);
    f.write(text.toUtf8());
}

// A root with the given cards, route lines (IPv4, then IPv6) and the lines
// of the kernel's IPv6 address states.
void writeNetRoot(const QString& root, const QList<Card>& cards, const QString& routes,
                  const QString& ipv6Routes = QString(), const QString& ipv6States = QString()) {
    for (const Card& card : cards) {
        const QString dir = root + "/sys/class/net/" + card.name + "/";
        writeText(dir + "ifindex", QString::number(card.index) + "\n");
        writeText(dir + "type", "1\n");
        writeText(dir + "address", "02:00:00:00:00:0" + QString::number(card.index) + "\n");
        writeText(dir + "flags", card.up ? "0x1003\n" : "0x1002\n");
        if (card.up) writeText(dir + "carrier", card.carrier ? "1\n" : "0\n");
        if (card.bridge) QDir().mkpath(dir + "brif");
        for (const QString& port : card.ports)
            writeText(dir + "brif/" + port, "");
    }
    writeText(root + "/proc/net/route",
              "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n" + routes);
    writeText(root + "/proc/net/ipv6_route", ipv6Routes);
    writeText(root + "/proc/net/if_inet6", ipv6States);
}

// The network facts the probe finds below root, the kernel holding addresses.
NetInfos netInfosOf(const QString& root, const QList<InterfaceAddress>& addresses) {
    ScopedFactsRoot facts(root);
    ScopedAddresses held(addresses);
    gNetInfos() = NetInfos();
    Netzwerk::GetWMINetInfos();
    return gNetInfos();
}

// A line of /proc/net/route: a default route through iface, via gateway
// (hexadecimal as the kernel writes it; "00000000" for none) at metric.
QString defaultRoute(const char* iface, const char* gateway, int metric) {
    const bool via = QLatin1String(gateway) != QLatin1String("00000000");
    return QString("%1\t00000000\t%2\t%3\t0\t0\t%4\t00000000\t0\t0\t0\n")
        .arg(iface, gateway, via ? "0003" : "0001")
        .arg(metric);
}

// A line of /proc/net/ipv6_route: a default route through iface, via
// gateway ("" for none) at metric; an unreachable one where reject is set;
// only for packets from the /64 prefix from where one is given.
QString ipv6DefaultRoute(const char* iface, const char* gateway, uint metric, bool reject = false,
                         const char* from = "") {
    const auto hex = [](const char* address) {
        in6_addr a{};
        if (*address) {
            EXPECT_EQ(::inet_pton(AF_INET6, address, &a), 1) << address;
        }
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(a.s6_addr), 16).toHex());
    };
    const uint flags = reject ? 0x00200200 : *gateway ? 0x0003 : 0x0001;
    return QString("%1 00 %2 %3 %4 %5 00000001 00000000 %6 %7\n")
        .arg(hex(""), hex(from), QString(*from ? "40" : "00"), hex(gateway))
        .arg(metric, 8, 16, QChar('0'))
        .arg(flags, 8, 16, QChar('0'))
        .arg(iface, 8);
}

// A line of /proc/net/if_inet6: a global address of iface (index 3, a /64)
// in the state flags (the kernel's IFA_F_ flags).
QString ipv6State(const char* iface, const char* address, uint flags) {
    in6_addr a{};
    EXPECT_EQ(::inet_pton(AF_INET6, address, &a), 1) << address;
    return QString("%1 03 40 00 %2 %3\n")
        .arg(QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(a.s6_addr), 16).toHex()))
        .arg(flags, 2, 16, QChar('0'))
        .arg(iface, 8);
}

} // namespace

// A card on IPv6 alone (a global address, an IPv6 default route, no IPv4
// address) counts where no card whose link runs holds an IPv4 address, and
// shows its first global address, that address's prefix length and the
// gateway of the IPv6 default route the kernel takes where that route leaves
// by it; the connection type follows that route. Its address is one in use: not tentative, not failed, not
// deprecated, and a stable one before a temporary one. The card the route
// leaves by without a global address of its own shows the machine's, which
// the kernel sends from. Wherever IPv4 runs nothing changes.
TEST(DiagProbes, ACardOnIPv6AloneCountsWhereNoIPv4LinkRuns) {
    FactsFlag facts(true);
    const QString ipv4Default = defaultRoute("eth0", "0132A8C0", 0);
    const InterfaceAddress ipv4{"eth0", "192.168.50.2", 24, false};
    const InterfaceAddress linkLocal{"eth1", "fe80::2", 64, true};
    const InterfaceAddress global{"eth1", "2001:db8:5::10", 64, true};
    const InterfaceAddress second{"eth1", "2001:db8:5::11", 64, true};
    const InterfaceAddress onLoopback{"lo", "2001:db8:5::10", 128, true};
    const InterfaceAddress onEth0{"eth0", "2001:db8:5::20", 64, true};
    const QString viaEth1 = ipv6DefaultRoute("eth1", "2001:db8:5::1", 1024);
    // The states as the kernel writes them: a permanent address (0x80)
    // still tentative (0x40), whose duplicate check failed (0x08) or
    // deprecated (0x20); a temporary one (0x01).
    const auto globalIn = [](uint flags) { return ipv6State("eth1", "2001:db8:5::10", flags); };
    const auto secondIn = [](uint flags) { return ipv6State("eth1", "2001:db8:5::11", flags); };
    const struct {
        const char* layout;
        bool eth0Runs;
        QList<InterfaceAddress> addresses;
        QString routes, ipv6Routes;
        const char* card;
        const char* address;
        const char* mask;
        const char* gateway;
        const char* connection;
        QString states = {};
    } cases[] = {
        {"IPv6 alone", false, {linkLocal, global, second}, "", viaEth1, "eth1", "2001:db8:5::10", "64",
         "2001:db8:5::1", "LAN"},
        // The kernel's unreachable default route (on lo), which ends each
        // table at the highest metric, leaves by no card.
        {"beside the kernel's unreachable route", false, {linkLocal, global}, "",
         viaEth1 + ipv6DefaultRoute("lo", "", 0xffffffff, true), "eth1", "2001:db8:5::10", "64", "2001:db8:5::1",
         "LAN"},
        // An unreachable (prohibit, blackhole) default route with a lower
        // metric is the one the kernel takes, and it sends nothing.
        {"after an unreachable default route with a lower metric", false, {linkLocal, global}, "",
         ipv6DefaultRoute("lo", "", 10, true) + viaEth1, "eth1", "2001:db8:5::10", "64", "", "unknown"},
        {"before an unreachable default route with a higher metric", false, {linkLocal, global}, "",
         viaEth1 + ipv6DefaultRoute("lo", "", 2048, true), "eth1", "2001:db8:5::10", "64", "2001:db8:5::1", "LAN"},
        {"two IPv6 default routes, the higher metric listed first", false, {global}, "",
         viaEth1 + ipv6DefaultRoute("eth1", "fe80::1", 100), "eth1", "2001:db8:5::10", "64", "fe80::1", "LAN"},
        // A route from a source prefix serves only the packets sent from
        // there.
        {"after a default route from a source prefix with a lower metric", false, {global}, "",
         ipv6DefaultRoute("eth1", "2001:db8:5::2", 1, false, "2001:db8:99::") + viaEth1, "eth1", "2001:db8:5::10",
         "64", "2001:db8:5::1", "LAN"},
        {"after an unreachable default route from a source prefix", false, {global}, "",
         ipv6DefaultRoute("lo", "", 1, true, "2001:db8:99::") + viaEth1, "eth1", "2001:db8:5::10", "64",
         "2001:db8:5::1", "LAN"},
        {"IPv6 default route without a gateway", false, {global}, "", ipv6DefaultRoute("eth1", "", 1024), "eth1",
         "2001:db8:5::10", "64", "", "LAN"},
        {"no IPv6 default route", false, {global}, "", "", "eth1", "2001:db8:5::10", "64", "", "unknown"},
        {"the IPv6 default route leaves by another card", false, {global}, "",
         ipv6DefaultRoute("eth0", "2001:db8:5::1", 1024), "eth1", "2001:db8:5::10", "64", "", "unknown"},
        // A link-local address alone reaches no further than the link.
        {"link-local only", false, {linkLocal}, "", viaEth1, "", "", "", "", "unknown"},
        // The card the route leaves by needs no global address of its own:
        // the kernel sends from the machine's, on loopback (a routed host's)
        // or on another card, never from one still tentative.
        {"link-local only, the machine's address on loopback", false, {onLoopback, linkLocal}, "", viaEth1, "eth1",
         "2001:db8:5::10", "128", "2001:db8:5::1", "LAN"},
        {"link-local only, the machine's address on another card", true, {onEth0, linkLocal}, "", viaEth1, "eth1",
         "2001:db8:5::20", "64", "2001:db8:5::1", "LAN"},
        {"link-local only, the machine's address on loopback still tentative", false, {onLoopback, linkLocal}, "",
         viaEth1, "", "", "", "", "unknown", ipv6State("lo", "2001:db8:5::10", 0xc0)},
        // An IPv4 card without a link leaves the IPv6 card counting.
        {"after an IPv4 card without a link", false, {ipv4, global}, ipv4Default, viaEth1, "eth1",
         "2001:db8:5::10", "64", "2001:db8:5::1", "LAN"},
        // Wherever IPv4 runs, its card is shown, not the IPv6 one.
        {"after a running IPv4 card", true, {ipv4, linkLocal, global}, ipv4Default, viaEth1, "eth0",
         "192.168.50.2", "255.255.255.0", "192.168.50.1", "LAN"},
        {"after a running IPv4 card without a default route", true, {ipv4, global}, "", viaEth1, "eth0",
         "192.168.50.2", "255.255.255.0", "", "unknown"},
        // What is sent into the loopback card comes back: nothing leaves.
        {"after a running IPv4 card whose default route leads into the loopback card", true, {ipv4, global},
         defaultRoute("lo", "00000000", 0), viaEth1, "eth0", "192.168.50.2", "255.255.255.0", "", "unknown"},
        // An IPv4 default route that leaves by no card gives no connection.
        {"beside an IPv4 unreachable default route alone", false, {global},
         "*\t00000000\t00000000\t0201\t0\t0\t0\t00000000\t0\t0\t0\n", "", "eth1", "2001:db8:5::10", "64", "",
         "unknown"},
        // The first global address in use, whatever comes before it.
        {"a tentative address first", false, {linkLocal, global, second}, "", viaEth1, "eth1", "2001:db8:5::11",
         "64", "2001:db8:5::1", "LAN", globalIn(0xc0) + secondIn(0x80)},
        {"an address whose duplicate check failed first", false, {linkLocal, global, second}, "", viaEth1, "eth1",
         "2001:db8:5::11", "64", "2001:db8:5::1", "LAN", globalIn(0xc8) + secondIn(0x80)},
        {"a deprecated address first", false, {linkLocal, global, second}, "", viaEth1, "eth1", "2001:db8:5::11",
         "64", "2001:db8:5::1", "LAN", globalIn(0xa0) + secondIn(0x80)},
        {"a temporary address before the stable one", false, {linkLocal, global, second}, "", viaEth1, "eth1",
         "2001:db8:5::11", "64", "2001:db8:5::1", "LAN", globalIn(0x01) + secondIn(0x80)},
        {"a temporary address where the stable one is deprecated", false, {linkLocal, second, global}, "", viaEth1,
         "eth1", "2001:db8:5::10", "64", "2001:db8:5::1", "LAN", globalIn(0x01) + secondIn(0xa0)},
        {"a deprecated temporary address first", false, {linkLocal, global, second}, "", viaEth1, "eth1",
         "2001:db8:5::11", "64", "2001:db8:5::1", "LAN", globalIn(0x21) + secondIn(0x01)},
        // Where every global address is deprecated the kernel still sends
        // from one: a deprecated address is the last choice, a stable one
        // before a temporary one, never one tentative or failed.
        {"every address deprecated", false, {linkLocal, global, second}, "", viaEth1, "eth1", "2001:db8:5::10",
         "64", "2001:db8:5::1", "LAN", globalIn(0xa0) + secondIn(0xa0)},
        {"a deprecated temporary address before a deprecated stable one", false, {linkLocal, global, second}, "",
         viaEth1, "eth1", "2001:db8:5::11", "64", "2001:db8:5::1", "LAN", globalIn(0x21) + secondIn(0xa0)},
        {"a tentative address before a deprecated one", false, {linkLocal, global, second}, "", viaEth1, "eth1",
         "2001:db8:5::11", "64", "2001:db8:5::1", "LAN", globalIn(0xc0) + secondIn(0xa0)},
        {"deprecated, but tentative or failed", false, {linkLocal, global, second}, "", viaEth1, "", "", "", "",
         "unknown", globalIn(0xe0) + secondIn(0xa8)},
        // A card whose global addresses are none in use counts no more than
        // one with a link-local address alone.
        {"no global address in use", false, {linkLocal, global, second}, "", viaEth1, "", "", "", "", "unknown",
         globalIn(0xc8) + secondIn(0xc0)},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        writeNetRoot(dir.path(), {{"eth0", 2, true, c.eth0Runs}, {"eth1", 3, true, true}}, c.routes,
                     c.ipv6Routes, c.states);
        const NetInfos n = netInfosOf(dir.path(), c.addresses);
        EXPECT_EQ(n.NICType, c.card) << c.layout;
        EXPECT_EQ(n.IPAddress, c.address) << c.layout;
        EXPECT_EQ(n.SubnetMask, c.mask) << c.layout;
        EXPECT_EQ(n.Gateway, c.gateway) << c.layout;
        ScopedFactsRoot root(dir.path());
        ScopedAddresses held(c.addresses);
        EXPECT_EQ(Internet::GetConnectionType(), c.connection) << c.layout;
    }
    // A dial-up link on IPv6 alone is a modem connection.
    QTemporaryDir dir;
    writeNetRoot(dir.path(), {{"ppp0", 2, true, true}}, "", ipv6DefaultRoute("ppp0", "", 1024));
    ScopedFactsRoot root(dir.path());
    ScopedAddresses held({{"ppp0", "2001:db8:7::2", 128, true}});
    EXPECT_EQ(Internet::GetConnectionType(), "Modem");
}

// Where the kernel is asked, its own route for a packet to the internet
// counts, whatever the routing table files show: a policy rule that sends
// the packets to a table with an unreachable default route (a VPN's kill
// switch) leaves no connection beside the main table's default route; a VPN's
// table gives the VPN's card and gateway. The end-to-end test asks the real
// kernel in network namespaces.
TEST(DiagProbes, TheKernelsOwnRouteCountsOverTheTableFiles) {
    FactsFlag facts(true);
    const InterfaceAddress ipv4{"eth0", "192.168.50.2", 24, false};
    const InterfaceAddress vpn{"eth1", "172.16.8.2", 24, false};
    const InterfaceAddress ipv6{"eth1", "2001:db8:5::10", 64, true};
    const QString viaEth0 = defaultRoute("eth0", "0132A8C0", 100);
    const QString viaEth1 = ipv6DefaultRoute("eth1", "2001:db8:5::1", 1024);
    const struct {
        const char* layout;
        QList<InterfaceAddress> addresses;
        QString routes, ipv6Routes;
        std::optional<Route> kernel, ipv6Kernel;
        const char* card;
        const char* gateway;
        const char* connection;
    } cases[] = {
        {"IPv4 kill switch", {ipv4}, viaEth0, "", std::nullopt, std::nullopt, "eth0", "", "unknown"},
        {"IPv6 kill switch", {ipv6}, "", viaEth1, std::nullopt, std::nullopt, "eth1", "", "unknown"},
        {"a VPN's table", {ipv4, vpn}, viaEth0, "", Route{"eth1", "172.16.8.1", "172.16.8.2"}, std::nullopt, "eth1",
         "172.16.8.1", "LAN"},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        writeNetRoot(dir.path(), {{"eth0", 2, true, true}, {"eth1", 3, true, true}}, c.routes, c.ipv6Routes);
        const ScopedKernelRoutes kernel(c.kernel, c.ipv6Kernel);
        const NetInfos n = netInfosOf(dir.path(), c.addresses);
        EXPECT_EQ(n.NICType, c.card) << c.layout;
        EXPECT_EQ(n.Gateway, c.gateway) << c.layout;
        ScopedFactsRoot root(dir.path());
        ScopedAddresses held(c.addresses);
        EXPECT_EQ(Internet::GetConnectionType(), c.connection) << c.layout;
    }
}

// A default route that leaves by no card is no connection: the kernel
// writes an unreachable or prohibit route with the reject flag (0x0200), a
// blackhole or throw route without it, each with the interface "*". The
// kernel takes the default route with the lowest metric first: such a route
// before a card's default route sends nothing ("No route to host",
// "Permission denied", "Invalid argument", "Network is unreachable"), and
// the card's gateway is never asked; after it, it changes nothing.
TEST(DiagProbes, ADefaultRouteThatLeavesByNoCardIsNoConnection) {
    FactsFlag facts(true);
    const struct {
        const char* kind;
        const char* flags;
    } routes[] = {{"unreachable", "0201"}, {"prohibit", "0201"}, {"blackhole", "0001"}, {"throw", "0001"}};
    const QString viaGateway = defaultRoute("eth0", "0132A8C0", 100);
    const struct {
        const char* layout;
        bool card;
        int metric;
        const char* gateway;
        const char* connection;
    } layouts[] = {
        {"alone", false, 0, "", "unknown"},
        {"before the card's default route", true, 10, "", "unknown"},
        {"after the card's default route", true, 200, "192.168.50.1", "LAN"},
    };
    for (const auto& r : routes) {
        for (const auto& l : layouts) {
            QTemporaryDir dir;
            const QString route = QString("*\t00000000\t00000000\t%1\t0\t0\t%2\t00000000\t0\t0\t0\n")
                                      .arg(r.flags)
                                      .arg(l.metric);
            // Lowest metric first, as the kernel lists them.
            const QString table = !l.card ? route : l.metric < 100 ? route + viaGateway : viaGateway + route;
            const QList<InterfaceAddress> held =
                l.card ? QList<InterfaceAddress>{{"eth0", "192.168.50.2", 24, false}}
                       : QList<InterfaceAddress>{};
            writeNetRoot(dir.path(), l.card ? QList<Card>{{"eth0", 2, true, true}} : QList<Card>{}, table);
            const NetInfos n = netInfosOf(dir.path(), held);
            EXPECT_EQ(n.NICType, l.card ? "eth0" : "") << r.kind << ", " << l.layout;
            EXPECT_EQ(n.Gateway, l.gateway) << r.kind << ", " << l.layout;
            ScopedFactsRoot root(dir.path());
            ScopedAddresses addresses(held);
            EXPECT_EQ(Internet::GetConnectionType(), l.connection) << r.kind << ", " << l.layout;
        }
    }
}

TEST(DiagProbes, TheCardIsChosenFromEveryAddressWhateverTheRoutes) {
    FactsFlag facts(true);
    const QString defaultRoute = "eth0\t00000000\t0132A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
                                 "eth0\t0032A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
    const struct {
        const char* layout;
        bool secondUp;
        QList<InterfaceAddress> addresses;
        QString routes;
        const char* card;
        const char* address;
        const char* mask;
        const char* gateway;
    } cases[] = {
        // A card without an address, listed last, is no card for IP.
        {"down without address last", false, {{"eth0", "192.168.50.2", 24, false}}, defaultRoute, "eth0",
         "192.168.50.2", "255.255.255.0", "192.168.50.1"},
        // Brought up it holds only its link-local IPv6 address: still none.
        {"up with link-local only", true,
         {{"eth0", "192.168.50.2", 24, false}, {"eth0", "fe80::1", 64, true}, {"eth1", "fe80::2", 64, true}},
         defaultRoute, "eth0", "192.168.50.2", "255.255.255.0", "192.168.50.1"},
        // Addresses without a route that covers them: the 10.x one is chosen.
        {"addresses without routes", true,
         {{"eth0", "10.9.9.9", 32, false}, {"eth1", "192.168.7.7", 24, false}}, "", "eth0", "10.9.9.9",
         "255.255.255.255", ""},
        {"no 10.x address: the last card", true,
         {{"eth0", "192.168.50.2", 24, false}, {"eth1", "192.168.7.7", 24, false}}, defaultRoute, "eth1",
         "192.168.7.7", "255.255.255.0", ""},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        writeNetRoot(dir.path(), {{"eth0", 2, true, true}, {"eth1", 3, c.secondUp, c.secondUp}}, c.routes);
        const NetInfos n = netInfosOf(dir.path(), c.addresses);
        EXPECT_EQ(n.NICType, c.card) << c.layout;
        EXPECT_EQ(n.IPAddress, c.address) << c.layout;
        EXPECT_EQ(n.SubnetMask, c.mask) << c.layout;
        EXPECT_EQ(n.Gateway, c.gateway) << c.layout;
    }
    // No card enabled for IP: the facts stay empty.
    QTemporaryDir dir;
    writeNetRoot(dir.path(), {{"eth0", 2, false, false}}, "");
    EXPECT_EQ(netInfosOf(dir.path(), {{"eth0", "192.168.50.2", 24, false}}).NICType, "");
}

TEST(DiagProbes, OnlyACardWithARunningLinkCounts) {
    FactsFlag facts(true);
    const struct {
        const char* layout;
        QList<Card> cards;
        QList<InterfaceAddress> addresses;
        const char* card;
        const char* address;
        const char* gateway;
        const char* routeCard = "eth0"; // the card of the default route via 192.168.50.1
    } cases[] = {
        // A bridge without ports (docker0 with no container) keeps its
        // address; listed after the real card it must not replace it.
        {"bridge without carrier after the card",
         {{"eth0", 2, true, true}, {"docker0", 3, true, false, true}},
         {{"eth0", "192.168.50.2", 24, false}, {"docker0", "172.17.0.1", 16, false}},
         "eth0", "192.168.50.2", "192.168.50.1"},
        // One that never had a port keeps carrier 1 and the kernel's running
        // flag on current kernels: without a port it still has no link.
        {"bridge that never had a port after the card",
         {{"eth0", 2, true, true}, {"docker0", 3, true, true, true}},
         {{"eth0", "192.168.50.2", 24, false}, {"docker0", "172.17.0.1", 16, false, true}},
         "eth0", "192.168.50.2", "192.168.50.1"},
        // A bridge with a port is a card like any other: the machine's
        // address on a bridge over its cable.
        {"bridge over the cable",
         {{"eth0", 2, true, true}, {"br0", 3, true, true, true, {"eth0"}}},
         {{"br0", "192.168.50.2", 24, false, true}},
         "br0", "192.168.50.2", "192.168.50.1", "br0"},
        {"cable out of the only card", {{"eth0", 2, true, false}}, {{"eth0", "192.168.50.2", 24, false}}, "", "", ""},
        // The kernel's own flag counts where no carrier can be read.
        {"running by the kernel's flag",
         {{"eth0", 2, true, false}},
         {{"eth0", "192.168.50.2", 24, false, true}},
         "eth0", "192.168.50.2", "192.168.50.1"},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        writeNetRoot(dir.path(), c.cards, defaultRoute(c.routeCard, "0132A8C0", 0));
        const NetInfos n = netInfosOf(dir.path(), c.addresses);
        EXPECT_EQ(n.NICType, c.card) << c.layout;
        EXPECT_EQ(n.IPAddress, c.address) << c.layout;
        EXPECT_EQ(n.Gateway, c.gateway) << c.layout;
    }
}

TEST(DiagProbes, TheGatewayIsTheLowestMetricDefaultRoutes) {
    FactsFlag facts(true);
    const struct {
        const char* layout;
        QString routes;
        const char* gateway;
    } cases[] = {
        {"default dev without a gateway", defaultRoute("eth0", "00000000", 0), ""},
        {"default dev before a gateway",
         defaultRoute("eth0", "00000000", 50) + defaultRoute("eth0", "0132A8C0", 100), ""},
        {"default dev after a gateway",
         defaultRoute("eth0", "0132A8C0", 50) + defaultRoute("eth0", "00000000", 100), "192.168.50.1"},
        {"two gateways, the higher metric listed first",
         defaultRoute("eth0", "0132A8C0", 200) + defaultRoute("eth0", "FE32A8C0", 100), "192.168.50.254"},
        {"two gateways of equal metric: the first listed",
         defaultRoute("eth0", "FE32A8C0", 100) + defaultRoute("eth0", "0132A8C0", 100), "192.168.50.254"},
        {"another card's default route", defaultRoute("eth1", "0132A8C0", 0), ""},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        writeNetRoot(dir.path(), {{"eth0", 2, true, true}, {"eth1", 3, false, false}}, c.routes);
        EXPECT_EQ(netInfosOf(dir.path(), {{"eth0", "192.168.50.2", 24, false}}).Gateway, c.gateway) << c.layout;
    }
}

TEST(DiagProbes, OnlyACurrentLeaseOfAHeldAddressIsActive) {
    FactsFlag facts(true);
    const auto dhclient = [](const char* address, const char* expire) {
        return QString("lease {\n  interface \"eth0\";\n  fixed-address %1;\n"
                       "  option dhcp-server-identifier 192.168.50.1;\n%2}\n")
            .arg(address, expire ? QString("  expire %1;\n").arg(expire) : QString());
    };
    const QString dhclientFile = "var/lib/dhcp/dhclient.eth0.leases";
    const QString networkdFile = "run/systemd/netif/leases/2";
    const struct {
        const char* layout;
        QString file, text;
        const char* active;
        const char* server;
    } cases[] = {
        {"dhclient, expired in 2020 (UTC)", dhclientFile, dhclient("192.168.50.2", "4 2020/01/02 03:04:05"), "False", ""},
        {"dhclient, expires in 2099", dhclientFile, dhclient("192.168.50.2", "4 2099/01/01 00:00:00"), "True",
         "192.168.50.1"},
        {"dhclient, expired (epoch)", dhclientFile, dhclient("192.168.50.2", "epoch 1577934245"), "False", ""},
        {"dhclient, current (epoch)", dhclientFile, dhclient("192.168.50.2", "epoch 4102444800"), "True",
         "192.168.50.1"},
        {"dhclient, never expires", dhclientFile, dhclient("192.168.50.2", "never"), "True", "192.168.50.1"},
        {"dhclient, no end written", dhclientFile, dhclient("192.168.50.2", nullptr), "True", "192.168.50.1"},
        {"dhclient, an address the card no longer holds", dhclientFile, dhclient("192.168.9.9", "never"), "False", ""},
        {"dhclient, the newest lease expired", dhclientFile,
         dhclient("192.168.50.2", "never") + dhclient("192.168.50.2", "epoch 1577934245"), "True", "192.168.50.1"},
        {"networkd, an address the card no longer holds", networkdFile,
         "ADDRESS=192.168.9.9\nSERVER_ADDRESS=192.168.9.1\n", "False", ""},
        {"networkd, the card's address", networkdFile, "ADDRESS=192.168.50.2\nSERVER_ADDRESS=192.168.50.1\n", "True",
         "192.168.50.1"},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        writeNetRoot(dir.path(), {{"eth0", 2, true, true}}, "");
        writeText(dir.filePath(c.file), c.text);
        const NetInfos n = netInfosOf(dir.path(), {{"eth0", "192.168.50.2", 24, false}});
        EXPECT_EQ(n.DHCPActive, c.active) << c.layout;
        EXPECT_EQ(n.DHCPServer, c.server) << c.layout;
    }
}

TEST(DiagProbes, DnsServersAreTheAddressOfEachNameserverLine) {
    FactsFlag facts(true);
    const struct {
        const char* layout;
        const char* conf;
        const char* servers;
    } cases[] = {
        {"a comment after the address", "nameserver 192.168.10.1 # primary\n", "192.168.10.1"},
        {"two lines, the second with a comment",
         "nameserver 192.168.10.1\nnameserver\t10.0.0.53\t; second\n", "192.168.10.1 10.0.0.53"},
        {"a line commented out", "# nameserver 10.9.9.9\nnameserver 192.168.10.1\n", "192.168.10.1"},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        writeNetRoot(dir.path(), {{"eth0", 2, true, true}}, "");
        writeText(dir.filePath("etc/resolv.conf"), c.conf);
        EXPECT_EQ(netInfosOf(dir.path(), {{"eth0", "192.168.50.2", 24, false}}).DNSServer, c.servers) << c.layout;
    }
}

TEST(DiagProbes, ClockIsTheRatedOne) {
    const struct {
        const char* model;
        const char* momentary;
        const char* base;    // kHz, "" without the file
        const char* maximum; // kHz
        const char* clock;
    } cases[] = {{"Intel(R) Core(TM) i5-8500 CPU @ 3.00GHz", "800.000", "3000000", "4100000", "3000 MHz"},
                 {"Intel(R) Pentium(R) III CPU - S @ 1.13GHz", "", "", "", "1133 MHz"},
                 {"11th Gen Intel(R) Core(TM) i7-1165G7", "400.000", "2800000", "4700000", "2800 MHz"},
                 {"AMD Ryzen 7 5800X 8-Core Processor", "2199.712", "", "3800000", "3800 MHz"},
                 {"AMD EPYC", "2245.780", "", "", "2246 MHz"}, // a virtual machine: no frequency files
                 {"AMD EPYC", "", "", "", "unbekannt"}};
    for (const auto& c : cases) {
        QTemporaryDir dir;
        QDir().mkpath(dir.filePath("proc"));
        QDir().mkpath(dir.filePath("sys/devices/system/cpu/cpu0/cpufreq"));
        const auto write = [&](const QString& path, const QString& text) {
            if (QString(text).isEmpty()) return;
            QFile f(dir.filePath(path));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(text.toUtf8());
        };
        write("proc/cpuinfo", QString("processor\t: 0\nvendor_id\t: x\nmodel name\t: %1\n").arg(c.model) +
                                  (*c.momentary ? QString("cpu MHz\t\t: %1\n").arg(c.momentary) : QString()));
        write("sys/devices/system/cpu/cpu0/cpufreq/base_frequency", c.base);
        write("sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", c.maximum);
        ScopedFactsRoot root(dir.path());
        EXPECT_EQ(CPU::GetCPUClock(), c.clock) << c.model;
    }
}

TEST(DiagProbes, InternetTextsAndProxy) {
    ScopedFactsRoot root(diagRoot("amd-ws"));
    qputenv("https_proxy", "http://proxy.corvalis.example:3128");
    EXPECT_EQ(Internet::GetProxyUse(), "yes");
    EXPECT_EQ(Internet::GetInternetStatusText(),
              QString::fromUtf8("Der Internet-Zugang ist eingerichtet.\r"
                                "Das lokale System verbindet sich über ein MODEM mit dem Internet.\r"
                                "Die Verbindung erfolgt über einen Proxy-Server.\r"
                                "Remote Access Services sind auf diesem System nicht installiert.\r"
                                "Internet Explorer nicht installiert!"));
    qunsetenv("https_proxy");
    EXPECT_EQ(Internet::GetProxyUse(), "no");
    EXPECT_EQ(Internet::GetInternetSetupState(), "eingerichtet");
    EXPECT_EQ(Internet::GetRASInstalled(), "not installed");
    ScopedFactsRoot bare(diagRoot("nosys"));
    EXPECT_FALSE(Internet::InternetStateAvailable());
    EXPECT_EQ(Internet::GetInternetStatusText(),
              QString::fromUtf8("Internet-Zugang ist auf diesem System nicht verfügbar!\rInternet Explorer nicht installiert!"));
    EXPECT_EQ(Internet::GetConnectionType(), "unknown");
}

using DiagHiveProbes = HiveTest;

TEST_F(DiagHiveProbes, RegistryProbesAndTheirFallbacks) {
    EXPECT_EQ(Internet::GetIEVersionName(), "nicht installiert");
    EXPECT_EQ(Netzwerk::GetNICDescription(), "unbekannt");
    EXPECT_EQ(Netzwerk::GetDHCPEnabled(), "unbekannt");
    for (int mode = 0; mode <= 7; ++mode) // this system keeps none of those settings
        EXPECT_EQ(Netzwerk::GetNetworkSetting(mode), "") << mode;
    EXPECT_EQ(GrafikInfos::GetVideoAdapterName(), "unbekannt");
    EXPECT_EQ(GrafikInfos::GetVideoChipType(), "unbekannt");
    EXPECT_EQ(WorkstationInfos::GetRegisteredOwner(), "unbekannt");
    EXPECT_EQ(WorkstationInfos::GetInstallDate(), "unbekannt");

    Registry r;
    const QString ie = "SOFTWARE\\Microsoft\\Internet Explorer";
    const struct {
        const char* value;
        const char* kind;
        const char* name;
    } versions[] = {{"6.00.2600.0000", "Version", "Internet Explorer 6.0 (IE 6.00.2600.0000)"},
                    {"6.00.2900.5512", "Version", "Internet Explorer 6.00.2900.5512"},
                    {"1158", "Build", "Internet Explorer 3.0 OSR 2 (IE 4.70.1158)"},
                    {"1999", "Build", "Internet Explorer 3.x (Build 1999)"},
                    {"101", "IVer", "Internet Explorer 2.0 included with Windows NT 4.0"},
                    {"7", "IVer", "Internet Explorer x.y (IVer 7)"}};
    for (const auto& v : versions) {
        for (const char* kind : {"Version", "Build", "IVer"})
            r.DeleteRegistryValue(ie, kind, reg::HKEY_LOCAL_MACHINE);
        r.SetRegistryValue(ie, v.kind, v.value, reg::HKEY_LOCAL_MACHINE, 1);
        EXPECT_EQ(Internet::GetIEVersionName(), v.name) << v.value;
    }

    const QString cards = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards\\";
    r.SetRegistryValue(cards + "2", "Description", "3Com EtherLink XL", reg::HKEY_LOCAL_MACHINE, 1);
    r.SetRegistryValue(cards + "2", "ServiceName", "El90x1", reg::HKEY_LOCAL_MACHINE, 1);
    EXPECT_EQ(Netzwerk::GetNICDescription(), "3Com EtherLink XL");
    r.SetRegistryValue("SYSTEM\\CurrentControlSet\\Services\\El90x1\\Parameters\\Tcpip", "EnableDHCP", "1",
                       reg::HKEY_LOCAL_MACHINE, 4);
    EXPECT_EQ(Netzwerk::GetDHCPEnabled(), "True");

    const QString nt = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    r.SetRegistryValue(nt, "ProductID", "551234567890123456789", reg::HKEY_LOCAL_MACHINE, 1);
    EXPECT_EQ(WorkstationInfos::GetProductID(), "55123-456-7890123-56789");
    r.SetRegistryValue(nt, "SourcePath", "D:\\I386", reg::HKEY_LOCAL_MACHINE, 1);
    EXPECT_EQ(WorkstationInfos::GetSetupSourcePath(), "d:\\i386");
    r.SetRegistryValue(nt, "InstallDate", "86400", reg::HKEY_LOCAL_MACHINE, 4);
    EXPECT_EQ(WorkstationInfos::GetInstallDate(), QLocale().toString(QDate(1970, 1, 2), QLocale::ShortFormat));

    // Programs from the uninstall list: a name and one of the other values.
    const QString uninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
    r.SetRegistryValue(uninstall + "MozillaFirefox", "DisplayName", "Mozilla Firefox", reg::HKEY_LOCAL_MACHINE, 1);
    r.SetRegistryValue(uninstall + "MozillaFirefox", "UninstallString", "x", reg::HKEY_LOCAL_MACHINE, 1);
    r.SetRegistryValue(uninstall + "Opera", "DisplayName", "Opera", reg::HKEY_LOCAL_MACHINE, 1);
    ScopedFactsRoot root(diagRoot("nosys"));
    InstalledPrograms::CollectInstalledPrograms();
    EXPECT_EQ(InstalledPrograms::GetOtherBrowsers(), "Mozilla Firefox");
    r.DeleteRegistryValue(uninstall + "MozillaFirefox", "UninstallString", reg::HKEY_LOCAL_MACHINE);
    InstalledPrograms::CollectInstalledPrograms();
    EXPECT_EQ(InstalledPrograms::GetOtherBrowsers(), "n/a");
}

TEST(DiagProbes, PrintersAndTheThisMachineSmoke) {
    using PrinterInfos::Destination;
    Destination laser{"Laser", true, {}};
    laser.options.insert("printer-make-and-model", "HP LaserJet 4250 Postscript");
    laser.options.insert("device-uri", "socket://192.168.1.50:9100");
    auto previous = PrinterInfos::setDestinationSource([&] { return QList<Destination>{laser, {"Bare", false, {}}}; });
    EXPECT_EQ(Printers::PrinterLines(), (QStringList{"Laser - Driver: HP LaserJet 4250 Postscript - Port: socket://192.168.1.50:9100",
                                                     "Bare - Driver:  - Port: "}));
    EXPECT_EQ(Printers::GetPrinterDriver("Laser"), "HP LaserJet 4250 Postscript");
    EXPECT_EQ(Printers::GetPrinterPort("Laser"), "socket://192.168.1.50:9100");
    EXPECT_EQ(Printers::GetPrinterPort("Nobody"), "");
    PrinterInfos::setDestinationSource(previous);

    // This machine: every probe answers a text of the right shape.
    if (const QString why = machineFactsHidden(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
    FactsFlag facts(WMI_Available());
    EXPECT_FALSE(WinVerInfo32::GetOSVersionText().isEmpty());
    EXPECT_FALSE(CPU::GetCPUClock().isEmpty());
    EXPECT_TRUE(QStringList({"installed", "not installed"}).contains(Hardware::GetSoundState()));
    EXPECT_FALSE(WorkstationInfos::GetHostName().isEmpty());
    EXPECT_FALSE(RegionSettings::GetUserLanguage().isEmpty());
}
