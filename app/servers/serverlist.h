#pragma once
// The server list of the main window: the servers of a site are the value
// names of "SOFTWARE\Corvalis\ZHQ\Server\<site>".
#include <QString>

namespace modLinux {
// The entry shown when a site has no server.
inline const QString kServerNotFound = QStringLiteral("server not found");
// Fills the server list with the servers of the default site, selects the
// first and focuses the list; without servers the list holds "server not
// found" and the remote-console menu entry is disabled.
void AddLinuxServers();
// Fills the server list with the servers of strSite and selects the first.
void ShowServersFromSite(const QString& strSite);
// Drops the first entry equal to server (trimmed, any case) from the server
// list: an emptied list shows "server not found" as above, else the first
// entry is selected.
void DropServerEntry(const QString& server);
} // namespace modLinux
