#pragma once
// Saving the shown syslog as a log archive and opening saved logs again: from
// the open dialog (with the summary frmOpenFile) and by path (the command
// line, a double click in the file manager).
//
// Archives are unpacked into a staging folder and checked first; the shown
// log and the working files change only when the user opens the log. Saving
// and unpacking run on a worker thread behind a progress window, so the main
// window keeps drawing.

#include <QString>

#include <cstdint>
#include <functional>

class frmOpenFile;
class Mainfrm;

namespace logarchives {

// The File menu's Save and Open commands (hooked to the main window's menu
// entries by ConnectMenu).
void mnuSave_Click();
void mnuOpen_Click();
void ConnectMenu(Mainfrm& window);

// Reads the header of the chosen file (unpacking an archive into staging)
// and shows the summary dialog. A path that names no regular file, or a
// hidden one, and a file that is no valid log archive are refused with a
// message that says why. On return
// Logfile names the header file read.
void OpenFile(QString& Logfile);

// "&open" of the summary: shows the staged log in the main window.
void OpenSummarised(frmOpenFile& form);

// The summary dialog while it is shown (tests), else nullptr.
frmOpenFile* summaryForm();

// Removes the staging folders of this process: the program's end calls it,
// for an open the user quit during and a summary still shown.
void RemoveOwnStaging();

// Tests: sees each step of the work behind the progress window (an unpack
// or a save) on its worker thread, before the work asks whether to go on.
void SetWorkObserver(std::function<void(int64_t done, int64_t total)> observer);

// Texts of the messages. unopenableMessage: why the path cannot be opened
// (no regular file; with hiddenRefused, a hidden one too), or "" where it
// can.
QString unopenableMessage(const QString& path, bool hiddenRefused);
QString unknownKindMessage(const QString& path, const QString& kind);

} // namespace logarchives

namespace modMainbas {
// Opens a saved log given by its path (".zhq", ".qyb" archives, ".pzv" text
// logs): the start-up calls it with a command line that names a file.
void CmdOpenFile(const QString& LogfilePath);
} // namespace modMainbas
