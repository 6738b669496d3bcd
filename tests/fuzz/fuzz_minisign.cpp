// Fuzzes the reading of minisign public keys and signature files. Half the
// inputs are taken as they come; the other half become a file and a trusted
// comment that a key made at start signs properly, and must then verify,
// unless the input also asks for one byte of the signature text to change;
// the trusted comment it gives is checked for what it names.
#include "platform/minisign/minisign.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <sodium.h>

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace {

struct Signer {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    unsigned char id[8];
    minisign::PublicKey key;
    QString path;
    Signer() {
        if (sodium_init() < 0)
            std::abort();
        crypto_sign_keypair(pk, sk);
        randombytes_buf(id, sizeof id);
        std::copy_n(id, 8, key.keyId.begin());
        std::copy_n(pk, 32, key.key.begin());
        // The signed file has no name in any folder (a memory file, reached
        // by its /proc/self/fd path): however the fuzzer ends, a crash
        // included, it leaves nothing behind.
        const int file = ::memfd_create("fuzz_minisign", MFD_CLOEXEC);
        if (file < 0) std::abort();
        path = QStringLiteral("/proc/self/fd/%1").arg(file);
    }
    QByteArray publicKeyLine() const {
        return (QByteArray("Ed") + QByteArray(reinterpret_cast<const char*>(id), 8) +
                QByteArray(reinterpret_cast<const char*>(pk), 32))
            .toBase64();
    }
    // The .minisig text of `content` with `trusted` as its trusted comment.
    QByteArray sign(const QByteArray& content, const QByteArray& trusted, bool prehashed) const {
        unsigned char digest[crypto_generichash_BYTES_MAX];
        unsigned char sig[crypto_sign_BYTES];
        if (prehashed) {
            crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(content.constData()),
                               static_cast<unsigned long long>(content.size()), nullptr, 0);
            crypto_sign_detached(sig, nullptr, digest, sizeof digest, sk);
        } else {
            crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(content.constData()),
                                 static_cast<unsigned long long>(content.size()), sk);
        }
        const QByteArray sigBytes(reinterpret_cast<const char*>(sig), crypto_sign_BYTES);
        const QByteArray covered = sigBytes + trusted;
        unsigned char global[crypto_sign_BYTES];
        crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(covered.constData()),
                             static_cast<unsigned long long>(covered.size()), sk);
        const QByteArray head = QByteArray(prehashed ? "ED" : "Ed") + QByteArray(reinterpret_cast<const char*>(id), 8);
        return "untrusted comment: fuzz\n" + (head + sigBytes).toBase64() + "\ntrusted comment: " + trusted + "\n" +
               QByteArray(reinterpret_cast<const char*>(global), crypto_sign_BYTES).toBase64() + "\n";
    }
};

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        std::abort();
}

// Whether two signature texts read the same: the same trusted comment line and
// the same decoded signatures, with an untrusted comment line in both.
bool sameReading(const QByteArray& a, const QByteArray& b) {
    const QList<QByteArray> la = a.split('\n'), lb = b.split('\n');
    if (la.size() < 4 || lb.size() < 4 || !lb[0].startsWith("untrusted comment: "))
        return false;
    const auto decode = [](const QByteArray& t) {
        auto r = QByteArray::fromBase64Encoding(t.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
        return r ? *r : QByteArray("?");
    };
    QByteArray ta = la[2], tb = lb[2];
    if (tb.endsWith('\r'))
        tb.chop(1);
    return ta == tb && decode(la[1]) == decode(lb[1]) && decode(la[3]) == decode(lb[3]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Signer signer;
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    const QByteArray input(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    if ((mode & 1) == 0) {
        // As it comes: a key text, and a signature text for an empty file.
        if (auto key = minisign::ParsePublicKey(input); key && !input.contains("RW"))
            std::abort();
        writeFile(signer.path, QByteArray());
        (void)minisign::VerifyFile(signer.path, input, signer.key);
        return 0;
    }

    // Signed: content, NUL, trusted comment; the comment ends at its first line end.
    const qsizetype nul = input.indexOf('\0');
    const QByteArray content = nul < 0 ? input : input.left(nul);
    QByteArray trusted = nul < 0 ? QByteArray() : input.mid(nul + 1);
    const qsizetype eol = trusted.indexOf('\n');
    if (eol >= 0)
        trusted.truncate(eol);
    while (trusted.endsWith('\r')) // a line end of the text, never a part of the comment
        trusted.chop(1);
    writeFile(signer.path, content);
    QByteArray text = signer.sign(content, trusted, (mode & 2) != 0);

    const auto key = minisign::ParsePublicKey("untrusted comment: k\n" + signer.publicKeyLine() + "\n");
    if (!key || key->key != signer.key.key || key->keyId != signer.key.keyId)
        std::abort();
    QByteArray comment;
    const QString good = minisign::VerifyFile(signer.path, text, *key, &comment);
    if (!good.isEmpty() || comment != trusted)
        std::abort();

    // What the comment says the package is for: any text gives an answer, and
    // the comment the publishing recipe writes for a newer release is accepted.
    const minisign::ReleaseVersion running{1, 0, 0};
    const minisign::ReleaseVersion newer{int(mode >> 4) % 10, int(mode >> 2) % 10, int(mode) % 10};
    (void)minisign::CheckPurpose(comment, QStringLiteral("zhqupdate.deb"), running);
    const QString why = minisign::CheckPurpose(minisign::PurposeComment(QStringLiteral("zhqupdate.deb"), newer),
                                               QStringLiteral("zhqupdate.deb"), running);
    if (why.isEmpty() != (newer > running))
        std::abort();

    if (mode & 4) {
        // One bit of the signature text flipped: it must not verify, unless the
        // flip left every part the check reads as it was (the untrusted comment's
        // text, bits base64 leaves unused).
        const qsizetype at = qsizetype(mode >> 3) * 7 % text.size();
        QByteArray changed = text;
        changed[at] = char(changed[at] ^ (1 << (mode & 7)));
        if (minisign::VerifyFile(signer.path, changed, *key).isEmpty() && !sameReading(text, changed))
            std::abort();
    }
    return 0;
}
