#pragma once
// The main window's log-file list cbLogFile: picking an entry closes the shown
// log and fetches the chosen one ("messages", "boot.msg", a configured "» "
// entry), opens the editor of the server's log files ("add a new logfile...")
// or leaves the window empty ("select logfile..."). The list itself is filled
// by Mainfrm::SetLogfileEntries.
//
// While a fetch or its analysis runs, the site, server and log-file lists, the
// commands that open a log or change the server's lists, and the lock
// commands are disabled, and a pick that still arrives is refused, so a second
// fetch never deletes the file under the first.
#include <QString>

#include <functional>

class Mainfrm;
class QWidget;

namespace logfileList {

inline const QString kSelectLogfile = QStringLiteral("select logfile...");
inline const QString kBootMsg = QStringLiteral("boot.msg");
inline const QString kMessages = QStringLiteral("messages");
inline const QString kAddLogfile = QStringLiteral("add a new logfile...");
// The prefix of a configured log file: "»" and one blank.
inline const QString kConfiguredPrefix = QStringLiteral("\u00BB ");

// The selection handler of cbLogFile (ends its own failures).
void cbLogFile_Click(Mainfrm& m);
// "&reload logfile": asks, clears the view and runs the handler again.
void mnuReload_Click(Mainfrm& m);
// "Server Logfiles": the editor of the selected server's log files.
void mnuServerLogfiles_Click(Mainfrm& m);

// True while a fetch (with its analysis) runs.
bool bFetchRunning();

} // namespace logfileList
