#include "app/core/runtimesecret.h"

#include "app/core/modHuntERR31.h"
#include "platform/process/maker.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSet>

#include <sodium.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// Live files, removed at exit should an owner never be destroyed.
QMutex liveMutex;
QSet<QByteArray>& liveFiles() {
    // Never destroyed: the exit handler below still needs it.
    static auto* files = new QSet<QByteArray>;
    return *files;
}

void removeLiveFilesAtExit() {
    QMutexLocker lock(&liveMutex);
    for (const QByteArray& f : liveFiles())
        ::unlink(f.constData());
    liveFiles().clear();
}

// Makes folder 0700 and checks it is a real folder of this user.
void ensurePrivateFolder(const QByteArray& folder) {
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
        RaiseErrno(errno, QString::fromLocal8Bit(folder));
    struct stat st {};
    if (::lstat(folder.constData(), &st) != 0) RaiseErrno(errno, QString::fromLocal8Bit(folder));
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        Raise(errPermissionDenied, QStringLiteral("The folder %1 does not belong to this user.")
                                       .arg(QString::fromLocal8Bit(folder)));
    if ((st.st_mode & 0777) != 0700 && ::chmod(folder.constData(), 0700) != 0)
        RaiseErrno(errno, QString::fromLocal8Bit(folder));
}

// Files are named "pw-<maker>-<random>" (platform/process/maker.h); those
// whose maker is provably gone are left-overs of a crash. The folder in /tmp
// may be shared with programs in other pid namespaces: a name without a
// maker's tag (the process id alone) does not tell where its maker runs, so
// it stays. Removing a running program's file breaks its login; a killed
// run's file stays private to this user in the 0700 folder.
void removeStaleFiles(const QString& folder) {
    static const QString prefix = QStringLiteral("pw-");
    const QStringList names = QDir(folder).entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden);
    for (const QString& name : names) {
        const QString maker = platform::process::MakerTagIn(name, prefix);
        if (!maker.isEmpty() && platform::process::MakerIsGone(maker))
            QFile::remove(folder + QLatin1Char('/') + name);
    }
}

QMutex folderMutex;
QString& fallbackParent() {
    static QString parent = QStringLiteral("/tmp");
    return parent;
}

} // namespace

QString RuntimeSecretFile::SetFallbackParent(const QString& folder) {
    QMutexLocker lock(&folderMutex);
    return std::exchange(fallbackParent(), folder);
}

QString RuntimeSecretFile::PrivateFolder() {
    static QString cleaned;
    QMutexLocker lock(&folderMutex);
    // The session's runtime folder when it is a real folder of this user,
    // else a folder of our own in the fallback folder.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    struct stat st {};
    const bool usable = !runtime.isEmpty() && ::lstat(QFile::encodeName(runtime).constData(), &st) == 0 &&
                        S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
    const QString folder = usable ? runtime + QStringLiteral("/zhq")
                                  : fallbackParent() + QStringLiteral("/zhq-%1").arg(::geteuid());
    ensurePrivateFolder(QFile::encodeName(folder));
    if (cleaned != folder) {
        removeStaleFiles(folder);
        cleaned = folder;
    }
    return folder;
}

RuntimeSecretFile::RuntimeSecretFile(const QString& secret) {
    if (secret.contains(QLatin1Char('\n')) || secret.contains(QLatin1Char('\r')))
        Raise(errInvalidCall, QStringLiteral("A password with a line break cannot be passed to the tools."));
    const QString folder = PrivateFolder();
    char random[9];
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (char& c : random)
        c = alphabet[randombytes_uniform(sizeof alphabet - 1)];
    random[8] = '\0';
    m_path = folder + QStringLiteral("/pw-%1-%2").arg(platform::process::OwnMaker(), QLatin1String(random));
    const QByteArray native = QFile::encodeName(m_path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int e = errno;
        m_path.clear();
        RaiseErrno(e, folder);
    }
    {
        QMutexLocker lock(&liveMutex);
        static const bool registered = (std::atexit(removeLiveFilesAtExit), true);
        Q_UNUSED(registered);
        liveFiles().insert(native);
    }
    QByteArray content = secret.toUtf8() + '\n';
    bool ok = true;
    for (qsizetype done = 0; done < content.size();) {
        const ssize_t n = ::write(fd, content.constData() + done, size_t(content.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += n;
    }
    sodium_memzero(content.data(), size_t(content.size()));
    ::close(fd);
    if (!ok) {
        remove();
        Raise(errDeviceIO, folder);
    }
}

RuntimeSecretFile::~RuntimeSecretFile() {
    remove();
}

void RuntimeSecretFile::remove() {
    if (m_path.isEmpty()) return;
    const QByteArray native = QFile::encodeName(m_path);
    // Overwrite before unlinking, so the text does not linger in the page cache
    // of a file someone still holds open.
    const int fd = ::open(native.constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_size > 0) {
            QByteArray zeros(qsizetype(st.st_size), '\0');
            [[maybe_unused]] const ssize_t n = ::write(fd, zeros.constData(), size_t(zeros.size()));
        }
        ::close(fd);
    }
    ::unlink(native.constData());
    QMutexLocker lock(&liveMutex);
    liveFiles().remove(native);
    m_path.clear();
}
