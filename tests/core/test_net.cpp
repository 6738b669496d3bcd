// Reachability, name resolution and the address and port checks. Echo tests
// talk to 127.0.0.1 only; the cases of a silent or unroutable address run in
// a network namespace of their own (root only), so nothing leaves the machine.
#include "app/core/modIPAdressCheck.h"
#include "app/core/modIPUtilities.h"

#include "app/core/globals.h"
#include "platform/net/net.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <linux/capability.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace modIPAdressCheck;
using namespace modIPUtilities;

namespace {

// This is set only in the forked child, so the InNetNamespace fixture runs its cases there and
// skips them in an ordinary run.
const char* kInNamespace = "ZHQ_TEST_IN_NETNS";

bool loopbackEchoPossible() {
    const uint8_t loopback[4] = {127, 0, 0, 1};
    return platform::net::SendEcho(loopback, "probe", 800).replies == 1;
}

// Returns false when the file cannot be opened for writing or nothing is written; the namespace
// cases then skip as read-only.
bool writeSysctl(const char* path, const char* value) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(value) > 0;
}

// Takes CAP_NET_RAW out of (or back into) this process's effective set; it
// stays permitted, so it can come back.
bool setRawSocketsAllowed(bool allowed) {
    // Version 3 carries two 32-bit words per capability set, and pid 0 names the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    // CAP_NET_RAW is 13, so it lives in word 0 as the bit 1 << 13.
    const uint32_t bit = 1u << (CAP_NET_RAW % 32);
    if (allowed)
        data[CAP_NET_RAW / 32].effective |= bit;
    else
        data[CAP_NET_RAW / 32].effective &= ~bit;
    return ::syscall(SYS_capset, &header, data) == 0;
}

// A missing file reads as empty, so a debug log that was never written compares equal to "".
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A new network namespace has only a loopback device, and it starts down; the flags are read,
// IFF_UP is added and the flags are written back, and the write is tried only if the read worked.
bool bringLoopbackUp() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return false;
    ifreq request{};
    // The zeroed request keeps the name NUL-terminated.
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return ok;
}

} // namespace

TEST(AddressCheck, Table) {
    struct Case {
        const char* text;
        bool valid;
    };
    // Accepted addresses have four decimal parts, the first from 1 to 223 and each up to 255, and
    // may end in .0 or .255. Refused are a first part of 0 or of 224 and above, a part over 255,
    // leading zeros, spaces, signs, exponents, empty parts and any count of parts other than four.
    const Case cases[] = {
        {"10.0.0.1", true},   {"100.100.100.100", true}, {"127.0.0.1", true},         {"1.2.3.4", true},
        {"9.1.1.1", true},    {"223.255.255.254", true}, {"10.0.0.0", true},          {"192.168.1.255", true},
        {"0.1.2.3", false},   {"224.0.0.1", false},      {"255.255.255.255", false},  {"10.0.256.1", false},
        {"10.0.0", false},    {"10.0.0.1.5", false},     {"010.000.000.0001", false}, {"srv.a.b.c", false},
        {"10..0.1", false},   {" 10.0.0.1", false},      {"10.0.0.-1", false},        {"", false},
        {"1e1.0.0.1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bValidIPAddress(c.text), c.valid) << c.text;
}

TEST(PortCheck, Table) {
    struct Case {
        const char* text;
        bool valid;
    };
    // Only plain decimal digits from 1 to 65535 pass; a leading zero as in "022" is allowed, but
    // spaces, signs and trailing text are not.
    const Case cases[] = {{"22", true},     {"1", true},      {"65535", true}, {"0", false},
                          {"65536", false}, {"-1", false},    {"", false},     {"22abc", false},
                          {"abc", false},   {"1e10", false},  {" 22", false},  {"2 2", false},
                          {"022", true},    {"999999", false}};
    for (const Case& c : cases)
        EXPECT_EQ(fCheckSSHPort(c.text), c.valid) << c.text;
}

TEST(AddressToLong, BytesInNetworkOrder) {
    EXPECT_EQ(uint32_t(fnAddressToLong("10.0.0.1")), 0x0100000Au);
    EXPECT_EQ(uint32_t(fnAddressToLong("192.168.1.2")), 0x0201A8C0u);
    EXPECT_EQ(uint32_t(fnAddressToLong("1.2.3.300")), 0x2C030201u); // low byte of 300
    EXPECT_EQ(fnAddressToLong("10.0.0"), 0);
    EXPECT_EQ(fnAddressToLong("host"), 0);
    EXPECT_THROW(fnAddressToLong("1.2.3.4.5"), std::exception);
    EXPECT_THROW(fnAddressToLong("a.b.c.d"), std::exception);
}

TEST(Resolve, NamesOfThisMachine) {
    QString message;
    EXPECT_EQ(fnResolveHostName("localhost", message), "127.0.0.1");
    EXPECT_EQ(fnResolveHostName("  localhost  ", message), "127.0.0.1");
    const QString own = fnResolveHostName("", message);
    EXPECT_TRUE(bValidIPAddress(own) || own.startsWith("127.")) << own.toStdString() << message.toStdString();
}

TEST(Ping, LoopbackAnswers) {
    if (!loopbackEchoPossible())
        GTEST_SKIP() << "no ICMP echo here: needs root, CAP_NET_RAW, ping_group_range or a ping program";
    EXPECT_TRUE(bHostReachable("127.0.0.1"));
    EXPECT_TRUE(bHostReachable("localhost"));
    QString roundTrip;
    bool matched = false;
    int32_t size = 0;
    // A return of 0 is success, and the round trip must read as a whole number followed by " ms".
    EXPECT_EQ(fnPing("127.0.0.1", roundTrip, matched, size, 800), 0);
    EXPECT_EQ(size, 10); // raised from 0
    EXPECT_TRUE(matched);
    EXPECT_TRUE(QRegularExpression("^\\d+ ms$").match(roundTrip).hasMatch()) << roundTrip.toStdString();
}

TEST(Ping, NothingIsSentForEmptyOrRefusedAddresses) {
    EXPECT_FALSE(bHostReachable(""));
    EXPECT_FALSE(bHostReachable("0.1.2.3"));
    EXPECT_FALSE(bHostReachable("224.0.0.1"));
    QString roundTrip;
    bool matched = false;
    int32_t size = 32;
    // A five-part address is refused before any echo is sent, and the call returns kGeneralFailure
    // rather than a negated status.
    EXPECT_EQ(fnPing("1.2.3.4.5", roundTrip, matched, size, 800), kGeneralFailure);
}

// The last fallback drives the system's ping program; a stand-in records the
// arguments it gets and answers by its exit code.
TEST(Ping, PingProgramFallback) {
    QTemporaryDir dir;
    const QString script = dir.filePath("ping");
    for (const char* exitCode : {"0", "1"}) {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray("#!/bin/sh\nprintf '%s\\n' \"$*\" > \"${0%/*}/args\"\nexit ") + exitCode + "\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray savedPath = qgetenv("PATH");
        // PATH names only the temporary folder, so this script is the ping that gets found.
        qputenv("PATH", dir.path().toUtf8());
        const uint8_t loopback[4] = {127, 0, 0, 1};
        const platform::net::EchoReply reply = platform::net::SendEcho(
            loopback, std::string(32, 'x'), 800, platform::net::EchoMethod::PingProgram);
        // PATH is put back before the first ASSERT that can follow, so a failure there does not
        // leave it changed.
        qputenv("PATH", savedPath);
        QFile args(dir.filePath("args"));
        ASSERT_TRUE(args.open(QIODevice::ReadOnly));
        // The 32-byte payload appears as "-s 32" and the 800 timeout as "-W 1", with a single
        // packet and numeric, quiet output.
        EXPECT_EQ(args.readAll(), "-n -q -c 1 -W 1 -s 32 127.0.0.1\n");
        if (QByteArray(exitCode) == "0") {
            EXPECT_EQ(reply.replies, 1);
            EXPECT_EQ(reply.data, std::string(32, 'x'));
        } else {
            EXPECT_EQ(reply.replies, 0);
            EXPECT_EQ(reply.status, platform::net::kTimedOut);
        }
    }
}

namespace {

// One case of the child's report: how it ended, and why it failed or skipped.
struct CaseOutcome {
    QString result;  // "completed", "skipped" or "suppressed"
    QStringList failures;
    QString skipReason;
};

// The cases of GoogleTest's XML report, by name.
QMap<QString, CaseOutcome> readReport(const QString& path) {
    QMap<QString, CaseOutcome> cases;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return cases;
    QXmlStreamReader xml(&f);
    // current points at the map entry of the latest testcase element, and any failure or skipped
    // element after it is added there; a report that cannot be opened gives an empty map.
    CaseOutcome* current = nullptr;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        if (xml.name() == QLatin1String("testcase")) {
            current = &cases[xml.attributes().value("name").toString()];
            current->result = xml.attributes().value("result").toString();
        } else if (current && xml.name() == QLatin1String("failure")) {
            current->failures << xml.readElementText();
        } else if (current && xml.name() == QLatin1String("skipped")) {
            // "file:line", then the reason the case gave.
            const QString text = xml.readElementText();
            // With no newline, indexOf gives -1, so mid(0) keeps the whole text.
            current->skipReason = text.mid(text.indexOf(QLatin1Char('\n')) + 1);
        }
    }
    return cases;
}

} // namespace

// Runs the InNetNamespace cases in a child process with a network namespace
// of its own: only a loopback device, which this test controls. It passes
// when the child's report shows every case passed; where a case skipped
// (/proc/sys read-only), it skips with that case's reason.
TEST(Ping, SilentAndUnroutableAddressesInOwnNetwork) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a private network namespace";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString reportPath = dir.filePath("report.xml");
    // This is built before fork, so the child only passes ready-made bytes to execv.
    const QByteArray output = "--gtest_output=xml:" + QFile::encodeName(reportPath);
    // The child's own lines go to a file: its "[  SKIPPED ]" lines in this
    // test's output would let CTest count a failed run as skipped.
    const QByteArray logPath = QFile::encodeName(dir.filePath("child.log"));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // In the child, standard output and standard error go to child.log first; exit 77 marks an
        // unshare the system refused and 78 any other setup or exec failure, so the parent can
        // tell them apart.
        const int log = ::open(logPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (log < 0 || ::dup2(log, 1) < 0 || ::dup2(log, 2) < 0) ::_exit(78);
        if (::unshare(CLONE_NEWNET) != 0) ::_exit(77);
        ::setenv(kInNamespace, "1", 1);
        // /proc/self/exe restarts this same test binary inside the new namespace, running only the
        // InNetNamespace cases and writing their results as XML to report.xml.
        const char* args[] = {"/proc/self/exe", "--gtest_filter=InNetNamespace.*", output.constData(), nullptr};
        ::execv(args[0], const_cast<char* const*>(args));
        ::_exit(78);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit status and fails the test here.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "network namespaces are not allowed here";
    if (WEXITSTATUS(status) != 0) {
        QString lines;
        // The failure message carries the child's log without its skip lines, to show why the run
        // ended.
        for (const QByteArray& line : readFile(QFile::decodeName(logPath)).split('\n'))
            if (!line.startsWith("[  SKIPPED ]")) lines += QString::fromLocal8Bit(line) + QLatin1Char('\n');
        ADD_FAILURE() << "the InNetNamespace run ended with " << WEXITSTATUS(status) << ":\n" << lines.toStdString();
    }

    const QMap<QString, CaseOutcome> report = readReport(reportPath);
    const ::testing::UnitTest& tests = *::testing::UnitTest::GetInstance();
    QStringList cases, skipped;
    // The case names come from this process's own registry, which holds the same cases the child
    // ran, so a case missing from the report is caught rather than passing unseen.
    for (int i = 0; i < tests.total_test_suite_count(); ++i)
        if (QLatin1String(tests.GetTestSuite(i)->name()) == QLatin1String("InNetNamespace"))
            for (int k = 0; k < tests.GetTestSuite(i)->total_test_count(); ++k)
                cases << QString::fromLatin1(tests.GetTestSuite(i)->GetTestInfo(k)->name());
    ASSERT_FALSE(cases.isEmpty());
    for (const QString& name : cases) {
        const std::string what = "InNetNamespace." + name.toStdString();
        if (!report.contains(name)) {
            ADD_FAILURE() << what << " is not in the child's report";
            continue;
        }
        const CaseOutcome& c = report[name];
        for (const QString& failure : c.failures)
            ADD_FAILURE() << what << " failed: " << failure.toStdString();
        if (c.result == QLatin1String("skipped"))
            skipped << name + QStringLiteral(": ") + c.skipReason;
        else if (c.result != QLatin1String("completed"))
            ADD_FAILURE() << what << " did not run (" << c.result.toStdString() << ")";
    }
    // A skip is reported only when nothing failed; any failure above makes the test fail even if
    // other cases skipped.
    if (!HasFailure() && !skipped.isEmpty()) GTEST_SKIP() << skipped.join(QStringLiteral("; ")).toStdString();
}

class InNetNamespace : public ::testing::Test {
protected:
    // In a normal run every case skips and points to the driver test; in the child, the
    // namespace's loopback, which starts down, is brought up before each case.
    void SetUp() override {
        if (!qEnvironmentVariableIsSet(kInNamespace))
            GTEST_SKIP() << "run by Ping.SilentAndUnroutableAddressesInOwnNetwork";
        if (!bringLoopbackUp()) GTEST_SKIP() << "the loopback device of the namespace cannot be started";
    }
};

TEST_F(InNetNamespace, SilentHostIsNotReachable) {
    // With icmp_echo_ignore_all at 1, the kernel answers no echo requests in this namespace, so
    // the ping times out: fnPing returns the negated kTimedOut and the round trip reads "0 ms".
    if (!writeSysctl("/proc/sys/net/ipv4/icmp_echo_ignore_all", "1"))
        GTEST_SKIP() << "/proc/sys is read-only here";
    EXPECT_FALSE(bHostReachable("127.0.0.1"));
    QString roundTrip;
    bool matched = false;
    int32_t size = 32;
    EXPECT_EQ(fnPing("127.0.0.1", roundTrip, matched, size, 300), -int32_t(platform::net::kTimedOut));
    EXPECT_FALSE(matched);
    EXPECT_EQ(roundTrip, "0 ms");
}

TEST_F(InNetNamespace, UnroutableAddressFailsAtOnce) {
    QString roundTrip;
    bool matched = false;
    int32_t size = 32;
    EXPECT_EQ(fnPing("10.9.9.9", roundTrip, matched, size, 800),
              -int32_t(platform::net::kDestNetUnreachable));
    EXPECT_FALSE(bHostReachable("10.9.9.9"));
}

TEST_F(InNetNamespace, EveryEchoMethodAnswersOnLoopback) {
    // Echo answers are turned back on, and the range 0 to 2147483647 lets every group open a
    // datagram ICMP socket; the raw method relies on CAP_NET_RAW.
    if (!writeSysctl("/proc/sys/net/ipv4/icmp_echo_ignore_all", "0") ||
        !writeSysctl("/proc/sys/net/ipv4/ping_group_range", "0 2147483647"))
        GTEST_SKIP() << "/proc/sys is read-only here";
    const uint8_t loopback[4] = {127, 0, 0, 1};
    for (auto method : {platform::net::EchoMethod::Datagram, platform::net::EchoMethod::Raw}) {
        const platform::net::EchoReply reply =
            platform::net::SendEcho(loopback, "0123456789abcdef", 800, method);
        EXPECT_EQ(reply.replies, 1) << int(method);
        EXPECT_EQ(reply.status, 0u);
        EXPECT_EQ(reply.data, "0123456789abcdef");
    }
    EXPECT_TRUE(bHostReachable("127.0.0.1"));
}

// With both ICMP sockets refused (ping_group_range closed, no CAP_NET_RAW),
// the ping program decides; without one nothing can be sent, and the check
// does not call the server offline but notes it in the debug log.
TEST_F(InNetNamespace, PingNotPermittedIsNotOffline) {
    // The range "1 0" has its low end above its high end, so no group may open a datagram ICMP
    // socket; dropping CAP_NET_RAW then refuses raw sockets as well.
    if (!writeSysctl("/proc/sys/net/ipv4/icmp_echo_ignore_all", "0") ||
        !writeSysctl("/proc/sys/net/ipv4/ping_group_range", "1 0"))
        GTEST_SKIP() << "/proc/sys is read-only here";
    ASSERT_TRUE(setRawSocketsAllowed(false));
    for (const int type : {SOCK_DGRAM, SOCK_RAW}) {
        const int fd = ::socket(AF_INET, type, IPPROTO_ICMP);
        // errno is saved at once, before close() can change it.
        const int error = errno;
        if (fd >= 0) ::close(fd);
        ASSERT_LT(fd, 0) << type;
        EXPECT_TRUE(error == EACCES || error == EPERM) << type << " " << error;
    }
    const QString debugFile = gsDataFolder() + "/debug.txt";
    const QByteArray savedPath = qgetenv("PATH");
    const struct {
        const char* pingExit; // nullptr: no ping program
        bool reachable;
        uint32_t status;
    } cases[] = {
        {nullptr, true, platform::net::kNotPermitted},
        {"1", false, platform::net::kTimedOut}, // sent, no answer: offline
        {"0", true, platform::net::kSuccess},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh folder; when no ping script is written it stays empty, and PATH
        // finds no ping.
        QTemporaryDir bin;
        if (c.pingExit) {
            QFile ping(bin.filePath("ping"));
            ASSERT_TRUE(ping.open(QIODevice::WriteOnly));
            ping.write(QByteArray("#!/bin/sh\nexit ") + c.pingExit + "\n");
            ping.close();
            ping.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", bin.path().toUtf8());
        // Only the case with no ping program may write to the debug log; removing the log first
        // keeps lines from carrying over between cases.
        QFile::remove(debugFile);
        const uint8_t loopback[4] = {127, 0, 0, 1};
        const uint32_t status = platform::net::SendEcho(loopback, "probe", 300).status;
        const bool reachable = bHostReachable("127.0.0.1");
        qputenv("PATH", savedPath);
        const QString name = c.pingExit ? QString("ping exits ") + c.pingExit : QString("no ping program");
        EXPECT_EQ(status, c.status) << name.toStdString();
        EXPECT_EQ(reachable, c.reachable) << name.toStdString();
        const QByteArray debug = readFile(debugFile);
        if (c.pingExit)
            EXPECT_EQ(debug, "") << name.toStdString();
        else
            EXPECT_TRUE(debug.contains(" - bHostReachable: pinging is not permitted to this user (both ICMP "
                                       "sockets refused, no ping program); 127.0.0.1 was not checked\r\n"))
                << debug.toStdString();
    }
    EXPECT_TRUE(setRawSocketsAllowed(true));
}

TEST_F(InNetNamespace, FailedLookupNamesTheSocketError) {
    // No network but loopback here: the lookup cannot leave the machine.
    QString message;
    // The lookup returns an empty address, and message must give the socket error code inside the
    // fixed sentence below.
    EXPECT_EQ(fnResolveHostName("no-such-host.invalid", message), "");
    EXPECT_TRUE(
        QRegularExpression("^Windows Sockets error  110\\d\\d has occurred\\. Unable to successfully get "
                           "Host Name\\.$")
            .match(message)
            .hasMatch())
        << message.toStdString();
    EXPECT_FALSE(bHostReachable("no-such-host.invalid"));
}
