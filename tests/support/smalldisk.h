#pragma once
// A small tmpfs mounted on a folder of the test's own, which the test fills
// to its last block, or to its last inode, to see what a full disk does, or
// makes read-only, as a disc, a squashfs image or a read-only mount is
// (filled first, it then counts no free block, as a squashfs image does).
// Mounting needs root; a test skips with skipReason() when it is not empty.

#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace zhqtest {

// Writes a filler file into folder until no block is left on its disk.
inline void fillToTheLastBlock(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder + QStringLiteral("/filler")).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const QByteArray block(4096, 'f');
    while (::write(fd, block.constData(), block.size()) > 0) {
    }
    while (::write(fd, "f", 1) > 0) {
    }
    ::close(fd);
}

class SmallDisk {
public:
    // inodes: how many files and folders the disk holds, 0 for tmpfs's default.
    explicit SmallDisk(const QString& folder, int kib = 256, int inodes = 0) : m_folder(folder) {
        if (::geteuid() != 0) {
            m_error = QStringLiteral("mounting a small tmpfs needs root");
            return;
        }
        QDir().mkpath(folder);
        m_options = "size=" + QByteArray::number(kib) + "k,mode=0700";
        if (inodes > 0) m_options += ",nr_inodes=" + QByteArray::number(inodes);
        const QByteArray target = QFile::encodeName(folder);
        if (::mount("tmpfs", target.constData(), "tmpfs", kFlags, m_options.constData()) != 0)
            m_error = QStringLiteral("mounting a small tmpfs failed: ") +
                      QString::fromLocal8Bit(std::strerror(errno));
        else
            m_mounted = true;
    }
    ~SmallDisk() {
        if (m_mounted) ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    QString skipReason() const { return m_error; }

    // Writes a filler file until no block is left.
    void fill() { fillToTheLastBlock(m_folder); }
    // Takes every inode left with empty files (a disk made with few inodes),
    // then gives `leave` of them back.
    void fillInodes(int leave = 0) {
        for (;; ++m_inodeFiles) {
            const int fd = ::open(QFile::encodeName(inodeFile(m_inodeFiles)).constData(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0) break;
            ::close(fd);
        }
        for (; leave > 0 && m_inodeFiles > 0; --leave)
            QFile::remove(inodeFile(--m_inodeFiles));
    }
    // Makes room again.
    void empty() {
        QFile::remove(m_folder + QStringLiteral("/filler"));
        while (m_inodeFiles > 0)
            QFile::remove(inodeFile(--m_inodeFiles));
    }
    // Mounts the disk read-only, or writable again; false (and the reason
    // in skipReason()) when the system refuses, as it does while a file on
    // it is open for writing.
    bool setReadOnly(bool readOnly) {
        if (::mount(nullptr, QFile::encodeName(m_folder).constData(), nullptr,
                    kFlags | MS_REMOUNT | (readOnly ? MS_RDONLY : 0), m_options.constData()) == 0)
            return true;
        m_error =
            QStringLiteral("remounting the tmpfs failed: ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }

private:
    static constexpr unsigned long kFlags = MS_NOSUID | MS_NODEV;
    QString inodeFile(int n) const { return m_folder + QStringLiteral("/inode-") + QString::number(n); }

    QString m_folder;
    QByteArray m_options;
    int m_inodeFiles = 0;
    QString m_error;
    bool m_mounted = false;
};

} // namespace zhqtest
