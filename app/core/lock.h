#pragma once
// The master-password lock. While the program is locked (gbLocked), the main
// window shows its lock elements in their locked state and every command that
// needs the unlocked program runs LockGuard() first.
//
// The master password is kept in the value Security of the program key as an
// Argon2id hash (libsodium's crypto_pwhash_str), never in a form that reads
// back. "No master password" is its own value: the scrambled default marker,
// as earlier installations and the "/SetSecurityFlag" switch store it. A
// scrambled password of an earlier installation is still accepted and is
// stored as a hash after its first right entry.
//
// Everything here runs on the UI thread.

#include <QString>

#include <functional>

class QWidget;

namespace modLinux {

// The text whose scrambled form means "no master password".
inline const QString kDefaultSecurityMarker = QStringLiteral("!RavavGivenKeyWickerTonal!");

// The window the lock dialogs are placed over: the main window.
QWidget* LockOwnerWindow();

// Put the main window's lock elements into their locked / unlocked state
// (the lock picture, the captions of the lock button and its menu entry, that
// entry's LOCKED / UNLOCKED picture, the site, server and log-file lists
// disabled / enabled); gbLocked is left as it is. The first touch loads the
// main window.
void ZHQIsLocked();
void ZHQIsUnlocked();

// Shows the unlock dialog modally; true only when the right master password
// was entered in this showing. When no master password is stored (the value
// is the marker or has gone missing) there is nothing to check: true at once.
bool fnUnlockZHQ();

// The lock guard every guarded command runs first:
//     if (!modLinux::LockGuard()) return;
// Unlocked: true. Locked: asks for the master password; true (and unlocked
// from then on) after the right one, false when the dialog was left without it.
bool LockGuard();

// Stores "no master password" (overwrites any stored password); true when
// it was stored. A caller that is told false leaves the lock as it is.
bool SetSecurityFlag();

// The lock state at start: locked exactly when a master password is set;
// shows it on the main window. The caller has made sure Security exists.
void LockStateAtStart();

} // namespace modLinux

// The stored master password.
namespace masterpassword {

// What the value Security holds.
enum class Stored {
    None,         // the marker, or no value at all
    Hash,         // an Argon2id hash
    OldScrambled, // a scrambled password of an earlier installation
    Damaged,      // present but empty or shorter than 5 characters
};
Stored StoredKind();

// True unless StoredKind() is None.
bool IsSet();

enum class Check { Right, Wrong, NotSet, Damaged };
// Compares a typed password with the stored one (exact, case-sensitive). A
// right old scrambled password is stored again as a hash.
Check Verify(const QString& typed);

// Stores the password as an Argon2id hash; true when it was stored.
bool Store(const QString& password);

// The Argon2id hash text of a password, and its check (constant time).
QString Hash(const QString& password);
bool VerifyHash(const QString& hash, const QString& password);

// The hash function of new hashes: Secrets::HashMasterPassword (libsodium's
// interactive cost, about a tenth of a second and 64 MiB). Tests put in a
// cheaper Argon2id; nullptr restores the program's own. Checks read the cost
// from the stored hash itself.
void SetHasher(std::function<QString(const QString&)> hasher);

// The shortest master password accepted.
inline constexpr int kMinimumLength = 5;

} // namespace masterpassword

// The main window's lock handlers: the lock button cmdKey, its menu entry
// mnuLockStatus and the menu entry mnuSecurity. Each ends its own failures.
namespace lockcommands {
void cmdKey_Click();
void mnuLockStatus_Click();
void mnuSecurity_Click();

// The wait after the n-th wrong password in a row (milliseconds, program clock).
qint64 WrongPasswordDelayMs(int failures);
} // namespace lockcommands
