#pragma once
// Fetching a server's log into the grid: the syslog in five passes and any
// other log file in four, each shown in the wait window frmTuxWait. Both run
// on the UI thread from the log-file list's handler (logfilelist.h), which
// has already closed the shown log and blocked a second fetch.
//
// Failures a user meets (login refused, pscp missing, time-out, a failed or
// empty download, a missing remote file) end with the texts of the fetch and
// leave no log shown; a run-time failure goes to the error capture and on to
// the caller. The wait window is unloaded on every path.
#include "app/logs/fetchpscp.h"

#include <QString>

#include <functional>

class Mainfrm;

namespace modFetch {

// The login check of the server selected in the main window: true when the
// server may be logged in to, with its login filled; false when the check
// has told the user why. Tests replace it; an empty function restores the
// program's own.
using LoginCheck = std::function<bool(const QString& site, const QString& server, ServerLogin& login)>;
void SetLoginCheck(LoginCheck check);
bool CheckLogin(const QString& site, const QString& server, ServerLogin& login);

// The working files in the data folder's Linux folder.
QString MessagesFile();     // messages.txt
QString LinuxLogfileFile(); // LinuxLogfile.txt

// The syslog fetch of "messages" for the selected site and server.
void FetchMessages(Mainfrm& m, const QString& site, const QString& server);

// The fetch of another log file (boot.msg or a configured path).
void ShowLinuxLogfile(Mainfrm& m, const QString& remotePath);

// The pass texts and failure texts of the wait window.
inline const QString kTimeoutText = QStringLiteral("TIMEOUT:  Download failed!!!");
inline const QString kErrorText = QStringLiteral("ERROR:  Download failed!!!");

// Puts the log-file list back on "select logfile..." and the window into its
// empty state, as picking that entry does (also while a fetch holds the list).
void ResetToNoLog(Mainfrm& m);

} // namespace modFetch
