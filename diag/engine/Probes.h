#pragma once
// The workstation probes of the report's system, user, network and Internet
// sections. The kernel's facts answer where they can be read
// (gbWMIAvailable); the registry variants read the hive, which holds none of
// those keys here, so they give their fallback words.
#include <QString>
#include <QStringList>

namespace kestrim {

// The program-wide texts the kernel-facts network probe fills.
struct NetInfos {
    QString NICType, MACAddress, HostName, IPAddress, SubnetMask, Gateway, DNSServer, DNSDomain, DNSSuffix,
        DHCPActive, DHCPServer;
};
NetInfos& gNetInfos();

namespace WinVerInfo32 {
struct VersionRecord {
    long PlatformId = 0;
    QString PlatformName, VersionText, ServicePack, BuildText;
};
VersionRecord& Version();
// Kernel release into the record: platform "Linux", "major.minor", the
// release's rest as build text; the record keeps its contents on failure.
void FillVersionInfo();
// The distribution's name + " (kernel " + release + ")".
QString GetOSVersionText();
// " x64" with kernel facts on a 64-bit machine, else " x86".
QString fnOSArchitecture();
bool Is64BitWin();
// "L" + major + "." + minor for Linux; "" when the release cannot be read.
QString GetWindowsCode();
} // namespace WinVerInfo32

namespace RegionSettings {
// The language and country of the user's locale in their own language.
QString GetUserLanguage();
} // namespace RegionSettings

namespace WorkstationInfos {
QString GetHostName();
// The first IPv4 address of the host name, "" when it does not resolve.
QString GetHostIPAddress();
QString GetLogonUserName();
QString GetRegisteredOrganization();
QString GetRegisteredOwner();
QString GetSetupSourcePath();
QString GetInstallDate();
QString GetProductID();
// The home folder (HOME) in lower case, "unbekannt" without.
QString GetUserProfilePath();
// "[x]" when the file exists on a local fixed drive, else "[ ]".
QString CheckProgramFile(const QString& path);
} // namespace WorkstationInfos

namespace WinSysDirs {
QString GetTempFolderLower();
QString GetWindowsFolderLower();
} // namespace WinSysDirs

namespace IsAdmin {
// Root, or a member of the group "sudo" (etc/group below the facts root).
bool IsUserAdmin();
QString GetIsAdminText();
// The test for a given user id and name.
bool isAdministrator(unsigned uid, const QString& userName);
} // namespace IsAdmin

namespace Netzwerk {
// The first card's description from the hive, "unbekannt" without.
QString GetNICDescription();
// Modes 0..7 of the registry and NetBIOS variants: "", as this system keeps
// none of those settings.
QString GetNetworkSetting(int mode);
QString GetDHCPEnabled();
// The kernel-facts network probe: of the cards enabled for IP (up, link
// running, with an IPv4 address), the first with a 10.x address, else the
// last, into gNetInfos().
void GetWMINetInfos();
} // namespace Netzwerk

namespace Internet {
// True when the routing table can be read (the connection-state query).
bool InternetStateAvailable();
// "Modem" for a default route over ppp, "LAN" over another interface, "unknown" without.
QString GetConnectionType();
// "yes" when a proxy variable is set.
QString GetProxyUse();
QString GetIEVersionName();
bool IsInternetConnected();
bool IsRASInstalled();
QString GetRASInstalled();
QString GetInternetSetupState();
QString GetInternetStatusText();
} // namespace Internet

namespace InstalledPrograms {
// 201 names from the hive's uninstall list and the installed desktop entries.
QStringList& ProgramTable();
void CollectInstalledPrograms();
// The names holding "Netscape", "Opera", "Firefox" or "Mozilla", or "n/a".
QString GetOtherBrowsers();
} // namespace InstalledPrograms

} // namespace kestrim
