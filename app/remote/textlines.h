#pragma once
// Reading a remote command's output (a console's file, the report script's
// sysinfo.txt) as lines, within fixed bounds: a server can print without end,
// or one line of any length, or nothing but line ends, and none of them may
// cost more memory or painting.

#include <QString>
#include <QStringList>

namespace modLinux {

// At most this many bytes of a file are read.
inline constexpr qint64 kTextReadLimit = qint64(16) << 20;
// At most this many lines are kept (16 MiB of 80-column lines).
inline constexpr qsizetype kTextLineCountLimit = 200000;
// A longer line keeps this many characters (code points) and ends in kCutLineMark.
inline constexpr qsizetype kTextLineLimit = qsizetype(64) << 10;
inline constexpr char kCutLineMark[] = " [... line cut]";

struct TextLines {
    QStringList lines;
    bool cut = false;      // the file was longer than kTextReadLimit: the rest is not read
    bool linesCut = false; // it has more than kTextLineCountLimit lines: the rest is not kept
    // The whole file was kept and its last line ends in a LF that follows no CR.
    bool endsInLineFeed = false;
};

// The lines of a text file, read as UTF-8, else as Windows-1252, without a
// UTF-8 byte-order mark at its start; line ends LF, CR LF (one end) or a
// lone CR. A character left unfinished at the file's end makes it
// Windows-1252, unless the read stopped at kTextReadLimit in that character.
// A file that cannot be opened raises errPathFileAccess.
TextLines ReadBoundedTextLines(const QString& path);
// The same, lines only.
QStringList ReadTextLines(const QString& path);

} // namespace modLinux
