#pragma once
// One remote command on the selected server: plink logs in with the login of
// the last successful login check (the password through a private file, never
// on the command line), runs the command hidden and sends its standard output
// straight into a file of the data folder's PuTTY folder. The wait runs on the
// program's clock with the main window's busy pointer; a command still running
// at its limit is ended, so it cannot write into a later run's file.
//
// Only one remote action runs at a time: while one waits (the windows stay
// alive), a second one is refused.

#include "app/remote/textlines.h"

#include <QString>
#include <QStringList>

namespace modLinux {

// The output file of a command stem: <data folder>/PuTTY/<stem>.txt.
QString RemoteOutputFile(const QString& stem);

// plink in the program's PuTTY folder, and whether it is there to run.
QString PlinkPath();
bool PlinkExists();

// The box shown when plink is missing: the stop icon, three lines, the last
// one naming what could not be requested.
void PlinkMissingMessage(const QString& sMissingText);

// plink's arguments (after the program): batch mode (an unknown or changed
// host key fails closed), port, user, the password file, user@host and the
// remote command as one argument.
QStringList PlinkArguments(const QString& port, const QString& user, const QString& passwordFile,
                           const QString& host, const QString& remoteCommand);

struct RemoteRun {
    enum class Outcome {
        NotStarted, // plink (or its password file) could not be started
        Ended,      // plink ended within the limit
        TimedOut,   // still running at the limit: it was ended
        // Its output passed kRemoteOutputLimit: it was ended there, and the
        // output file keeps that many bytes. The run counts as ended, as one
        // stopped at its time limit; the reader of the file sees the cut.
        OutputCut,
    };
    Outcome outcome = Outcome::NotStarted;
    int exitCode = -1;
    // plink's error output (server and plink messages) when it did not end
    // with exit code 0, or why it could not start. Never holds the password.
    QString errorText;
    bool ok() const { return outcome == Outcome::Ended && exitCode == 0; }
};

// An output file of a remote command grows no further than the bound of its
// readers plus one byte, so that they still see that the output was cut.
inline constexpr qint64 kRemoteOutputLimit = kTextReadLimit + 1;

// Runs remoteCommand on the server of CurrentLogin (the caller has passed the
// login check) with the output going to outputFile (empty: plink's private
// error file), and waits at most limitSeconds of the program's clock with the
// busy pointer. No file plink writes grows past kRemoteOutputLimit.
RemoteRun RunPlink(const QString& remoteCommand, const QString& outputFile, int limitSeconds);

// The guard against a second remote action while one waits.
bool RemoteActionRunning();
class RemoteActionScope {
public:
    RemoteActionScope();
    ~RemoteActionScope();
    RemoteActionScope(const RemoteActionScope&) = delete;
    RemoteActionScope& operator=(const RemoteActionScope&) = delete;
};
// Tells the user that an action was refused since another one still waits
// (a beep, a note in the main window's status bar until the waiting one
// ends, and a debug line); true when that is so.
bool RefuseWhileRemoteActionRuns();

} // namespace modLinux
