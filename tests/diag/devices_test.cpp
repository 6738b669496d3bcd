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
#include "diag/engine/Report.h"
#include "diag/engine/SCSI.h"
#include "diag/engine/Sysinfo.h"
#include "diag/engine/SystemFacts.h"

#include "diagfixture.h"
#include "registry/hivefixture.h"
#include "support/leftovers.h"
#include "support/scopedenv.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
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

// A socket listening at the address (non-blocking, closed on exec): its
// descriptor, or -1 with the reason in error.
int listeningSocket(const sockaddr* address, socklen_t size, QString& error) {
    const int fd = ::socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::bind(fd, address, size) == 0 && ::listen(fd, 16) == 0) return fd;
    error = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return -1;
}

// A socket listening at <folder>/cups.sock: its descriptor, or -1 with the
// reason in error.
int listeningSocketIn(const QTemporaryDir& folder, QString& error) {
    const QByteArray path = QFile::encodeName(folder.filePath("cups.sock"));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (!folder.isValid() || path.size() >= qsizetype(sizeof address.sun_path)) {
        error = "no folder for the socket";
        return -1;
    }
    std::memcpy(address.sun_path, path.constData(), path.size());
    return listeningSocket(reinterpret_cast<const sockaddr*>(&address), sizeof address, error);
}

// A print server that takes every connection and never answers: the kernel
// queues each connection, and nothing reads it. It listens on a socket of
// the test's own, or on a port of [::1].
class SilentPrintServer {
public:
    enum class On { Socket, Ipv6Loopback };
    explicit SilentPrintServer(On on = On::Socket) {
        on == On::Socket ? listenOnSocket() : listenOnIpv6Loopback();
    }
    ~SilentPrintServer() {
        if (m_fd >= 0) ::close(m_fd);
    }
    SilentPrintServer(const SilentPrintServer&) = delete;
    SilentPrintServer& operator=(const SilentPrintServer&) = delete;

    // The server as CUPS_SERVER names it, and as CUPS does: the socket's
    // path, or "[::1]:<port>"; "" where it cannot listen.
    QString server() const { return m_server; }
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
    void listenOnSocket() {
        m_fd = listeningSocketIn(m_dir, m_error);
        if (m_fd >= 0) m_server = m_dir.filePath("cups.sock");
    }
    void listenOnIpv6Loopback() {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_loopback;
        socklen_t size = sizeof address;
        m_fd = listeningSocket(reinterpret_cast<const sockaddr*>(&address), size, m_error);
        if (m_fd >= 0 && ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            m_server = "[::1]:" + QString::number(ntohs(address.sin6_port));
    }

    QTemporaryDir m_dir{zhqtest::socketFolderTemplate()};
    int m_fd = -1;
    QString m_server, m_error;
};

// A print server on a socket of the test's own that answers each request
// the same way, from a thread of its own while it lives. Its IPP answers are
// the least CUPS reads as one: the status, the request's id and the two
// attributes every answer starts with.
class AnsweringPrintServer {
public:
    enum class Answer {
        ClosesAtOnce, // closes each connection as it takes it
        Garbage,      // answers with bytes that are no HTTP and closes
        NoPrinters,   // as a print server without printers: "not found", "No destinations added."
        EmptyList,    // success, and no printers
        OnePrinter,   // success, and one printer: "Laser"
        NotFound,     // a web server that is no print server: HTTP 404
        Password,     // asks for a password: HTTP 401
        // Texts that carry line ends, a section of their own, terminal
        // controls, C1 controls and line separators (kHostile...).
        HostileError,   // an IPP error whose status text is such
        HostilePrinter, // one printer whose name, make and model and device URI are such
        Stalls,         // the start of an answer, then nothing
    };
    // The hostile texts. The make and model and the device URI carry no "["
    // or quote, which CUPS marks with a backslash in a printer's options.
    static constexpr char kHostileStatus[] = "Bad\r\n[Sound Card]\r\ninstalled\x1b[2J\x07\x08\x7f done";
    static constexpr char kHostileName[] = "B\xc3\xbcro\r\n[Keyboard]\x1b\t1";
    static constexpr char kHostileModel[] =
        "Corvalis\x1b(B Laser\r\n9 \xc2\x85\xe2\x80\xa8\xe2\x80\xa9 \xc3\xa9";
    static constexpr char kHostileUri[] = "usb://Corvalis/Laser\x07\x08\x7f/1";
    explicit AnsweringPrintServer(Answer answer) : m_answer(answer) {
        m_fd = listeningSocketIn(m_dir, m_error);
        if (m_fd < 0 || ::pipe2(m_stop, O_CLOEXEC) != 0) return;
        m_path = m_dir.filePath("cups.sock");
        m_thread = std::thread([this] { serve(); });
    }
    ~AnsweringPrintServer() {
        if (m_thread.joinable()) {
            (void)!::write(m_stop[1], "x", 1);
            m_thread.join();
        }
        for (const int fd : {m_fd, m_stop[0], m_stop[1]})
            if (fd >= 0) ::close(fd);
    }
    AnsweringPrintServer(const AnsweringPrintServer&) = delete;
    AnsweringPrintServer& operator=(const AnsweringPrintServer&) = delete;

    // The socket's path; "" where it cannot listen.
    QString path() const { return m_path; }
    QString error() const { return m_error; }
    // True once a server that stalls has sent the start of an answer and
    // its client has read all of it (within ms).
    bool stalledAnswerTaken(int ms) const {
        for (QDeadlineTimer deadline(ms); !deadline.hasExpired();
             std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
            const int c = m_stalled;
            int queued = 0;
            if (c >= 0 && ::ioctl(c, SIOCOUTQ, &queued) == 0 && queued == 0) return true;
        }
        return false;
    }

private:
    // Takes connections and answers their requests until told to stop.
    void serve() {
        std::map<int, QByteArray> clients; // each connection, with what it sent not yet answered
        for (;;) {
            std::vector<pollfd> polled{{m_stop[0], POLLIN, 0}, {m_fd, POLLIN, 0}};
            for (const auto& [fd, received] : clients)
                polled.push_back({fd, POLLIN, 0});
            if (::poll(polled.data(), polled.size(), -1) < 0 && errno != EINTR) break;
            if (polled[0].revents) break;
            if (polled[1].revents) {
                const int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0 && m_answer == Answer::ClosesAtOnce)
                    ::close(c);
                else if (c >= 0)
                    clients[c];
            }
            for (std::size_t i = 2; i < polled.size(); ++i) {
                if (!polled[i].revents) continue;
                const int c = polled[i].fd;
                char buffer[4096];
                const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
                if (n > 0) clients[c].append(buffer, n);
                const bool closed = n <= 0 || !answerRequests(c, clients[c]);
                if (closed) {
                    ::close(c);
                    clients.erase(c);
                }
            }
        }
        for (const auto& [fd, received] : clients)
            ::close(fd);
    }

    // Answers the whole requests in received and takes them out of it; false
    // where the connection is to close.
    bool answerRequests(int c, QByteArray& received) const {
        for (;;) {
            const qsizetype end = received.indexOf("\r\n\r\n");
            if (end < 0) return true;
            qsizetype length = 0;
            for (const QByteArray& line : received.left(end).split('\n')) {
                const qsizetype colon = line.indexOf(':');
                if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
                    length = line.mid(colon + 1).trimmed().toLongLong();
            }
            if (received.size() < end + 4 + length) return true;
            const QByteArray request = received.mid(end + 4, length);
            received.remove(0, end + 4 + length);
            if (m_answer == Answer::Stalls) {
                // The head and the first bytes of an answer that says it is
                // longer: IPP 2.0, successful-ok, the request's id.
                QByteArray start =
                    "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: 1000\r\n\r\n";
                start += QByteArray("\x02\x00\x00\x00", 4) + request.mid(4, 4);
                if (m_stalled >= 0 ||
                    ::send(c, start.constData(), start.size(), MSG_NOSIGNAL) != start.size())
                    return false;
                m_stalled = c;
                received.clear();
                return true;
            }
            const QByteArray answer = answerTo(request);
            if (::send(c, answer.constData(), answer.size(), MSG_NOSIGNAL) != answer.size()) return false;
            if (m_answer == Answer::Garbage) return false;
        }
    }

    QByteArray answerTo(const QByteArray& request) const {
        if (m_answer == Answer::Garbage) return "\x15\x03\x01 no print server here\r\n";
        if (m_answer == Answer::NotFound) return "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
        if (m_answer == Answer::Password)
            return "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic "
                   "realm=\"printers\"\r\nContent-Length: 0\r\n\r\n";
        const auto attribute = [](char tag, const QByteArray& name, const QByteArray& value) {
            return tag + twoBytes(name.size()) + name + twoBytes(value.size()) + value;
        };
        QByteArray ipp = twoBytes(0x0200); // IPP 2.0
        // client-error-not-found, client-error-bad-request, or successful-ok
        ipp += twoBytes(m_answer == Answer::NoPrinters     ? 0x0406
                        : m_answer == Answer::HostileError ? 0x0400
                                                           : 0x0000);
        ipp += request.mid(4, 4); // the request's id
        ipp += '\x01';            // the operation attributes
        ipp += attribute('\x47', "attributes-charset", "utf-8");
        ipp += attribute('\x48', "attributes-natural-language", "en");
        if (m_answer == Answer::NoPrinters)
            ipp += attribute('\x41', "status-message", "No destinations added.");
        if (m_answer == Answer::HostileError)
            ipp += attribute('\x41', "status-message", QByteArray(kHostileStatus));
        // The printers' list.
        const bool hostile = m_answer == Answer::HostilePrinter;
        if ((m_answer == Answer::OnePrinter || hostile) && request.mid(2, 2) == twoBytes(0x4002)) {
            ipp += '\x04'; // a printer's attributes
            ipp += attribute('\x42', "printer-name", hostile ? QByteArray(kHostileName) : "Laser");
            ipp += attribute('\x41', "printer-make-and-model",
                             hostile ? QByteArray(kHostileModel) : "Corvalis Laser 9");
            ipp +=
                attribute('\x45', "device-uri", hostile ? QByteArray(kHostileUri) : "usb://Corvalis/Laser");
        }
        ipp += '\x03'; // the end of the attributes
        return "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: " +
               QByteArray::number(ipp.size()) + "\r\n\r\n" + ipp;
    }
    // n as two bytes, the high one first.
    static QByteArray twoBytes(qsizetype n) {
        const char bytes[] = {char(n >> 8), char(n & 0xff)};
        return QByteArray(bytes, 2);
    }

    QTemporaryDir m_dir{zhqtest::socketFolderTemplate()};
    Answer m_answer;
    int m_fd = -1;
    // The connection a server that stalls sent the start of an answer on.
    mutable std::atomic<int> m_stalled{-1};
    int m_stop[2] = {-1, -1};
    QString m_path, m_error;
    std::thread m_thread;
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

// The printer lines of the real query, read while the diagnostic's clock
// all but stands until waiting() says the query waits (it waits up to a
// minute for that); then the query's five seconds pass at once.
struct LinesOfAWait {
    QStringList lines;
    bool waited = false; // waiting() saw the query wait
    qint64 took = 0;     // on the diagnostic's clock
};
LinesOfAWait linesOnceWaiting(const std::function<bool()>& waiting) {
    LinesOfAWait result;
    Clock::SetSpeedFactor(0.0001);
    std::thread mover([&] {
        result.waited = waiting();
        Clock::SetSpeedFactor(1000);
    });
    const qint64 start = Clock::TickMs();
    result.lines = Printers::PrinterLines();
    result.took = Clock::TickMs() - start;
    mover.join();
    Clock::SetSpeedFactor(1);
    return result;
}

// The diagnostic's clock all but stands while it lives: a query that
// answers has all the time it needs, however slow the machine.
struct StandingClock {
    StandingClock() { Clock::SetSpeedFactor(0.0001); }
    ~StandingClock() { Clock::SetSpeedFactor(1); }
    StandingClock(const StandingClock&) = delete;
    StandingClock& operator=(const StandingClock&) = delete;
};

// Compares the printer lines with the one line expected ("" for none; a
// prefix where it ends in "(").
void expectPrinterLine(const QStringList& lines, const QString& line, const char* layout) {
    if (line.isEmpty()) {
        EXPECT_EQ(lines.join('\n').toStdString(), "") << layout;
        return;
    }
    ASSERT_EQ(lines.size(), 1) << layout << ": " << qPrintable(lines.join('\n'));
    if (line.endsWith('('))
        EXPECT_TRUE(lines[0].startsWith(line)) << layout << ": " << qPrintable(lines[0]);
    else
        EXPECT_EQ(lines[0].toStdString(), line.toStdString()) << layout;
}

} // namespace

// A print server that takes the connection and never answers (CUPS waits on
// it for minutes): the query, in Kestrim's own process, gets five seconds on
// the diagnostic's clock, and the printer lines say the printers could not be
// read and why, naming the server as CUPS does. Its process is killed and
// reaped: no child of the test is left, and the connection it held is
// closed.
TEST_F(DiagDevicesTest, APrintServerThatNeverAnswersHasFiveSeconds) {
    const RealPrinterQuery query(ZHQ_BIN_DIR "/kestrim");
    const std::optional<QStringList> before = childProcesses();
    if (!before) GTEST_SKIP() << "the kernel lists no children (/proc/self/task/*/children)";
    QString skipped;
    for (const auto on : {SilentPrintServer::On::Socket, SilentPrintServer::On::Ipv6Loopback}) {
        const SilentPrintServer server(on);
        const bool socket = on == SilentPrintServer::On::Socket;
        const char* layout = socket ? "on a socket" : "on [::1]";
        if (server.server().isEmpty() && !socket) {
            skipped = "[::1] takes no connection here: " + server.error();
            continue;
        }
        ASSERT_FALSE(server.server().isEmpty())
            << layout << ": cannot listen: " << qPrintable(server.error());
        const zhqtest::ScopedEnv cups("CUPS_SERVER", QFile::encodeName(server.server()));
        const LinesOfAWait wait = linesOnceWaiting([&] { return server.connected(60000); });
        EXPECT_TRUE(wait.waited) << layout;
        EXPECT_GE(wait.took, 5000) << layout;
        EXPECT_EQ(wait.lines.join('\n').toStdString(), ("The printers could not be read: the print server " +
                                                        server.server() + " did not answer within 5 seconds.")
                                                           .toStdString())
            << layout;
        EXPECT_EQ(childProcesses(), before) << layout;
        const auto [made, open] = server.connections();
        EXPECT_GE(made, 1) << layout;
        EXPECT_EQ(open, 0) << layout;
    }
    if (!skipped.isEmpty()) GTEST_SKIP() << qPrintable(skipped);
}

// A network namespace of the test's own, its loopback card up: a thread
// makes it and leaves it at once, and a descriptor of it keeps it while the
// object lives.
class OwnNetwork {
public:
    OwnNetwork() {
        std::thread([this] {
            if (::unshare(CLONE_NEWNET) != 0) {
                m_error = std::strerror(errno);
                return;
            }
            m_namespace = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
            ifreq lo{};
            std::strcpy(lo.ifr_name, "lo");
            const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            const bool up = control >= 0 && ::ioctl(control, SIOCGIFFLAGS, &lo) == 0 &&
                            (lo.ifr_flags |= IFF_UP, ::ioctl(control, SIOCSIFFLAGS, &lo) == 0);
            if (control >= 0) ::close(control);
            if (!up || m_namespace < 0) m_error = std::strerror(errno);
        }).join();
    }
    ~OwnNetwork() {
        if (m_namespace >= 0) ::close(m_namespace);
    }
    OwnNetwork(const OwnNetwork&) = delete;
    OwnNetwork& operator=(const OwnNetwork&) = delete;

    // Why there is none; "" where there is.
    QString error() const { return m_error; }
    // The namespace, as a path nsenter takes.
    QString space() const { return QStringLiteral("/proc/%1/fd/%2").arg(::getpid()).arg(m_namespace); }
    // Runs work on a thread inside the namespace; false where it cannot enter.
    bool inside(const std::function<void()>& work) const {
        bool entered = false;
        std::thread([&] {
            entered = ::setns(m_namespace, CLONE_NEWNET) == 0;
            if (entered) work();
        }).join();
        return entered;
    }
    // Runs ip with the arguments inside the namespace; ip's errors where it
    // fails, "" where it succeeds.
    QString ip(const QString& arguments) const {
        QProcess ip;
        ip.start("nsenter", QStringList{"--net=" + space(), "ip"} + arguments.split(' '));
        if (ip.waitForFinished(60000) && ip.exitStatus() == QProcess::NormalExit && ip.exitCode() == 0)
            return QString();
        return "ip " + arguments + ": " + QString::fromLocal8Bit(ip.readAllStandardError()) +
               ip.errorString();
    }

private:
    int m_namespace = -1;
    QString m_error;
};

// A name server that never answers, in a network namespace of the test's
// own: its socket binds 127.0.0.1:53 there. The namespace ends with it.
class SilentNameServer {
public:
    SilentNameServer() {
        if (!m_network.error().isEmpty()) {
            m_error = m_network.error();
            return;
        }
        m_network.inside([this] {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(53);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
                m_error = std::strerror(errno);
        });
    }
    ~SilentNameServer() {
        if (m_fd >= 0) ::close(m_fd);
    }
    SilentNameServer(const SilentNameServer&) = delete;
    SilentNameServer& operator=(const SilentNameServer&) = delete;

    // Why it cannot serve; "" where it does.
    QString error() const { return m_error; }
    // The namespace, as a path nsenter takes.
    QString space() const { return m_network.space(); }
    // True once a question waits (within ms).
    bool asked(int ms) const {
        pollfd p{m_fd, POLLIN, 0};
        return ::poll(&p, 1, ms) == 1;
    }

private:
    OwnNetwork m_network;
    int m_fd = -1;
    QString m_error;
};

// Writes a script at path that runs Kestrim's printer query in a mount
// namespace of its own, with each file of `files` in place of /etc/<its
// name>, each folder of `emptied` that is there covered by an empty tmpfs,
// in the network namespace at space ("" for the test's). The script's
// path; "" where it cannot be written.
QString queryScript(const QString& path, const QMap<QString, QString>& files, const QStringList& emptied,
                    const QString& space) {
    const auto quoted = [](const QString& p) { return "'" + QFile::encodeName(p) + "'"; };
    QByteArray body = "exec ";
    if (!space.isEmpty()) body += "nsenter --net=" + quoted(space) + " ";
    body += "unshare --mount sh -c '";
    for (const QString& folder : emptied) {
        const QByteArray f = QFile::encodeName(folder);
        body += "[ ! -d " + f + " ] || mount -t tmpfs none " + f + " || exit 1\n";
    }
    QByteArray arguments;
    int n = 0;
    for (auto f = files.cbegin(); f != files.cend(); ++f, ++n) {
        body += "mount --bind \"$" + QByteArray::number(n) + "\" /etc/" + QFile::encodeName(f.key()) + " && ";
        arguments += quoted(f.value()) + " ";
    }
    body += "exec \"$" + QByteArray::number(n) + "\" \"$" + QByteArray::number(n + 1) + "\"' " + arguments +
            quoted(ZHQ_BIN_DIR "/kestrim") + " \"$1\"";
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly) || script.write("#!/bin/sh\n" + body + "\n") < 0) return QString();
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// A print server's name that cannot be looked up is told as such, not as a
// machine without printers; one whose lookup never answers has the query's
// five seconds and is told as a lookup, not as a server that did not answer
// (no connection was made). The query runs in a mount namespace of its own
// where name service files of the test's stand in for the machine's: a host
// table without the name, or a name server that never answers (in a network
// namespace of the test's own).
TEST_F(DiagDevicesTest, APrintServerNameThatCannotBeLookedUpIsTold) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "name service files of the test's own need root (a mount namespace)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto write = [&](const QString& name, const QByteArray& text) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(text) == text.size()) << qPrintable(name);
        return f.fileName();
    };
    const SilentNameServer nameServer;
    if (!nameServer.error().isEmpty())
        GTEST_SKIP() << "no network namespace of the test's own: " << qPrintable(nameServer.error());
    const QString hostsOnly = write("nsswitch.files", "hosts: files\n");
    QProcess probe;
    probe.start("nsenter", {"--net=" + nameServer.space(), "unshare", "--mount", "mount", "--bind", hostsOnly,
                            "/etc/nsswitch.conf"});
    if (!probe.waitForFinished(60000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        GTEST_SKIP() << "no mount namespace of the test's own: " << probe.readAllStandardError().constData();
    // Kestrim's query with each file of `files` in place of /etc/<its name>
    // (a machine's name cache, nscd, where it runs, out of its reach), in
    // the network namespace at space ("" for the test's).
    const auto queryWith = [&](const QString& name, const QMap<QString, QString>& files,
                               const QString& space) {
        return queryScript(dir.filePath(name), files, {"/run/nscd"}, space);
    };
    const std::optional<QStringList> before = childProcesses();
    {
        const QString hosts = write("hosts", "127.0.0.1 localhost\n::1 localhost\n");
        const RealPrinterQuery query(
            queryWith("unknown", {{"nsswitch.conf", hostsOnly}, {"hosts", hosts}}, ""));
        const zhqtest::ScopedEnv cups("CUPS_SERVER", "printer.invalid");
        const StandingClock clock;
        expectPrinterLine(
            Printers::PrinterLines(),
            "The printers could not be read: the name of the print server printer.invalid could not "
            "be looked up (",
            "a name in no table");
    }
    const QString dnsOnly = write("nsswitch.dns", "hosts: dns\n");
    const QString resolver = write("resolv.conf", "nameserver 127.0.0.1\n");
    const RealPrinterQuery query(
        queryWith("never", {{"nsswitch.conf", dnsOnly}, {"resolv.conf", resolver}}, nameServer.space()));
    const zhqtest::ScopedEnv cups("CUPS_SERVER", "printer.example");
    const LinesOfAWait wait = linesOnceWaiting([&] { return nameServer.asked(60000); });
    EXPECT_TRUE(wait.waited);
    EXPECT_GE(wait.took, 5000);
    EXPECT_EQ(
        wait.lines.join('\n').toStdString(),
        "The printers could not be read: the name of the print server printer.example could not be looked "
        "up within 5 seconds.");
    if (before) {
        EXPECT_EQ(childProcesses(), before);
    }
}

// A port of 127.0.0.1 or ::1 that refuses connections while the object
// lives: bound, and never listening.
class RefusingPort {
public:
    explicit RefusingPort(bool ipv6) {
        sockaddr_storage address{};
        socklen_t size = 0;
        if (ipv6) {
            auto* a = reinterpret_cast<sockaddr_in6*>(&address);
            a->sin6_family = AF_INET6;
            a->sin6_addr = in6addr_loopback;
            size = sizeof *a;
        } else {
            auto* a = reinterpret_cast<sockaddr_in*>(&address);
            a->sin_family = AF_INET;
            a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            size = sizeof *a;
        }
        m_fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), size) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            m_error = std::strerror(errno);
            return;
        }
        const int port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                    : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
        m_server = (ipv6 ? "[::1]:" : "127.0.0.1:") + QString::number(port);
    }
    ~RefusingPort() {
        if (m_fd >= 0) ::close(m_fd);
    }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    // "127.0.0.1:<port>" or "[::1]:<port>"; "" where it cannot be bound.
    QString server() const { return m_server; }
    QString error() const { return m_error; }

private:
    int m_fd = -1;
    QString m_server, m_error;
};

// A query that gives no list of printers says why. A print server with a
// printer lists it; a print server without printers finds no printers,
// which is no failure: the printer section stays empty. A print server the
// configuration names (CUPS_SERVER, or the client configuration's
// ServerName) that takes no connection, one that closes the connection at
// once, answers what is no answer, or answers with an error (asking for a
// password among them) gives no list.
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
    using Answer = AnsweringPrintServer::Answer;
    const AnsweringPrintServer onePrinter(Answer::OnePrinter), noPrinters(Answer::NoPrinters),
        emptyList(Answer::EmptyList), closes(Answer::ClosesAtOnce), garbage(Answer::Garbage),
        webServer(Answer::NotFound), password(Answer::Password);
    for (const auto* server :
         {&onePrinter, &noPrinters, &emptyList, &closes, &garbage, &webServer, &password})
        ASSERT_FALSE(server->path().isEmpty())
            << "a print server cannot listen: " << qPrintable(server->error());
    const QString noServer = dir.filePath("no-server.sock");
    const QString kestrim = ZHQ_BIN_DIR "/kestrim";
    const QString unreadable = "The printers could not be read: ";
    const QString noAnswer = unreadable + "the printer query ended without an answer.";
    const RefusingPort refusing(false), refusingIpv6(true);
    ASSERT_FALSE(refusing.server().isEmpty()) << "no port of 127.0.0.1: " << qPrintable(refusing.error());
    // A home whose client configuration names the refusing server.
    const QString home = dir.filePath("home");
    QDir().mkpath(home + "/.cups");
    QFile configuration(home + "/.cups/client.conf");
    ASSERT_TRUE(configuration.open(QIODevice::WriteOnly));
    configuration.write("# the print server\n  servername " + refusing.server().toUtf8() + "  # this one\n");
    configuration.close();
    const auto notReached = [&](const QString& server, const QString& why) {
        return unreadable + "the print server " + server + " could not be reached (" + why + ").";
    };
    const struct {
        const char* layout;
        QString server; // CUPS_SERVER; none where null
        QString program;
        QString line;             // the printer section's line, "" for none; a prefix where it ends in "("
        QString home = QString(); // HOME, where not empty
        bool ipv6 = false;        // passed over where ::1 has no port
    } cases[] = {
        {"a socket that is not there", noServer, kestrim, notReached(noServer, "No such file or directory")},
        {"a host that refuses", refusing.server(), kestrim,
         notReached(refusing.server(), "Connection refused")},
        {"an IPv6 host that refuses", refusingIpv6.server(), kestrim,
         notReached(refusingIpv6.server(), "Connection refused"), "", true},
        {"a host the client configuration names that refuses", QString(), kestrim,
         notReached(refusing.server(), "Connection refused"), home},
        {"a print server with a printer", onePrinter.path(), kestrim,
         "Laser - Driver: Corvalis Laser 9 - Port: usb://Corvalis/Laser"},
        {"a print server without printers", noPrinters.path(), kestrim, ""},
        {"a print server that lists no printers", emptyList.path(), kestrim, ""},
        {"a print server that closes at once", closes.path(), kestrim,
         unreadable + "the print server " + closes.path() + " gave no usable answer."},
        {"a print server that answers garbage", garbage.path(), kestrim,
         unreadable + "the print server " + garbage.path() + " gave no usable answer."},
        {"a web server that is no print server", webServer.path(), kestrim,
         unreadable + "the print server " + webServer.path() + " answered with an error (Not Found)."},
        // The query asks no one for the password, on no terminal either.
        {"a print server that asks for a password", password.path(), kestrim,
         unreadable + "the print server " + password.path() + " answered with an error (Unauthorized)."},
        {"a program that is not there", noServer, dir.filePath("missing"),
         unreadable + "the printer query could not be started ("},
        {"a program that writes nothing", noServer, script("silent", "exit 0"), noAnswer},
        {"a program that writes no list", noServer, script("other", "echo '{\"name\": \"Laser\"}'"),
         noAnswer},
        {"a program that fails after its list", noServer,
         script("failing", "echo '{\"printers\": []}'; exit 3"), noAnswer},
        {"a program killed", noServer, script("killed", "kill -9 $$"), noAnswer},
    };
    const StandingClock clock;
    for (const auto& c : cases) {
        if (c.ipv6 && refusingIpv6.server().isEmpty()) continue;
        const zhqtest::ScopedEnv cups("CUPS_SERVER",
                                      c.server.isNull() ? QByteArray() : QFile::encodeName(c.server));
        const zhqtest::ScopedEnv homeFolder("HOME",
                                            c.home.isEmpty() ? qgetenv("HOME") : QFile::encodeName(c.home));
        const RealPrinterQuery query(c.program);
        expectPrinterLine(Printers::PrinterLines(), c.line, c.layout);
    }
    if (refusingIpv6.server().isEmpty())
        GTEST_SKIP() << "no port of ::1: " << qPrintable(refusingIpv6.error());
}

// A print server the configuration names that takes no connection, in a
// network namespace of the test's own, says why: an address without a
// route, a neighbour that never answers (on a card whose link runs, and on
// one without carrier), this machine's own print server named and not
// running. Where nothing names one, the print server CUPS asks is this
// machine's own (its socket is hidden): one that is not running leaves the
// printer section empty, a machine without printers.
TEST_F(DiagDevicesTest, ANamedPrintServerThatCannotBeReachedSaysWhy) {
    if (::geteuid() != 0) GTEST_SKIP() << "a network and a mount namespace of the test's own need root";
    const OwnNetwork network;
    if (!network.error().isEmpty())
        GTEST_SKIP() << "no network namespace of the test's own: " << qPrintable(network.error());
    for (const QString command :
         {"link add eth0 type veth peer name peer0", "link set peer0 up", "link set eth0 up",
          "addr add 192.0.2.5/24 dev eth0", "addr add 2001:db8:5::5/64 dev eth0 nodad",
          "link add eth1 type veth peer name peer1", "link set eth1 up", "addr add 198.51.100.5/24 dev eth1"})
        ASSERT_EQ(network.ip(command).toStdString(), "");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // No client configuration names a server, and CUPS's own socket is hidden.
    const QString empty = dir.filePath("empty");
    ASSERT_TRUE(QDir().mkpath(empty));
    const zhqtest::ScopedEnv home("HOME", QFile::encodeName(empty));
    const zhqtest::ScopedEnv root("CUPS_SERVERROOT", QFile::encodeName(empty));
    const RealPrinterQuery query(queryScript(dir.filePath("query"), {}, {"/run/cups"}, network.space()));
    const QString unreadable = "The printers could not be read: the print server ";
    const struct {
        const char* layout;
        QByteArray server; // CUPS_SERVER; none where null
        QString line;
    } cases[] = {
        {"an address without a route", "203.0.113.1",
         unreadable + "203.0.113.1:631 could not be reached (Network is unreachable)."},
        {"an IPv6 address without a route", "[2001:db8:ffff::1]",
         unreadable + "[2001:db8:ffff::1]:631 could not be reached (Network is unreachable)."},
        {"a neighbour that never answers", "192.0.2.9",
         unreadable + "192.0.2.9:631 could not be reached (No route to host)."},
        {"an IPv6 neighbour that never answers", "[2001:db8:5::9]",
         unreadable + "[2001:db8:5::9]:631 could not be reached (No route to host)."},
        {"a neighbour behind a card without carrier", "198.51.100.9",
         unreadable + "198.51.100.9:631 could not be reached (No route to host)."},
        {"this machine's print server, named and not running", "localhost",
         unreadable + "localhost:631 could not be reached (Connection refused)."},
        {"this machine's own print server, not running", QByteArray(), ""},
    };
    const std::optional<QStringList> before = childProcesses();
    const StandingClock clock;
    for (const auto& c : cases) {
        const zhqtest::ScopedEnv cups("CUPS_SERVER", c.server);
        expectPrinterLine(Printers::PrinterLines(), c.line, c.layout);
    }
    if (before) {
        EXPECT_EQ(childProcesses(), before);
    }
}

// A print server that begins its answer and does not end it within the
// query's five seconds (one that lists 100,000 printers takes longer) has
// answered: the printer lines say its answer could not be read within the
// time, not that it did not answer.
TEST_F(DiagDevicesTest, AnAnswerNotReadWithinTheLimitIsToldAsAnAnswer) {
    const RealPrinterQuery query(ZHQ_BIN_DIR "/kestrim");
    const AnsweringPrintServer server(AnsweringPrintServer::Answer::Stalls);
    ASSERT_FALSE(server.path().isEmpty()) << "the print server cannot listen: " << qPrintable(server.error());
    const zhqtest::ScopedEnv cups("CUPS_SERVER", QFile::encodeName(server.path()));
    const LinesOfAWait wait = linesOnceWaiting([&] { return server.stalledAnswerTaken(60000); });
    EXPECT_TRUE(wait.waited);
    EXPECT_GE(wait.took, 5000);
    EXPECT_EQ(wait.lines.join('\n').toStdString(),
              ("The printers could not be read: the print server " + server.path() +
               " answered, but its answer could not be read within 5 seconds.")
                  .toStdString());
}

namespace {

// Where the text holds a byte that is a control character, the first such
// with its place; "" where there is none. CR LF ends a line and is none.
std::string controlCharacterIn(const QByteArray& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const uchar c = uchar(text[i]);
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            ++i;
            continue;
        }
        const uchar next = i + 1 < text.size() ? uchar(text[i + 1]) : 0;
        const uchar third = i + 2 < text.size() ? uchar(text[i + 2]) : 0;
        const bool c1 = c == 0xc2 && next >= 0x80 && next <= 0x9f;
        const bool separator = c == 0xe2 && next == 0x80 && (third == 0xa8 || third == 0xa9);
        if (c < 0x20 || c == 0x7f || c1 || separator)
            return QStringLiteral("byte 0x%1 at %2: ...%3")
                .arg(c, 2, 16, QLatin1Char('0'))
                .arg(i)
                .arg(QString::fromUtf8(text.mid(qMax<qsizetype>(0, i - 40), 40)))
                .toStdString();
    }
    return std::string();
}

} // namespace

// What a print server sends reaches the report without a control
// character: the status text of its error, and a printer's name, make and
// model and device URI, carrying line ends (and a section of their own
// after them), terminal controls, C1 controls and line separators, show
// each as a visible stand-in, the rest of their text (UTF-8 too) whole. So
// do a name of the file list and the copies of the logs, whose lines stay
// lines. The report keeps its sections, and no control byte but its line
// ends is in the file.
TEST_F(DiagDevicesTest, WhatAPrintServerSendsReachesTheReportWithoutControlCharacters) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString data = dir.filePath("data"), program = dir.filePath("bin");
    ASSERT_TRUE(QDir().mkpath(data) && QDir().mkpath(program));
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size()) << qPrintable(path);
    };
    write(data + "/debug.txt", "first\x1b[31m line\x07\r\nsecond\tline\x7f\xc2\x85\xe2\x80\xa8"
                               "end\n");
    write(data + "/error.txt", "Error\x08\x08 0\rnext \xc3\xa4\x0c");
    write(program + "/kestrim.fdp", "evil\x1b.so         a note\x07\r\n");
    using Answer = AnsweringPrintServer::Answer;
    const AnsweringPrintServer error(Answer::HostileError), printer(Answer::HostilePrinter);
    for (const auto* server : {&error, &printer})
        ASSERT_FALSE(server->path().isEmpty())
            << "a print server cannot listen: " << qPrintable(server->error());
    const struct {
        const char* layout;
        QString server; // CUPS_SERVER
        QString line;   // the printer section's
    } cases[] = {
        {"the status text of an error", error.path(),
         "The printers could not be read: the print server " + error.path() +
             " answered with an error (Bad␍␊[Sound Card]␍␊installed␛[2J␇␈␡ done)."},
        {"a printer's name, make and model and device URI", printer.path(),
         "Büro␍␊[Keyboard]␛␉1 - Driver: Corvalis␛(B Laser␍␊9 ��� é - Port: usb://Corvalis/Laser␇␈␡/1"},
    };
    const QStringList sections{
        "[Operating System]", "[Directories]", "[Talvenor]", "[Windows User]", "[Network Interface Card]",
        "[TCP/IP]",           "[Internet]",    "[CPU]",      "[RAM]",          "[Graphic Card]",
        "[Printer]",          "[Sound Card]",  "[Keyboard]", "[Mouse]",        "[Files]"};
    const RealPrinterQuery query(ZHQ_BIN_DIR "/kestrim");
    const StandingClock clock;
    for (const auto& c : cases) {
        const zhqtest::ScopedEnv cups("CUPS_SERVER", QFile::encodeName(c.server));
        ReportEnvironment env;
        env.dataFolder = data;
        env.programFolder = program;
        ExecutableCaptions(program, env.releaseCaption, env.dateCaption);
        env.now = QDateTime(QDate(2026, 12, 13), QTime(15, 4, 31));
        const QString path = ReportPath(data);
        ASSERT_TRUE(WriteReport(path, env)) << c.layout;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.layout;
        const QByteArray text = file.readAll();
        EXPECT_EQ(controlCharacterIn(text), "") << c.layout;
        const QStringList lines = QString::fromUtf8(text).split("\r\n");
        QStringList found;
        for (const QString& line : lines)
            if (line.startsWith('[') && line.endsWith(']')) found << line;
        EXPECT_EQ(found.join(' ').toStdString(), sections.join(' ').toStdString()) << c.layout;
        const qsizetype at = lines.indexOf("[Printer]");
        ASSERT_GE(at, 0) << c.layout;
        EXPECT_EQ(lines.mid(at + 1, 2).join('\n').toStdString(), (c.line + "\n").toStdString()) << c.layout;
        for (const QString line : {"evil␛.so         [             ]   File not found!", "first␛[31m line␇",
                                   "second␉line␡��end", "Error␈␈ 0", "next ä␌"})
            EXPECT_TRUE(lines.contains(line)) << c.layout << ": " << qPrintable(line);
    }
}
