#pragma once
// The desktop's text editor: the program of the
// desktop entry that `xdg-mime query default text/plain` names, started as
// the entry's Exec line says. The report is opened with it whatever its
// content looks like (its first line makes the desktop's type guess take it
// for an INI file).
#include <QString>
#include <QStringList>
#include <optional>

namespace kestrim::Notepad {

// A program and its arguments, ready to start.
struct Command {
    QString program; // the full path of the program
    QStringList arguments;
};

// The desktop file id of the default program for text/plain ("" when the
// desktop names none or xdg-mime is missing).
QString DefaultEntryId();

// How a desktop entry (its text, and where it lies) starts with file: its
// Exec line with the field codes filled in (%f %F the path, %u %U its file
// URL, %c the name, %i the icon option, %k the entry's place, %% a percent
// sign); the file is added at the end when the line takes none. None when
// the entry has no usable Exec line, its program is not found, or it wants a
// terminal and x-terminal-emulator is not on the PATH.
std::optional<Command> EntryCommand(const QString& entryText, const QString& entryPath, const QString& file);

// The command of the desktop's default program for text/plain with file.
std::optional<Command> DefaultCommand(const QString& file);

// Starts the default program with file, without waiting for it; false when
// there is none or it could not be started.
bool Open(const QString& file);

} // namespace kestrim::Notepad
