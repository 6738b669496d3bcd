/*
 * Turns host names into dotted IPv4 text and dotted text into a packed number, and sends echo
 * requests through the platform network layer. fnPing is the entry point. When fnAddressToLong
 * gives 0 it resolves the host as a name, then fills a random payload and hands it to fnSendEcho.
 * fnSendEcho unpacks the number back into four bytes for platform::net::SendEcho. fnPing then
 * compares the echoed bytes with the payload. The socket start-up and clean-up calls around each
 * resolve and ping do nothing here. Failures inside fnPing become kGeneralFailure, while
 * fCheckSSHPort reports through ErrorIn.
 */
#include "app/core/modIPUtilities.h"

#include "app/core/modHuntERR31.h"

#include "platform/net/net.h"

#include <QRandomGenerator>
#include <QStringList>

#include <cmath>

namespace modIPUtilities {

bool fCheckSSHPort(const QString& strPort) {
    try {
        // Digits only: "22abc", " 22" or "-1" are refused instead of being read
        // as a leading number.
        if (strPort.isEmpty() || strPort.size() > 5) return false;
        for (QChar c : strPort)
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
        // At most five digits, so toInt cannot overflow. The range test still refuses "0" and
        // 65536 to 99999, so "70000" gives false.
        const int port = strPort.toInt();
        return port >= 1 && port <= 65535;
    } catch (...) {
        // kInner holds the kRaiseAgain bit, so the report is built and the failure is passed on to
        // the caller.
        modHuntERR31::ErrorIn("modIPUtilities.fCheckSSHPort(strPort)", strPort, modHuntERR31::kInner);
        return false;
    }
}

bool bSocketsInitialize(QString& message) {
    message.clear();
    return true;
}

void SocketsCleanup() {}

QString fnResolveHostName(const QString& name, QString& message) {
    QString startMessage;
    if (!bSocketsInitialize(startMessage)) return QString();
    // Every failure path ends here: the reason goes to message, the clean-up runs and an empty
    // address is returned.
    auto fail = [&message](int error) {
        message = QStringLiteral("Windows Sockets error ") + (error >= 0 ? QStringLiteral(" ") : QString()) +
                  QString::number(error) +
                  QStringLiteral(" has occurred. Unable to successfully get Host Name.");
        SocketsCleanup();
        return QString();
    };
    std::string lookup;
    int error = 0;
    if (!name.isEmpty()) {
        // A given name is trimmed and cut to 255 characters. An empty name asks the platform for
        // this computer's own name, which is then resolved like any other.
        lookup = name.trimmed().left(255).toStdString();
    } else if (!platform::net::LocalHostName(lookup, error)) {
        return fail(error);
    }
    uint8_t address[4];
    if (!platform::net::ResolveIPv4(lookup, address, error)) return fail(error);
    SocketsCleanup();
    return QStringLiteral("%1.%2.%3.%4").arg(address[0]).arg(address[1]).arg(address[2]).arg(address[3]);
}

int32_t fnAddressToLong(const QString& address) {
    const QStringList parts = address.split(QLatin1Char('.'));
    // A fifth part raises Subscript out of range. Fewer than four give 0, which fnPing reads as
    // "resolve this as a name".
    if (parts.size() > 4) Raise(errSubscript);
    if (parts.size() < 4) return 0;
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const QString part = parts[i].trimmed();
        bool ok = false;
        // Each part is read as an integer, else as a real rounded to nearest. A part that is
        // neither, an empty one included, raises Type mismatch.
        qint64 number = part.toLongLong(&ok);
        if (!ok) {
            const double real = part.toDouble(&ok);
            if (!ok || !std::isfinite(real)) Raise(errTypeMismatch);
            number = qint64(std::nearbyint(real));
        }
        value |= uint32_t(number & 0xFF) << (8 * i);
    }
    return int32_t(value);
}

int32_t fnSendEcho(const QString& host, const QByteArray& data, EchoReplyRecord& reply, int32_t timeoutMs) {
    const uint32_t value = uint32_t(fnAddressToLong(host));
    // Unpacks in the same order fnAddressToLong packed, so address[0] is the first dotted part.
    const uint8_t address[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                                uint8_t(value >> 24)};
    const platform::net::EchoReply echo =
        platform::net::SendEcho(address, data.toStdString(), uint32_t(std::max(0, timeoutMs)));
    reply.status = echo.status;
    reply.roundTripMs = echo.roundTripMs;
    reply.data = QByteArray::fromStdString(echo.data);
    // Any reply counts as success. Otherwise the platform status is negated (status 5 gives -5),
    // or -1 when no status was set.
    if (echo.replies > 0) return 0;
    return echo.status != 0 ? -int32_t(echo.status) : -1;
}

int32_t fnPing(const QString& host, QString& roundTrip, bool& matched, int32_t& dataSize, int32_t timeoutMs) {
    try {
        QString address = host;
        if (fnAddressToLong(address) == 0) {
            QString ignored;
            address = fnResolveHostName(host, ignored);
        }
        QString message;
        if (!bSocketsInitialize(message)) return kGeneralFailure;
        // dataSize is a reference, so the caller sees the 10 written back.
        if (dataSize < 1) dataSize = 10;
        QByteArray data(dataSize, Qt::Uninitialized);
        for (char& c : data)
            c = char(int(std::nearbyint(QRandomGenerator::global()->generateDouble() * 254 + 1)));
        EchoReplyRecord reply;
        const int32_t status = fnSendEcho(address, data, reply, timeoutMs);
        roundTrip = QString::number(reply.roundTripMs) + QStringLiteral(" ms");
        // When no data came back, or it starts with NUL, matched is left as the caller set it.
        if (!reply.data.isEmpty() && reply.data[0] != '\0') {
            const qsizetype nul = reply.data.indexOf('\0');
            matched = (nul < 0 ? reply.data : reply.data.left(nul)) == data;
        }
        SocketsCleanup();
        return status;
    } catch (...) {
        return kGeneralFailure;
    }
}

} // namespace modIPUtilities
