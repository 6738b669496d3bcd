#pragma once
// PuTTY's programs as the server manager starts them: putty (its terminal
// window, where the user accepts a server's host key) and pscp (the login
// test). They are looked up in the PuTTY folder beside the program.

#include <QString>

namespace puttyTools {

// The program folder's "PuTTY" folder, or the folder set for tests.
QString Folder();
void SetFolderForTest(const QString& folder); // empty: the real one again

QString PuttyPath(); // <folder>/putty
QString PlinkPath(); // <folder>/plink
QString PscpPath();  // <folder>/pscp

enum class FetchResult {
    Missing,    // putty is not there: nothing was started
    BadHost,    // host empty, or one PuTTY would read as an option: nothing was started
    BadUser,    // user PuTTY would read as an option, or with blanks: nothing was started
    NotStarted, // starting it failed
    Ended,      // PuTTY's window was closed within the limit
    TimedOut,   // still open after the limit: it was ended
};

// The time limit of PuTTY's host-key window, in seconds of the program's clock.
inline constexpr int kHostKeyWindowSeconds = 60;

// Starts PuTTY's window on user@host at port, without any password, so that
// the user can look at the server's host key and accept it; waits (windows
// stay alive) until the window closes or the time limit ends it.
FetchResult FetchHostKeyInPuttyWindow(const QString& host, const QString& user, const QString& port);

// Deletes every key PuTTY keeps for host and port (port as typed; text that
// is no port number has no key to delete). A store that cannot be rewritten
// raises errPathFileAccess with the reason.
void deleteHostKeys(const QString& host, const QString& port);

// A host or user fit for a PuTTY command line: not empty (a user may be),
// no leading "-", no blanks, control characters or "@".
bool usableHost(const QString& host);
bool usableUser(const QString& user);

} // namespace puttyTools
