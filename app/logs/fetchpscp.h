#pragma once
// Copying one remote log file to a local file with PuTTY's pscp.
//
// pscp is started from an argument list (no shell), hidden, with -batch (an
// unknown or changed host key fails instead of asking) and the password in a
// private 0600 file (-pwfile) that is removed when pscp has ended. User, host,
// port and remote path are checked before anything is started. The watch
// loop runs on the program's clock and keeps the windows alive.
#include <QString>
#include <QStringList>

namespace modFetch {

// The login the fetch uses (the login check's CurrentLogin).
struct ServerLogin {
    QString user;
    QString password;
    QString host;
    QString port;
};

// The time limit of one download, in seconds.
inline constexpr int kFetchLimitSeconds = 90;

// The PuTTY folder beside the program (tests may point it elsewhere; an
// empty folder restores the real one) and pscp in it.
QString PuttyFolder();
void SetPuttyFolderForTest(const QString& folder);
QString PscpPath();
bool PscpExists();

// Why this login and remote path cannot be handed to pscp, or the empty text
// when they can: user and host not empty, without a leading "-", blanks,
// control characters or ":", the host without "@" (a user name may hold
// one, and "\"); the port digits 1-65535; the remote path absolute and
// without control characters.
QString CheckPscpTarget(const ServerLogin& login, const QString& remotePath);

// pscp's arguments (after the program): quiet, batch, SFTP only, preserved
// times, port, "-l" user, the password file, "host:remotePath", localFile.
// pscp cuts a target at its first ":" and takes it for a local path when
// "/" or "\" comes before that ":", so the user, which may hold "\"
// ("CORP\jdoe") or "@", never goes into the target: pscp logs in with the
// whole name from -l.
QStringList PscpArguments(const ServerLogin& login, const QString& remotePath, const QString& localFile,
                          const QString& passwordFile);

enum class PscpOutcome {
    Copied,     // pscp ended with exit code 0
    Refused,    // the target failed CheckPscpTarget; nothing was started
    NotStarted, // pscp (or its password file) could not be started
    TimedOut,   // still running at the limit: it was ended
    Failed,     // pscp ended with another exit code
};

struct PscpResult {
    PscpOutcome outcome = PscpOutcome::NotStarted;
    int exitCode = -1;
    // The refusal, the start failure, or what pscp wrote to its error output
    // (never holds the password).
    QString message;
    // True when pscp said the remote file does not exist.
    bool remoteMissing = false;
};

// Copies remotePath of the server to localFile. Does not touch localFile
// before pscp writes it.
PscpResult RunPscp(const ServerLogin& login, const QString& remotePath, const QString& localFile,
                   int limitSeconds = kFetchLimitSeconds);

} // namespace modFetch
