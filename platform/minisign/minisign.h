#pragma once
// Detached minisign signatures: the public key line ("RW..."), the four-line
// .minisig file, and the check of a file against both. Both signature kinds
// are understood: the prehashed one ("ED", BLAKE2b-512 of the file, the
// default of current minisign) and the legacy one ("Ed", the file itself).
// The trusted comment is covered by the global signature and checked too.
#include <QByteArray>
#include <QString>

#include <array>
#include <optional>

namespace minisign {

struct PublicKey {
    std::array<unsigned char, 8> keyId{};
    std::array<unsigned char, 32> key{};
};

// Reads a public key from its base64 line or from the text of a .pub file
// (the first line that starts with "RW" counts). Empty when it is no key.
std::optional<PublicKey> ParsePublicKey(const QByteArray& text);

// The key update packages must be signed with: the text of ZHQ_UPDATE_PUBKEY
// when that is set (a key line or the path of a .pub file), else the maker's
// key built into the program. Empty (with why) when the variable holds no key.
std::optional<PublicKey> UpdateKey(QString* why = nullptr);

// Checks the file at path against the text of its .minisig file. Empty when
// the signature is good, else why it is not.
QString VerifyFile(const QString& path, const QByteArray& signatureText, const PublicKey& key);

// The same with the signature read from path + ".minisig".
QString VerifyFileWithSignatureBeside(const QString& path, const PublicKey& key);

} // namespace minisign
