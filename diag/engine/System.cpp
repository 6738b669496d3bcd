/*
 * Answers the diagnostic's system questions from the files and kernel calls that SystemFacts
 * reads, taking the mounted file systems as drives, each named by its mount point. driveMount
 * finds the mount behind a root, and the drive methods classify, label, size and format it from
 * that mount and from SystemFacts::space. Paths are resolved on this machine only when
 * SystemFacts::root() is "/"; under another root, mount points and devices are compared as text
 * only. The free functions keep no state, and the System methods keep none between calls.
 */
#include "diag/engine/System.h"

#include "diag/engine/NulText.h"
#include "diag/engine/SystemFacts.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <pwd.h>
#include <sys/sysinfo.h>
#include <unistd.h>

namespace kestrim {
namespace {

const QStringList kNetworkTypes{
    QStringLiteral("nfs"),        QStringLiteral("nfs4"),       QStringLiteral("cifs"),
    QStringLiteral("smb3"),       QStringLiteral("smbfs"),      QStringLiteral("ncpfs"),
    QStringLiteral("fuse.sshfs"), QStringLiteral("sshfs"),      QStringLiteral("afs"),
    QStringLiteral("ceph"),       QStringLiteral("glusterfs"),  QStringLiteral("fuse.glusterfs"),
    QStringLiteral("davfs"),      QStringLiteral("fuse.davfs"), QStringLiteral("fuse.rclone")};

// An exact match on the type name, so a "fuse." type not in the list counts as local.
bool isNetworkType(const QString& type) {
    return kNetworkTypes.contains(type);
}

bool isRamType(const QString& type) {
    return type == QLatin1String("tmpfs") || type == QLatin1String("ramfs");
}

// The block device's name of a mount source ("/dev/sdb1" -> "sdb1").
QString blockName(const QString& source) {
    // Symlinks such as a by-uuid path are resolved only under the live root, since under another
    // root they would point into this machine's /dev; if resolving fails, the source as written is
    // used.
    QString device = source;
    if (SystemFacts::root() == QLatin1String("/")) {
        const QString real = QFileInfo(source).canonicalFilePath();
        if (!real.isEmpty()) device = real;
    }
    return device.section(QLatin1Char('/'), -1);
}

// A partition's disk: sdb1 -> sdb, nvme0n1p2 -> nvme0n1, mmcblk0p1 -> mmcblk0.
QString diskOf(const QString& name) {
    // The first alternative takes names whose disk ends in a digit and adds "p" plus a partition
    // number; the second takes letters followed by digits. A whole disk such as "nvme0n1" or "sda"
    // matches neither and is returned as is.
    static const QRegularExpression partition(QStringLiteral("^(.*\\d)p\\d+$|^(\\D+)\\d+$"));
    const auto m = partition.match(name);
    if (!m.hasMatch()) return name;
    return m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
}

bool isRemovable(const QString& name) {
    // The entry of the name itself is read first, then its disk's; the first readable flag
    // decides, and a name with neither counts as not removable.
    for (const QString& candidate : {name, diskOf(name)}) {
        const QString flag = SystemFacts::readLine(QStringLiteral("sys/class/block/%1/removable").arg(candidate));
        if (!flag.isEmpty()) return flag == QLatin1String("1");
    }
    return false;
}

// The mount a drive root names: the mount point itself, or the mount that
// holds an existing folder.
std::optional<Mount> driveMount(const QString& root) {
    const QString wanted = QDir::cleanPath(root);
    std::optional<Mount> exact;
    // The last exact match wins, as a later mount on the same point hides the earlier one.
    for (const Mount& m : SystemFacts::mounts())
        if (QDir::cleanPath(m.point) == wanted) exact = m;
    if (exact) return exact;
    // Only on the live root can an existing folder be checked; it then falls back to the deepest
    // mount holding it.
    if (SystemFacts::root() == QLatin1String("/") && QFileInfo(wanted).isDir()) return SystemFacts::mountOf(wanted);
    return std::nullopt;
}

// A drive root as Full, Free and Used take it: cut at the first blank, with
// a trailing separator.
QString driveRootOf(const QString& driveLetter) {
    // Example: "/mnt/usb (Fixed drive)" gives "/mnt/usb/".
    QString root = driveLetter.section(QLatin1Char(' '), 0, 0);
    if (!root.endsWith(QLatin1Char('/'))) root += QLatin1Char('/');
    return root;
}

} // namespace

void System::WinVer(int& intMajor, int& intMinor, QString& strPlatform) {
    static const QRegularExpression version(QStringLiteral("^(\\d+)\\.(\\d+)"));
    // Example: a release of "5.15.0-91" gives major 5 and minor 15.
    const auto m = version.match(SystemFacts::readLine(QStringLiteral("proc/sys/kernel/osrelease")));
    if (!m.hasMatch()) {
        intMajor = 0;
        intMinor = 0;
        strPlatform.clear();
        return;
    }
    intMajor = m.captured(1).toInt();
    intMinor = m.captured(2).toInt();
    strPlatform = QStringLiteral("Linux");
}

QString System::KeyboardType() {
    // Every keyboard the kernel drives today is an extended (101/102 key) one.
    for (const InputDevice& d : SystemFacts::inputDevices())
        if (d.isKeyboard()) return QStringLiteral("Extended PC/AT Keyboard (101/102 Keys)");
    return QString();
}

std::uint8_t System::FunctionKeys() {
    // KEY_F1..KEY_F10 are 59..68, KEY_F11 and KEY_F12 87 and 88.
    static const int keys[] = {59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 87, 88};
    // Only the first device that passes isKeyboard is counted; any later keyboards are not looked
    // at.
    for (const InputDevice& d : SystemFacts::inputDevices()) {
        if (!d.isKeyboard()) continue;
        std::uint8_t count = 0;
        for (const int key : keys)
            count += d.hasBit(QStringLiteral("KEY"), key) ? 1 : 0;
        return count;
    }
    return 0;
}

void System::FreeMemory(std::uint8_t& btePercentUsed, std::int64_t& lngTotalRam, std::int64_t& lngFreeRam) {
    struct sysinfo info {};
    // On failure, or with zero total memory, the outputs keep the values the caller passed in.
    if (::sysinfo(&info) != 0 || info.totalram == 0) return;
    const std::uint64_t unit = info.mem_unit ? info.mem_unit : 1;
    const std::uint64_t total = std::uint64_t(info.totalram) * unit;
    // Buffer memory counts as free. Example: 8 GiB total and 2 GiB free plus buffers give 75 %
    // used, 8388608 KiB total and 2097152 KiB free.
    const std::uint64_t free = (std::uint64_t(info.freeram) + info.bufferram) * unit;
    // qMin keeps the difference from wrapping around when free exceeds total.
    btePercentUsed = static_cast<std::uint8_t>(qRound(double(total - qMin(free, total)) * 100.0 / double(total)));
    lngTotalRam = static_cast<std::int64_t>(qRound64(double(total) / 1024.0));
    lngFreeRam = static_cast<std::int64_t>(qRound64(double(free) / 1024.0));
}

void System::DriveInfo(const QString& strRoot, std::int64_t& lngTotalSpace, std::int64_t& lngFreeSpace) {
    Q_UNUSED(strRoot)
    lngTotalSpace = 0;
    lngFreeSpace = 0;
}

QStringList System::driveRoots() {
    QStringList roots;
    for (const Mount& m : SystemFacts::mounts()) {
        const bool drive = m.source.startsWith(QLatin1String("/dev/")) || isRamType(m.type) || isNetworkType(m.type);
        // Files bound into place (a container's /etc/hosts) are no drives.
        if (!drive || (SystemFacts::root() == QLatin1String("/") && QFileInfo(m.point).isFile())) continue;
        const QString point = QDir::cleanPath(m.point);
        // Mount points are kept unique, in the order of their first mount.
        if (!roots.contains(point)) roots.append(point);
    }
    return roots;
}

int System::driveTypeCode(const QString& root) {
    const auto mount = driveMount(root);
    // No mount at all means the mount list could not be read (0); otherwise the folder is not a
    // drive (1), which DriveType turns into "".
    if (!mount) return SystemFacts::mounts().isEmpty() ? 0 : 1;
    if (isNetworkType(mount->type)) return 4;
    if (isRamType(mount->type)) return 6;
    // Network and RAM types are decided before this, so only block devices get a name; other
    // sources fall through to fixed.
    const QString name = mount->source.startsWith(QLatin1String("/dev/")) ? blockName(mount->source) : QString();
    if (name.startsWith(QLatin1String("sr")) || mount->type == QLatin1String("iso9660") ||
        mount->type == QLatin1String("udf"))
        return 5;
    if (!name.isEmpty() && isRemovable(name)) return 2;
    return 3;
}

void System::Drives(int& intRemovable, int& intNotRemovable, int& intCD, int& intRAM, int& intNetwork) {
    for (const QString& root : driveRoots()) {
        const QString type = DriveType(root);
        // Codes 0 and 1 give an empty type and are counted nowhere.
        if (type == QLatin1String("Removable drive")) ++intRemovable;
        else if (type == QLatin1String("Fixed drive")) ++intNotRemovable;
        else if (type == QLatin1String("CD-ROM drive")) ++intCD;
        else if (type == QLatin1String("RAM-disk")) ++intRAM;
        else if (type == QLatin1String("Network drive")) ++intNetwork;
    }
}

QString System::DriveType(const QString& strRoot) {
    switch (driveTypeCode(strRoot)) {
    case 2: return QStringLiteral("Removable drive");
    case 3: return QStringLiteral("Fixed drive");
    case 4: return QStringLiteral("Network drive");
    case 5: return QStringLiteral("CD-ROM drive");
    case 6: return QStringLiteral("RAM-disk");
    default: return QString();
    }
}

std::int64_t System::FastDiskSpace(const QString& strRoot) {
    const QString remembered = QDir::currentPath();
    // The destructor puts the process's current folder back on each return, including the failing
    // setCurrent.
    struct Return {
        QString folder;
        ~Return() { QDir::setCurrent(folder); }
    } back{remembered};
    if (!QDir::setCurrent(strRoot)) return 0;
    const auto space = SystemFacts::space(QStringLiteral("."));
    if (!space) return 0;
    // Available blocks leave out the blocks reserved for the superuser.
    return static_cast<std::int64_t>(space->availableBlocks * space->blockSize);
}

QString System::Username() {
    const passwd* entry = ::getpwuid(::geteuid());
    if (!entry || !entry->pw_name) return QString();
    // At most 50 characters are kept; anything after a NUL is then dropped, and so are trailing
    // blanks.
    return upToNul(QString::fromLocal8Bit(entry->pw_name).left(50)).remove(QRegularExpression(QStringLiteral(" +$")));
}

QString System::deviceNameOf(const QString& root) {
    const auto mount = driveMount(root);
    return mount && mount->source.startsWith(QLatin1String("/dev/")) ? blockName(mount->source) : QString();
}

QString System::fileSystemOf(const QString& root) {
    const auto mount = driveMount(root);
    return mount ? mount->type : QString();
}

QString System::serialText(std::uint32_t id) {
    // Example: 0x1A2B3C is padded to "001A2B3C" and returned as "001A-2B3C".
    const QString hex = QStringLiteral("%1").arg(id, 8, 16, QLatin1Char('0')).toUpper();
    return hex.left(4) + QLatin1Char('-') + hex.mid(4);
}

QString System::SerialNumber(const QString& strRoot) {
    const auto space = SystemFacts::space(strRoot);
    if (!space) return QStringLiteral("0000-0000");
    // Only the low 32 bits of the file system id are shown.
    return serialText(static_cast<std::uint32_t>(space->fsid));
}

QString System::labelOf(const QString& root, bool* ok) {
    const auto mount = driveMount(root);
    // ok only says whether a mount was found; a found mount that is not a block device still gives
    // "" with ok true.
    if (ok) *ok = mount.has_value();
    if (!mount || !mount->source.startsWith(QLatin1String("/dev/"))) return QString();
    const QString device = blockName(mount->source);
    const QString folder = QStringLiteral("dev/disk/by-label");
    for (const QString& entry : SystemFacts::list(folder)) {
        const QFileInfo link(SystemFacts::path(folder + QLatin1Char('/') + entry));
        // A label link's last path part must equal the device name; the link's name is returned
        // with its \x escapes decoded.
        if (link.isSymLink() && link.symLinkTarget().section(QLatin1Char('/'), -1) == device) return SystemFacts::decodeEscapes(entry, true);
    }
    return QString();
}

QString System::VolumeLabel(const QString& strRoot) {
    bool ok = false;
    const QString label = upToNul(labelOf(strRoot, &ok));
    if (!ok) return QString();
    // A found drive without a label reads "NoName", so "" stays reserved for a root that is no
    // drive.
    return label.isEmpty() ? QStringLiteral("NoName") : label;
}

QString System::groupedNumber(std::uint64_t number) {
    const QString digits = QString::number(number);
    const QString separator = QLocale().groupSeparator();
    QString out;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // A separator goes before each digit that starts a group of three counted from the right:
        // 1234567 gives "1,234,567" under a comma locale.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += separator;
        out += digits[i];
    }
    return out;
}

QString System::percentText(double percent) {
    // "###.#0": no leading zero before the decimal point, two decimals.
    QString text = QString::number(percent, 'f', 2);
    // Only a value below one loses its zero: 0.5 gives ".50", while 5 gives "5.00".
    if (text.startsWith(QLatin1String("0."))) text.remove(0, 1);
    return text.replace(QLatin1Char('.'), QLocale().decimalPoint());
}

QString System::Full(const QString& DriveLetter) {
    const auto space = SystemFacts::space(driveRootOf(DriveLetter));
    if (!space) return QString();
    // The whole size, including reserved blocks, unlike Free.
    return groupedNumber(space->blocks * space->blockSize) + QStringLiteral(" bytes");
}

QString System::Free(const QString& DriveLetter) {
    const auto space = SystemFacts::space(driveRootOf(DriveLetter));
    if (!space) return QString();
    return groupedNumber(space->availableBlocks * space->blockSize) + QStringLiteral(" bytes");
}

QString System::Used(const QString& DriveLetter) {
    const auto space = SystemFacts::space(driveRootOf(DriveLetter));
    if (!space || space->blocks == 0) return QString();
    const double total = double(space->blocks);
    // freeBlocks includes the reserved blocks, so this percentage and Free do not add up to the
    // total. Example: 1000 blocks with 250 free give "75.00 %".
    return percentText((total - double(space->freeBlocks)) / total * 100.0) + QStringLiteral(" %");
}

} // namespace kestrim
