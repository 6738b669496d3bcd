#pragma once
// The diagnostic's shared small queries: whether the kernel's facts (proc
// and sys) can be read, and the system folders.
#include <QString>

namespace kestrim {

// Set once when the diagnostic starts, from WMI_Available; every report
// section with a kernel-facts variant and a fallback chooses by it.
extern bool gbWMIAvailable;

// True when proc and sys are readable below the facts root.
bool WMI_Available();
// The system's program folder: "/usr".
QString GetWinDir();
// The multiarch library folder of the running system, such as
// "/usr/lib/x86_64-linux-gnu", without a trailing separator.
QString GetSystemDir();
// text with "/" appended unless it ends in one.
QString AddTrailingBackslash(const QString& text);

} // namespace kestrim
