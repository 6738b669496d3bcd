#pragma once
// The diagnostic's system class: kernel version, keyboard, memory, user and
// the drives, which are the mounted file systems, each named by its mount
// point.
#include <QString>
#include <QStringList>
#include <cstdint>

namespace kestrim {

class System {
public:
    // The kernel's major and minor version and the platform "Linux"; 0, 0 and
    // "" when the kernel's release cannot be read.
    void WinVer(int& intMajor, int& intMinor, QString& strPlatform);
    // "Extended PC/AT Keyboard (101/102 Keys)" when the kernel lists a
    // keyboard, else "".
    QString KeyboardType();
    // The function keys F1 to F12 the keyboard reports.
    std::uint8_t FunctionKeys();
    // Memory load in percent, total and free memory in KiB.
    void FreeMemory(std::uint8_t& btePercentUsed, std::int64_t& lngTotalRam, std::int64_t& lngFreeRam);
    // Sets both sizes to 0.
    void DriveInfo(const QString& strRoot, std::int64_t& lngTotalSpace, std::int64_t& lngFreeSpace);
    // Adds 1 to the counter of each mounted drive's type; counters are not reset.
    void Drives(int& intRemovable, int& intNotRemovable, int& intCD, int& intRAM, int& intNetwork);
    QString DriveType(const QString& strRoot);
    // Free bytes of the file system at strRoot, found from that folder; the
    // current folder is restored on every path. 0 on failure.
    std::int64_t FastDiskSpace(const QString& strRoot);
    QString Username();
    // The file system's id as "XXXX-XXXX"; "0000-0000" when it cannot be read.
    QString SerialNumber(const QString& strRoot);
    // The file system's label; "NoName" when it has none; "" when there is no
    // such folder.
    QString VolumeLabel(const QString& strRoot);
    QString Full(const QString& DriveLetter);
    QString Free(const QString& DriveLetter);
    QString Used(const QString& DriveLetter);

    // The drive type codes (2 removable, 3 fixed, 4 network, 5 CD-ROM,
    // 6 RAM-disk; 1 no such folder; 0 unknown) of a mount point.
    static int driveTypeCode(const QString& root);
    // The mounted drives: one mount point each, pseudo file systems left out.
    static QStringList driveRoots();
    // The block device of the drive ("sdb1"), "" for other mounts.
    static QString deviceNameOf(const QString& root);
    // The file-system type of the drive, "" when there is no such drive.
    static QString fileSystemOf(const QString& root);
    // "XXXX-XXXX" of a 32-bit id.
    static QString serialText(std::uint32_t id);
    // The label of the file system at root ("" when none; nullopt-like
    // failure is reported through ok).
    static QString labelOf(const QString& root, bool* ok = nullptr);
    // Formats of Full/Free ("###,###,###,##0") and Used ("###.#0").
    static QString groupedNumber(std::uint64_t number);
    static QString percentText(double percent);
};

} // namespace kestrim
