#include "app/core/modIPAdressCheck.h"

#include "app/core/debuglog.h"
#include "app/core/modIPUtilities.h"

#include "platform/net/net.h"

#include <QStringList>

namespace modIPAdressCheck {

bool bHostReachable(const QString& host) {
    if (host.isEmpty()) return false;
    QString address = host;
    if (!bValidIPAddress(host)) {
        QString message;
        address = modIPUtilities::fnResolveHostName(host, message);
    }
    if (address.isEmpty() || !bValidIPAddress(address)) return false;
    QString roundTrip;
    bool matched = false;
    int32_t dataSize = 32;
    const int32_t status = modIPUtilities::fnPing(address, roundTrip, matched, dataSize, 800);
    if (status == -int32_t(platform::net::kNotPermitted)) {
        // Nothing was sent, so nothing says the server is offline: the login
        // that follows reports its own failure when it really is.
        modMainbas::NoteDebugLine(
            QStringLiteral("bHostReachable: pinging is not permitted to this user (both ICMP "
                           "sockets refused, no ping program); ") +
            address + QStringLiteral(" was not checked"));
        return true;
    }
    return status == 0 && matched;
}

bool bValidIPAddress(const QString& address) {
    if (address.size() > 15) return false;
    const QStringList parts = address.split(QLatin1Char('.'));
    if (parts.size() != 4) return false;
    for (int i = 0; i < 4; ++i) {
        const QString& part = parts[i];
        if (part.isEmpty() || part.size() > 3) return false;
        for (QChar c : part)
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
        const int value = part.toInt();
        if (value > 255) return false;
        // Unicast addresses only: 0.x and the multicast and reserved ranges
        // (224 and above) cannot be a server's address.
        if (i == 0 && (value < 1 || value > 223)) return false;
    }
    return true;
}

} // namespace modIPAdressCheck
