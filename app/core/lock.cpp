/*
 * Keeps the master password in the Security setting and drives the program lock around it.
 * StoredKind sorts the stored value into None, Damaged, Hash or OldScrambled. Verify, IsSet and
 * the unlock dialog all decide through it, and a right old scrambled password is rewritten as a
 * hash on the spot. The lock state itself is the global gbLocked. LockStateAtStart sets it before
 * showing the state; the guard and the click handlers set it right after showing the new state
 * through the main-window link. When no link is installed, nothing is shown.
 */
#include "app/core/lock.h"

#include "app/core/clock.h"
#include "app/core/closewatch.h"
#include "app/core/frmSecuritySettings.h"
#include "app/core/frmUnlock.h"
#include "app/core/globals.h"
#include "app/core/mainwindowlink.h"
#include "app/core/modHandleErr.h"
#include "app/core/modPassword.h"
#include "app/core/secrets.h"
#include "app/core/settings.h"

#include <QWidget>

namespace {

// When no main-window link is installed the state is not shown at all, and no error is raised.
void showLockState(bool locked) {
    if (MainWindowLink* link = mainWindowLink()) link->showLockState(locked);
}

// True when the stored text decodes with the scrambler key to the default marker, which is the
// stored form of "no master password".
bool isMarker(const QString& value) {
    return modPassword::DecodeString(value, modPassword::kScramblerKey) == modLinux::kDefaultSecurityMarker;
}

} // namespace

// ---- stored master password -------------------------------------------------

namespace masterpassword {

namespace {
// Replaceable hash function kept in a function-local static. It stays empty until SetHasher
// installs one, and Hash uses Secrets::HashMasterPassword while it is empty.
std::function<QString(const QString&)>& hasher() {
    static std::function<QString(const QString&)> h;
    return h;
}
} // namespace

// Passing nullptr leaves an empty std::function, which Hash treats as "use the default".
void SetHasher(std::function<QString(const QString&)> h) {
    hasher() = std::move(h);
}

Stored StoredKind() {
    // A value that has gone missing means no password: the start-up refuses
    // to run without it, and at run time it must not lock the user out.
    if (!settings::exists(settings::Security)) return Stored::None;
    const QString value = settings::text(settings::Security);
    // The checks run in this order. Length comes first, so an empty or 4-character value is
    // Damaged before any decoding. Then comes the hash form, then the marker. Any other value of 5
    // or more characters is taken as an old scrambled password.
    if (value.size() < kMinimumLength) return Stored::Damaged;
    if (Secrets::IsMasterPasswordHash(value)) return Stored::Hash;
    if (isMarker(value)) return Stored::None;
    return Stored::OldScrambled;
}

bool IsSet() {
    return StoredKind() != Stored::None;
}

QString Hash(const QString& password) {
    return hasher() ? hasher()(password) : Secrets::HashMasterPassword(password);
}

bool VerifyHash(const QString& hash, const QString& password) {
    return Secrets::VerifyMasterPassword(hash, password);
}

// Always writes a fresh hash over the marker or any earlier value; the result is what
// settings::setText reports.
bool Store(const QString& password) {
    return settings::setText(settings::Security, Hash(password));
}

Check Verify(const QString& typed) {
    const Stored kind = StoredKind();
    // NotSet and Damaged return before the value is read, so no comparison is tried on a missing
    // or short value.
    if (kind == Stored::None) return Check::NotSet;
    if (kind == Stored::Damaged) return Check::Damaged;
    const QString value = settings::text(settings::Security);
    if (kind == Stored::Hash) {
        if (!VerifyHash(value, typed)) return Check::Wrong;
        return Check::Right;
    }
    // The scrambled form an earlier installation stored: compared in that
    // form, then replaced by the hash.
    if (modPassword::DecodeString(value, modPassword::kScramblerKey) != typed) return Check::Wrong;
    // After this the value reads as Hash, so the next Verify takes the hash path.
    Store(typed);
    return Check::Right;
}

} // namespace masterpassword

// ---- lock state ----------------------------------------------------------------

namespace modLinux {

QWidget* LockOwnerWindow() {
    MainWindowLink* link = mainWindowLink();
    return link ? link->window() : nullptr;
}

// Both wrap the painting in InnerProcedure: a failure there gets this procedure's call-stack line
// and is thrown on to the caller.
void ZHQIsLocked() {
    InnerProcedure(QStringLiteral("modLinux.ZHQIsLocked"), ErrValue(), [] { showLockState(true); });
}

void ZHQIsUnlocked() {
    InnerProcedure(QStringLiteral("modLinux.ZHQIsUnlocked"), ErrValue(), [] { showLockState(false); });
}

bool fnUnlockZHQ() {
    return InnerProcedure(QStringLiteral("modLinux.fnUnlockZHQ"), ErrValue(), [] {
        // Cleared first, so a true left over from an earlier showing cannot count. The result
        // after the dialog is whatever gbUnlocked then holds.
        gbUnlocked = false;
        if (!masterpassword::IsSet()) {
            gbUnlocked = true;
            return true;
        }
        // The watch is built after the dialog on the same owner window. When passOn() is true the
        // main window was closed while the dialog ran, and false is returned whatever gbUnlocked
        // says.
        frmUnlock dialog(LockOwnerWindow());
        // The window system's close of the main window meanwhile is the
        // user's quit: the password window closes, and nothing is unlocked.
        MainWindowCloseWatch watch(LockOwnerWindow());
        dialog.exec();
        if (watch.passOn()) return false;
        return gbUnlocked;
    });
}

bool LockGuard() {
    // Order: unlock, show unlocked, then clear gbLocked. A failed or quit unlock leaves the
    // program locked and returns false, so the caller's command is skipped.
    if (!gbLocked) return true;
    if (!fnUnlockZHQ()) return false;
    ZHQIsUnlocked();
    gbLocked = false;
    return true;
}

bool SetSecurityFlag() {
    return InnerProcedure(QStringLiteral("modLinux.SetSecurityFlag"), ErrValue(), [] {
        // The marker is stored encoded with the scrambler key, so StoredKind later reads it back
        // as None.
        return settings::setText(settings::Security,
                                 modPassword::EncodeString(kDefaultSecurityMarker, modPassword::kScramblerKey));
    });
}

void LockStateAtStart() {
    // Locked exactly when the stored password is not the standard one.
    gbLocked = !frmSecuritySettings::bIsStandardPassword();
    if (gbLocked)
        ZHQIsLocked();
    else
        ZHQIsUnlocked();
}

} // namespace modLinux

// ---- the main window's lock handlers --------------------------------------

namespace lockcommands {

// Three cases. Locked and unlocked now: show the unlocked state and return at once. Unlocked with
// a password set: lock. Unlocked with no password: open the security settings so one can be set. A
// locked program whose unlock fails stays locked and, like the last two cases, goes on to
// PumpEvents.
void cmdKey_Click() {
    EventHandler(QStringLiteral("Mainfrm.cmdKey_Click"), ErrValue(), [] {
        if (gbLocked) {
            if (modLinux::fnUnlockZHQ()) {
                modLinux::ZHQIsUnlocked();
                gbLocked = false;
                return;
            }
        } else if (masterpassword::IsSet()) {
            modLinux::ZHQIsLocked();
            gbLocked = true;
        } else {
            frmSecuritySettings::ShowModal(modLinux::LockOwnerWindow());
        }
        Clock::PumpEvents();
    });
}

void mnuLockStatus_Click() {
    // The menu entry runs the button's code, inside its own EventHandler.
    EventHandler(QStringLiteral("Mainfrm.mnuLockStatus_Click"), ErrValue(), [] { cmdKey_Click(); });
}

void mnuSecurity_Click() {
    EventHandler(QStringLiteral("Mainfrm.mnuSecurity_Click"), ErrValue(), [] {
        // A locked program must be unlocked before the settings open.
        if (!modLinux::LockGuard()) return;
        frmSecuritySettings::ShowModal(modLinux::LockOwnerWindow());
    });
}

// Worked values: 1 gives 1000, 2 gives 2000, 3 gives 4000, and 4 gives 8000, which is capped to
// 5000; any higher count also gives 5000. Zero or a negative count gives no wait. Capping the
// shift at 3 keeps it small, so a large count cannot overflow.
qint64 WrongPasswordDelayMs(int failures) {
    if (failures <= 0) return 0;
    // 1, 2, 4 seconds, then 5 seconds for every further try.
    const qint64 delay = qint64(1000) << std::min(failures - 1, 3);
    return std::min<qint64>(delay, 5000);
}

} // namespace lockcommands
