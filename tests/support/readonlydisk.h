#pragma once
// A small disk that the test makes read-only, as a disc, a squashfs image or
// a read-only mount is: a tmpfs on a folder of the test's own, mounted in a
// mount namespace of the calling thread's own. Nothing of it shows outside
// the test, and it goes with the test however that ends; the programs the
// thread starts meanwhile see it too. Filled before it is made read-only, it
// counts no free block, as a squashfs image does.
// Mounting needs root; a test skips with skipReason() when it is not empty.

#include "support/smalldisk.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace zhqtest {

class ReadOnlyDisk {
public:
    explicit ReadOnlyDisk(const QString& folder, int kib = 256) : m_folder(folder) {
        if (::geteuid() != 0) {
            m_error = QStringLiteral("a mount namespace of the test's own needs root");
            return;
        }
        m_outerNamespace = ::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
        m_workingFolder = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (m_outerNamespace < 0 || ::unshare(CLONE_NEWNS) != 0) {
            m_error = QStringLiteral("a mount namespace of the test's own cannot be made: ") + reason();
            return;
        }
        m_ownNamespace = true;
        // What is mounted here stays here.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            m_error = QStringLiteral("the test's mount namespace cannot be made private: ") + reason();
            return;
        }
        QDir().mkpath(folder);
        m_options = "size=" + QByteArray::number(kib) + "k,mode=0700";
        if (::mount("tmpfs", native().constData(), "tmpfs", kFlags, m_options.constData()) != 0)
            m_error = QStringLiteral("mounting a small tmpfs failed: ") + reason();
        else
            m_mounted = true;
    }
    ~ReadOnlyDisk() {
        if (m_mounted) ::umount2(native().constData(), MNT_DETACH);
        if (m_ownNamespace && ::setns(m_outerNamespace, CLONE_NEWNS) == 0 && m_workingFolder >= 0)
            (void)::fchdir(m_workingFolder);
        if (m_outerNamespace >= 0) ::close(m_outerNamespace);
        if (m_workingFolder >= 0) ::close(m_workingFolder);
    }
    ReadOnlyDisk(const ReadOnlyDisk&) = delete;
    ReadOnlyDisk& operator=(const ReadOnlyDisk&) = delete;

    QString skipReason() const { return m_error; }

    // Writes a filler file until no block is left.
    void fill() { fillToTheLastBlock(m_folder); }

    // Mounts the disk read-only, or writable again; false (and the reason
    // in skipReason()) when the system refuses, as it does while a file on
    // it is open for writing.
    bool setReadOnly(bool readOnly) {
        if (::mount(nullptr, native().constData(), nullptr, kFlags | MS_REMOUNT | (readOnly ? MS_RDONLY : 0),
                    m_options.constData()) == 0)
            return true;
        m_error = QStringLiteral("remounting the tmpfs failed: ") + reason();
        return false;
    }

private:
    static constexpr unsigned long kFlags = MS_NOSUID | MS_NODEV;
    static QString reason() { return QString::fromLocal8Bit(std::strerror(errno)); }
    QByteArray native() const { return QFile::encodeName(m_folder); }

    QString m_folder;
    QByteArray m_options;
    QString m_error;
    int m_outerNamespace = -1;
    int m_workingFolder = -1;
    bool m_ownNamespace = false;
    bool m_mounted = false;
};

} // namespace zhqtest
