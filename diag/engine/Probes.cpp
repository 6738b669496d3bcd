/*
 * Answers the diagnostic's Windows-shaped questions (system version, host, user rights, network,
 * internet access, installed programs) from a Linux system's files under SystemFacts' root, such
 * as os-release, proc, resolv.conf, etc/group and desktop entries, and also asks Registry() for
 * the machine values those questions name. Where a registry value comes back empty, a getter
 * either answers "unbekannt" or uses the Linux source. Shared results live in function-local
 * statics: gNetInfos() is filled by Netzwerk::GetWMINetInfos, Version() by FillVersionInfo, and
 * ProgramTable() by CollectInstalledPrograms, which must run before GetOtherBrowsers reads it.
 * Direct system calls (uname, gethostname) are used only when SystemFacts' root is "/".
 */
#include "diag/engine/Probes.h"

#include "diag/engine/Folders.h"
#include "diag/engine/NetFacts.h"
#include "diag/engine/ProgramsInstalled.h"
#include "diag/engine/Report.h"
#include "diag/engine/Registry.h"
#include "diag/engine/System.h"
#include "diag/engine/SystemFacts.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace kestrim {
namespace {

const QString kCurrentVersion = QStringLiteral("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion");

// The value under HKEY_LOCAL_MACHINE as text; every caller here treats an empty answer as "not
// set".
QString machineValue(const QString& key, const QString& name) {
    return Registry().GetRegistryValue(key, name, hive::HKEY_LOCAL_MACHINE).toString();
}

QString orUnknown(const QString& text) {
    return text.isEmpty() ? QStringLiteral("unbekannt") : text;
}

// KEY=value of an os-release file, quotes removed.
QString osReleaseValue(const QString& key) {
    // usr/lib/os-release is read only when etc/os-release gives no text at all; a readable
    // etc/os-release without the key does not fall back.
    QString text = SystemFacts::readText(QStringLiteral("etc/os-release"));
    if (text.isEmpty()) text = SystemFacts::readText(QStringLiteral("usr/lib/os-release"));
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        // The '=' keeps a longer key that starts with key from matching, and the first matching
        // line wins.
        if (!line.startsWith(key + QLatin1Char('='))) continue;
        QString value = line.mid(key.size() + 1).trimmed();
        // A value opening with a quote loses its first and last character, so "\"Debian GNU/Linux
        // 12\"" becomes "Debian GNU/Linux 12"; an unquoted value is kept as it is.
        if (value.size() >= 2 && (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\''))))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return QString();
}

QString kernelRelease() {
    return SystemFacts::readLine(QStringLiteral("proc/sys/kernel/osrelease"));
}

// The words after keyword on the lines of resolv.conf's text, at most words
// of them from each line (-1: all).
QStringList resolvConf(const QString& text, const QString& keyword, qsizetype words = -1) {
    QStringList values;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QStringList f = SystemFacts::fields(line);
        if (f.size() >= 2 && f[0] == keyword) values += f.mid(1, words);
    }
    return values;
}

} // namespace

// One NetInfos for the whole program; GetWMINetInfos writes into it and later readers see the last
// values written.
NetInfos& gNetInfos() {
    static NetInfos infos;
    return infos;
}

namespace WinVerInfo32 {

VersionRecord& Version() {
    static VersionRecord record;
    return record;
}

void FillVersionInfo() {
    // Major and minor come from the first two numbers and the rest goes to BuildText:
    // "6.1.0-13-amd64" gives "6", "1" and "0-13-amd64", and "6.1" gives an empty third capture
    // because the dot is optional.
    static const QRegularExpression release(QStringLiteral("^(\\d+)\\.(\\d+)\\.?(.*)$"));
    const auto m = release.match(kernelRelease());
    // An empty or unreadable release leaves the record exactly as it was.
    if (!m.hasMatch()) return;
    VersionRecord& r = Version();
    r.PlatformId = 3;
    r.PlatformName = QStringLiteral("Linux");
    r.VersionText = m.captured(1) + QLatin1Char('.') + m.captured(2);
    r.ServicePack.clear();
    r.BuildText = m.captured(3);
}

// Gives text such as "Debian GNU/Linux 12 (kernel 6.1.0-13-amd64)"; without a kernel release the
// whole text is empty, even when os-release names the system.
QString GetOSVersionText() {
    const QString release = kernelRelease();
    if (release.isEmpty()) return QString();
    QString name = osReleaseValue(QStringLiteral("PRETTY_NAME"));
    if (name.isEmpty()) name = QStringLiteral("Linux");
    return name + QStringLiteral(" (kernel ") + release + QLatin1Char(')');
}

bool Is64BitWin() {
    QString machine = SystemFacts::readLine(QStringLiteral("proc/sys/kernel/arch"));
    // uname describes the running machine, so it is only consulted when SystemFacts reads the live
    // root "/" and not another tree.
    if (machine.isEmpty() && SystemFacts::root() == QLatin1String("/")) {
        utsname names{};
        if (::uname(&names) == 0) machine = QString::fromLatin1(names.machine);
    }
    // "x86_64" and "aarch64" count as 64-bit; "i686" and "armv7l" do not.
    return machine.contains(QLatin1String("64"));
}

QString fnOSArchitecture() {
    // With gbWMIAvailable false the answer is " x86" whatever the machine; both answers begin with
    // a space.
    return gbWMIAvailable && Is64BitWin() ? QStringLiteral(" x64") : QStringLiteral(" x86");
}

QString GetWindowsCode() {
    // No code names this system's kernel: it is "any other version".
    return QString();
}

} // namespace WinVerInfo32

namespace RegionSettings {

QString GetUserLanguage() {
    const QLocale locale = QLocale::system();
    // The C locale has no language name worth showing, so it is reported as "C".
    if (locale.language() == QLocale::C) return QStringLiteral("C");
    QString language = locale.nativeLanguageName();
    if (language.isEmpty()) language = QLocale::languageToString(locale.language());
    QString country = locale.nativeTerritoryName();
    if (country.isEmpty()) country = QLocale::territoryToString(locale.territory());
    // Native names come first, with the English names as fallback, giving for example "Deutsch
    // (Deutschland)", or only the language when no territory name is known.
    return country.isEmpty() ? language : language + QStringLiteral(" (") + country + QLatin1Char(')');
}

} // namespace RegionSettings

namespace WorkstationInfos {

QString GetHostName() {
    QString name = kernelHostName();
    if (name.isEmpty() && SystemFacts::root() == QLatin1String("/")) {
        char buffer[256] = {};
        // Passing one byte less than the buffer keeps the zeroed last byte as a terminator even
        // when the name is cut short.
        if (::gethostname(buffer, sizeof buffer - 1) == 0) name = QString::fromLocal8Bit(buffer);
    }
    return name;
}

QString GetHostIPAddress() {
    const QByteArray name = GetHostName().trimmed().toLocal8Bit();
    if (name.isEmpty()) return QString();
    addrinfo hints{};
    // Only IPv4 is asked for, and only the first address returned is used; an empty name or a
    // failed lookup gives an empty text.
    hints.ai_family = AF_INET;
    addrinfo* result = nullptr;
    if (::getaddrinfo(name.constData(), nullptr, &hints, &result) != 0 || !result) return QString();
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(result->ai_addr);
    // The address points into result, so it is turned into text before freeaddrinfo releases the
    // list.
    const QString ip = ::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) ? QString::fromLatin1(text) : QString();
    ::freeaddrinfo(result);
    return ip;
}

QString GetLogonUserName() {
    return System().Username();
}

QString GetRegisteredOrganization() {
    return orUnknown(machineValue(kCurrentVersion, QStringLiteral("RegisteredOrganization")));
}

QString GetRegisteredOwner() {
    return orUnknown(machineValue(kCurrentVersion, QStringLiteral("RegisteredOwner")));
}

QString GetSetupSourcePath() {
    // Lowercasing comes first, so an empty path still becomes the literal "unbekannt".
    return orUnknown(machineValue(kCurrentVersion, QStringLiteral("SourcePath")).toLower());
}

QString GetInstallDate() {
    const QString value = machineValue(kCurrentVersion, QStringLiteral("InstallDate"));
    // The value is expected as "&H" followed by hexadecimal seconds since 1970 UTC; for example
    // "&H15180" is 86400 seconds, one day past the epoch, shown as a short date in the default
    // locale.
    if (!value.startsWith(QLatin1String("&H"))) return QStringLiteral("unbekannt");
    const qint64 seconds = value.mid(2).toLongLong(nullptr, 16);
    const QDateTime when = QDateTime(QDate(1970, 1, 1), QTime(0, 0), QTimeZone::utc()).addSecs(seconds);
    return QLocale().toString(when.date(), QLocale::ShortFormat);
}

QString GetProductID() {
    const QString id = machineValue(kCurrentVersion, QStringLiteral("ProductID"));
    // Twenty digits without dashes are split 5-3-7-5, so "12345678901234567890" becomes
    // "12345-678-9012345-67890"; an id that already has a dash is returned unchanged.
    if (id.contains(QLatin1Char('-'))) return id;
    return id.mid(0, 5) + QLatin1Char('-') + id.mid(5, 3) + QLatin1Char('-') + id.mid(8, 7) + QLatin1Char('-') +
           id.right(5);
}

QString GetUserProfilePath() {
    const QString home = qEnvironmentVariable("HOME");
    return home.isEmpty() ? QStringLiteral("unbekannt") : home.toLower();
}

QString CheckProgramFile(const QString& path) {
    const auto present = [](const QString& file) { return VisibleFileExists(file); };
    const auto mount = SystemFacts::mountOf(path);
    // A path on no known mount, or on a mount whose driveTypeCode is not 3, counts as absent
    // without the file being checked.
    if (!mount || System::driveTypeCode(mount->point) != 3) return QStringLiteral("[ ]");
    if (present(path)) return QStringLiteral("[x]");
    // Programs that other installers put elsewhere count as present there too.
    static const QList<QPair<QString, QStringList>> elsewhere{
        {QStringLiteral("C:\\Programme\\ORL\\VNC\\WinVNC.exe"), {QStringLiteral("C:\\Programme\\WinVnc\\WinVnc.exe")}},
        {QStringLiteral("C:\\Program Files\\FTP Software\\NetSuite\\TNVT\\TNVT.exe"),
         {QStringLiteral("C:\\Program Files\\FTP Software\\OnNet Host Suite\\tnvt\\tnvt.exe"),
          QStringLiteral("C:\\Sysprog\\PCTCP\\tnvt\\tnvt.exe")}}};
    // Alternate places are looked up only when path equals one of the listed paths exactly.
    for (const auto& [wanted, others] : elsewhere)
        if (path == wanted)
            for (const QString& other : others)
                if (present(other)) return QStringLiteral("[x]");
    return QStringLiteral("[ ]");
}

} // namespace WorkstationInfos

namespace WinSysDirs {

QString GetTempFolderLower() {
    return QDir::tempPath().toLower();
}

QString GetWindowsFolderLower() {
    return GetWinDir().toLower();
}

} // namespace WinSysDirs

namespace IsAdmin {

bool isAdministrator(unsigned uid, const QString& userName) {
    // Root is always an administrator; other users qualify through the sudo group in etc/group,
    // either as a listed member or by having sudo's group id as their primary group in etc/passwd.
    if (uid == 0) return true;
    QString sudoGid;
    for (const QString& line : SystemFacts::readText(QStringLiteral("etc/group")).split(QLatin1Char('\n'))) {
        const QStringList f = line.split(QLatin1Char(':'));
        if (f.size() < 4 || f[0] != QLatin1String("sudo")) continue;
        // The fourth field of "sudo:x:27:user1,user2" lists members, so user2 is an administrator
        // here already.
        if (f[3].split(QLatin1Char(','), Qt::SkipEmptyParts).contains(userName)) return true;
        // Keeps the group id of the last sudo line seen, used when the user is not listed by name.
        sudoGid = f[2];
    }
    // Without a sudo group no primary-group test is possible, so the answer is no.
    if (sudoGid.isEmpty()) return false;
    for (const QString& line : SystemFacts::readText(QStringLiteral("etc/passwd")).split(QLatin1Char('\n'))) {
        const QStringList f = line.split(QLatin1Char(':'));
        // The first passwd line for the user decides, for example a fourth field of 27 against
        // sudo's 27 gives true.
        if (f.size() >= 4 && f[0] == userName) return f[3] == sudoGid;
    }
    return false;
}

bool IsUserAdmin() {
    return isAdministrator(::getuid(), System().Username());
}

QString GetIsAdminText() {
    return IsUserAdmin() ? QStringLiteral("yes") : QStringLiteral("no");
}

} // namespace IsAdmin

namespace Netzwerk {
namespace {
const QString kCards = QStringLiteral("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards\\");
}

QString GetNICDescription() {
    // The first of card keys 1 to 5 with a non-empty Description wins.
    for (int card = 1; card <= 5; ++card) {
        const QString description = machineValue(kCards + QString::number(card), QStringLiteral("Description"));
        if (!description.isEmpty()) return description;
    }
    return QStringLiteral("unbekannt");
}

QString GetNetworkSetting(int mode) {
    Q_UNUSED(mode)
    int major = 0, minor = 0;
    QString platform;
    System().WinVer(major, minor, platform);
    // The registry and NetBIOS variants read settings this system does not
    // keep: the platform WinVer names here answers an empty text.
    return QString();
}

QString GetDHCPEnabled() {
    for (int card = 1; card <= 5; ++card) {
        const QString service = machineValue(kCards + QString::number(card), QStringLiteral("ServiceName"));
        // The first card that has a ServiceName decides alone: "&H0" and "&H1" map to False and
        // True, anything else is "unbekannt", and later cards are not consulted.
        if (service.isEmpty()) continue;
        const QString flag = machineValue(
            QStringLiteral("SYSTEM\\CurrentControlSet\\Services\\") + service + QStringLiteral("\\Parameters\\Tcpip"),
            QStringLiteral("EnableDHCP"));
        if (flag == QLatin1String("&H0")) return QStringLiteral("False");
        if (flag == QLatin1String("&H1")) return QStringLiteral("True");
        return QStringLiteral("unbekannt");
    }
    return QStringLiteral("unbekannt");
}

void GetWMINetInfos() {
    NetInfos& n = gNetInfos();
    const QString host = kernelHostName();
    // resolv.conf is read once, and its DNS values are given to every card.
    const QString conf = SystemFacts::readText(QStringLiteral("etc/resolv.conf"));
    // The resolver reads one address from each nameserver line; what follows
    // it (a comment such as "# primary") names no server.
    const QString dnsServers = resolvConf(conf, QStringLiteral("nameserver"), 1).join(QLatin1Char(' '));
    const QStringList domain = resolvConf(conf, QStringLiteral("domain"));
    const QString suffixes = resolvConf(conf, QStringLiteral("search")).join(QLatin1Char(' '));
    // Each enabled interface overwrites the same NetInfos fields, so the last enabled card's
    // values stay unless a card whose address begins with "10." ends the loop; with no enabled
    // card the previous values remain untouched.
    for (const InterfaceFacts& nic : networkInterfaces()) {
        if (!nic.ipEnabled()) continue;
        n.NICType = nic.description;
        n.MACAddress = nic.mac;
        n.HostName = host;
        if (nic.hasIPv4) {
            n.IPAddress = nic.addresses.join(QLatin1Char(' '));
            if (n.IPAddress.contains(QLatin1Char(':')) && n.IPAddress.contains(QLatin1Char(' ')))
                n.IPAddress = n.IPAddress.section(QLatin1Char(' '), 0, 0);
            n.SubnetMask = nic.subnets.join(QLatin1Char(' '));
            if (n.SubnetMask.contains(QLatin1Char(' ')) && n.SubnetMask.size() >= 13)
                n.SubnetMask = n.SubnetMask.section(QLatin1Char(' '), 0, 0);
            n.Gateway = nic.gateway;
        } else {
            // A card on IPv6 alone: its global address, not the link-local
            // one every card holds, and the gateway of the kernel's IPv6 route.
            n.IPAddress = nic.globalIPv6;
            n.SubnetMask = nic.globalIPv6Prefix;
            n.Gateway = nic.ipv6Gateway;
        }
        n.DNSServer = dnsServers;
        // Only the first word after the first domain line is used.
        n.DNSDomain = domain.isEmpty() ? QString() : domain.first();
        n.DNSSuffix = suffixes;
        n.DHCPActive = nic.dhcp ? QStringLiteral("True") : QStringLiteral("False");
        n.DHCPServer = nic.dhcpServer;
        // A card in 10.x ends the search, so its values are the ones left in gNetInfos.
        if (n.IPAddress.startsWith(QLatin1String("10."))) break;
    }
}

} // namespace Netzwerk

namespace Internet {
namespace {

bool routeTableReadable() {
    // The path is resolved under SystemFacts' root, so a test tree decides this answer instead of
    // the live proc.
    return QFileInfo(SystemFacts::path(QStringLiteral("proc/net/route"))).isReadable();
}

bool proxySet() {
    // Both spellings of each proxy variable are checked, and a value of only whitespace does not
    // count.
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
        if (!qEnvironmentVariable(name).trimmed().isEmpty()) return true;
    return false;
}

} // namespace

bool InternetStateAvailable() {
    return routeTableReadable();
}

QString GetConnectionType() {
    const QString iface = defaultRouteInterface();
    // An interface named ppp… is reported as a modem, any other default-route interface as LAN,
    // and no default route as "unknown".
    if (iface.startsWith(QLatin1String("ppp"))) return QStringLiteral("Modem");
    return iface.isEmpty() ? QStringLiteral("unknown") : QStringLiteral("LAN");
}

QString GetProxyUse() {
    return proxySet() ? QStringLiteral("yes") : QStringLiteral("no");
}

QString GetIEVersionName() {
    static const QList<QPair<QStringList, const char*>> versions{
        {{"6.0.2600.0000", "6.00.2600.0000"}, "Internet Explorer 6.0 (IE 6.00.2600.0000)"},
        {{"6.0.2479.0006", "6.00.2479.0006"}, "Internet Explorer 6.0 Public Preview Refresh (IE 6.00.2479.0006)"},
        {{"6.0.2462.0000", "6.00.2462.0000"}, "Internet Explorer 6.0 Public Preview (IE 6.00.2462.0000)"},
        {{"5.50.4807.2300"}, "Internet Explorer 5.5 Service Pack 2 (IE 5.50.4807.2300)"},
        {{"5.50.4522.1800"}, "Internet Explorer 5.5 Service Pack 1 (IE 5.50.4522.1800)"},
        {{"5.50.4308.2900"}, "Internet Explorer 5.5 Advanced Security Privacy Beta (IE 5.50.4308.2900)"},
        {{"5.50.4134.0600"}, "Internet Explorer 5.5 Initial Release (IE 5.50.4134.0600)"},
        {{"5.50.4134.0100"}, "Internet Explorer 5.5 Initial Release for WinME (IE 5.50.4134.0100)"},
        {{"5.50.4030.2400"}, "Internet Explorer 5.5 & Internet Tools Beta (IE 5.50.4030.2400)"},
        {{"5.50.3825.1300"}, "Internet Explorer 5.5 Developer Preview (IE 5.50.3825.1300)"},
        {{"5.00.3315.1000"}, "Internet Explorer 5.01 SP2 for Windows 2000 (IE 5.00.3315.1000)"},
        {{"5.00.3314.2101"}, "Internet Explorer 5.01 SP2 for Windows 95/98 and NT 4.0 (IE 5.00.3314.2101)"},
        {{"5.00.3105.0106"}, "Internet Explorer 5.01 SP1 for Windows 95/98 and NT 4.0 (IE 5.00.3105.0106)"},
        {{"5.00.3103.1000"}, "Internet Explorer 5.01 SP1 for Windows 2000 (IE 5.00.3103.1000)"},
        {{"5.00.2920.0000"}, "Internet Explorer 5.01 for Windows 2000 (IE 5.00.2920.0000)"},
        {{"5.00.2919.6307"}, "Internet Explorer 5.01 (IE 5.00.2919.6307)"},
        {{"5.00.2919.3800"}, "Internet Explorer 5.01 for Windows 2000 RC2 (IE 5.00.2919.3800)"},
        {{"5.00.2919.800", "5.00.2919.0800"}, "Internet Explorer 5.01 for Windows 2000 RC1 (IE 5.00.2919.0800)"},
        {{"5.00.2516.1900"}, "Internet Explorer 5.01 for Windows 2000 Beta 3 (IE 5.00.2516.1900)"},
        {{"5.00.2614.3500"}, "Internet Explorer 5.0 for Windows 98 SE (IE 5.00.2614.3500)"},
        {{"5.00.2314.1003"}, "Internet Explorer 5.0 for Office 2000 (IE 5.00.2314.1003)"},
        {{"5.00.2014.0216"}, "Internet Explorer 5.0 (IE 5.00.2014.0216)"},
        {{"5.00.0910.1309"}, "Internet Explorer 5.0 Beta 2 (IE 5.00.0910.1309)"},
        {{"5.00.0518.10", "5.00.0518.0010"}, "Internet Explorer 5.0 Developer Preview (IE 5.00.0518.10)"},
        {{"4.72.3612.1713"}, "Internet Explorer 4.01 Service Pack 2 (IE 4.72.3612.1713)"},
        {{"4.72.3110.8", "4.72.3110.0008"}, "Internet Explorer 4.01 Service Pack 1 (IE 4.72.3110.8)"},
        {{"4.72.2106.8", "4.72.2106.0008"}, "Internet Explorer 4.01 (IE 4.72.2106.8)"},
        {{"4.71.1712.6", "4.71.1712.0006"}, "Internet Explorer 4.0 (IE 4.71.1712.6)"},
        {{"4.71.1008.3", "4.71.1008.0003"}, "Internet Explorer 4.0 Platform Preview 2 (IE 4.71.1008.3)"},
        {{"4.71.544", "4.71.0544.0000"}, "Internet Explorer 4.0 Platform Preview 1 (IE 4.71.544)"}};
    static const QList<QPair<const char*, const char*>> builds{{"1300", "Internet Explorer 3.02 (IE 4.70.1300)"},
                                                                {"1215", "Internet Explorer 3.01 (IE 4.70.1215)"},
                                                                {"1158", "Internet Explorer 3.0 OSR 2 (IE 4.70.1158)"},
                                                                {"1155", "Internet Explorer 3.0 (IE 4.70.1155)"}};
    static const QList<QPair<const char*, const char*>> ivers{
        {"102", "Internet Explorer 2.0"},
        {"101", "Internet Explorer 2.0 included with Windows NT 4.0"},
        {"100", "Internet Explorer 1.0"}};
    const QString key = QStringLiteral("SOFTWARE\\Microsoft\\Internet Explorer");
    const QString version = machineValue(key, QStringLiteral("Version"));
    // Version takes precedence over Build, which takes precedence over IVer; some table entries
    // list both the short and the zero-padded spelling of one version so either form is
    // recognised.
    if (!version.isEmpty()) {
        for (const auto& [texts, name] : versions)
            if (texts.contains(version)) return QString::fromLatin1(name);
        // A version missing from the table is still reported, with its raw text.
        return QStringLiteral("Internet Explorer ") + version;
    }
    const QString build = machineValue(key, QStringLiteral("Build"));
    // Only a four-character Build is looked up; any other length moves on to IVer.
    if (build.size() == 4) {
        for (const auto& [number, name] : builds)
            if (build == QLatin1String(number)) return QString::fromLatin1(name);
        return QStringLiteral("Internet Explorer 3.x (Build ") + build + QLatin1Char(')');
    }
    const QString iver = machineValue(key, QStringLiteral("IVer"));
    // Without any of the three values Internet Explorer counts as not installed.
    if (iver.isEmpty()) return QStringLiteral("nicht installiert");
    for (const auto& [number, name] : ivers)
        if (iver == QLatin1String(number)) return QString::fromLatin1(name);
    return QStringLiteral("Internet Explorer x.y (IVer ") + iver + QLatin1Char(')');
}

bool IsInternetConnected() {
    return !defaultRouteInterface().isEmpty();
}

bool IsRASInstalled() {
    // Remote access counts as installed when pppd exists under SystemFacts' root.
    return SystemFacts::exists(QStringLiteral("usr/sbin/pppd"));
}

QString GetRASInstalled() {
    return IsRASInstalled() ? QStringLiteral("installed") : QStringLiteral("not installed");
}

QString GetInternetSetupState() {
    return InternetStateAvailable() ? QStringLiteral("eingerichtet") : QStringLiteral("nicht eingerichtet");
}

QString GetInternetStatusText() {
    QString text;
    // Each line ends with a carriage return, not a newline.
    const auto line = [&text](const QString& l) { text += l + QLatin1Char('\r'); };
    if (!InternetStateAvailable()) {
        line(QStringLiteral("Internet-Zugang ist auf diesem System nicht verfügbar!"));
    } else {
        const QString type = GetConnectionType();
        line(IsInternetConnected() ? QStringLiteral("Der Internet-Zugang ist eingerichtet.")
                                   : QStringLiteral("Der Internet-Zugang ist nicht eingerichtet."));
        if (type == QLatin1String("LAN"))
            line(QStringLiteral("Das lokale System verbindet sich über das LAN mit dem Internet."));
        if (type == QLatin1String("Modem"))
            line(QStringLiteral("Das lokale System verbindet sich über ein MODEM mit dem Internet."));
        line(proxySet() ? QStringLiteral("Die Verbindung erfolgt über einen Proxy-Server.")
                        : QStringLiteral("Die Verbindung erfolgt ohne Proxy-Server."));
        // Repeats the default-route test from above, so "offline" appears exactly when the second
        // line says the access is not set up.
        if (!IsInternetConnected()) line(QStringLiteral("Die Verbindung ist augenblicklich offline."));
        line(IsRASInstalled() ? QStringLiteral("Remote Access Services sind auf diesem System installiert.")
                              : QStringLiteral("Remote Access Services sind auf diesem System nicht installiert."));
    }
    // This reads the Active Setup key, not the key GetIEVersionName uses, and its line is appended
    // in both branches without a trailing carriage return.
    const QString ie =
        machineValue(QStringLiteral("SOFTWARE\\Microsoft\\Active Setup\\InstallInfo"), QStringLiteral("Version"));
    return text + (ie.isEmpty() ? QStringLiteral("Internet Explorer nicht installiert!") : QStringLiteral("IE ") + ie);
}

} // namespace Internet

namespace InstalledPrograms {

QStringList& ProgramTable() {
    // 201 empty strings until CollectInstalledPrograms fills it.
    static QStringList table(201);
    return table;
}

void CollectInstalledPrograms() {
    QStringList& table = ProgramTable();
    // Resetting the table on every call keeps names from an earlier run from lingering in unused
    // slots.
    table = QStringList(201);
    int slot = 0;
    const auto add = [&](const QString& name) {
        // Names past the 201st are dropped silently; duplicates are kept.
        if (slot < table.size()) table[slot++] = name;
    };
    const QString uninstall = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
    QStringList keys;
    QList<bool> children;
    ProgramsInstalled::EnumSubkeys(keys, children, QStringLiteral("HKEY_LOCAL_MACHINE"), uninstall, false);
    for (const QString& key : keys) {
        const auto read = [&](const char* value) {
            return ProgramsInstalled::ReadKeyValue(key, QString(), QLatin1String(value), QString(),
                                                   hive::HKEY_LOCAL_MACHINE, uninstall, false)
                .toString();
        };
        const QString name = read("DisplayName");
        // A registry entry counts only with a DisplayName and either an UninstallString or a
        // Version.
        if (!name.isEmpty() && (!read("UninstallString").isEmpty() || !read("Version").isEmpty())) add(name);
    }
    // Installed programs announce themselves with desktop entries.
    for (const char* folder : {"usr/share/applications", "usr/local/share/applications"}) {
        for (const QString& entry : SystemFacts::list(QLatin1String(folder))) {
            if (!entry.endsWith(QLatin1String(".desktop"))) continue;
            const QString text = SystemFacts::readText(QLatin1String(folder) + QLatin1Char('/') + entry);
            // (?m) lets ^ match at every line, and the first "Name=" line wins; localized lines
            // such as "Name[de]=" do not match.
            static const QRegularExpression nameLine(QStringLiteral("(?m)^Name=(.*)$"));
            const auto m = nameLine.match(text);
            if (m.hasMatch() && !m.captured(1).trimmed().isEmpty()) add(m.captured(1).trimmed());
        }
    }
}

// Reads ProgramTable as CollectInstalledPrograms left it, so that must run first or only the 201
// empty strings are scanned.
QString GetOtherBrowsers() {
    QStringList taken;
    for (const QString& name : ProgramTable()) {
        const bool browser = name.contains(QLatin1String("Netscape")) || name.contains(QLatin1String("Opera")) ||
                             name.contains(QLatin1String("Firefox")) || name.contains(QLatin1String("Mozilla"));
        // The match is case-sensitive on substrings; a name already taken is skipped, and the
        // table's order is kept.
        if (browser && !taken.contains(name)) taken.append(name);
    }
    // "n/a" stands for no browser found.
    return taken.isEmpty() ? QStringLiteral("n/a") : taken.join(QStringLiteral(", "));
}

} // namespace InstalledPrograms

} // namespace kestrim
