#include "platform/minisign/minisign.h"

#include <QFile>
#include <QFileInfo>
#include <QList>

#include <sodium.h>

namespace minisign {
namespace {

constexpr qsizetype kSignatureBytes = 2 + 8 + 64;
constexpr qsizetype kKeyBytes = 2 + 8 + 32;
const QByteArray kTrustedPrefix = QByteArrayLiteral("trusted comment: ");

bool sodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Strict base64: the whole text must decode.
std::optional<QByteArray> decode(const QByteArray& text) {
    auto result = QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result) return std::nullopt;
    return *result;
}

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
        if (l.trimmed().startsWith("RW")) {
            line = l.trimmed();
            break;
        }
    }
    const auto bytes = decode(line);
    if (!bytes || bytes->size() != kKeyBytes || !bytes->startsWith("Ed")) return std::nullopt;
    PublicKey key;
    std::copy_n(bytes->constData() + 2, 8, key.keyId.begin());
    std::copy_n(bytes->constData() + 10, 32, key.key.begin());
    return key;
}

std::optional<PublicKey> UpdateKey(QString* why) {
    QByteArray text = qgetenv("ZHQ_UPDATE_PUBKEY");
    if (text.isEmpty()) text = QByteArrayLiteral(ZHQ_UPDATE_PUBKEY_TEXT);
    else if (QFileInfo(QString::fromLocal8Bit(text)).isFile()) {
        QFile file(QString::fromLocal8Bit(text));
        text = file.open(QIODevice::ReadOnly) ? file.read(4096) : QByteArray();
    }
    auto key = ParsePublicKey(text);
    if (!key && why) *why = QStringLiteral("ZHQ_UPDATE_PUBKEY holds no minisign public key.");
    return key;
}

QString VerifyFile(const QString& path, const QByteArray& signatureText, const PublicKey& key) {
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
    const QByteArray algorithm = signature->left(2);
    if (algorithm != "ED" && algorithm != "Ed")
        return QStringLiteral("The signature uses an unknown algorithm.");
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
        const QByteArray content = file.readAll();
        good = crypto_sign_verify_detached(sig, reinterpret_cast<const unsigned char*>(content.constData()),
                                           static_cast<unsigned long long>(content.size()),
                                           key.key.data()) == 0;
    }
    if (!good) return QStringLiteral("The signature does not match the file: it was changed or damaged.");

    const QByteArray covered = signature->mid(10, 64) + lines[2].mid(kTrustedPrefix.size());
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->constData()),
                                    reinterpret_cast<const unsigned char*>(covered.constData()),
                                    static_cast<unsigned long long>(covered.size()), key.key.data()) != 0)
        return QStringLiteral("The trusted comment of the signature was changed.");
    return {};
}

QString VerifyFileWithSignatureBeside(const QString& path, const PublicKey& key) {
    QFile file(path + QStringLiteral(".minisig"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("The signature %1 can not be read: %2").arg(file.fileName(), file.errorString());
    return VerifyFile(path, file.read(64 * 1024), key);
}

} // namespace minisign
