#pragma once
// PuTTY's programs as the program starts them: putty (its terminal window,
// where the user accepts a server's host key), pscp and plink. They are looked
// up in the PuTTY folder beside the program.

#include "platform/puttyhostkeys/puttyhostkeys.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace puttyTools {

// The program folder's "PuTTY" folder, or the folder set for tests.
QString Folder();
void SetFolderForTest(const QString& folder); // empty: the real one again

QString PuttyPath(); // <folder>/putty
QString PlinkPath(); // <folder>/plink
QString PscpPath();  // <folder>/pscp

// True when path is a file we may run.
bool isProgram(const QString& path);

// One hidden run of plink or pscp that logs in with a password. The password
// reaches the tool through a private 0600 file (-pwfile), never its command
// line; arguments() gets that file's path. The file goes as soon as the tool
// has ended. Standard output goes to outputFile, or with an empty name into
// the tool's error output, which lands in a private file as well.
struct ToolRun {
    enum class Outcome {
        NotStarted, // the tool (or its password file) could not be started
        Ended,      // it ended within the limit
        TimedOut,   // still running at the limit: it was ended
        OutputCut,  // a file it writes passed the output limit: it was ended and the file cut there
    };
    Outcome outcome = Outcome::NotStarted;
    int exitCode = -1;
    // Why it could not start, or its error output when it ended with another
    // exit code than 0. Never holds the password.
    QString errorText;
};

// Runs program and waits at most limitSeconds of the program's clock (the
// windows stay alive). With an outputLimit above 0, neither the output file
// nor the error file may grow past that many bytes: the tool is ended as soon
// as one does, and the file is cut to outputLimit bytes.
ToolRun RunWithPasswordFile(const QString& program, const QString& password,
                            const std::function<QStringList(const QString& passwordFile)>& arguments,
                            const QString& outputFile, int limitSeconds, qint64 outputLimit = 0);

enum class FetchResult {
    Missing,    // putty is not there: nothing was started
    BadHost,    // host empty, or one PuTTY would read as an option: nothing was started
    BadUser,    // user PuTTY would read as an option, or with blanks: nothing was started
    NotStarted, // putty is no file this user may run, or starting it failed
    Ended,      // PuTTY's window was closed within the limit
    TimedOut,   // still open after the limit: it was ended
};

// The time limit of PuTTY's host-key window, in seconds of the program's clock.
inline constexpr int kHostKeyWindowSeconds = 60;

// Why PuTTY's window cannot be started on user@host: Missing, BadHost,
// BadUser, or NotStarted for a putty this user may not run (reason gets the
// system's words, such as "Permission denied"); none where it can.
std::optional<FetchResult> HostKeyWindowRefusal(const QString& host, const QString& user,
                                                QString* reason = nullptr);

// Starts PuTTY's window on user@host at port, without any password, so that
// the user can look at the server's host key and accept it; waits (windows
// stay alive) until the window closes or the time limit ends it. With
// NotStarted, reason gets the system's words for it ("Exec format error").
FetchResult FetchHostKeyInPuttyWindow(const QString& host, const QString& user, const QString& port,
                                      QString* reason = nullptr);

// Deletes every key PuTTY keeps for host and port (port as typed; text that
// is no port number has no key to delete). A store that cannot be rewritten
// raises errPathFileAccess with the reason. The result lets restoreHostKeys
// put the keys back.
puttyhostkeys::DeleteResult deleteHostKeys(const QString& host, const QString& port);

// Puts back the keys a deleteHostKeys removed, the store as it was before
// (see puttyhostkeys::HostKeyStore::restoreKeys). A store that cannot be
// rewritten raises errPathFileAccess with the reason.
void restoreHostKeys(const puttyhostkeys::DeleteResult& deleted);

// A host or user name the PuTTY tools take as that and nothing else: not
// empty (a user may be), no leading "-" (read as an option), no blanks or
// control characters (they split or bend the argument). A host holds no "@"
// either: plink and PuTTY cut "user@host" at its last "@", so a user may
// hold one ("jdoe@corp.example") and a host may not. A user holds no ":":
// an SSH server reads "user:style" as the account "user" with an
// authentication style, so the login would go to another account than the
// one named. A "\" ("CORP\jdoe") is taken: pscp gets the user by -l and a
// target of "host:path" alone.
bool usableHost(const QString& host);
bool usableUser(const QString& user);
// Why usableUser refuses a name, one sentence for the user.
QString unusableUserText();

} // namespace puttyTools
