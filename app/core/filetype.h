#pragma once
// The ".zhq" file type of the desktop: a per-user desktop entry that opens a
// log archive with this program, and a shared-mime-info type that names the
// extension. Written at start, and only when the files differ from what this
// program would write (a moved program updates them on its next start).
// Where an entry of the system's data folders (the installed package's)
// already opens the type with this program, none is written and an earlier
// start's are removed: an entry of the user's own would outlive the package
// and name a program that is gone.

#include <QString>

namespace modRegisterFileType {

struct Registration {
    QString desktopFile; // ~/.local/share/applications/talvenor-zhqfile.desktop
    QString mimeFile;    // ~/.local/share/mime/packages/talvenor-zhqfile.xml
    QString mimeType;    // application/x-zhq
    QString systemEntry; // the system's entry that opens the type with this program, if any
    bool desktopWritten = false;
    bool mimeWritten = false;
    bool desktopRemoved = false; // an earlier start's files, removed for the system's entry
    bool mimeRemoved = false;
    QString error; // empty unless a file could not be written or removed
};

// Registers `fileType` (".zhq" or "ZHQ": case and leading dot do not matter)
// for the running program with the icon zhqfile.svg beside it.
void RegisterFileTypeZHQ(const QString& FileType);

// The same for a given program and icon path; the desktop and MIME databases
// are refreshed (in the background) when anything was written or removed and
// `refreshDatabases` is set. Failures are silent for the start; the result
// tells what happened.
Registration registerFileType(const QString& fileType, const QString& programPath, const QString& iconPath,
                              bool refreshDatabases = true);

// The Exec= value that starts `programPath` with one file: the program path
// bare, or in double quotes where it holds a blank or a reserved character,
// escaped as desktop entries require.
QString desktopExecLine(const QString& programPath);

} // namespace modRegisterFileType
