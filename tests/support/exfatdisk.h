#pragma once
// A small exFAT file system, as on a memory card or a stick: no hard links,
// no modes. A file image of the test's own on a loop device, made by
// mkfs.exfat (Debian package exfatprogs) and mounted on a folder of the test
// by exfat-fuse (package exfat-fuse).
//
// The mount lies in the test program's own mount namespace: a test program
// that mounts such a disk registers ownMountNamespace as a step before its
// application (support/beforeapplication.h), so that what it mounts is
// seen by no other program. A keeper process unmounts it as the test ends,
// however it ends, and the loop device clears itself once the last holder
// of it (the helper that serves the file system) is gone.
// Mounting needs root; a test skips with skipReason() when it is not empty.

#include <QString>

namespace zhqtest {

// Moves the test program into a mount namespace of its own, whose mounts
// reach no other namespace. Run before any thread starts (a thread made
// earlier would stay in the machine's). Without root it does nothing, and
// an ExfatDisk says why it cannot be mounted.
void ownMountNamespace();

class ExfatDisk {
public:
    // A disk of `mib` MiB mounted on `folder` (made when missing), its image
    // at `image` (outside the folder).
    ExfatDisk(const QString& folder, const QString& image, int mib = 32);
    ~ExfatDisk();
    ExfatDisk(const ExfatDisk&) = delete;
    ExfatDisk& operator=(const ExfatDisk&) = delete;

    QString skipReason() const { return m_error; }

    // Writes a filler file until no cluster is left, then gives `leave`
    // bytes back.
    void fill(qint64 leave = 0);
    // Makes room again.
    void empty();

private:
    QString startKeeper(const QString& tool, const QString& device);

    QString m_folder;
    QString m_error;
    int m_loop = -1;
    int m_gate = -1;  // its end tells the keeper to unmount
    int m_ended = -1; // the keeper's report of a helper that ended
    bool m_mounted = false;
};

} // namespace zhqtest
