#pragma once
// ICMP echo ("ping") and IPv4 name resolution, with the status numbers the
// program's checks expect.
//
// The echo goes through a datagram ICMP socket (allowed to users in
// net.ipv4.ping_group_range), else a raw socket (root or CAP_NET_RAW), else
// the system's ping program. Where the system refuses both sockets to this
// user and there is no ping program, the answer is kNotPermitted: nothing was
// sent, so nothing is known about the host. Blocking; call from any one
// thread at a time.

#include <cstdint>
#include <string>

namespace platform::net {

// Echo status numbers.
enum EchoStatus : uint32_t {
    kSuccess = 0,
    kDestNetUnreachable = 11002,
    kDestHostUnreachable = 11003,
    kDestProtocolUnreachable = 11004,
    kDestPortUnreachable = 11005,
    kNoResources = 11006,
    kPacketTooBig = 11009,
    kTimedOut = 11010,
    kBadRequest = 11011,
    kTtlExpiredTransit = 11013,
    kParameterProblem = 11015,
    kSourceQuench = 11016,
    kBadDestination = 11018,
    kGeneralFailure = 11050,
    kNotPermitted = 11099, // no way of sending an echo is permitted to this user (this layer's own)
};

struct EchoReply {
    int replies = 0; // 1 when an echo reply came back
    uint32_t status = kGeneralFailure;
    uint32_t roundTripMs = 0;
    std::string data; // the echoed data (empty for error answers)
};

enum class EchoMethod { Automatic, Datagram, Raw, PingProgram };

// Sends one echo request with data to address (four bytes, first part first)
// and waits up to timeoutMs for its answer.
EchoReply SendEcho(const uint8_t address[4], const std::string& data, uint32_t timeoutMs,
                   EchoMethod method = EchoMethod::Automatic);

// Name lookup errors, as socket error numbers.
enum ResolveError : int {
    kHostNotFound = 11001,
    kTryAgain = 11002,
    kNoRecovery = 11003,
    kNoData = 11004,
};

// The first IPv4 address of name as four bytes; false with the error number.
bool ResolveIPv4(const std::string& name, uint8_t address[4], int& error);

// This computer's host name; false with an error number.
bool LocalHostName(std::string& name, int& error);

} // namespace platform::net
