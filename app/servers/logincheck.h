#pragma once
// The login check that every action logging in to a server passes first:
// the server's login record must exist and be complete, PuTTY must already
// know the server's host key (for the record's host and port, any key type),
// and the host must answer a ping. On success CurrentLogin (globals.h) holds
// the server's login; on failure the user has been told why, and for a
// missing or incomplete login the server manager opens on that server.

#include <QString>

#include <functional>

namespace modLinux {

// The check for the main window's selected site and server entry.
bool fnLinuxLoginPossible();

// The same check for a site (as listed) and a server name (trimmed here).
// True: CurrentLogin holds host, user, password and port ("22" when the
// record has none). False: one message was shown and CurrentLogin was not
// written. A run-time failure goes to the error capture as
// "modLinux.fnLinuxLoginPossible" and on to the caller.
bool fnLinuxLoginPossible(const QString& site, const QString& server);

// The messages, exactly as shown. A stored user name the PuTTY tools
// cannot take gets the incomplete login's message after the reason.
QString LoginMissingMessage();
QString LoginIncompleteMessage();
QString LoginUserRefusedMessage();
QString OfflineMessage(const QString& server, const QString& host);

// Opens the server manager on a server without waiting for the user: not
// modal, without owner, the server selected. Tests replace it.
using ServerManagerOpener = std::function<void(const QString& site, const QString& server)>;
void SetServerManagerOpener(ServerManagerOpener opener);
void OpenServerManager(const QString& site, const QString& server);

// The reachability test (a ping with the core's limits). Tests replace it;
// an empty function restores the real one.
using HostReachableTest = std::function<bool(const QString& host)>;
void SetHostReachableTest(HostReachableTest test);

} // namespace modLinux
