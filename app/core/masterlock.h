#pragma once
// The master-password marker and the lock state shown on the main window.
// The marker's stored form lives here only, so the lock can change it in one
// place.
#include <QString>

// The text stored (scrambled) while no master password is set.
inline const QString kDefaultMasterMarker = QStringLiteral("!RavavGivenKeyWickerTonal!");

// True when the stored master password is the default marker (no password).
// A missing value answers false.
bool bIsStandardPassword();

namespace modLinux {
// Stores the default marker in "Security" (no master password set).
void SetSecurityFlag();
// Shows the locked state on the main window: lock picture, "unlock ZHQ..."
// captions, the LOCKED menu picture and the three lists disabled.
void ZHQIsLocked();
// The unlocked state: open lock, "lock ZHQ", UNLOCKED picture, lists enabled.
void ZHQIsUnlocked();
// Asks for the master password; true when the program may be used. Without a
// master password nothing is asked.
bool fnUnlockZHQ();
// The lock guard of the commands: true when the command may go on.
bool UnlockGuard();
} // namespace modLinux
