/*
 * Keeps built-in explanations of well-known Linux sources, so that those are explained without the
 * cache or the network, and finds them by name. Each key list below is a namespace-scope array;
 * keys() turns it into a span, which a table entry pairs with a full name and a description held
 * as UTF-8 C strings. FindBuiltInSource compares the UTF-8 bytes of a name with every key in table
 * order and returns the entry of the first exact, case-sensitive match. ApplyPowersaveRule folds
 * every name containing "powersave" onto the key "powersaved", and SourceDescription applies it
 * before the lookup.
 */
#include "app/events/sourcetable.h"

#include <array>

namespace modLinux {
namespace {

// Wraps a key array in a span without copying its pointers. The span points into k, so k must
// outlive the table; every array below is a namespace-scope constexpr object that lives for the
// whole program. Each array's type, std::array<const char*, N>, is deduced from its initializers,
// so N is the number of keys.
template <std::size_t N> constexpr std::span<const char* const> keys(const std::array<const char*, N>& k) {
    return std::span<const char* const>(k.data(), k.size());
}

// Keys are compared byte for byte with the UTF-8 name, and all of them are lower-case ASCII, so
// "NAMCD" or "Sshd" find no entry.
constexpr std::array kNamcd{"namcd"};
constexpr std::array kSshd{"sshd"};
// su and sudo are separate keys; since matching is exact, "sudo" never finds the su entry and "su"
// never finds the sudo entry.
constexpr std::array kSu{"su"};
constexpr std::array kSudo{"sudo"};
constexpr std::array kAuditd{"auditd"};
constexpr std::array kAudispd{"audispd"};
// Two keys lead to one entry: "cron" and "crond" give the same full name and description.
constexpr std::array kCron{"cron", "crond"};
constexpr std::array kFirewall{"firewall"};
constexpr std::array kGconfd{"gconfd"};
constexpr std::array kGdm{"gdm"};
constexpr std::array kKdm{"kdm"};
constexpr std::array kHald{"hald"};
constexpr std::array kHalresmgr{"halresmgr"};
// The interface tools ifup, ifdown, ifrenew and ifprobe each have a key and an entry of their own,
// so each gets its own description.
constexpr std::array kIfup{"ifup"};
constexpr std::array kIfdown{"ifdown"};
constexpr std::array kIfrenew{"ifrenew"};
constexpr std::array kIfprobe{"ifprobe"};
// "init" and "initd" share the init entry in the same way as the two cron keys.
constexpr std::array kInit{"init", "initd"};
constexpr std::array kKlogd{"klogd"};
constexpr std::array kSyslogd{"syslogd"};
constexpr std::array kLogger{"logger"};
// ApplyPowersaveRule returns exactly this key, so the two strings must stay equal, or every name
// containing "powersave" would miss the table.
constexpr std::array kPowersaved{"powersaved"};
constexpr std::array kRhnsd{"rhnsd"};
constexpr std::array kAutomount{"automount"};
constexpr std::array kGpm{"gpm"};
constexpr std::array kYum{"yum"};
constexpr std::array kHcid{"hcid"};
constexpr std::array kHidd{"hidd"};
// Three keys share one entry: "hplip" and the helper daemon names "hpiod" and "hpssd" that the
// entry's description mentions.
constexpr std::array kHplip{"hplip", "hpiod", "hpssd"};
constexpr std::array kMcstransd{"mcstransd"};
constexpr std::array kPcscd{"pcscd"};
constexpr std::array kPortmap{"portmap"};
constexpr std::array kRestorecond{"restorecond"};
// Each of the 34 key arrays is used by exactly one table entry, and no key appears twice, so the
// search order never decides which entry is found.
constexpr std::array kSdpd{"sdpd"};

// The size 34 equals the number of entries below. More entries than the size would not compile,
// and fewer would leave value-initialized entries at the end that BuiltInSources would hand out.
// Order matters only for BuiltInSources, which returns the entries in this order.
const std::array<BuiltInSource, 34> kTable{{
    {keys(kNamcd), "Novell Account Management Caching Daemon",
     "namcd keeps the answers of the account management close at hand. Every time a program asks who a "
     "user is or which groups a user belongs to, the account management would have to ask the directory "
     "(LDAP) server; namcd keeps the recent answers in a cache, so a question that was already answered "
     "is served from memory and the directory is spared the query. Its settings live in /etc/nam.conf."},
    {keys(kSshd), "Secure Shell Daemon",
     "sshd is the server side of SSH, the secure shell. It takes the place of the old remote login and "
     "remote copy programs (telnet, rlogin, rsh, rcp), which sent everything, passwords included, as "
     "plain text. sshd encrypts the whole session, proves the server's identity to the client with its "
     "host key and lets a user log in with a password or, better, with a key pair. Besides the shell it "
     "carries file transfers (scp, sftp) and forwarded ports. Its settings are in /etc/ssh/sshd_config; "
     "the log lines tell of accepted and failed logins and of closed connections."},
    {keys(kSu), "Super User",
     "su lets a logged-in user become the root user, or another user, after giving that user's password."},
    {keys(kSudo), "Super User Do",
     "sudo runs a single command as another user, usually root, as far as the file /etc/sudoers allows "
     "it for the calling user and host. The user proves who he is with his own password; for a few "
     "minutes after that, further sudo commands run without asking again. Every call is logged, so the "
     "log shows who ran which command with raised rights."},
    {keys(kAuditd), "Audit Daemon",
     "auditd writes the records of the kernel's audit system to disk. The kernel can report chosen "
     "system calls, file accesses and security decisions, and auditd keeps them as a trail for security "
     "reviews and compliance. The trail is only as good as its rules: too few rules miss events, too "
     "many fill the disk, and a root user can stop the daemon. The records are searched with ausearch "
     "and summed up with aureport; the rules are kept in /etc/audit/audit.rules (loaded with auditctl) "
     "and the daemon's own settings in /etc/audit/auditd.conf."},
    {keys(kAudispd), "Audit Event Multiplexor",
     "audispd is started by the audit daemon and passes every audit event on, as it happens, to the "
     "analysis programs plugged into it, such as a forwarder to a remote log host or an intrusion "
     "detector. When the audit daemon is told to stop or to reload its settings, audispd hands the "
     "signal on to its child programs."},
    {keys(kCron), "Cron Daemon",
     "cron runs commands at set times. Each user's schedule is a crontab (edited with crontab -e); the "
     "system's own schedules are in /etc/crontab and /etc/cron.d, with the folders /etc/cron.hourly, "
     "cron.daily, cron.weekly and cron.monthly for scripts. The daemon wakes once a minute, runs what is "
     "due and notices changed crontabs by itself, so it never needs a restart after an edit. Its log "
     "lines name the user and the command that was started."},
    {keys(kFirewall), "Firewall",
     "The firewall filters the network traffic of the system by rules: which addresses, ports and "
     "protocols may come in or go out. It narrows what an attacker can reach, but it cannot protect a "
     "service that it lets through, and it does nothing against a weakness in that service. Keeping the "
     "system patched and up to date stays essential; the firewall is one layer of several. Its log lines "
     "usually show packets that a rule dropped or rejected."},
    {keys(kGconfd), "Gnome Configuration Daemon",
     "gconfd keeps the preferences of GNOME programs in one store, so that programs need not write their "
     "own settings files. Administrators can set defaults and lock settings for all users in one place. "
     "When a setting changes, gconfd tells every program that is interested at once, so a change made in "
     "one window shows in all the others without a restart."},
    {keys(kGdm), "Gnome Display Manager",
     "gdm is GNOME's display manager: it shows the graphical login screen on the attached displays and, "
     "when allowed, on remote X terminals (XDMCP), and starts the user's desktop after the login. Its "
     "settings decide security matters such as whether root may log in graphically, whether remote "
     "logins are offered and whether users are listed. It is started, stopped and restarted by its init "
     "script or service, and configured with its own setup tool or in its configuration file."},
    {keys(kKdm), "KDE Desktop Manager",
     "kdm is the display manager of KDE. It looks after the X servers of the local displays and, when "
     "enabled, of remote ones through XDMCP, shows the login prompt, checks the user's password and then "
     "starts the user's desktop session."},
    {keys(kHald), "Hardware Abstraction Layer Daemon",
     "hald keeps a live list of the devices attached to the computer, with their properties, and updates "
     "it as devices are plugged in and out. Programs ask it over the D-Bus system bus instead of looking "
     "into the kernel themselves, for example to mount a new USB stick or to find the battery."},
    {keys(kHalresmgr), "Hardware Abstraction Layer Resource Manager",
     "The resource manager of the hardware abstraction layer gives the logged-in users access to the "
     "device files of their session, such as sound cards, cameras and removable drives, and takes the "
     "rights away again when they log out or when the device goes."},
    {keys(kIfup), "Interface Up",
     "ifup brings a configured network interface up: it enables the link, assigns the addresses (fixed "
     "or by DHCP), sets the interface's parameters and adds its routes. It runs at boot for every "
     "interface that starts automatically and can be called by hand with the interface's name."},
    {keys(kIfdown), "Interface Down",
     "ifdown takes a network interface down and removes its addresses and routes. It can first check "
     "whether the interface is still in use, for example by a mounted network file system, and then "
     "leave it up."},
    {keys(kIfrenew), "Interface Renew",
     "ifrenew renews the DHCP lease of an interface without taking the interface down, so existing "
     "connections survive."},
    {keys(kIfprobe), "Interface Probe",
     "ifprobe checks whether the configuration files of an interface have changed since the interface "
     "was brought up, and so whether it should be restarted to apply them."},
    {keys(kInit), "Init Daemon",
     "init is the first process the kernel starts and always has the process number 1. It starts the "
     "system's services for the chosen runlevel as listed in /etc/inittab, keeps the login terminals "
     "running, adopts orphaned processes and controls the shut-down and restart of the system. It runs "
     "as long as the system does and is never stopped itself."},
    {keys(kKlogd), "Kernel Log Daemon",
     "klogd picks up the messages of the Linux kernel and hands them to the system log. It reads them "
     "either from the /proc/kmsg file or through the kernel's log system call, and it can set which "
     "kernel messages also appear on the console."},
    {keys(kSyslogd), "System Log Daemon",
     "syslogd is the central logging service. It starts early at boot and receives the messages of "
     "daemons, programs and, through klogd, the kernel, locally and when allowed from other hosts over "
     "the network. Its settings in /etc/syslog.conf decide by facility (mail, auth, cron, ...) and "
     "severity (debug up to emergency) which message goes where. Newer versions such as syslog-ng and "
     "rsyslog add more destinations (files, remote hosts, databases) and filters on any part of a "
     "message."},
    {keys(kLogger), "Logger",
     "logger is the shell command that writes an entry into the system log, often used by scripts."},
    {keys(kPowersaved), "Powersave Daemon",
     "powersaved manages the power of laptops, workstations and servers: it suspends to memory or disk "
     "and puts the system on standby, reacts to the ACPI buttons and the lid, lowers the processor's "
     "frequency when there is little to do, spins idle disks down and controls fans and temperatures. "
     "What it does in each state is set in its configuration files under /etc/powersave."},
    {keys(kRhnsd), "Red Hat Network Server Daemon",
     "rhnsd contacts the vendor's update network at regular times and asks whether updates or queued "
     "actions are waiting for the system; the check itself is done by a separate program (rhn_check). "
     "The time between two checks is set in /etc/sysconfig/rhn/rhnsd and cannot be shorter than an hour."},
    {keys(kAutomount), "Automatic Mount",
     "The automounter mounts file systems only when someone uses them and unmounts them again after a "
     "while without use. This helps with network shares and removable media that are needed now and "
     "then, and keeps a broken server from hanging the boot. There are two kinds: a daemon that does all "
     "the work in user space (amd) and the kernel-assisted autofs with its automount helper, configured "
     "through /etc/auto.master and its maps."},
    {keys(kGpm), "General Purpose Mouse",
     "gpm brings the mouse to the text console: it lets you select and paste text between consoles and "
     "programs, and lets text programs such as editors and file managers offer menus and clicks."},
    {keys(kYum), "YellowDog Updater, Modified",
     "yum installs, removes and updates software packages on rpm-based distributions. It fetches the "
     "packages from configured repositories and works out by itself which other packages are needed, "
     "so a single command installs a program with everything it depends on."},
    {keys(kHcid), "Bluetooth Host Controller Interface Daemon",
     "hcid manages the Bluetooth adapters and the devices paired with them. It is set up mainly in "
     "/etc/bluetooth/hcid.conf (names, pairing, security) and offers its services to other programs "
     "over D-Bus."},
    {keys(kHidd), "Bluetooth Human Interface Device Daemon",
     "hidd connects keyboards, mice and similar input devices over Bluetooth."},
    {keys(kHplip), "Hewlett-Packard Linux Imaging & Printing",
     "HPLIP is the printer maker's open-source software for printing, scanning and faxing with its "
     "inkjet and laser devices. It comes as packages for the common distributions and installs the "
     "printer drivers, the scanner back end, a device manager and helper daemons (hpiod for the device "
     "input and output, hpssd for status and services) that write to the log."},
    {keys(kMcstransd), "Security-Enhanced Linux Context Translation System Daemon",
     "mcstransd translates the security contexts of SELinux, the kernel's mandatory access control, "
     "into readable names and back. SELinux labels every process and file and allows only what its "
     "policy permits, even to root; unlike a firewall, which controls network traffic at the border, it "
     "controls what each program may do inside the system."},
    {keys(kPcscd), "Personal Computer Smart Card Daemon",
     "pcscd is the resource manager of smart cards: it coordinates the card readers, the smart cards "
     "and cryptographic tokens and gives programs shared, orderly access to them."},
    {keys(kPortmap), "Portmapper",
     "portmap hands out and looks up the ports of RPC services. NFS and NIS servers register with it, "
     "and clients ask it where to reach them, so it must run before those services start."},
    {keys(kRestorecond), "Restore Context Daemon",
     "restorecond watches for the creation of the files listed in /etc/selinux/restorecond.conf and "
     "gives each one its correct SELinux security context again, so that files made by programs that "
     "do not know SELinux still get the right label."},
    {keys(kSdpd), "Bluetooth Service Discovery Protocol Daemon",
     "sdpd keeps the list of Bluetooth services that this host offers and answers the service-discovery "
     "questions of remote devices, which use it to find out what the host can do for them."},
}};

} // namespace

// Hands out the whole table, in the order above, as a read-only view of static storage that stays
// valid for the life of the program; the entries are not copied.
std::span<const BuiltInSource> BuiltInSources() {
    return kTable;
}

// A linear search over all 38 keys. For any name not among them, including the empty name since no
// key is empty, it returns nullptr; a found pointer points into the static table.
const BuiltInSource* FindBuiltInSource(const QString& sSource) {
    // The name is converted once before the loop; comparing a QByteArray with a const char*
    // compares their contents, not the pointers.
    const QByteArray key = sSource.toUtf8();
    for (const BuiltInSource& entry : kTable)
        for (const char* k : entry.keys)
            if (key == k) return &entry;
    return nullptr;
}

// A case-sensitive substring test: "powersave", "powersaved" and "kpowersave" all become
// "powersaved", while "PowerSave" passes through unchanged.
QString ApplyPowersaveRule(const QString& sSource) {
    return sSource.contains(QLatin1String("powersave")) ? QStringLiteral("powersaved") : sSource;
}

} // namespace modLinux
