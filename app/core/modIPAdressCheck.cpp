#include "app/core/modIPAdressCheck.h"

#include "app/core/modIPUtilities.h"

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
