#pragma once
// The program's start-up: command line, security check, main window, data
// folders, splash, update check, the servers of the default site, the media
// archive, the welcome window and the tip of the day.
#include <QString>
#include <QStringList>
#include <functional>

// The entry point: builds the application object, runs the start-up and the
// event loop. Returns the process's exit code.
int Main(int argc, char** argv);

namespace modMainbas {

// The whole command text: the arguments after the program name joined by
// single blanks, compared as a whole.
QString CommandText(int argc, char** argv);

// What the start-up leaves behind.
enum class StartupResult {
    RunLoop,    // the main window is up; the event loop runs the program
    EndProgram, // a switch or a check ended the program before any window
    Fault,      // a fault stopped the start-up; the error report is shown
    Refused,    // the settings file is no regular file of this user (exit code 1)
};

// The start-up sequence for a command text (application object required).
StartupResult Startup(const QString& commandText);

// The end of a start-up that a fault stopped: the report on standard error,
// the error-report window until the user closes it (where windows can be
// seen at all). Returns the program's exit code, never 0.
int EndAfterStartupFault();

// Server passwords and the master password pass through this process's
// memory: no core dump is written, and no other process of the user may read
// the memory (or the open files) through /proc or ptrace. Main calls it first.
void KeepMemoryPrivate();

// Program-wide variables, the main window's log menus and status pictures,
// the data folders and the tip file.
void Init();
// Creates the data folder (mode 0700) and its subfolders when missing.
void FolderCheck();
// False only when ShowLinuxWizard is exactly "0".
bool bShowZHQWelcomeForm();

// The texts of the two boxes the command line can lead to.
QString UsageText();
QString SecurityCompromisedText();
// What follows that text when the settings file itself cannot be read: the
// file and the cause; a damaged file is set aside under a time-stamped name.
QString SettingsFileFault();
// The box of a settings file that can be neither opened nor read: the file,
// the reason and its folder, after fault (the SettingsFileFault text of a
// damaged file set aside in its place) where there is one.
QString SettingsFileUnusableText(const QString& fault = QString());
// The information after a damaged settings file was set aside (fault: its
// SettingsFileFault text) and the start goes on with new settings.
QString NewSettingsText(const QString& fault);

// ---- seams for tests -------------------------------------------------------
// The names of the start-up steps run so far, in order.
const QStringList& StartupTrace();
void ClearStartupTrace();
// Whether Ctrl is held at start (default: the keyboard's state).
void SetCtrlHeldProbe(std::function<bool()> probe);
// Sees each step begin, by the name the trace records, before it runs.
void SetStepObserver(std::function<void(const QString& step)> observer);

} // namespace modMainbas
