#pragma once
// ServerLoginCredentials: the login record of one server, the value <server>
// of R\Server\<site>. It holds host address, user name, password and SSH port.
//
// Written sealed (a random per-user key, see app/core/secrets.h): the four
// fields joined by ":" with "%" and ":" escaped, so a password that holds
// them comes back whole, and so does a stored user name that holds ":",
// which the server manager refuses for new names but still reads.
// Records in the unsealed form, scrambled with modPassword and joined
// by bare colons, are read by that form's rules: split at every colon;
// fewer than three pieces is no usable login; with exactly four pieces the
// port is the fourth, otherwise "22". Such a record becomes sealed the next
// time it is saved.

#include <QString>

#include <optional>

struct ServerLoginCredentials {
    QString host;
    QString user;
    QString password;
    QString port = QStringLiteral("22");
    // False for a record of fewer than three pieces (or one that cannot be
    // opened): host, user and password are then empty.
    bool usable = false;
    // True when read from the old scrambled form.
    bool legacy = false;
};

namespace credentials {

// Reads stored record data; nothing for empty data (no record).
std::optional<ServerLoginCredentials> fromStored(const QString& stored);

// The sealed record of the four fields. Raises (RuntimeError) when the
// per-user key cannot be read or made.
QString toStored(const QString& host, const QString& user, const QString& password, const QString& port);

// The record of a server in the hive (nothing when there is none).
std::optional<ServerLoginCredentials> read(const QString& site, const QString& server);
// Writes the record of a server, sealed, replacing an old one; true when it
// was stored.
bool write(const QString& site, const QString& server, const QString& host, const QString& user,
           const QString& password, const QString& port);

} // namespace credentials
