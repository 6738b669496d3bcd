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

#include <cstddef>
#include <functional>

class QWidget;

namespace modLinux {

// The text whose scrambled form means "no master password".
inline const QString kDefaultSecurityMarker = QStringLiteral("!RavavGivenKeyWickerTonal!");

// How the main window shows the lock state and which window the lock dialogs
// are centred over. The main window installs it when it loads; without it the
// lock state is only kept in gbLocked.
struct LockElements {
    // Locked: the locked picture, "unlock ZHQ..." on the lock button and its
    // menu entry, the LOCKED menu icon, the site, server and log-file lists
    // disabled. Unlocked: the counterparts, lists enabled.
    std::function<void(bool locked)> show;
    // The window the dialogs are placed over (may answer nullptr).
    std::function<QWidget*()> window;
};
void SetLockElements(LockElements elements);
// The window the lock dialogs are placed over, or nullptr.
QWidget* LockOwnerWindow();

// Put the lock elements into their locked / unlocked state; gbLocked is left
// as it is.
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

// Stores "no master password" (overwrites any stored password).
void SetSecurityFlag();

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

// Stores the password as an Argon2id hash.
void Store(const QString& password);

// The Argon2id hash text of a password, and its check.
QString Hash(const QString& password);
bool VerifyHash(const QString& hash, const QString& password);

// The Argon2id cost of new hashes: libsodium's interactive limits (about a
// tenth of a second and 64 MiB). Tests lower it to keep fast; the cost of a
// stored hash is read from the hash itself.
struct HashCost {
    unsigned long long opsLimit;
    size_t memLimit;
};
HashCost DefaultHashCost();
void SetHashCost(HashCost cost);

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
