// The system class, the drive module and the folder queries over fixture
// roots and over this machine.
#include "diag/engine/DriveInfo.h"
#include "diag/engine/Folders.h"
#include "diag/engine/Messages.h"
#include "diag/engine/System.h"
#include "diag/engine/SystemFacts.h"

#include "diagfixture.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kestrim;

namespace {

// statvfs answers of the drives in a test.
class SpaceTable {
public:
    // Installs a space probe that answers from the table and keeps the probe it replaced for the
    // destructor to put back; nested tables therefore restore correctly only when destroyed in
    // reverse order, which scope gives.
    explicit SpaceTable(std::map<QString, SpaceFacts> table) {
        m_previous = SystemFacts::setSpaceProbe([table](const QString& path) -> std::optional<SpaceFacts> {
            // Paths are looked up after QDir::cleanPath, so a query for "/dev/shm/" matches a key
            // "/dev/shm"; a path not in the table gets std::nullopt.
            QString key = QDir::cleanPath(path);
            const auto it = table.find(key);
            if (it == table.end()) return std::nullopt;
            return it->second;
        });
    }
    ~SpaceTable() { SystemFacts::setSpaceProbe(m_previous); }

private:
    SystemFacts::SpaceProbe m_previous;
};

// Builds space facts from sizes in MiB with 4096-byte blocks, 256 blocks to a MiB: gib(1024, 256)
// gives 262144 blocks, that is 1,073,741,824 bytes total and 268,435,456 bytes free. Free and
// available blocks are set alike.
SpaceFacts gib(std::uint64_t totalMiB, std::uint64_t freeMiB, std::uint64_t fsid = 0) {
    SpaceFacts s;
    s.blockSize = 4096;
    s.blocks = totalMiB * 256;
    s.freeBlocks = freeMiB * 256;
    s.availableBlocks = freeMiB * 256;
    s.fsid = fsid;
    s.nameMax = 255;
    return s;
}

} // namespace

// Each ScopedFactsRoot points the fact readers at another root while it lives; the calls after it
// read the latest one.
TEST(DiagSystem, KernelVersionKeyboardAndFunctionKeys) {
    ScopedFactsRoot root(diagRoot("intel-ws"));
    System sys;
    int major = -1, minor = -1;
    QString platform = "untouched";
    // The -1 and "untouched" starting values show that WinVer writes all three outputs.
    sys.WinVer(major, minor, platform);
    EXPECT_EQ(major, 6);
    EXPECT_EQ(minor, 1);
    EXPECT_EQ(platform, "Linux");
    EXPECT_EQ(sys.KeyboardType(), "Extended PC/AT Keyboard (101/102 Keys)");
    EXPECT_EQ(sys.FunctionKeys(), 12);

    // This root gives kernel 2.6 and no input devices, hence no keyboard type and no function
    // keys.
    ScopedFactsRoot bare(diagRoot("nosys"));
    sys.WinVer(major, minor, platform);
    EXPECT_EQ(major, 2);
    EXPECT_EQ(minor, 6);
    EXPECT_EQ(sys.KeyboardType(), ""); // no input devices listed
    EXPECT_EQ(sys.FunctionKeys(), 0);

    // An empty folder as root holds no facts, giving version 0.0 and an empty platform.
    QTemporaryDir empty;
    ScopedFactsRoot none(empty.path());
    sys.WinVer(major, minor, platform);
    EXPECT_EQ(major, 0);
    EXPECT_EQ(minor, 0);
    EXPECT_EQ(platform, "");
}

TEST(DiagSystem, DrivesAreCountedByTheirType) {
    ScopedFactsRoot root(diagRoot("intel-ws"));
    System sys;
    int removable = 0, fixed = 0, cd = 0, ram = 0, network = 0;
    sys.Drives(removable, fixed, cd, ram, network);
    EXPECT_EQ(removable, 1);
    EXPECT_EQ(fixed, 1);
    EXPECT_EQ(cd, 1);
    EXPECT_EQ(ram, 1);
    EXPECT_EQ(network, 1);
    // Drives adds to the counters it is given and never resets them, so callers must start them at
    // zero.
    sys.Drives(removable, fixed, cd, ram, network); // counters go on from where they are
    EXPECT_EQ(fixed, 2);

    const struct {
        const char* root;
        const char* type;
        const char* text;
    } drives[] = {{"/", "Fixed drive", "lokale Festplatte"},
                  {"/media/cdrom0", "CD-ROM drive", "CD-ROM"},
                  {"/media/kim/USB STICK", "Removable drive", "Wechsel-Laufwerk"},
                  {"/dev/shm/", "RAM-disk", "RAM-Disk"},
                  {"/mnt/home", "Network drive", "Netzwerk"},
                  {"/no/such/drive", "", "The root directory does not exist"}};
    for (const auto& d : drives) {
        // An unknown root gives an empty type but a text saying the root is missing; "/dev/shm/"
        // still matches despite its trailing slash.
        EXPECT_EQ(sys.DriveType(d.root), d.type) << d.root;
        EXPECT_EQ(DriveInfo::GetDriveTypeText(d.root), d.text) << d.root;
    }
    QTemporaryDir empty;
    ScopedFactsRoot none(empty.path());
    // With no facts, a root that exists still cannot be typed, which gives a different text from a
    // missing root.
    EXPECT_EQ(DriveInfo::GetDriveTypeText("/"), "The drive type cannot be determined");
}

TEST(DiagSystem, VolumeSerialLabelAndSizes) {
    ScopedFactsRoot root(diagRoot("intel-ws"));
    SpaceTable spaces({{"/", gib(1024, 256, 0xA1B2C3)}, {"/media/kim/USB STICK", gib(100, 50, 0x12345678ABCDEFull)}});
    System sys;
    // SerialNumber prints the fsid's low 32 bits as eight upper-case hex digits split 4-4:
    // 0xA1B2C3 becomes "00A1-B2C3"; a drive without space facts gives "0000-0000".
    EXPECT_EQ(sys.SerialNumber("/"), "00A1-B2C3");
    EXPECT_EQ(sys.SerialNumber("/media/kim/USB STICK"), "78AB-CDEF"); // the id's low 32 bits
    EXPECT_EQ(sys.SerialNumber("/mnt/gone"), "0000-0000");
    // A drive with no label gives "NoName", an unknown drive an empty string.
    EXPECT_EQ(sys.VolumeLabel("/"), "debian root");
    EXPECT_EQ(sys.VolumeLabel("/media/kim/USB STICK"), "NoName");
    EXPECT_EQ(sys.VolumeLabel("/mnt/gone"), "");
    // Sizes are printed in bytes with comma grouping; Used for "/" is (1024 − 256) / 1024 = 75 %.
    // Full, Free and Used cut the name at its first blank, unlike SerialNumber and VolumeLabel.
    EXPECT_EQ(sys.Full("/"), "1,073,741,824 bytes");
    EXPECT_EQ(sys.Free("/ (root)"), "268,435,456 bytes"); // cut at the first blank
    EXPECT_EQ(sys.Used("/"), "75.00 %");
    EXPECT_EQ(sys.Used("/media/kim/USB STICK"), ""); // the blank cuts the name: no such drive
    EXPECT_EQ(sys.Full("/mnt/gone"), "");

    // percentText keeps two decimals and drops the leading zero below 1, so 0.5 gives ".50" and 0
    // gives ".00".
    const struct {
        double percent;
        const char* text;
    } percents[] = {{75, "75.00"}, {0.5, ".50"}, {100, "100.00"}, {33.333, "33.33"}, {0, ".00"}};
    for (const auto& p : percents)
        EXPECT_EQ(System::percentText(p.percent), p.text) << p.percent;
    EXPECT_EQ(System::groupedNumber(0), "0");
    EXPECT_EQ(System::groupedNumber(999), "999");
    EXPECT_EQ(System::groupedNumber(1000), "1,000");

    // The 7s show that DriveInfo writes both outputs, and it writes 0 even for "/", which has
    // space facts here.
    std::int64_t total = 7, free = 7;
    sys.DriveInfo("/", total, free);
    EXPECT_EQ(total, 0);
    EXPECT_EQ(free, 0);
}

// Runs on this machine's folders: FastDiskSpace must leave the working folder as it found it, both
// when it measures and when the folder is missing and it gives 0.
TEST(DiagSystem, FastDiskSpaceReturnsToTheRememberedFolder) {
    const QString before = QDir::currentPath();
    System sys;
    QTemporaryDir dir;
    EXPECT_GT(sys.FastDiskSpace(dir.path()), 0);
    EXPECT_EQ(QDir::currentPath(), before);
    EXPECT_EQ(sys.FastDiskSpace(dir.path() + "/missing"), 0);
    EXPECT_EQ(QDir::currentPath(), before);
}

TEST(DiagSystem, DriveRecordAndItsWarnings) {
    ScopedFactsRoot root(diagRoot("intel-ws"));
    SpaceTable spaces({{"/", gib(1024, 256, 0xA1B2C3)}});
    // Drains messages left by earlier tests so the checks below see only this test's.
    takeRecordedMessages();
    DriveInfo::ClearDriveRecord();
    EXPECT_TRUE(DriveInfo::HasDiskFreeSpaceEx());
    // ReadVolumeInfo gives 1 for a known drive and 0 otherwise, and fills the record; the
    // name-length text comes from nameMax 255.
    EXPECT_EQ(DriveInfo::ReadVolumeInfo("/"), 1);
    EXPECT_EQ(DriveInfo::Record().VolumeLabel, "debian root");
    EXPECT_EQ(DriveInfo::Record().FileSystemName, "ext4");
    EXPECT_EQ(DriveInfo::Record().NameLengthText, "Supports 255-character filenames");
    // GetVolumeSerial prints the fsid in hex with no padding or dash; used MB is total minus free,
    // 1024 − 256 = 768.
    EXPECT_EQ(DriveInfo::GetVolumeSerial("/"), "A1B2C3");
    EXPECT_EQ(DriveInfo::GetTotalMB("/"), "1024");
    EXPECT_EQ(DriveInfo::GetFreeMB("/"), "256");
    EXPECT_EQ(DriveInfo::GetUsedMB("/"), "768");
    EXPECT_EQ(DriveInfo::GetFileSystemName("/"), "ext4");
    EXPECT_EQ(DriveInfo::ReadVolumeInfo("/mnt/gone"), 0);
    EXPECT_TRUE(takeRecordedMessages().isEmpty());

    // "/mnt/home" has no space facts, so reading its space fails and records one exclamation box.
    EXPECT_FALSE(DriveInfo::ReadDriveSpace("/mnt/home"));
    auto messages = takeRecordedMessages();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].icon, MessageIcon::Exclamation);
    EXPECT_EQ(messages[0].text, "An error occurred processing the GetDiskFreeSpaceEx call.\r\n"
                                "Check that the variables passed are declared Currency.");

    // An empty table makes every probe fail, so HasDiskFreeSpaceEx turns false and the failure
    // gives the longer overflow text naming the drive.
    SpaceTable broken({});
    EXPECT_FALSE(DriveInfo::HasDiskFreeSpaceEx());
    EXPECT_FALSE(DriveInfo::ReadDriveSpace("/mnt/home"));
    messages = takeRecordedMessages();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].text, "Drive information for drive /mnt/home has caused an error.\r\n"
                                "The probable cause is that the drive exceeds two gigs,\r\n"
                                "generating an overflow in the drive space calculations\r\n"
                                "because the operating system does not support a call \r\n"
                                "to GetDiskFreeSpaceEx.\r\n");

    // A hook shows the box instead of recording it.
    QList<Message> shown;
    // While a hook is set, messages go to it instead of the record; the old hook is restored
    // before any check.
    const MessageHook previous = setMessageHook([&](const Message& m) { shown.append(m); });
    DriveInfo::ReadDriveSpace("/mnt/home");
    setMessageHook(previous);
    EXPECT_EQ(shown.size(), 1);
    EXPECT_TRUE(takeRecordedMessages().isEmpty());
}

TEST(DiagSystem, DriveListNetworkTableAndTextHelpers) {
    ScopedFactsRoot root(diagRoot("intel-ws"));
    // GetDriveList puts a NUL after each root; SplitAtNull removes and returns the part before the
    // first NUL, so the loop ends on an empty part with the list consumed.
    QString list = DriveInfo::GetDriveList();
    QStringList roots;
    for (QString part = DriveInfo::SplitAtNull(list); !part.isEmpty(); part = DriveInfo::SplitAtNull(list))
        roots.append(part);
    EXPECT_EQ(roots, (QStringList{"/", "/dev/shm", "/media/cdrom0", "/media/kim/USB STICK", "/mnt/home"}));
    EXPECT_EQ(list, "");

    // The table has 101 entries indexed by drive letter: 'Z' holds the fixture's mount source and
    // an unmapped letter is empty.
    EXPECT_EQ(DriveInfo::MapNetworkDrives(), 0);
    EXPECT_EQ(DriveInfo::NetworkDriveTable().size(), 101);
    EXPECT_EQ(DriveInfo::NetworkDriveTable()['Z'], "fileserver:/export/home");
    EXPECT_EQ(DriveInfo::NetworkDriveTable()['Y'], "");

    // Without a NUL, SplitAtNull returns an empty string and leaves its input as it was.
    QString noNul = "plain";
    EXPECT_EQ(DriveInfo::SplitAtNull(noNul), "");
    EXPECT_EQ(noNul, "plain");
    // CopyPointerText stops at the first NUL and keeps at most 255 characters.
    EXPECT_EQ(DriveInfo::CopyPointerText("abc\0def"), "abc");
    const std::string longText(300, 'q');
    EXPECT_EQ(DriveInfo::CopyPointerText(longText.c_str()).size(), 255);
}

TEST(DiagSystem, KernelFactsAndFolders) {
    {
        // WMI_Available is true where the root has kernel facts, false for "nosys", and with no
        // root set it reads this machine.
        ScopedFactsRoot root(diagRoot("intel-ws"));
        EXPECT_TRUE(WMI_Available());
    }
    {
        ScopedFactsRoot root(diagRoot("nosys"));
        EXPECT_FALSE(WMI_Available());
    }
    EXPECT_TRUE(WMI_Available()); // this machine
    EXPECT_EQ(GetWinDir(), "/usr");
    const QString system = GetSystemDir();
    EXPECT_FALSE(system.endsWith('/'));
    EXPECT_TRUE(QFileInfo(system + "/" + QFileInfo(system).fileName()).exists() || QFileInfo(system).isDir());
    EXPECT_TRUE(QFileInfo::exists(system + "/libc.so.6")) << qPrintable(system);
    // AddTrailingBackslash appends "/" only when it is missing.
    EXPECT_EQ(AddTrailingBackslash("/usr"), "/usr/");
    EXPECT_EQ(AddTrailingBackslash("/usr/"), "/usr/");
}

TEST(DiagSystem, ThisMachineGivesSaneShapes) {
    // Skipped with the reason machineFactsHidden gives, when it gives one.
    if (const QString why = machineFactsHidden(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
    System sys;
    int major = 0, minor = 0;
    QString platform;
    sys.WinVer(major, minor, platform);
    EXPECT_GE(major, 3);
    EXPECT_EQ(platform, "Linux");
    // load starts at 200 so the check below proves FreeMemory wrote it.
    std::uint8_t load = 200;
    std::int64_t total = 0, free = 0;
    sys.FreeMemory(load, total, free);
    EXPECT_LE(load, 100);
    EXPECT_GT(total, 0);
    EXPECT_LE(free, total);
    EXPECT_FALSE(sys.Username().isEmpty());
    EXPECT_EQ(sys.DriveType("/"), "Fixed drive");
    EXPECT_TRUE(sys.Full("/").endsWith(" bytes"));
    EXPECT_TRUE(sys.Used("/").endsWith(" %"));
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{4}-[0-9A-F]{4}$").match(sys.SerialNumber("/")).hasMatch());
    EXPECT_FALSE(sys.VolumeLabel("/").isEmpty());
    int removable = 0, fixed = 0, cd = 0, ram = 0, network = 0;
    sys.Drives(removable, fixed, cd, ram, network);
    EXPECT_GE(fixed, 1);
}
