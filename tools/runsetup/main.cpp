// runsetup <package.deb>
//
// Installs a downloaded update package once the program that downloaded it has
// ended. It waits for the process named by ZHQ_PARENT_PID to go and checks the
// package against the maker's key, so that a package that is not an update
// fails before anyone is asked. Then it asks pkexec to run its own install
// step as root:
//
// runsetup --install <package.deb>
//
// which copies the package and its signature out of the user's folder into a
// fresh folder that only root can write, checks that copy (signature, file
// name and a release newer than the installed one) and hands exactly that copy
// to apt-get. Nothing is read from the user's folder after the copy.
#include "platform/minisign/minisign.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef ZHQ_RUNSETUP_STAGING
#define ZHQ_RUNSETUP_STAGING "/var/tmp"
#endif

namespace {

// The shipped starter names its helpers by their full paths. A test build
// takes stand-ins and its key from the folder it lies in, so that every test
// runs a copy of its own.
QByteArray helperPath(const char* name) {
#ifdef ZHQ_RUNSETUP_BESIDE_ITSELF
    return QFile::encodeName(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath()) + '/' + name;
#else
    return QByteArray("/usr/bin/") + name;
#endif
}

constexpr int kWaitLimitSeconds = 120;
// No package of the program comes near this; a larger file is no package of it.
constexpr qint64 kPackageLimit = qint64(1) << 30;
constexpr qint64 kSignatureLimit = 64 * 1024;

bool processAlive(pid_t pid) {
    return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM);
}

int fail(const QString& text) {
    std::fprintf(stderr, "runsetup: %s\n", qPrintable(text));
    return 1;
}

QString systemError() {
    return QString::fromLocal8Bit(strerror(errno));
}

minisign::ReleaseVersion installedRelease() {
    const QList<QByteArray> parts = QByteArrayLiteral(ZHQ_VERSION).split('.');
    return {parts.value(0).toInt(), parts.value(1).toInt(), parts.value(2).toInt()};
}

std::optional<minisign::PublicKey> makersKey(QString* why) {
#ifdef ZHQ_RUNSETUP_BESIDE_ITSELF
    QFile file(QFile::decodeName(helperPath("key.pub")));
    minisign::SetUpdateKey(file.open(QIODevice::ReadOnly) ? minisign::ParsePublicKey(file.read(4096)) : std::nullopt);
#endif
    return minisign::UpdateKey(why);
}

// Empty when the package and the signature text are the maker's update for
// this installation.
QString checkPackage(const QString& path, const QByteArray& signature) {
    QString why;
    const auto key = makersKey(&why);
    if (!key) return why;
    QByteArray comment;
    if (QString error = minisign::VerifyFile(path, signature, *key, &comment); !error.isEmpty()) return error;
    return minisign::CheckPurpose(comment, QFileInfo(path).fileName(), installedRelease());
}

// Reads at most limit bytes of the regular file at path (no link, no device)
// into the open file to, or into bytes when to is -1. Empty when done.
QString copyOut(const QByteArray& path, int to, QByteArray* bytes, qint64 limit) {
    const int from = open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (from < 0) return QStringLiteral("%1 can not be read: %2").arg(QFile::decodeName(path), systemError());
    struct stat info {};
    QString error;
    if (fstat(from, &info) != 0 || !S_ISREG(info.st_mode))
        error = QStringLiteral("%1 is no plain file.").arg(QFile::decodeName(path));
    char buffer[1 << 16];
    qint64 total = 0;
    while (error.isEmpty()) {
        const ssize_t n = read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = QStringLiteral("%1 can not be read: %2").arg(QFile::decodeName(path), systemError());
        if (n <= 0) break;
        total += n;
        if (total > limit) {
            error = QStringLiteral("%1 is larger than %2 bytes.").arg(QFile::decodeName(path)).arg(limit);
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

void removeStaging(const QByteArray& folder, const QByteArray& copy) {
    unlink(copy.constData());
    rmdir(folder.constData());
}

// The step pkexec runs as root.
int install(const QString& package) {
    if (geteuid() != 0) return fail(QStringLiteral("the install step runs as root only, through pkexec."));
    const QString name = QFileInfo(package).fileName();
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || !name.endsWith(QLatin1String(".deb")))
        return fail(QStringLiteral("%1 is no package name.").arg(package));

    umask(022);
    QByteArray folder = QByteArrayLiteral(ZHQ_RUNSETUP_STAGING "/zhq-update.XXXXXX");
    if (!mkdtemp(folder.data())) return fail(QStringLiteral("no folder for the package: %1").arg(systemError()));
    // Readable for apt's own user, writable by root only.
    chmod(folder.constData(), 0755);
    const QByteArray copy = folder + '/' + QFile::encodeName(name);
    const int to = open(copy.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (to < 0) {
        const int code = fail(QStringLiteral("the package can not be copied: %1").arg(systemError()));
        rmdir(folder.constData());
        return code;
    }
    const QByteArray source = QFile::encodeName(package);
    QByteArray signature;
    QString error = copyOut(source, to, nullptr, kPackageLimit);
    if (close(to) != 0 && error.isEmpty()) error = QStringLiteral("The copy can not be written: %1").arg(systemError());
    if (error.isEmpty()) error = copyOut(source + ".minisig", -1, &signature, kSignatureLimit);
    if (error.isEmpty()) error = checkPackage(QFile::decodeName(copy), signature);
    if (!error.isEmpty()) {
        removeStaging(folder, copy);
        return fail(QStringLiteral("%1 is not installed: %2").arg(package, error));
    }

    QByteArray aptGet = helperPath("apt-get");
    const pid_t child = fork();
    if (child == 0) {
        char* const args[] = {aptGet.data(), const_cast<char*>("install"),
                              const_cast<char*>("-y"), const_cast<char*>(copy.constData()), nullptr};
        execv(args[0], args);
        std::fprintf(stderr, "runsetup: %s could not be started: %s\n", args[0], strerror(errno));
        _exit(127);
    }
    int status = 0;
    while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    removeStaging(folder, copy);
    if (child < 0) return fail(QStringLiteral("apt-get could not be started: %1").arg(systemError()));
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--install") == 0) return install(QFile::decodeName(argv[2]));
    if (argc != 2) return fail(QStringLiteral("usage: runsetup <package.deb>"));
    const QFileInfo package(QFile::decodeName(argv[1]));
    if (!package.isFile()) return fail(QStringLiteral("%1 does not exist.").arg(package.filePath()));

    bool ok = false;
    const pid_t parent = pid_t(qEnvironmentVariableIntValue("ZHQ_PARENT_PID", &ok));
    for (int i = 0; ok && processAlive(parent) && i < kWaitLimitSeconds * 5; ++i)
        usleep(200 * 1000);
    if (ok && processAlive(parent)) return fail(QStringLiteral("the program is still running."));

    // Checked here only to spare the user a consent for a package that is
    // refused anyway; the install step checks its own copy.
    const QString path = package.absoluteFilePath();
    QFile signatureFile(path + QStringLiteral(".minisig"));
    const QByteArray signature = signatureFile.open(QIODevice::ReadOnly) ? signatureFile.read(kSignatureLimit) : QByteArray();
    if (const QString error = checkPackage(path, signature); !error.isEmpty())
        return fail(QStringLiteral("%1 is not installed: %2").arg(path, error));

    const QByteArray self = QFile::encodeName(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
    const QByteArray file = QFile::encodeName(path);
    QByteArray pkexec = helperPath("pkexec");
    char* const args[] = {pkexec.data(), const_cast<char*>(self.constData()), const_cast<char*>("--install"),
                          const_cast<char*>(file.constData()), nullptr};
    execv(args[0], args);
    return fail(QStringLiteral("%1 could not be started: %2").arg(QFile::decodeName(pkexec), systemError()));
}
