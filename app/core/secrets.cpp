#include "app/core/secrets.h"

#include "app/core/modHuntERR31.h"

#include "platform/io/hardlink.h"
#include "platform/io/writeall.h"
#include "platform/registry/registry.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sodium.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace Secrets {
namespace {

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

struct KeyCache {
    std::mutex mutex;
    QString path;
    Key key{};
    bool loaded = false;
};

KeyCache& cache() {
    static KeyCache c;
    return c;
}

void ensureSodium() {
    static const int ready = sodium_init();
    if (ready < 0) Raise(errInternal, QStringLiteral("The cryptography library could not start."));
}

bool readAll(int fd, unsigned char* out, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, out + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// Reads an existing key file. The file must be ours and hold exactly one key;
// a wider mode loses the group's and others' rights (0644 becomes 0600, 0440
// becomes 0400), and gains none. Anything else is an error, never a reason
// to make a new key (that would lose every sealed secret).
bool readKey(const QByteArray& path, Key& key) {
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return false;
        RaiseErrno(errno, QString::fromLocal8Bit(path));
    }
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0;
    if (!ok || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_size != off_t(key.size())) {
        ::close(fd);
        Raise(errPermissionDenied, QStringLiteral("The key file %1 is not a key file of this user.")
                                       .arg(QString::fromLocal8Bit(path)));
    }
    if ((st.st_mode & 077) != 0) ::fchmod(fd, st.st_mode & 0600);
    const bool read = readAll(fd, key.data(), key.size());
    ::close(fd);
    if (!read)
        Raise(errDeviceIO,
              QStringLiteral("The key file %1 cannot be read.").arg(QString::fromLocal8Bit(path)));
    return true;
}

// Writes the key whole into a new file at path (never one that is there)
// and syncs it; on failure the file goes and errno tells why.
bool writeKeyFile(const QByteArray& path, const Key& key) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool written = platform::io::writeAll(fd, key.data(), key.size()) && ::fsync(fd) == 0;
    int error = written ? 0 : errno;
    if (::close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) {
        ::unlink(path.constData());
        errno = error;
    }
    return written;
}

// Makes a new key file so that two programs starting at once agree on one
// key: written whole under a temporary name, then given its name only where
// none is there. A hard link does that in one step. A disk without hard
// links takes a rename that replaces nothing; where the file system cannot
// promise that either (exfat-fuse), the key is written under its own name,
// made only where none is, so a start at that very instant may read it
// short and fail once, never seal with a key that another start replaced.
void createKey(const QByteArray& path, Key& key) {
    const QString folder = QFileInfo(QString::fromLocal8Bit(path)).absolutePath();
    if (!QDir().mkpath(folder)) Raise(errPathNotFound, folder);
    randombytes_buf(key.data(), key.size());
    const QByteArray temp = path + ".new." + QByteArray::number(::getpid());
    ::unlink(temp.constData());
    // The failure names the key file, never its short-lived temporary name
    // (a full disk says "Disk full").
    if (!writeKeyFile(temp, key)) RaiseErrno(errno, QString::fromLocal8Bit(path));
    int placed = ::link(temp.constData(), path.constData());
    int error = errno;
    if (placed != 0 && platform::io::noHardLink(error)) {
        placed = ::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, path.constData(), RENAME_NOREPLACE);
        error = errno;
        if (placed != 0 && (error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP)) {
            placed = writeKeyFile(path, key) ? 0 : -1;
            error = errno;
        }
    }
    ::unlink(temp.constData());
    if (placed != 0) {
        if (error == EEXIST && readKey(path, key)) return; // another start made it first
        RaiseErrno(error, QString::fromLocal8Bit(path));
    }
}

const Key& userKey() {
    ensureSodium();
    KeyCache& c = cache();
    const QString path = KeyFilePath();
    if (c.loaded && c.path == path) return c.key;
    const QByteArray native = QFile::encodeName(path);
    if (!readKey(native, c.key)) createKey(native, c.key);
    c.path = path;
    c.loaded = true;
    return c.key;
}

} // namespace

QString HivePath() {
    return platform::registry::hivePath();
}

QString KeyFilePath() {
    const QString overridden = qEnvironmentVariable("ZHQ_KEYFILE");
    if (!overridden.isEmpty()) return overridden;
    return QFileInfo(HivePath()).absolutePath() + QStringLiteral("/secret.key");
}

namespace {

// The nonce and cipher text of a sealed text, or nothing when the text does
// not have the shape Seal gives.
std::optional<QByteArray> sealedBox(const QString& stored) {
    if (!stored.startsWith(kSealedPrefix)) return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(stored.mid(kSealedPrefix.size()).toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded ||
        decoded.decoded.size() < qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES))
        return std::nullopt;
    return std::move(decoded.decoded);
}

} // namespace

bool IsSealed(const QString& stored) {
    return sealedBox(stored).has_value();
}

QString Seal(const QString& plain) {
    std::lock_guard lock(cache().mutex);
    const Key& key = userKey();
    const QByteArray message = plain.toUtf8();
    QByteArray box(qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + message.size(), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(box.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(message.constData()),
                          static_cast<unsigned long long>(message.size()), nonce, key.data());
    return kSealedPrefix + QString::fromLatin1(box.toBase64());
}

std::optional<QString> Open(const QString& sealed) {
    const std::optional<QByteArray> decoded = sealedBox(sealed);
    if (!decoded) return std::nullopt;
    const QByteArray& box = *decoded;
    const qsizetype overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    std::lock_guard lock(cache().mutex);
    const Key& key = userKey();
    QByteArray message(box.size() - overhead, '\0');
    const auto* nonce = reinterpret_cast<const unsigned char*>(box.constData());
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(message.data()),
                                   nonce + crypto_secretbox_NONCEBYTES,
                                   static_cast<unsigned long long>(box.size() - crypto_secretbox_NONCEBYTES),
                                   nonce, key.data()) != 0)
        return std::nullopt;
    return QString::fromUtf8(message);
}

QString HashMasterPassword(const QString& password) {
    ensureSodium();
    const QByteArray utf8 = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, utf8.constData(), static_cast<unsigned long long>(utf8.size()),
                              crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        Raise(errOutOfMemory);
    return QString::fromLatin1(out);
}

bool VerifyMasterPassword(const QString& hash, const QString& password) {
    if (!IsMasterPasswordHash(hash)) return false;
    ensureSodium();
    const QByteArray h = hash.toLatin1();
    const QByteArray utf8 = password.toUtf8();
    return crypto_pwhash_str_verify(h.constData(), utf8.constData(),
                                    static_cast<unsigned long long>(utf8.size())) == 0;
}

bool IsMasterPasswordHash(const QString& stored) {
    return stored.startsWith(QLatin1String("$argon2id$")) &&
           stored.size() < qsizetype(crypto_pwhash_STRBYTES);
}

QString JoinFields(const QStringList& fields) {
    QStringList escaped;
    escaped.reserve(fields.size());
    for (QString f : fields) {
        f.replace(QLatin1Char('%'), QLatin1String("%25"));
        f.replace(QLatin1Char(':'), QLatin1String("%3A"));
        escaped << f;
    }
    return escaped.join(QLatin1Char(':'));
}

QStringList SplitFields(const QString& joined) {
    QStringList fields = joined.split(QLatin1Char(':'));
    for (QString& f : fields) {
        f.replace(QLatin1String("%3A"), QLatin1String(":"), Qt::CaseInsensitive);
        f.replace(QLatin1String("%25"), QLatin1String("%"));
    }
    return fields;
}

void ForgetKey() {
    KeyCache& c = cache();
    std::lock_guard lock(c.mutex);
    sodium_memzero(c.key.data(), c.key.size());
    c.loaded = false;
    c.path.clear();
}

} // namespace Secrets
