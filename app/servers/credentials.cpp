/*
 * Converts between a server's stored login record and ServerLoginCredentials. fromStored chooses
 * the sealed reader or the scrambled one by Secrets::IsSealed, and both pass their pieces to
 * fromPieces. write stores the sealed text from toStored as the value named after the server under
 * its site's key, so every save leaves the sealed form.
 */
#include "app/servers/credentials.h"

#include "app/core/modHuntERR31.h"
#include "app/core/modPassword.h"
#include "app/core/modRegistry.h"
#include "app/core/secrets.h"
#include "app/core/settings.h"
#include "app/servers/serverstore.h"

#include <QStringList>

namespace credentials {

namespace {

// The piece rules every reader of the record follows.
ServerLoginCredentials fromPieces(const QStringList& pieces) {
    ServerLoginCredentials login;
    // With fewer than three pieces, usable stays false and host, user and password stay empty; the
    // legacy text "h:u", for example, splits into two pieces.
    if (pieces.size() < 3) return login;
    login.usable = true;
    login.host = pieces.at(0);
    login.user = pieces.at(1);
    login.password = pieces.at(2);
    // Five or more pieces keep the default port "22": "h:u:p:2222" gives port 2222, while
    // "h:u:p:2222:x" gives port 22 with password "p".
    if (pieces.size() == 4 && !pieces.at(3).isEmpty()) login.port = pieces.at(3);
    return login;
}

} // namespace

std::optional<ServerLoginCredentials> fromStored(const QString& stored) {
    if (stored.isEmpty()) return std::nullopt;
    if (Secrets::IsSealed(stored)) {
        // Sealed under another key or damaged: no login. Reading it by the
        // old scrambled form would make a login of random bytes.
        const std::optional<QString> plain = Secrets::Open(stored);
        // A record that cannot be opened yields a present but unusable login rather than nullopt,
        // so callers can tell a missing record from an unreadable one.
        return plain ? fromPieces(Secrets::SplitFields(*plain)) : ServerLoginCredentials{};
    }
    ServerLoginCredentials login =
        fromPieces(modPassword::DecodeString(stored, modPassword::kScramblerKey).split(QLatin1Char(':')));
    login.legacy = true;
    return login;
}

QString toStored(const QString& host, const QString& user, const QString& password, const QString& port) {
    return Secrets::Seal(Secrets::JoinFields({host, user, password, port}));
}

std::optional<ServerLoginCredentials> read(const QString& site, const QString& server) {
    return fromStored(serverStore::storedRecord(site, server));
}

bool write(const QString& site, const QString& server, const QString& host, const QString& user,
           const QString& password, const QString& port) {
    if (!serverStore::isUsableName(site) || !serverStore::isUsableName(server))
        Raise(errInvalidCall, QStringLiteral("The name of the site or server cannot be stored."));
    return modRegistry::Reg_SetString(settings::kMachineRoot, serverStore::serverKey(site), server,
                               toStored(host, user, password, port));
}

} // namespace credentials
