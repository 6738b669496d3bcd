// The device map view of the kernel's SCSI and ATA devices and the modules
// that read it, the hive-based inventory modules and the printer list.
#include "diag/engine/Bildschirmschoner.h"
#include "diag/engine/DiagHive.h"
#include "diag/engine/Modem.h"
#include "diag/engine/NetWareAPI.h"
#include "diag/engine/PrinterInfos.h"
#include "diag/engine/Registry.h"
#include "diag/engine/RegistryRoutines.h"
#include "diag/engine/SCSI.h"
#include "diag/engine/Sysinfo.h"
#include "diag/engine/SystemFacts.h"

#include "diagfixture.h"
#include "registry/hivefixture.h"

using namespace kestrim;
namespace reg = platform::registry;

using DiagDevicesTest = HiveTest;

TEST_F(DiagDevicesTest, DeviceMapShowsHostsAndDevicesReadOnly) {
    ScopedFactsRoot root(diagRoot("intel-ws"));
    Registry r;
    const QString port0 = "HARDWARE\\DEVICEMAP\\Scsi\\Scsi Port 0";
    EXPECT_EQ(r.GetRegistryValue(port0, "Driver", 0).toString(), "atapi");
    EXPECT_EQ(r.GetRegistryValue(port0, "DeviceName", 0).toString(), "ahci");
    EXPECT_EQ(r.GetRegistryValue(port0, "Interrupt", 0).toString(), "&HE");
    EXPECT_EQ(r.GetRegistryValue("hardware\\devicemap\\scsi\\scsi port 1\\", "Interrupt", 0).toString(), "&HF");
    EXPECT_EQ(r.GetRegistryValue("HARDWARE\\DEVICEMAP\\Scsi\\Scsi Port 2", "Driver", 0).toString(), "usb-storage");
    const auto names = [&](const QString& path) {
        QStringList list;
        const auto keys = r.EnumerateRegistryKeys(path, 0);
        for (const auto& k : keys.value_or(QList<Registry::KeyEntry>()))
            list.append(k.name);
        return list;
    };
    const QStringList ports = names("HARDWARE\\DEVICEMAP\\Scsi");
    EXPECT_EQ(ports, (QStringList{"Scsi Port 0", "Scsi Port 1", "Scsi Port 2"}));
    const QStringList bus = names(port0 + "\\Scsi Bus 0");
    EXPECT_EQ(bus, (QStringList{"Initiator Id 255", "Target Id 0", "Target Id 1"}));
    const QString unit = port0 + "\\Scsi Bus 0\\Target Id 1\\Logical Unit Id 0";
    EXPECT_EQ(r.GetRegistryValue(unit, "Identifier", 0).toString(), "ST1000DM003-1CH1");
    EXPECT_EQ(r.GetRegistryValue(unit, "Type", 0).toString(), "DiskPeripheral");

    hive::Key key;
    EXPECT_EQ(hive::create(reg::HKEY_LOCAL_MACHINE, port0 + "\\New", key), reg::ERROR_ACCESS_DENIED);
    r.SetRegistryValue(port0, "Driver", "changed", reg::HKEY_LOCAL_MACHINE, 1);
    EXPECT_EQ(r.GetRegistryValue(port0, "Driver", 0).toString(), "atapi");
    EXPECT_FALSE(r.DeleteRegistryValue(port0, "Driver", 0));
    EXPECT_FALSE(r.DeleteRegistryKey(unit, 0));
}

TEST_F(DiagDevicesTest, IdeChannelsAndScsiModules) {
    ScopedFactsRoot root(diagRoot("intel-ws"));
    EXPECT_EQ(Sysinfo::GetPrimaryMaster(), "WDC WD5000AAKX-0   (FESTPLATTE)");
    EXPECT_EQ(Sysinfo::GetPrimarySlave(), "ST1000DM003-1CH1   (FESTPLATTE)");
    EXPECT_EQ(Sysinfo::GetSecondaryMaster(), "HL-DT-ST DVDRAM GH24NSD1   (CD-ROM)");
    EXPECT_EQ(Sysinfo::GetSecondarySlave(), "nicht vorhanden");

    EXPECT_TRUE(SCSI::ReadScsiPort0());
    EXPECT_EQ(SCSI::Port0().DeviceName, "ahci");
    EXPECT_EQ(SCSI::Port0().Driver, "atapi");
    EXPECT_EQ(SCSI::Port0().Target0, "WDC WD5000AAKX-0 (FESTPLATTE)");
    EXPECT_EQ(SCSI::Port0().Target1, "ST1000DM003-1CH1 (FESTPLATTE)");
    EXPECT_TRUE(SCSI::ReadScsiPort1());
    EXPECT_EQ(SCSI::Port1().Target0, "HL-DT-ST DVDRAM GH24NSD1 (CDROM)");
    EXPECT_EQ(SCSI::Port1().Target1, "nicht vorhanden");

    EXPECT_TRUE(SCSI::ReadScsiAdapters());
    EXPECT_EQ(SCSI::Adapter().DeviceName, "usb-storage");
    EXPECT_EQ(SCSI::Adapter().Targets[0], "SanDisk Cruzer Blade (FESTPLATTE)");
    EXPECT_EQ(SCSI::Adapter().Targets[1], "");

    EXPECT_TRUE(SCSI::ListScsiDevices());
    const QStringList expected{"",
                               "Beschreibung:   ahci",
                               "WDC WD5000AAKX-0                FESTPLATTE",
                               "ST1000DM003-1CH1                FESTPLATTE",
                               "Treiber:                        atapi",
                               "Beschreibung:   ahci",
                               "HL-DT-ST DVDRAM GH24NSD1        CDROM",
                               "Treiber:                        atapi",
                               "Beschreibung:   usb-storage",
                               "SanDisk Cruzer Blade            FESTPLATTE",
                               "Treiber:                        usb-storage"};
    EXPECT_EQ(SCSI::DeviceList().size(), 31);
    EXPECT_EQ(SCSI::DeviceList().mid(0, expected.size()).join("|\n").toStdString(), expected.join("|\n").toStdString());
    EXPECT_EQ(SCSI::DeviceList()[expected.size()], "");

    const struct {
        const char* type;
        const char* text;
    } types[] = {{"DiskPeripheral", " (FESTPLATTE)"}, {"CdRomPeripheral", " (CDROM)"}, {"TapePeripheral", " (TAPE)"},
                 {"ScannerPeripheral", " (ScannerPeripheral)"}, {"", ""}};
    for (const auto& t : types)
        EXPECT_EQ(SCSI::TypeText(t.type), t.text) << t.type;
}

TEST_F(DiagDevicesTest, WithoutDevicesTheModulesSayNotPresent) {
    ScopedFactsRoot root(diagRoot("nosys"));
    EXPECT_EQ(Sysinfo::GetPrimaryMaster(), "nicht vorhanden");
    EXPECT_FALSE(SCSI::ReadScsiPort0());
    EXPECT_EQ(SCSI::Port0().Target0, "nicht vorhanden");
    EXPECT_EQ(SCSI::Port0().Target1, "nicht vorhanden");
    EXPECT_EQ(SCSI::Port0().Driver, "unbekannt");
    EXPECT_FALSE(SCSI::ReadScsiAdapters());
    EXPECT_FALSE(SCSI::ListScsiDevices());
}

TEST_F(DiagDevicesTest, ThisMachinesDevicesRead) {
    // Shapes only: whatever this machine has, every answer is a text.
    for (const QString& text : {Sysinfo::GetPrimaryMaster(), Sysinfo::GetSecondaryMaster()})
        EXPECT_FALSE(text.isEmpty());
    SCSI::ReadScsiPort0();
    EXPECT_FALSE(SCSI::Port0().Target0.isEmpty());
    SCSI::ListScsiDevices();
    EXPECT_EQ(SCSI::DeviceList().size(), 31);
    hive::Key key;
    EXPECT_EQ(hive::open(reg::HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\Scsi", key), reg::ERROR_SUCCESS);
}

TEST_F(DiagDevicesTest, ModemsAndScreenSaverFromTheHive) {
    EXPECT_EQ(Modem::GetModemModels(), "");
    EXPECT_EQ(Bildschirmschoner::GetScreenSaverName(), "(Kein)");

    Registry r;
    const QString modems = "SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E96D-E325-11CE-BFC1-08002BE10318}\\";
    r.SetRegistryValue(modems + "0000", "Model", "U.S. Robotics 56K FAX EXT PnP", reg::HKEY_LOCAL_MACHINE, 1);
    EXPECT_EQ(Modem::GetModemModels(), "U.S. Robotics 56K FAX EXT PnP");
    r.SetRegistryValue(modems + "0001", "Model", "Standard 33600 bps Modem", reg::HKEY_LOCAL_MACHINE, 1);
    EXPECT_EQ(Modem::GetModemModels(), "U.S. Robotics 56K FAX EXT PnP|Standard 33600 bps Modem");

    const struct {
        const char* stored;
        const char* name;
    } savers[] = {{"C:\\WINNT\\SYSTEM32\\SSMYST.SCR", "Mystify (C:\\WINNT\\System32\\ssmyst.scr)"},
                  {"c:\\winnt\\system32\\channe~1.scr", "Channel-Bildschirmschoner (C:\\WINNT\\System32\\CHANNE~1.SCR)"},
                  {"C:\\Programme\\Fische\\Aquarium.scr",
                   "c:\\programme\\fische\\aquarium.scr (NICHT AUTHENTISIERTER BILDSCHIRMSCHONER!!!)"},
                  {"/usr/bin/xscreensaver (GL)", "/usr/bin/xscreensaver (gl)"},
                  {"", "(Kein)"}};
    for (const auto& s : savers) {
        r.SetRegistryValue("Control Panel\\Desktop", "SCRNSAVE.EXE", s.stored, reg::HKEY_CURRENT_USER, 1);
        EXPECT_EQ(Bildschirmschoner::GetScreenSaverName(), s.name) << s.stored;
    }
}

TEST(DiagText, NetWareBytes) {
    EXPECT_EQ(NetWareAPI::StringToBytes(QString::fromLatin1("AB\xe4")), QByteArray("AB\xe4"));
    EXPECT_EQ(NetWareAPI::StringToBytes(""), QByteArray());
    EXPECT_EQ(NetWareAPI::BytesToString(QByteArray("AB\0CD", 5)), "AB");
    EXPECT_EQ(NetWareAPI::BytesToString(QByteArray("xyz")), "xyz");
}

TEST(DiagPrinters, KindsAndTheTableLimit) {
    using PrinterInfos::Destination;
    const auto dest = [](const char* name, bool isDefault, unsigned type, bool shared) {
        Destination d{name, isDefault, {}};
        d.options.insert("printer-type", QString::number(type));
        d.options.insert("printer-is-shared", shared ? "true" : "false");
        if (type & 2) d.options.insert("printer-uri-supported", "ipp://printsrv.corvalis.example:631/printers/Flur");
        return d;
    };
    QList<Destination> list{dest("Buero", true, 0x801c, true), dest("Flur", false, 0x2, false),
                            dest("Labor", false, 0x4, false), dest("Chef", true, 0x1000002, false)};
    auto previous = PrinterInfos::setDestinationSource([&] { return list; });
    EXPECT_EQ(PrinterInfos::EnumLocalPrinters(), 4);
    const auto& table = PrinterInfos::PrinterTable();
    EXPECT_EQ(table[0].Kind, "Standard-DruckerLokaler Drucker mit Freigabe");
    EXPECT_EQ(table[1].Kind, "Netzwerkdrucker");
    EXPECT_EQ(table[1].ServerName, "printsrv.corvalis.example");
    EXPECT_EQ(table[2].Kind, "Lokaler Drucker");
    EXPECT_EQ(table[2].ServerName, "");
    EXPECT_EQ(table[3].Kind, "Standard-DruckerNetzwerkdrucker");
    EXPECT_EQ(table[3].Name, "Chef");

    list.clear();
    for (int i = 0; i < 25; ++i)
        list.append(dest("P", false, 0, false));
    EXPECT_EQ(PrinterInfos::EnumLocalPrinters(), 21);
    EXPECT_EQ(PrinterInfos::PrinterTable().size(), 21);

    list.clear();
    EXPECT_EQ(PrinterInfos::EnumLocalPrinters(), 0);
    EXPECT_EQ(PrinterInfos::PrinterTable()[0].Name, "");
    PrinterInfos::setDestinationSource(previous);
    EXPECT_EQ(PrinterInfos::CopyAnsiString("Drucker\0rest"), "Drucker");
}
