/*
 * Sends one ICMP echo request to an IPv4 address and reports how it fared in an EchoReply, by one
 * of three means: a datagram ICMP socket, a raw ICMP socket, or the system's ping program. Each
 * means answers an Attempt telling whether it ran, and only a Done attempt has filled in the
 * reply. So SendEcho's automatic mode tries the three in that order until one runs, and turns
 * their combined failures into a status. Deadlines are taken on the steady clock from just before
 * the send. Name lookup and the host name answer with codes from the same set.
 */
#include "platform/net/net.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/errqueue.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace platform::net {
namespace {

using SteadyClock = std::chrono::steady_clock;

// The Internet checksum. Big-endian 16-bit words are summed, and an odd last byte counts as the
// high byte of a word (bytes 0x12 0x34 0x56 sum as 0x1234 + 0x5600). Carries are folded back in
// until the sum fits 16 bits, and the complement is returned in network byte order for the header.
uint16_t checksum(const uint8_t* data, size_t size) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < size; i += 2)
        sum += uint32_t(data[i] << 8 | data[i + 1]);
    if (size & 1) sum += uint32_t(data[size - 1] << 8);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return htons(uint16_t(~sum));
}

// Maps an ICMP error's type and code to a reply status. Unreachable codes not listed here all
// count as host unreachable, and unknown types as a general failure.
uint32_t statusOfIcmpError(int type, int code) {
    switch (type) {
    case ICMP_DEST_UNREACH:
        switch (code) {
        case ICMP_NET_UNREACH:
        case ICMP_NET_UNKNOWN:
        case ICMP_NET_ANO:
        case ICMP_NET_UNR_TOS:
            return kDestNetUnreachable;
        case ICMP_PROT_UNREACH:
            return kDestProtocolUnreachable;
        case ICMP_PORT_UNREACH:
            return kDestPortUnreachable;
        case ICMP_FRAG_NEEDED:
            return kPacketTooBig;
        default:
            return kDestHostUnreachable;
        }
    case ICMP_TIME_EXCEEDED:
        return kTtlExpiredTransit;
    case ICMP_PARAMETERPROB:
        return kParameterProblem;
    case ICMP_SOURCE_QUENCH:
        return kSourceQuench;
    default:
        return kGeneralFailure;
    }
}

// Maps an errno, from sendto or from an error-queue entry without ICMP origin, to a reply status.
uint32_t statusOfSendErrno(int e) {
    switch (e) {
    case ENETUNREACH:
    case ENETDOWN:
        return kDestNetUnreachable;
    case EHOSTUNREACH:
    case EHOSTDOWN:
        return kDestHostUnreachable;
    case EMSGSIZE:
        return kPacketTooBig;
    case ENOBUFS:
    case ENOMEM:
        return kNoResources;
    case EINVAL:
    case EADDRNOTAVAIL:
        return kBadDestination;
    default:
        return kGeneralFailure;
    }
}

uint32_t elapsedMs(SteadyClock::time_point start) {
    return uint32_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count());
}

// The milliseconds left for poll, never negative: past the deadline poll is given 0 and returns at
// once.
int remainingMs(SteadyClock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return left > 0 ? int(left) : 0;
}

// The poll events of fd once something arrives; 0 at the deadline.
short waitForPacket(int fd, SteadyClock::time_point deadline) {
    // A signal restarts the wait with only the time then left, so it cannot stretch the deadline.
    // A poll failure other than EINTR also answers 0, as at the deadline.
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR) continue;
        return ready > 0 ? p.revents : short(0);
    }
}

// How one way of pinging fared: it ran (the reply says what came of the
// request, also one that could not go out), the system refused its socket to
// this user, its program is missing, or it could not run for another reason.
enum class Attempt { Done, Refused, Missing, Failed };

// EACCES or EPERM from socket() means this user may not open that socket. This lets SendEcho tell
// a lack of permission from other failures.
Attempt socketFailure() {
    return errno == EACCES || errno == EPERM ? Attempt::Refused : Attempt::Failed;
}

// Owns one descriptor and closes it when it leaves scope, so every return of an echo function
// closes its socket. A negative descriptor from a failed socket() is not closed, and the class
// cannot be copied, so no descriptor is closed twice.
class Socket {
public:
    explicit Socket(int fd) : m_fd(fd) {}
    ~Socket() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// An echo request: the 8-byte ICMP header followed by data, with id and sequence in network byte
// order.
std::string buildRequest(uint16_t id, uint16_t sequence, const std::string& data) {
    std::string packet(sizeof(icmphdr) + data.size(), '\0');
    auto* header = reinterpret_cast<icmphdr*>(packet.data());
    header->type = ICMP_ECHO;
    header->code = 0;
    header->un.echo.id = htons(id);
    header->un.echo.sequence = htons(sequence);
    std::memcpy(packet.data() + sizeof(icmphdr), data.data(), data.size());
    // The checksum field is still zero from the string's fill, as the sum over the whole packet
    // requires.
    header->checksum = checksum(reinterpret_cast<const uint8_t*>(packet.data()), packet.size());
    return packet;
}

uint16_t randomWord() {
    // One generator per process, seeded once from random_device, supplies the identifiers and
    // sequences that tell our replies apart.
    static std::mt19937 generator{std::random_device{}()};
    return uint16_t(generator());
}

// Sends the request; false (with the reply's status set) when it could not go.
bool sendRequest(int fd, const sockaddr_in& to, const std::string& packet, EchoReply& reply) {
    // Only EINTR is retried. A short send counts as a failure with a general status.
    for (;;) {
        const ssize_t sent =
            ::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        if (sent == ssize_t(packet.size())) return true;
        if (sent < 0 && errno == EINTR) continue;
        reply.status = sent < 0 ? statusOfSendErrno(errno) : kGeneralFailure;
        return false;
    }
}

// A datagram ICMP socket: the kernel keeps the identifier and delivers only
// our own replies (without IP header); errors arrive on the error queue.
Attempt echoDatagram(const sockaddr_in& to, const std::string& data, uint32_t timeoutMs, EchoReply& reply) {
    Socket socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP));
    if (socket.fd() < 0) return socketFailure();
    const int on = 1;
    ::setsockopt(socket.fd(), SOL_IP, IP_RECVERR, &on, sizeof on);
    const uint16_t sequence = randomWord();
    // Identifier 0 is left for the kernel to fill in, so the random sequence alone tells this
    // request's reply apart.
    const std::string packet = buildRequest(0, sequence, data);
    const auto start = SteadyClock::now();
    const auto deadline = start + std::chrono::milliseconds(timeoutMs);
    if (!sendRequest(socket.fd(), to, packet, reply)) return Attempt::Done;
    std::string buffer(65536, '\0');
    for (;;) {
        const short events = waitForPacket(socket.fd(), deadline);
        if (events == 0) break;
        // An error-queue entry ends the attempt with its status: one of ICMP origin is mapped by
        // type and code, any other by its errno. When recvmsg finds nothing there, the wait goes
        // on.
        if (events & POLLERR) {
            char control[512];
            sockaddr_in from{};
            iovec iov{buffer.data(), buffer.size()};
            msghdr msg{};
            msg.msg_name = &from;
            msg.msg_namelen = sizeof from;
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            if (::recvmsg(socket.fd(), &msg, MSG_ERRQUEUE | MSG_DONTWAIT) >= 0) {
                for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
                    if (c->cmsg_level != SOL_IP || c->cmsg_type != IP_RECVERR) continue;
                    const auto* err = reinterpret_cast<const sock_extended_err*>(CMSG_DATA(c));
                    reply.status = err->ee_origin == SO_EE_ORIGIN_ICMP
                                       ? statusOfIcmpError(err->ee_type, err->ee_code)
                                       : statusOfSendErrno(int(err->ee_errno));
                    reply.roundTripMs = elapsedMs(start);
                    return Attempt::Done;
                }
            }
            continue;
        }
        // MSG_DONTWAIT keeps a datagram that vanished after poll from blocking past the deadline.
        // Anything shorter than an ICMP header is dropped.
        const ssize_t n = ::recv(socket.fd(), buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n < ssize_t(sizeof(icmphdr))) continue;
        const auto* header = reinterpret_cast<const icmphdr*>(buffer.data());
        // Anything but an echo reply, or a reply with another sequence, is skipped, and the wait
        // goes on until the deadline.
        if (header->type != ICMP_ECHOREPLY || ntohs(header->un.echo.sequence) != sequence) continue;
        reply.replies = 1;
        reply.status = kSuccess;
        reply.roundTripMs = elapsedMs(start);
        reply.data.assign(buffer.data() + sizeof(icmphdr), size_t(n) - sizeof(icmphdr));
        return Attempt::Done;
    }
    // On a timeout roundTripMs is 0, not the time waited.
    reply.status = kTimedOut;
    reply.roundTripMs = 0;
    return Attempt::Done;
}

// A raw ICMP socket sees every ICMP packet of the host: ours are told apart by
// identifier, sequence and address, error answers by the request they quote.
Attempt echoRaw(const sockaddr_in& to, const std::string& data, uint32_t timeoutMs, EchoReply& reply) {
    Socket socket(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP));
    if (socket.fd() < 0) return socketFailure();
    const uint16_t id = randomWord();
    const uint16_t sequence = randomWord();
    const std::string packet = buildRequest(id, sequence, data);
    const auto start = SteadyClock::now();
    const auto deadline = start + std::chrono::milliseconds(timeoutMs);
    if (!sendRequest(socket.fd(), to, packet, reply)) return Attempt::Done;
    std::string buffer(65536, '\0');
    for (;;) {
        const short events = waitForPacket(socket.fd(), deadline);
        if (events == 0) break;
        sockaddr_in from{};
        socklen_t fromSize = sizeof from;
        const ssize_t n = ::recvfrom(socket.fd(), buffer.data(), buffer.size(), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &fromSize);
        // A raw socket delivers the IP header too. Its length is ihl words of 4 bytes, so without
        // options (ihl 5) the ICMP header starts at byte 20.
        if (n < ssize_t(sizeof(iphdr))) continue;
        const auto* ip = reinterpret_cast<const iphdr*>(buffer.data());
        const size_t ipSize = size_t(ip->ihl) * 4;
        if (size_t(n) < ipSize + sizeof(icmphdr)) continue;
        const auto* header = reinterpret_cast<const icmphdr*>(buffer.data() + ipSize);
        if (header->type == ICMP_ECHOREPLY) {
            // A reply counts only from the address asked and with both random words, since replies
            // meant for other programs reach this socket as well.
            if (from.sin_addr.s_addr != to.sin_addr.s_addr || ntohs(header->un.echo.id) != id ||
                ntohs(header->un.echo.sequence) != sequence)
                continue;
            reply.replies = 1;
            reply.status = kSuccess;
            reply.roundTripMs = elapsedMs(start);
            reply.data.assign(buffer.data() + ipSize + sizeof(icmphdr), size_t(n) - ipSize - sizeof(icmphdr));
            return Attempt::Done;
        }
        // Echo requests are seen here too, such as our own on the loopback, and are no answer.
        if (header->type == ICMP_ECHO) continue;
        // An error answer quotes the IP header and the first 8 bytes of our request.
        const size_t quoted = ipSize + sizeof(icmphdr);
        // Traced for an error without IP options: the outer IP header (20 bytes) and ICMP header
        // (8) give quoted 28. The inner IP header then spans bytes 28 to 48 and the quoted echo
        // header 48 to 56, so at least 56 bytes are needed.
        if (size_t(n) < quoted + sizeof(iphdr)) continue;
        const auto* innerIp = reinterpret_cast<const iphdr*>(buffer.data() + quoted);
        const size_t innerSize = size_t(innerIp->ihl) * 4;
        // The quoted request must have gone to our destination and carry our identifier and
        // sequence, so errors about other traffic are skipped.
        if (size_t(n) < quoted + innerSize + sizeof(icmphdr) || innerIp->daddr != to.sin_addr.s_addr)
            continue;
        const auto* inner = reinterpret_cast<const icmphdr*>(buffer.data() + quoted + innerSize);
        if (inner->type != ICMP_ECHO || ntohs(inner->un.echo.id) != id ||
            ntohs(inner->un.echo.sequence) != sequence)
            continue;
        reply.status = statusOfIcmpError(header->type, header->code);
        reply.roundTripMs = elapsedMs(start);
        return Attempt::Done;
    }
    reply.status = kTimedOut;
    reply.roundTripMs = 0;
    return Attempt::Done;
}

// Searches PATH as a shell does for an executable name. An empty entry, as in "a::b" or after a
// trailing colon, means the current directory, and with no PATH set /usr/bin and /bin are
// searched. Answers an empty string when nothing is found.
std::string findInPath(const char* name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // The loop runs once more when start equals the size, so "a:" also yields its empty last
    // entry: start 2, no colon found, dir empty, so "." is searched.
    while (start <= dirs.size()) {
        const size_t end = dirs.find(':', start);
        const std::string dir =
            dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return {};
}

// The system's ping program: it checks the echoed data itself and answers
// by its exit code only.
Attempt echoPingProgram(const sockaddr_in& to, const std::string& data, uint32_t timeoutMs,
                        EchoReply& reply) {
    const std::string ping = findInPath("ping");
    if (ping.empty()) return Attempt::Missing;
    char dotted[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &to.sin_addr, dotted, sizeof dotted);
    // ping's -W takes whole seconds, so the timeout is rounded up: 1500 ms waits 2 seconds, and 1
    // ms waits 1.
    const std::string seconds = std::to_string((timeoutMs + 999) / 1000);
    const std::string size = std::to_string(data.size());
    // -n skips name lookup, -q keeps output short, and -c 1 with -s sends one packet of
    // data.size() bytes. All output goes to /dev/null; only the exit code counts.
    std::vector<std::string> args = {ping, "-n", "-q", "-c", "1", "-W", seconds, "-s", size, dotted};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const auto start = SteadyClock::now();
    const int rc = ::posix_spawn(&pid, ping.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return Attempt::Failed;
    // The child gets one second beyond the timeout before it is killed. Its end is checked every 5
    // ms.
    const auto deadline = start + std::chrono::milliseconds(timeoutMs + 1000);
    int status = 0;
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (r < 0 && errno != EINTR) return Attempt::Failed;
        if (SteadyClock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            // -1 marks a killed child, which counts as a timeout below.
            status = -1;
            break;
        }
        ::usleep(5000);
    }
    if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        reply.replies = 1;
        reply.status = kSuccess;
        reply.roundTripMs = elapsedMs(start);
        // The echoed data is taken to be the sent data, which ping checks itself.
        reply.data = data;
    } else {
        // Any other end, whether a non-zero exit, a signal or the kill, is reported as a timeout.
        reply.status = kTimedOut;
    }
    return Attempt::Done;
}

} // namespace

EchoReply SendEcho(const uint8_t address[4], const std::string& data, uint32_t timeoutMs, EchoMethod method) {
    EchoReply reply;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    std::memcpy(&to.sin_addr.s_addr, address, 4);
    // An explicitly chosen means that could not run leaves only a general failure in the reply.
    const auto ran = [&reply](Attempt attempt) {
        if (attempt != Attempt::Done) reply.status = kGeneralFailure;
    };
    switch (method) {
    case EchoMethod::Datagram:
        ran(echoDatagram(to, data, timeoutMs, reply));
        break;
    case EchoMethod::Raw:
        ran(echoRaw(to, data, timeoutMs, reply));
        break;
    case EchoMethod::PingProgram:
        ran(echoPingProgram(to, data, timeoutMs, reply));
        break;
    case EchoMethod::Automatic: {
        const Attempt datagram = echoDatagram(to, data, timeoutMs, reply);
        if (datagram == Attempt::Done) break;
        const Attempt raw = echoRaw(to, data, timeoutMs, reply);
        if (raw == Attempt::Done) break;
        const Attempt program = echoPingProgram(to, data, timeoutMs, reply);
        if (program == Attempt::Done) break;
        // Not permitted only when both sockets were refused to this user and no ping program
        // exists. Any other mix is a general failure.
        const bool noWay =
            datagram == Attempt::Refused && raw == Attempt::Refused && program == Attempt::Missing;
        reply.status = noWay ? kNotPermitted : kGeneralFailure;
        break;
    }
    }
    return reply;
}

bool ResolveIPv4(const std::string& name, uint8_t address[4], int& error) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Giving a socket type keeps getaddrinfo from listing each address once per type. The first
    // address found is the one taken.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    const int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &result);
    if (rc != 0 || !result) {
        switch (rc) {
        case EAI_NONAME:
            error = kHostNotFound;
            break;
        case EAI_AGAIN:
            error = kTryAgain;
            break;
#ifdef EAI_NODATA
        case EAI_NODATA:
            error = kNoData;
            break;
#endif
#ifdef EAI_ADDRFAMILY
        case EAI_ADDRFAMILY:
            error = kNoData;
            break;
#endif
        default:
            error = kNoRecovery;
            break;
        }
        // The list is freed on failure too, in case one came back.
        if (result) ::freeaddrinfo(result);
        return false;
    }
    const auto* in = reinterpret_cast<const sockaddr_in*>(result->ai_addr);
    std::memcpy(address, &in->sin_addr.s_addr, 4);
    ::freeaddrinfo(result);
    error = 0;
    return true;
}

bool LocalHostName(std::string& name, int& error) {
    char buffer[256] = {};
    // One byte is kept back and the buffer starts zeroed, so a name that gethostname truncates
    // still ends in a zero.
    if (::gethostname(buffer, sizeof buffer - 1) != 0) {
        error = kNoRecovery;
        return false;
    }
    name = buffer;
    error = 0;
    return true;
}

} // namespace platform::net
