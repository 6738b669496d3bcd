// The device map view of the kernel's SCSI and ATA devices and the modules
// that read it, the hive-based inventory modules and the printer list.
#include "diag/engine/Bildschirmschoner.h"
#include "diag/engine/Clock.h"
#include "diag/engine/DeviceProbes.h"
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
#include "support/leftovers.h"
#include "support/scopedenv.h"

#include <QDir>
#include <QTemporaryDir>

#include <optional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

namespace {

// The children of this test program, as the kernel lists them for each of
// its threads: one still running, or ended and not yet reaped, is listed.
// None where the kernel keeps no such list.
std::optional<QStringList> childProcesses() {
    QStringList children;
    for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile list("/proc/self/task/" + task + "/children");
        if (!list.open(QIODevice::ReadOnly)) return std::nullopt;
        children += QString::fromLatin1(list.readAll()).split(' ', Qt::SkipEmptyParts);
    }
    children.sort();
    return children;
}

// A print server on a socket of the test's own that takes every connection
// and never answers: the kernel queues each connection, and nothing reads
// it.
class SilentPrintServer {
public:
    SilentPrintServer() {
        const QByteArray path = QFile::encodeName(m_dir.filePath("cups.sock"));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (!m_dir.isValid() || path.size() >= qsizetype(sizeof address.sun_path)) return;
        std::memcpy(address.sun_path, path.constData(), path.size());
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_fd, 16) != 0) {
            m_error = std::strerror(errno);
            return;
        }
        m_path = m_dir.filePath("cups.sock");
    }
    ~SilentPrintServer() {
        if (m_fd >= 0) ::close(m_fd);
    }
    SilentPrintServer(const SilentPrintServer&) = delete;
    SilentPrintServer& operator=(const SilentPrintServer&) = delete;

    // The socket's path; "" where it cannot listen.
    QString path() const { return m_path; }
    QString error() const { return m_error; }
    // True once a connection waits to be taken (within ms).
    bool connected(int ms) const {
        pollfd p{m_fd, POLLIN, 0};
        return ::poll(&p, 1, ms) == 1;
    }
    // The connections made so far, taken now, and of them those whose client
    // still holds its end.
    std::pair<int, int> connections() const {
        int made = 0, open = 0;
        for (int c; (c = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0; ::close(c)) {
            char byte;
            ++made;
            // The client's request may wait there before its end.
            ssize_t n;
            while ((n = ::recv(c, &byte, 1, 0)) > 0) {
            }
            if (n < 0 && errno == EAGAIN) ++open;
        }
        return {made, open};
    }

private:
    QTemporaryDir m_dir{zhqtest::socketFolderTemplate()};
    int m_fd = -1;
    QString m_path, m_error;
};

// The printer query through the real program, in place of the tests' list.
class RealPrinterQuery {
public:
    explicit RealPrinterQuery(const QString& program)
        : m_source(PrinterInfos::setDestinationSource(nullptr)), m_program(PrinterInfos::setQueryProgram(program)) {}
    ~RealPrinterQuery() {
        PrinterInfos::setDestinationSource(m_source);
        PrinterInfos::setQueryProgram(m_program);
    }
    RealPrinterQuery(const RealPrinterQuery&) = delete;
    RealPrinterQuery& operator=(const RealPrinterQuery&) = delete;

private:
    PrinterInfos::DestinationSource m_source;
    QString m_program;
};

} // namespace

// A print server that takes the connection and never answers (CUPS waits on
// it for minutes): the query, in Kestrim's own process, gets five seconds on
// the diagnostic's clock, and the printer lines say the printers could not be
// read and why. Its process is killed and reaped: no child of the test is
// left, and the connection it held is closed.
TEST_F(DiagDevicesTest, APrintServerThatNeverAnswersHasFiveSeconds) {
    SilentPrintServer server;
    ASSERT_FALSE(server.path().isEmpty()) << "no socket for the print server: " << qPrintable(server.error());
    const zhqtest::ScopedEnv cups("CUPS_SERVER", QFile::encodeName(server.path()));
    const RealPrinterQuery query(ZHQ_BIN_DIR "/kestrim");
    const std::optional<QStringList> before = childProcesses();
    if (!before) GTEST_SKIP() << "the kernel lists no children (/proc/self/task/*/children)";
    // The clock all but stands until the query waits on the server; then
    // its five seconds pass at once.
    Clock::SetSpeedFactor(0.0001);
    bool connected = false;
    std::thread mover([&] {
        connected = server.connected(60000);
        Clock::SetSpeedFactor(1000);
    });
    const qint64 start = Clock::TickMs();
    const QStringList lines = Printers::PrinterLines();
    const qint64 waited = Clock::TickMs() - start;
    mover.join();
    Clock::SetSpeedFactor(1);
    EXPECT_TRUE(connected);
    EXPECT_GE(waited, 5000);
    EXPECT_EQ(lines.join('\n').toStdString(), ("The printers could not be read: the print server " +
                                                server.path() + " did not answer within 5 seconds.")
                                                   .toStdString());
    EXPECT_EQ(childProcesses(), before);
    const auto [made, open] = server.connections();
    EXPECT_GE(made, 1);
    EXPECT_EQ(open, 0);
}

// A query that gives no answer says why; one that finds no print server
// finds no printers, which is no failure: the printer section stays empty.
TEST_F(DiagDevicesTest, APrinterQueryWithoutAnAnswerSaysWhy) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto script = [&](const QString& name, const QByteArray& body) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + body + "\n");
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return f.fileName();
    };
    const zhqtest::ScopedEnv cups("CUPS_SERVER", QFile::encodeName(dir.filePath("no-server.sock")));
    const QString noAnswer = "The printers could not be read: the printer query ended without an answer.";
    const struct {
        const char* layout;
        QString program;
        QString line; // the printer section's line, "" for none; a prefix where it ends in "("
    } cases[] = {
        {"no print server", ZHQ_BIN_DIR "/kestrim", ""},
        {"a program that is not there", dir.filePath("missing"),
         "The printers could not be read: the printer query could not be started ("},
        {"a program that writes nothing", script("silent", "exit 0"), noAnswer},
        {"a program that writes no list", script("other", "echo '{\"name\": \"Laser\"}'"), noAnswer},
        {"a program that fails after its list", script("failing", "echo '[]'; exit 3"), noAnswer},
        {"a program killed", script("killed", "kill -9 $$"), noAnswer},
    };
    for (const auto& c : cases) {
        const RealPrinterQuery query(c.program);
        const QStringList lines = Printers::PrinterLines();
        if (c.line.isEmpty()) {
            EXPECT_EQ(lines.join('\n').toStdString(), "") << c.layout;
        } else {
            ASSERT_EQ(lines.size(), 1) << c.layout << ": " << qPrintable(lines.join('\n'));
            if (c.line.endsWith('('))
                EXPECT_TRUE(lines[0].startsWith(c.line)) << c.layout << ": " << qPrintable(lines[0]);
            else
                EXPECT_EQ(lines[0].toStdString(), c.line.toStdString()) << c.layout;
        }
    }
}
