#include "support/exfatdisk.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <csignal>

#include <fcntl.h>
#include <linux/loop.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zhqtest {

namespace {

constexpr long kFuseMagic = 0x65735546;

// Why no disk can be mounted in the test program's own mount namespace;
// empty once it has one.
QString& namespaceError() {
    static QString error = QStringLiteral("the test program has no mount namespace of its own "
                                          "(zhqtest::ownMountNamespace before its application)");
    return error;
}

QString systemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The tools live in sbin, which a user's PATH may lack.
QString findTool(const QString& name) {
    QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty()) path = QStandardPaths::findExecutable(name, {"/usr/sbin", "/sbin"});
    return path;
}

// Runs `program` with `arguments`; empty when it ended with 0, else what it said.
QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return program + QStringLiteral(" did not end");
    }
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) return QString();
    return program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAll()).trimmed();
}

// A free loop device on `image`, cleared once its last holder closes it;
// -1 with *error set when none can be had.
int loopDevice(int image, QString* error, QString* device) {
    const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0) {
        *error = QStringLiteral("/dev/loop-control cannot be opened: ") + systemReason(errno);
        return -1;
    }
    int loop = -1;
    // Another program may take the free device first: ask again.
    for (int attempt = 0; attempt < 20 && loop < 0; ++attempt) {
        const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
        if (number < 0) {
            *error = QStringLiteral("no loop device is free: ") + systemReason(errno);
            break;
        }
        *device = QStringLiteral("/dev/loop%1").arg(number);
        const int fd = ::open(QFile::encodeName(*device).constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            *error = *device + QStringLiteral(" cannot be opened: ") + systemReason(errno);
            break;
        }
        loop_config config{};
        config.fd = __u32(image);
        config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
        if (::ioctl(fd, LOOP_CONFIGURE, &config) == 0) {
            loop = fd;
            break;
        }
        const int reason = errno;
        ::close(fd);
        if (reason != EBUSY) {
            *error = *device + QStringLiteral(" cannot be set up: ") + systemReason(reason);
            break;
        }
    }
    ::close(control);
    return loop;
}

} // namespace

void ownMountNamespace() {
    if (::geteuid() != 0) {
        namespaceError() = QStringLiteral("a mount namespace of its own needs root");
        return;
    }
    if (::unshare(CLONE_NEWNS) != 0) {
        namespaceError() = QStringLiteral("no mount namespace can be made here: ") + systemReason(errno);
        return;
    }
    // The machine's mounts still reach this namespace; none of its own
    // reaches the machine.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_SLAVE, nullptr) != 0) {
        namespaceError() =
            QStringLiteral("the mounts cannot be kept to this namespace: ") + systemReason(errno);
        return;
    }
    namespaceError().clear();
}

ExfatDisk::ExfatDisk(const QString& folder, const QString& image, int mib) : m_folder(folder) {
    if (::geteuid() != 0) {
        m_error = QStringLiteral("mounting an exFAT disk needs root");
        return;
    }
    if (!namespaceError().isEmpty()) {
        m_error = namespaceError();
        return;
    }
    const QString mkfs = findTool(QStringLiteral("mkfs.exfat"));
    const QString mount = findTool(QStringLiteral("mount.exfat-fuse"));
    if (mkfs.isEmpty()) {
        m_error = QStringLiteral("mkfs.exfat is not installed (Debian package exfatprogs)");
        return;
    }
    if (mount.isEmpty()) {
        m_error = QStringLiteral("mount.exfat-fuse is not installed (Debian package exfat-fuse)");
        return;
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        m_error = QStringLiteral("/dev/fuse cannot be opened: ") + systemReason(errno);
        return;
    }
    const int fd = ::open(QFile::encodeName(image).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_error = image + QStringLiteral(" cannot be made: ") + systemReason(errno);
        return;
    }
    if (::ftruncate(fd, off_t(mib) << 20) != 0) {
        m_error = image + QStringLiteral(" cannot be made: ") + systemReason(errno);
        ::close(fd);
        return;
    }
    m_error = run(mkfs, {image});
    QString device;
    if (m_error.isEmpty()) m_loop = loopDevice(fd, &m_error, &device);
    ::close(fd); // the loop device holds the image now
    if (!m_error.isEmpty()) return;
    if (!QDir().mkpath(folder)) {
        m_error = folder + QStringLiteral(" cannot be made");
        return;
    }
    m_error = startKeeper(mount, device);
    if (!m_error.isEmpty()) return;
    // The mount is the helper's first step; it ends at once where it fails.
    for (int i = 0; i < 6000; ++i) {
        struct statfs mounted {};
        if (::statfs(QFile::encodeName(folder).constData(), &mounted) == 0 && mounted.f_type == kFuseMagic) {
            m_mounted = true;
            return;
        }
        char code = 0;
        if (::read(m_ended, &code, 1) == 1) {
            m_error = QStringLiteral("mount.exfat-fuse %1 %2 ended with %3 and mounted nothing")
                          .arg(device, folder)
                          .arg(int(code));
            return;
        }
        ::usleep(10000);
    }
    m_error =
        QStringLiteral("mount.exfat-fuse mounted nothing on ") + folder + QStringLiteral(" in a minute");
}

// The helper that serves the file system (mount.exfat-fuse) runs in the
// foreground as the child of a keeper of its own, in this mount namespace.
// The keeper unmounts the disk as the test ends, however it ends (the end of
// `gate`, which the test holds), and ends only after the helper: the last
// process of a mount namespace takes its mounts down as it ends, and a
// helper that ended so would wait for its own answer to the unmount
// forever, holding the loop device. The keeper and the helper carry the
// test's environment, so the test program's watcher ends them, after the
// few seconds they take, if they outlive it.
QString ExfatDisk::startKeeper(const QString& tool, const QString& device) {
    // All a child of this program with threads does is safe after fork().
    const QByteArray toolPath = QFile::encodeName(tool);
    const QByteArray devicePath = QFile::encodeName(device);
    const QByteArray folderPath = QFile::encodeName(m_folder);
    const char* const arguments[] = {toolPath.constData(), "-d", devicePath.constData(),
                                     folderPath.constData(), nullptr};
    int gate[2], ended[2];
    if (::pipe2(gate, O_CLOEXEC) != 0) return QStringLiteral("no pipe: ") + systemReason(errno);
    if (::pipe2(ended, O_CLOEXEC | O_NONBLOCK) != 0) {
        ::close(gate[0]);
        ::close(gate[1]);
        return QStringLiteral("no pipe: ") + systemReason(errno);
    }
    const pid_t middle = ::fork();
    if (middle == 0) {
        // A grandchild: no child of the test, whose children are counted
        // and collected by what it tests.
        if (::fork() != 0) ::_exit(0);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
            ::sigaction(signal, &ignore, nullptr);
        // Holds nothing of the test's but its two pipes: the gate as 3, the
        // report of the helper's end as 4.
        const int gateCopy = ::fcntl(gate[0], F_DUPFD, 5);
        const int endedCopy = ::fcntl(ended[1], F_DUPFD, 5);
        ::dup2(gateCopy, 3);
        ::dup2(endedCopy, 4);
        ::close_range(5, ~0U, 0);
        const int null = ::open("/dev/null", O_RDWR);
        for (int fd = 0; fd < 3; ++fd)
            ::dup2(null, fd);
        if (null > 4) ::close(null);
        const pid_t helper = ::fork();
        if (helper == 0) {
            ::setpgid(0, 0); // a Ctrl-C of the run reaches the keeper's unmount, not the helper
            ::close(3);
            ::close(4);
            ::execve(arguments[0], const_cast<char* const*>(arguments), environ);
            ::_exit(127);
        }
        int status = 0;
        for (;;) {
            if (helper < 0 || ::waitpid(helper, &status, WNOHANG) == helper) {
                const char code = char(helper < 0 ? 126 : WIFEXITED(status) ? WEXITSTATUS(status) : 125);
                [[maybe_unused]] const ssize_t told = ::write(4, &code, 1);
                ::_exit(0);
            }
            pollfd wait{3, POLLIN, 0};
            char byte = 0;
            if (::poll(&wait, 1, 100) == 1 && ::read(3, &byte, 1) <= 0) break;
        }
        if (::umount2(folderPath.constData(), 0) != 0) ::umount2(folderPath.constData(), MNT_DETACH);
        while (::waitpid(helper, &status, 0) < 0 && errno == EINTR) {
        }
        ::_exit(0);
    }
    ::close(gate[0]);
    ::close(ended[1]);
    m_gate = gate[1];
    m_ended = ended[0];
    if (middle < 0) return QStringLiteral("no keeper can be started: ") + systemReason(errno);
    ::waitpid(middle, nullptr, 0);
    return QString();
}

ExfatDisk::~ExfatDisk() {
    const QByteArray folder = QFile::encodeName(m_folder);
    // Unmounted here while the test still runs, also where it holds a file
    // there (taken down once that closes); the keeper then sees the helper end.
    if (m_mounted && ::umount2(folder.constData(), 0) != 0) ::umount2(folder.constData(), MNT_DETACH);
    if (m_gate >= 0) ::close(m_gate);
    if (m_ended >= 0) ::close(m_ended);
    if (m_loop >= 0) ::close(m_loop);
}

void ExfatDisk::fill(qint64 leave) {
    const QByteArray path = QFile::encodeName(m_folder + QStringLiteral("/filler"));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const QByteArray block(64 * 1024, 'f');
    for (const qsizetype size : {qsizetype(64 * 1024), qsizetype(4096), qsizetype(1)})
        while (::write(fd, block.constData(), size_t(size)) > 0) {
        }
    const off_t full = ::lseek(fd, 0, SEEK_END);
    if (leave > 0 && full >= 0) (void)::ftruncate(fd, std::max<off_t>(0, full - off_t(leave)));
    ::close(fd);
}

void ExfatDisk::empty() {
    QFile::remove(m_folder + QStringLiteral("/filler"));
}

} // namespace zhqtest
