#pragma once
// Detached minisign signatures: the public key line ("RW..."), the four-line
// .minisig file, and the check of a file against both. Both signature kinds
// are understood: the prehashed one ("ED", BLAKE2b-512 of the file, the
// default of current minisign) and the legacy one ("Ed", the file itself).
// The trusted comment is covered by the global signature and checked too.
#include <QByteArray>
#include <QString>

#include <array>
#include <compare>
#include <optional>

namespace minisign {

struct PublicKey {
    std::array<unsigned char, 8> keyId{};
    std::array<unsigned char, 32> key{};
};

// Reads a public key from its base64 line or from the text of a .pub file
// (the first line that starts with "RW" counts). Empty when it is no key.
std::optional<PublicKey> ParsePublicKey(const QByteArray& text);

// The key update packages must be signed with: the maker's key built into
// the program, or the one a test set in its place.
std::optional<PublicKey> UpdateKey(QString* why = nullptr);
void SetUpdateKey(std::optional<PublicKey> key); // nullopt: the built-in key again

// Checks the file at path against the text of its .minisig file. Empty when
// the signature is good, else why it is not; a good signature's trusted
// comment goes to trustedComment.
QString VerifyFile(const QString& path, const QByteArray& signatureText, const PublicKey& key,
                   QByteArray* trustedComment = nullptr);

// The same with the signature read from path + ".minisig".
QString VerifyFileWithSignatureBeside(const QString& path, const PublicKey& key,
                                      QByteArray* trustedComment = nullptr);

// What a release's signature is for: its trusted comment names the package
// file and the release it brings, as the version file writes it (four
// characters, "2.13" for 2.1.3), in exactly this form:
//     file:zhqupdate.deb release:2.13
// (minisign -S ... -t "file:zhqupdate.deb release:2.13").
struct ReleaseVersion {
    int major = 0;
    int minor = 0;
    int revision = 0;
    auto operator<=>(const ReleaseVersion&) const = default;
};
QByteArray PurposeComment(const QString& fileName, const ReleaseVersion& release);
// Empty when trustedComment is of that form, names fileName and a release
// newer than running; else why the package is not this program's update.
QString CheckPurpose(const QByteArray& trustedComment, const QString& fileName, const ReleaseVersion& running);

} // namespace minisign
