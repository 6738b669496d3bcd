/*
 * Checks minisign signatures with libsodium. Keys and signatures arrive as base64 lines, are
 * decoded strictly and cut into their fixed fields. VerifyFile checks the file signature first,
 * then the global signature over that signature and the trusted comment. CheckPurpose then reads
 * the verified trusted comment to tie a package to a file name and a newer release. UpdateKey
 * supplies the key from the built-in text unless SetUpdateKey put one in its place, and sodium is
 * started once, before the first check.
 */
#include "platform/minisign/minisign.h"

#include <QFile>
#include <QList>
#include <QRegularExpression>

#include <sodium.h>

namespace minisign {
namespace {

// Two bytes of algorithm, eight of key id, then the 64-byte Ed25519 signature over the file or its
// digest.
constexpr qsizetype kSignatureBytes = 2 + 8 + 64;
// Two bytes of algorithm, eight of key id, then the 32-byte Ed25519 public key.
constexpr qsizetype kKeyBytes = 2 + 8 + 32;
const QByteArray kTrustedPrefix = QByteArrayLiteral("trusted comment: ");

// sodium_init runs only on the first call. A negative answer means it failed, 0 or 1 that the
// library is ready, and that answer then holds for every later check.
bool sodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Strict base64: the whole text must decode.
std::optional<QByteArray> decode(const QByteArray& text) {
    // Whitespace around the text, such as a line's end, is trimmed first. Any other character
    // outside base64 makes the whole decode fail rather than be skipped.
    auto result = QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result) return std::nullopt;
    return *result;
}

// Feeds the file in 64 KiB pieces into a BLAKE2b hash of crypto_generichash_BYTES_MAX (64) bytes,
// so a large package is never held in memory whole. Answers an empty string when digest holds the
// hash, else why the file could not be read.
QString hashFile(const QString& path, unsigned char (&digest)[crypto_generichash_BYTES_MAX]) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("%1 can not be read: %2").arg(path, file.errorString());
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, sizeof digest);
    QByteArray chunk(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(chunk.data(), chunk.size());
        if (n < 0) return QStringLiteral("%1 can not be read: %2").arg(path, file.errorString());
        if (n == 0) break;
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(chunk.constData()),
                                  static_cast<unsigned long long>(n));
    }
    crypto_generichash_final(&state, digest, sizeof digest);
    return {};
}

} // namespace

std::optional<PublicKey> ParsePublicKey(const QByteArray& text) {
    QByteArray line;
    for (const QByteArray& l : text.split('\n')) {
        // Leading blanks are allowed. A .pub file's comment line does not start with RW and is
        // passed over.
        if (l.trimmed().startsWith("RW")) {
            line = l.trimmed();
            break;
        }
    }
    const auto bytes = decode(line);
    // A text without such a line leaves line empty and fails here as well. Keys carry only the
    // "Ed" algorithm: 42 decoded bytes, with the key id at 2 and the key at 10.
    if (!bytes || bytes->size() != kKeyBytes || !bytes->startsWith("Ed")) return std::nullopt;
    PublicKey key;
    std::copy_n(bytes->constData() + 2, 8, key.keyId.begin());
    std::copy_n(bytes->constData() + 10, 32, key.key.begin());
    return key;
}

namespace {
// Holds the key SetUpdateKey set. It is a function-local static, so it exists from its first use
// on.
std::optional<PublicKey>& updateKeyOverride() {
    static std::optional<PublicKey> key;
    return key;
}
} // namespace

std::optional<PublicKey> UpdateKey(QString* why) {
    if (updateKeyOverride()) return updateKeyOverride();
    auto key = ParsePublicKey(QByteArrayLiteral(ZHQ_UPDATE_PUBKEY_TEXT));
    if (!key && why) *why = QStringLiteral("The program holds no valid key of the maker.");
    return key;
}

void SetUpdateKey(std::optional<PublicKey> key) {
    updateKeyOverride() = key;
}

QString VerifyFile(const QString& path, const QByteArray& signatureText, const PublicKey& key,
                   QByteArray* trustedComment) {
    if (!sodiumReady()) return QStringLiteral("The signature library could not start.");
    QList<QByteArray> lines = signatureText.split('\n');
    for (QByteArray& l : lines)
        if (l.endsWith('\r')) l.chop(1);
    if (lines.size() < 4 || !lines[0].startsWith("untrusted comment: ") || !lines[2].startsWith(kTrustedPrefix))
        return QStringLiteral("The signature file is not a minisign signature.");
    const auto signature = decode(lines[1]);
    const auto global = decode(lines[3]);
    if (!signature || signature->size() != kSignatureBytes || !global ||
        global->size() != crypto_sign_BYTES)
        return QStringLiteral("The signature file is not a minisign signature.");
    // The algorithm bytes choose what was signed: "ED" the BLAKE2b digest of the file, "Ed" the
    // file's bytes.
    const QByteArray algorithm = signature->left(2);
    if (algorithm != "ED" && algorithm != "Ed")
        return QStringLiteral("The signature uses an unknown algorithm.");
    // The key id must match before any signature is checked, so a signature by another key is
    // reported as such and not as a mismatch.
    if (signature->mid(2, 8) != QByteArray(reinterpret_cast<const char*>(key.keyId.data()), 8))
        return QStringLiteral("The file is signed with another key than the maker's.");
    const auto* sig = reinterpret_cast<const unsigned char*>(signature->constData() + 10);

    bool good = false;
    if (algorithm == "ED") {
        unsigned char digest[crypto_generichash_BYTES_MAX];
        if (QString error = hashFile(path, digest); !error.isEmpty()) return error;
        good = crypto_sign_verify_detached(sig, digest, sizeof digest, key.key.data()) == 0;
    } else {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("%1 can not be read: %2").arg(path, file.errorString());
        // The legacy form is signed over the whole content, which is read into memory at once.
        const QByteArray content = file.readAll();
        good = crypto_sign_verify_detached(sig, reinterpret_cast<const unsigned char*>(content.constData()),
                                           static_cast<unsigned long long>(content.size()),
                                           key.key.data()) == 0;
    }
    if (!good) return QStringLiteral("The signature does not match the file: it was changed or damaged.");

    // The global signature covers the 64 signature bytes followed by the trusted comment without
    // its prefix, binding that comment to this file's signature.
    const QByteArray covered = signature->mid(10, 64) + lines[2].mid(kTrustedPrefix.size());
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->constData()),
                                    reinterpret_cast<const unsigned char*>(covered.constData()),
                                    static_cast<unsigned long long>(covered.size()), key.key.data()) != 0)
        return QStringLiteral("The trusted comment of the signature was changed.");
    // The comment is handed out only after both signatures have held.
    if (trustedComment) *trustedComment = lines[2].mid(kTrustedPrefix.size());
    return {};
}

QString VerifyFileWithSignatureBeside(const QString& path, const PublicKey& key, QByteArray* trustedComment) {
    QFile file(path + QStringLiteral(".minisig"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("The signature %1 can not be read: %2").arg(file.fileName(), file.errorString());
    // At most 64 KiB of the .minisig file is read and passed on.
    return VerifyFile(path, file.read(64 * 1024), key, trustedComment);
}

// Major, then a dot, then minor and revision run together: {2, 1, 3} gives "release:2.13", the
// form CheckPurpose reads back.
QByteArray PurposeComment(const QString& fileName, const ReleaseVersion& release) {
    return "file:" + fileName.toUtf8() + " release:" + QByteArray::number(release.major) + '.' +
           QByteArray::number(release.minor) + QByteArray::number(release.revision);
}

QString CheckPurpose(const QByteArray& trustedComment, const QString& fileName, const ReleaseVersion& running) {
    // One digit each for major, minor and revision, and a file name without blanks. Anything
    // before or after makes the match fail.
    static const QRegularExpression form(QStringLiteral("^file:(\\S+) release:([0-9])\\.([0-9])([0-9])$"));
    const QRegularExpressionMatch match = form.match(QString::fromUtf8(trustedComment));
    if (!match.hasMatch())
        return QStringLiteral("The signature does not say which file and release it is for (\"%1\").")
            .arg(QString::fromUtf8(trustedComment.left(200)));
    if (match.captured(1) != fileName)
        return QStringLiteral("The signature is for the file %1, not for %2.").arg(match.captured(1), fileName);
    const ReleaseVersion signedRelease{match.captured(2).toInt(), match.captured(3).toInt(), match.captured(4).toInt()};
    // The defaulted comparison goes by major, then minor, then revision. With 2.1.3 running,
    // "2.13" (equal) and "2.09" are rejected and "2.20" is accepted.
    if (signedRelease <= running)
        return QStringLiteral("The package brings release %1.%2.%3, which is not newer than the running %4.%5.%6.")
            .arg(signedRelease.major)
            .arg(signedRelease.minor)
            .arg(signedRelease.revision)
            .arg(running.major)
            .arg(running.minor)
            .arg(running.revision);
    return {};
}

} // namespace minisign
