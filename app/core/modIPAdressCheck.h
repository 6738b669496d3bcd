#pragma once
// Reachability and the dotted-address check.

#include <QString>

namespace modIPAdressCheck {

// True when host (a dotted address or a name) answers an echo request within
// 800 ms with the 32 bytes sent. An empty host, a failed lookup or an address
// the check below refuses give false without any traffic. Where no way of
// pinging is permitted to this user, the answer is true with a line in the
// debug log: the check cannot tell, and the login that follows will.
bool bHostReachable(const QString& host);

// True for four dot-separated parts of digits, each 0 to 255, the first 1 to
// 223 (unicast), at most 15 characters in all.
bool bValidIPAddress(const QString& address);

} // namespace modIPAdressCheck
