#pragma once

// PuTTY's store of accepted SSH host keys, as PuTTY itself keeps it on Linux:
// one text file with a line "<type>@<port>:<host> <key>" per key, for example
//   ssh-ed25519@22:10.0.0.1 0x1d2c...,0x5f0a...
//   rsa2@2222:10.0.0.1 0x10001,0xc3b1...
// Only PuTTY adds keys (when the user accepts one in its window); the program
// asks whether a key is known, shows it and removes the keys of one server.
// A key of any type counts: PuTTY uses whichever type it has cached.

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace puttyhostkeys {

struct HostKey {
    QString type;  // "ssh-ed25519", "rsa2", "ecdsa-sha2-nistp256", ...
    QString value; // PuTTY's text form of the public key
};

// Outcome of removing the keys of one host and port.
struct DeleteResult {
    bool ok = true;  // false: the store could not be rewritten (error says why)
    int removed = 0; // number of lines removed
    QString error;
    // With removed above 0, what restoreKeys needs to put them back: the file
    // rewritten, its contents before and after, and the lines taken out.
    QString file;
    QByteArray before;
    QByteArray after;
    QList<QByteArray> removedLines;
};

// Outcome of putting removed keys back.
struct RestoreResult {
    bool ok = true; // false: the store could not be rewritten (error says why)
    QString error;
};

// Port text as stored with a server ("22", " 2222 ") -> port number, or
// nothing when the text is not a plain decimal number from 1 to 65535.
std::optional<int> portFromText(const QString& text);

// What PuTTY's search for its store reads. Nothing stands for a variable that
// is not set; a variable set to "" is set (only an empty XDG_CONFIG_HOME counts
// as not set, as in PuTTY).
struct StoreSearch {
    std::optional<QString> hostKeysFile;  // $PUTTYSSHHOSTKEYS
    std::optional<QString> puttyDir;      // $PUTTYDIR
    std::optional<QString> xdgConfigHome; // $XDG_CONFIG_HOME
    std::optional<QString> home;          // $HOME
    std::optional<QString> accountHome;   // the account's home in the password database

    // This process's environment and the home of its real user.
    static StoreSearch current();
};

class HostKeyStore {
public:
    // The current user's store, found as PuTTY finds it (userStorePath).
    HostKeyStore();
    // A store file at an explicit path.
    explicit HostKeyStore(QString path);

    // PuTTY's store file: $PUTTYSSHHOSTKEYS, else sshhostkeys in $PUTTYDIR,
    // else in the first of these folders that exists: $XDG_CONFIG_HOME/putty
    // (without it $HOME/.config/putty, without $HOME the account home's),
    // $HOME/.putty, .putty in the account's home, /.putty; when none exists,
    // the folder PuTTY creates: $HOME/.putty, without $HOME the account
    // home's, without either /.putty. exists answers for a folder (default:
    // access(F_OK), as PuTTY asks).
    static QString userStorePath(const StoreSearch& search,
                                 const std::function<bool(const QString&)>& exists = {});
    static QString userStorePath();

    const QString& path() const { return m_path; }

    // Every key cached for host and port, in file order. Host names compare
    // exactly, as PuTTY compares them.
    std::vector<HostKey> keysFor(const QString& host, int port) const;
    bool isKnown(const QString& host, int port) const;
    // The key PuTTY will check this server against (its preferred type among
    // the cached ones), for display.
    std::optional<HostKey> storedKey(const QString& host, int port) const;

    // Removes the keys of every type for host and port. Other lines stay as
    // they were, byte for byte; the file keeps its mode and owner. The new
    // contents go to a new file that then replaces the store in one rename.
    // A missing store or no matching line is success with removed = 0.
    DeleteResult deleteKeys(const QString& host, int port) const;

    // Puts back what deleted removed. A file that still holds what the
    // deletion wrote gets its earlier contents again, byte for byte, with
    // its mode and owner. One changed since keeps its changes and gets back
    // each removed line whose type, port and host it no longer has, at its
    // end. A deletion that removed nothing needs nothing.
    static RestoreResult restoreKeys(const DeleteResult& deleted);

private:
    QString m_path;
};

} // namespace puttyhostkeys
