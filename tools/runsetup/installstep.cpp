// runsetup --install <package.deb>, run as root by pkexec.
//
// Opens the package and its signature with the rights of the user who asked
// (so root reads nothing that user could not), refuses a package too large
// before copying a byte, copies both into a fresh folder that only root can
// read, checks that copy (signature, file name and a release newer than the
// installed one) and hands exactly it to apt-get. Only a checked copy is
// opened up for apt's own user. Nothing is read from the user's folder after
// the copy.
#include "runsetup.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifndef ZHQ_RUNSETUP_STAGING
#define ZHQ_RUNSETUP_STAGING "/var/tmp"
#endif

namespace runsetup {
namespace {

// The user pkexec acts for (PKEXEC_UID), or the caller itself when it was
// started without pkexec.
struct Invoker {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
};

std::optional<Invoker> invokingUser(QString* why) {
    uid_t uid = getuid();
    if (qEnvironmentVariableIsSet("PKEXEC_UID")) {
        bool ok = false;
        const uint value = qEnvironmentVariable("PKEXEC_UID").toUInt(&ok);
        if (!ok) {
            *why = QStringLiteral("PKEXEC_UID is no user number.");
            return std::nullopt;
        }
        uid = uid_t(value);
    }
    const passwd* account = getpwuid(uid);
    if (!account) {
        *why = QStringLiteral("the user %1 is unknown.").arg(uid);
        return std::nullopt;
    }
    Invoker user{uid, account->pw_gid, {}};
    int count = 64;
    user.groups.resize(size_t(count));
    if (getgrouplist(account->pw_name, account->pw_gid, user.groups.data(), &count) < 0) {
        user.groups.resize(size_t(count));
        getgrouplist(account->pw_name, account->pw_gid, user.groups.data(), &count);
    }
    user.groups.resize(size_t(count));
    return user;
}

// Opens path for reading with the user's file rights (never following a link
// at its end) and checks that it is a plain file of at most limit bytes.
// The descriptor, or -1 with the reason in error.
int openAsUser(const QByteArray& path, const Invoker& user, qint64 limit, QString* error) {
    const QString name = QFile::decodeName(path);
    std::vector<gid_t> own(size_t(std::max(getgroups(0, nullptr), 0)));
    if (getgroups(int(own.size()), own.data()) < 0 ||
        setgroups(user.groups.size(), user.groups.data()) != 0) {
        *error = QStringLiteral("%1 can not be opened with the user's rights: %2").arg(name, systemError());
        return -1;
    }
    setfsgid(user.gid);
    setfsuid(user.uid);
    int fd = -1;
    int openError = EPERM;
    // setfsuid answers with the earlier value; an invalid id changes nothing.
    if (setfsuid(uid_t(-1)) == int(user.uid) && setfsgid(gid_t(-1)) == int(user.gid)) {
        fd = open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        openError = errno;
    }
    setfsuid(0);
    setfsgid(0);
    if (setgroups(own.size(), own.data()) != 0) std::abort(); // never go on with the user's groups
    if (fd < 0) {
        errno = openError;
        *error = QStringLiteral("%1 can not be read: %2").arg(name, systemError());
        return -1;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        *error = QStringLiteral("%1 is no plain file.").arg(name);
    else if (info.st_size > limit)
        *error = QStringLiteral("%1 is larger than %2 bytes.").arg(name).arg(limit);
    if (!error->isEmpty()) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads the open file from into the open file to, or into bytes when to is
// -1, and closes it; at most limit bytes, for a file that grows meanwhile.
// Empty when done.
QString copyOut(int from, const QString& name, int to, QByteArray* bytes, qint64 limit) {
    QString error;
    char buffer[1 << 16];
    qint64 total = 0;
    while (error.isEmpty()) {
        const ssize_t n = read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = QStringLiteral("%1 can not be read: %2").arg(name, systemError());
        if (n <= 0) break;
        total += n;
        if (total > limit) {
            error = QStringLiteral("%1 is larger than %2 bytes.").arg(name).arg(limit);
        } else if (to < 0) {
            bytes->append(buffer, n);
        } else {
            for (ssize_t done = 0; done < n && error.isEmpty();) {
                const ssize_t w = write(to, buffer + done, size_t(n - done));
                if (w < 0 && errno == EINTR) continue;
                if (w < 0) error = QStringLiteral("The copy can not be written: %1").arg(systemError());
                else done += w;
            }
        }
    }
    close(from);
    return error;
}

// Copies the package and its signature into folder; empty when done.
QString stage(const QString& package, const QByteArray& copy, QByteArray* signature) {
    QString error;
    const std::optional<Invoker> user = invokingUser(&error);
    if (!user) return error;
    const QByteArray source = QFile::encodeName(package);
    const int from = openAsUser(source, *user, kPackageLimit, &error);
    if (from < 0) return error;
    const int signatureFrom = openAsUser(source + ".minisig", *user, kSignatureLimit, &error);
    if (signatureFrom < 0) {
        close(from);
        return error;
    }
    const int to = open(copy.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (to < 0) {
        error = QStringLiteral("the package can not be copied: %1").arg(systemError());
        close(from);
        close(signatureFrom);
        return error;
    }
    error = copyOut(from, package, to, nullptr, kPackageLimit);
    if (close(to) != 0 && error.isEmpty()) error = QStringLiteral("The copy can not be written: %1").arg(systemError());
    const QString signatureError =
        copyOut(signatureFrom, package + QStringLiteral(".minisig"), -1, signature, kSignatureLimit);
    return error.isEmpty() ? signatureError : error;
}

void removeStaging(const QByteArray& folder, const QByteArray& copy) {
    unlink(copy.constData());
    rmdir(folder.constData());
}

} // namespace

int install(const QString& package) {
    if (geteuid() != 0) return fail(QStringLiteral("the install step runs as root only, through pkexec."));
    const QString name = QFileInfo(package).fileName();
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || !name.endsWith(QLatin1String(".deb")))
        return fail(QStringLiteral("%1 is no package name.").arg(package));

    // Root's own until the check has passed.
    umask(077);
    QByteArray folder = QByteArrayLiteral(ZHQ_RUNSETUP_STAGING "/zhq-update.XXXXXX");
    if (!mkdtemp(folder.data())) return fail(QStringLiteral("no folder for the package: %1").arg(systemError()));
    const QByteArray copy = folder + '/' + QFile::encodeName(name);
    QByteArray signature;
    QString error = stage(package, copy, &signature);
#ifdef ZHQ_RUNSETUP_BESIDE_ITSELF
    // The tests look at the staged copy while it is being checked.
    if (error.isEmpty() && QFileInfo(QFile::decodeName(helperPath("staged"))).isExecutable())
        runChild({helperPath("staged"), copy});
#endif
    if (error.isEmpty()) error = checkPackage(QFile::decodeName(copy), signature);
    // Readable for apt's own user, writable by root only.
    if (error.isEmpty() && (chmod(folder.constData(), 0755) != 0 || chmod(copy.constData(), 0644) != 0))
        error = QStringLiteral("the copy can not be opened for apt: %1").arg(systemError());
    if (!error.isEmpty()) {
        removeStaging(folder, copy);
        return fail(QStringLiteral("%1: %2").arg(package, error));
    }

    const ChildEnd end = runChild({helperPath("apt-get"), "install", "-y", copy});
    removeStaging(folder, copy);
    if (!end.started) return fail(QStringLiteral("apt-get could not be started: %1").arg(systemError()));
    return end.exitCode >= 0 ? end.exitCode : 1;
}

} // namespace runsetup
