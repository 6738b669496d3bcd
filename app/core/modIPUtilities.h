#pragma once
// Name resolution, the echo request ("ping") and the port check.

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace modIPUtilities {

// The echo status of a failed start or an error inside the echo step.
constexpr int32_t kGeneralFailure = 11050;

// True for a port number: digits only, 1 to 65535.
bool fCheckSSHPort(const QString& strPort);

// The first IPv4 address of name as dotted text; an empty name asks for this
// computer's own address. Empty on failure, with the reason in message.
QString fnResolveHostName(const QString& name, QString& message);

// Sends one echo request with dataSize random bytes (1..255, never NUL) and
// waits up to timeoutMs. 0 when a reply came; otherwise the negated status
// (-1 when none), or 11050 when the echo could not be made. roundTrip gets
// e.g. "0 ms"; matched is set when data came back (true when it equals the
// data sent). A dataSize below 1 becomes 10.
int32_t fnPing(const QString& host, QString& roundTrip, bool& matched, int32_t& dataSize, int32_t timeoutMs);

// The echo step: one request to host (a dotted address) with data.
struct EchoReplyRecord {
    uint32_t status = 0;
    uint32_t roundTripMs = 0;
    QByteArray data; // the echoed data
};
int32_t fnSendEcho(const QString& host, const QByteArray& data, EchoReplyRecord& reply, int32_t timeoutMs);

// The four parts of a dotted address as one number, first part in the lowest
// byte; 0 for fewer than four parts. Raises for a fifth part or a part that is
// not a number.
int32_t fnAddressToLong(const QString& address);

// Socket start-up and clean-up: nothing to do on this platform (always ready).
bool bSocketsInitialize(QString& message);
void SocketsCleanup();

} // namespace modIPUtilities
