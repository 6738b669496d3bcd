/*
 * Gathers the facts of one mount root into a single program-wide DriveRecord and answers one value
 * per query from it. Each Get query first runs refresh, which probes the free-space query, reads
 * the volume fields and then the byte counts, so later steps read the flag the first one set.
 * Every query overwrites the shared record, so its values belong to the root queried last.
 */
#include "diag/engine/DriveInfo.h"

#include "diag/engine/Messages.h"
#include "diag/engine/System.h"
#include "diag/engine/SystemFacts.h"

#include <limits>

namespace kestrim::DriveInfo {
namespace {

// Set by HasDiskFreeSpaceEx. ReadDriveSpace reads it to choose between byte totals from the query
// and totals rebuilt from clamped cluster counts, and to pick its error text.
bool g_hasExtendedQuery = true;

// Saturates instead of wrapping: 5,000,000,000 becomes 4,294,967,295.
std::uint32_t clamp32(std::uint64_t n) {
    return static_cast<std::uint32_t>(qMin<std::uint64_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

// Refreshes the record for root, as every single-value query does.
void refresh(const QString& root) {
    // Must run first, because ReadDriveSpace picks its branch by the flag this call sets.
    HasDiskFreeSpaceEx();
    ReadVolumeInfo(root);
    ReadDriveSpace(root);
}

QString megabytes(std::uint64_t bytes) {
    // Whole mebibytes, truncated: 1,572,864 bytes gives "1" and anything below 1,048,576 gives
    // "0".
    return QString::number(bytes / 1048576u);
}

} // namespace

DriveRecord& Record() {
    // Created on first use and returned by reference to every caller, so all queries share one
    // record.
    static DriveRecord record;
    return record;
}

void ClearDriveRecord() {
    Record() = DriveRecord();
}

QStringList& NetworkDriveTable() {
    // Starts with 101 empty strings, so letter codes up to 'Z' (90) index it directly.
    static QStringList table(101);
    return table;
}

QString GetDriveList() {
    QString list;
    for (const QString& root : System::driveRoots())
        list += root + QChar(0);
    return list.trimmed();
}

bool HasDiskFreeSpaceEx() {
    g_hasExtendedQuery = SystemFacts::space(QStringLiteral("/")).has_value();
    return g_hasExtendedQuery;
}

long ReadVolumeInfo(const QString& root) {
    DriveRecord& r = Record();
    bool ok = false;
    const QString label = System::labelOf(root, &ok);
    const auto space = SystemFacts::space(root);
    // On failure nothing is written, so the record keeps the volume fields of an earlier root.
    if (!ok || !space) return 0;
    r.VolumeLabel = label.trimmed().isEmpty() ? QStringLiteral("(no label)") : label;
    r.FileSystemName = System::fileSystemOf(root);
    r.NameLengthText = QStringLiteral("Supports %1-character filenames").arg(space->nameMax);
    // Only the low 32 bits of the file-system id are kept, written as uppercase hexadecimal.
    r.SerialNumber = QString::number(static_cast<std::uint32_t>(space->fsid), 16).toUpper();
    r.FileSystemFlags = static_cast<std::uint32_t>(space->flags);
    return 1;
}

bool ReadDriveSpace(const QString& root) {
    DriveRecord& r = Record();
    const auto space = SystemFacts::space(root);
    if (!space) {
        const QString crlf = QStringLiteral("\r\n");
        QString text;
        if (g_hasExtendedQuery) {
            text = QStringLiteral("An error occurred processing the GetDiskFreeSpaceEx call.") + crlf +
                   QStringLiteral("Check that the variables passed are declared Currency.");
        } else {
            text = QStringLiteral("Drive information for drive ") + root + QStringLiteral(" has caused an error.") +
                   crlf + QStringLiteral("The probable cause is that the drive exceeds two gigs,") + crlf +
                   QStringLiteral("generating an overflow in the drive space calculations") + crlf +
                   QStringLiteral("because the operating system does not support a call ") + crlf +
                   QStringLiteral("to GetDiskFreeSpaceEx.") + crlf;
        }
        // Without a hook the message is only recorded; the record is left unchanged either way.
        ShowMessage({text, MessageIcon::Exclamation, QString()});
        return false;
    }
    r.BytesPerSector = 512;
    // Sectors are fixed at 512 bytes, so a 4096-byte block gives 8 sectors per cluster, and a
    // block below 512 bytes still counts as 1.
    r.SectorsPerCluster = clamp32(qMax<std::uint64_t>(1, space->blockSize / 512));
    r.TotalClusters = clamp32(space->blocks);
    r.FreeClusters = clamp32(space->freeBlocks);
    if (g_hasExtendedQuery) {
        r.TotalBytes = space->blocks * space->blockSize;
        r.TotalFreeBytes = space->freeBlocks * space->blockSize;
        r.FreeBytesAvailable = space->availableBlocks * space->blockSize;
    } else {
        // Rebuilt from the clamped counts, so a drive with more than 4,294,967,295 blocks reports
        // less than its real size on this branch.
        const std::uint64_t cluster = std::uint64_t(r.SectorsPerCluster) * r.BytesPerSector;
        r.TotalBytes = cluster * r.TotalClusters;
        r.TotalFreeBytes = cluster * r.FreeClusters;
        r.FreeBytesAvailable = r.TotalFreeBytes;
    }
    // Unsigned subtraction: free space is never more than the total, on either branch.
    r.UsedBytes = r.TotalBytes - r.TotalFreeBytes;
    return true;
}

QString GetVolumeSerial(const QString& root) {
    refresh(root);
    return Record().SerialNumber;
}

QString GetUsedMB(const QString& root) {
    refresh(root);
    return megabytes(Record().UsedBytes);
}

QString GetTotalMB(const QString& root) {
    refresh(root);
    return megabytes(Record().TotalBytes);
}

QString GetFreeMB(const QString& root) {
    refresh(root);
    return megabytes(Record().TotalFreeBytes);
}

QString GetFileSystemName(const QString& root) {
    refresh(root);
    const QString type = GetDriveTypeText(root);
    // These literals must match GetDriveTypeText's texts exactly, or the FAT and CDFS overrides
    // never apply.
    if (type == QLatin1String("Disketten-Laufwerk")) return QStringLiteral("FAT");
    if (type == QLatin1String("CD-ROM")) return QStringLiteral("CDFS");
    return Record().FileSystemName;
}

QString GetDriveTypeText(const QString& root) {
    switch (System::driveTypeCode(root)) {
    case 0: return QStringLiteral("The drive type cannot be determined");
    case 1: return QStringLiteral("The root directory does not exist");
    case 2:
        // Floppy drives are the kernel's fd devices.
        return System::deviceNameOf(root).startsWith(QLatin1String("fd")) ? QStringLiteral("Disketten-Laufwerk")
                                                                          : QStringLiteral("Wechsel-Laufwerk");
    case 3: return QStringLiteral("lokale Festplatte");
    case 4: return QStringLiteral("Netzwerk");
    case 5: return QStringLiteral("CD-ROM");
    case 6: return QStringLiteral("RAM-Disk");
    default: return QString();
    }
}

long MapNetworkDrives() {
    QStringList& table = NetworkDriveTable();
    char16_t letter = u'Z';
    for (const QString& root : System::driveRoots()) {
        // Stops once the letters run out past 'A', so at most 26 mounts are stored.
        if (letter < u'A') break;
        if (System::driveTypeCode(root) != 4) continue;
        const auto mount = SystemFacts::mountOf(root);
        // Only network roots with a known mount take a slot, and the letter moves down only when
        // one is stored. Earlier entries are never cleared.
        if (mount) table[letter--] = mount->source;
    }
    return 0;
}

QString SplitAtNull(QString& text) {
    // Example: "C:" NUL "D:" gives "C:" and leaves "D:" in text.
    const qsizetype nul = text.indexOf(QChar(0));
    if (nul < 0) return QString();
    const QString first = text.left(nul);
    text = text.mid(nul + 1);
    return first;
}

QString CopyPointerText(const char* address) {
    if (!address) return QString();
    // Reads up to the first NUL or 255 bytes, whichever comes first.
    return QString::fromLocal8Bit(address, static_cast<qsizetype>(qstrnlen(address, 255)));
}

} // namespace kestrim::DriveInfo
