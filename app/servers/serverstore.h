#pragma once
// Where sites and servers live in the hive (local-machine root, below the
// program key R = SOFTWARE\Corvalis\ZHQ):
//   R\Sites                      one value per site (name = site, data unused)
//   R\Server                     DefaultSite = the site shown at start-up
//   R\Server\<site>              one value per server: its login record
//   R\VNC\<site>, R\Webmin\<site>  per server: remote-desktop command, Webmin address
//   R\Logfiles|Management Links|WinSCP\<site>\<server>  the per-server lists
// Site and server names become parts of key paths, so a name that would
// change a path ("\"), hides control characters, or is the server list's
// "server not found" entry is refused (checkName).

#include "app/servers/serverlist.h" // modLinux::kServerNotFound

#include <QString>
#include <QStringList>
#include <cstdint>

namespace serverStore {

enum class NameProblem {
    None,
    Empty,            // nothing but blanks
    Backslash,        // would name another key
    ControlCharacter, // tabs, line ends and the like
    Reserved,         // "server not found" (any case)
};

// Checks a site or server name as it will be stored (trimmed of blanks).
NameProblem checkName(const QString& name);
inline bool isUsableName(const QString& name) {
    return checkName(name) == NameProblem::None;
}

// Key paths below the local-machine root.
QString serverKey(const QString& site); // R\Server\<site>
QString vncKey(const QString& site);    // R\VNC\<site>
QString webminKey(const QString& site); // R\Webmin\<site>
QString logfilesKey(const QString& site, const QString& server);
QString managementLinksKey(const QString& site, const QString& server);
QString winScpKey(const QString& site, const QString& server);

// Whether the store holds the site (a value of R\Sites, any letter case).
// A command that writes under a site name asks this inside its transaction:
// what it stored under a site the store lacks (another copy of the program
// removed or renamed it) would show nowhere after a restart.
bool siteStored(const QString& site);
// The box of a command refused for that reason: "The location, site or group
// "<site>" is not stored," and then outcome ("the server could not be
// saved!").
QString siteNotStoredMessage(const QString& site, const QString& outcome);

// Whether the site holds the server (a value of R\Server\<site>, any letter
// case). The commands that add, save or move a server, and those that
// write a server's list, ask this inside their transaction, where no other
// copy of the program can change the answer: a list stored for a server
// another copy deleted or moved would be no server's list, and a server
// added later under that name would inherit it.
bool serverStored(const QString& site, const QString& server);
// The box of a command refused for that reason: "The server "<server>" is
// not stored in the location, site or group "<site>"," and then outcome.
QString serverNotStoredMessage(const QString& site, const QString& server, const QString& outcome);

// How many parts a site's key has (R\<root>\<site>), and a server's list
// key (R\<root>\<site>\<server>).
inline constexpr std::int16_t kSiteKeyDepth = 5;
inline constexpr std::int16_t kListKeyDepth = 6;
// Deletes key (below the local-machine root) with everything below it, as a
// part of the caller's transaction: a delete the store refuses fails it, so
// the command fails whole. A key that is not there is gone already. A path
// of fewer than depth parts keeps its subkeys.
void deleteTree(const QString& key, std::int16_t depth);

// The site names of R\Sites in the hive's order (empty names skipped).
QStringList siteNames();
// The server names of a site as stored (not trimmed; empty names skipped).
// A site name that fails checkName has no servers.
QStringList serverNames(const QString& site);
// The stored login record of a server (sealed or in the old scrambled form),
// "" when missing or when site or server fails checkName.
QString storedRecord(const QString& site, const QString& server);

} // namespace serverStore
