#pragma once
// Program-wide state of the server management.

#include <QString>

// CurrentLogin: the login of the server selected in the main window. Written
// only by modLinux::fnLinuxLoginPossible, and only when it returns true; the
// actions that log in to the server read it right after such a result. The
// password stays in memory for the run of the program; it goes to the PuTTY
// tools through a private password file, never on a command line.
inline QString gsLinuxUser;
inline QString gsLinuxPassword;
inline QString gsLinuxHost;
inline QString gsLinuxPort;
