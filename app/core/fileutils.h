#pragma once
// Small shared operations on files and texts: the line-end conversion of
// fetched logs, a byte-window reader, the in-use test, text cutters, the
// system folders and text editor, the short-date pattern and a window lookup.

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace modLinux {

// Rewrites sFile so every line ends in CR LF: a bare LF becomes CR LF; CR LF
// and a lone CR (both already line ends) stay as they are. Streams the file
// in large blocks through sFile + ".tmp", which then replaces sFile in one
// step; on a failure sFile is left intact. A missing sFile is created empty.
void ReplaceLineFeed(const QString& sFile);
// The same with a chosen block size (tests use small blocks).
void ReplaceLineFeedInBlocks(const QString& sFile, qint64 blockSize);
constexpr qint64 kLineFeedBlockSize = 256 << 10;

// Reads a window of bytes: nBytesToRead from the 1-based nStartPos; a count of
// 0 reads to the end, a negative count reads backwards ending at nStartPos,
// and a start below 1 stands for the end of the file. A missing file is
// created empty.
QByteArray BinaryFileRead(const QString& sFile, int32_t nStartPos, int32_t nBytesToRead);

// A server name as a part of a file name (report, archive, per-server
// files): "/" and control characters become "_", and so does each dot of a
// name that is just "." or "..", so the name stays one file in its folder
// whatever the user or an archive called the server.
QString ServerFileNamePart(const QString& server);

// Copies a file shipped in the program's resources to target (its folder
// made where missing), private to the user, unless target exists already:
// the user's own copy is never replaced.
void InstallShippedFile(const QString& resource, const QString& target);

} // namespace modLinux

namespace modFileRights {
// True when the file cannot be opened for reading and writing, is locked, or
// is open in another process. A missing file is created empty (false).
bool bFileInUse(const QString& path);
} // namespace modFileRights

namespace modMainbas {

// The text before the first CR (resp. NUL), or all of it.
QString TrimCR(const QString& item);
QString TrimNull(const QString& item);

// The system's program folders: the system prefix and its program folder.
QString GetWinDir();
QString GetSystemDir();

// The text editor: the first of a fixed list of desktop text editors found
// on the PATH, else xdg-open (which hands a file to the desktop's program
// for it); its full path, or empty when none of them is installed.
// NotepadExist is true when there is one.
QString TextEditorProgram();
bool NotepadExist();

// The locale's short date pattern written with d, m and y (e.g. "dd.mm.yyyy").
QString GetSysShortDate();

// True when a window with that name (object or class name, any letter case)
// exists.
bool FormLoaded(const QString& Name);

} // namespace modMainbas
