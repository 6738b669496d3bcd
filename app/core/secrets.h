#pragma once
// Secrets at rest: texts sealed with a random per-user key (libsodium
// secretbox), and the master password kept as an Argon2id hash.
//
// The key lives in a 0600 file: $ZHQ_KEYFILE, else "secret.key" beside the
// settings hive ($ZHQ_REGISTRY, else $XDG_CONFIG_HOME/Corvalis/ZHQ/registry.db).
// It is made on first use. Sealed texts are versioned text: "zhq1:" + base64
// of nonce and cipher text, so they fit any text value of the hive.

#include <QString>
#include <QStringList>

#include <optional>

namespace Secrets {

inline const QString kSealedPrefix = QStringLiteral("zhq1:");

QString HivePath();
QString KeyFilePath();

// True for a text with the shape Seal gives (the prefix, then base64 of at
// least a nonce and a tag), whatever key sealed it.
bool IsSealed(const QString& stored);

// Seals a text under the user's key. Raises (RuntimeError) when the key file
// cannot be read or made.
QString Seal(const QString& plain);

// Opens a sealed text; nothing when it is not sealed, damaged, or sealed under
// another key. Raises when the key file cannot be read.
std::optional<QString> Open(const QString& sealed);

// The master password: an Argon2id hash ("$argon2id$..."), checked in constant
// time. Raises when hashing fails (out of memory).
QString HashMasterPassword(const QString& password);
bool VerifyMasterPassword(const QString& hash, const QString& password);
bool IsMasterPasswordHash(const QString& stored);

// Fields of a sealed record, joined by ":" with "%" and ":" escaped as %25 and
// %3A, so any password fits.
QString JoinFields(const QStringList& fields);
QStringList SplitFields(const QString& joined);

// Forgets the cached key (tests that change the key file).
void ForgetKey();

} // namespace Secrets
