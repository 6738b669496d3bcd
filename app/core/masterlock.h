#pragma once
// The main window's side of the master-password lock: how it shows the lock
// state. The lock itself (storage, dialogs, guard) lives in app/core/lock.h.
#include "app/core/frmSecuritySettings.h"
#include "app/core/lock.h"

// True when no master password is set (the stored value is the marker).
inline bool bIsStandardPassword() { return frmSecuritySettings::bIsStandardPassword(); }

namespace modLinux {
// Lets the lock show its state on the main window (lock picture, captions of
// the lock button and menu entry, menu picture, the three lists) and centre
// its dialogs over it. The first use of the lock state loads the window.
void InstallMainWindowLockElements();
} // namespace modLinux
