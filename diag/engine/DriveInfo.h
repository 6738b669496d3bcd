#pragma once
// Drive and volume facts of one drive root (a mount point) at a time, kept
// in one program-wide record.
#include <QString>
#include <QStringList>
#include <cstdint>

namespace kestrim::DriveInfo {

struct DriveRecord {
    QString Spare1;
    QString Spare2;
    std::uint32_t SectorsPerCluster = 0;
    std::uint32_t BytesPerSector = 0;
    std::uint32_t FreeClusters = 0;
    std::uint32_t TotalClusters = 0;
    std::uint64_t TotalFreeBytes = 0;
    std::uint64_t FreeBytesAvailable = 0;
    std::uint64_t UsedBytes = 0;
    std::uint64_t TotalBytes = 0;
    QString VolumeLabel;
    QString SerialNumber; // hexadecimal
    QString FileSystemName;
    QString NameLengthText; // "Supports 255-character filenames"
    std::uint32_t FileSystemFlags = 0;
};

DriveRecord& Record();
void ClearDriveRecord();
// The table of network drives: 101 slots indexed by a drive letter's code.
QStringList& NetworkDriveTable();

// Every drive root followed by a NUL, as the system lists drive strings.
QString GetDriveList();
// True when the free-space query works (tried on "/"); ReadDriveSpace then
// uses its totals, else the cluster counts.
bool HasDiskFreeSpaceEx();
// Label ("(no label)" when blank), file system, name length, serial and
// flags into the record; 1, or 0 when the drive cannot be read.
long ReadVolumeInfo(const QString& root);
// The byte counts into the record; on failure a warning box and false.
bool ReadDriveSpace(const QString& root);
QString GetVolumeSerial(const QString& root);
QString GetUsedMB(const QString& root);
QString GetTotalMB(const QString& root);
QString GetFreeMB(const QString& root);
// The file system's name; "FAT" for a floppy drive and "CDFS" for a CD-ROM.
QString GetFileSystemName(const QString& root);
QString GetDriveTypeText(const QString& root);
// Puts the remote name of every network mount into the table; mounts take
// the slots of the letters from "Z" downwards, in mount order. Returns 0.
long MapNetworkDrives();
// The part before the first NUL; text keeps the part after it. Without a
// NUL: "" and text unchanged.
QString SplitAtNull(QString& text);
// The NUL-terminated text at address, at most 255 characters.
QString CopyPointerText(const char* address);

} // namespace kestrim::DriveInfo
