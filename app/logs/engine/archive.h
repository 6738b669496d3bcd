#pragma once
// The saved-log archive (".zhq", also ".qyb"): a zip of the working files
// messages.txt, sources.txt, hosts.txt and header.txt, all under bare names.
// This file holds the six-line header.txt and the small texts built from the
// status bar; archiveio.h packs and unpacks. Widget-free.

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>

namespace logarchive {

// The working files in the order they are packed.
inline constexpr std::array<const char*, 4> kEntries = {"messages.txt", "sources.txt", "hosts.txt",
                                                        "header.txt"};
inline constexpr const char* kHeaderFile = "header.txt";
inline constexpr const char* kMessagesFile = "messages.txt";
inline constexpr const char* kSyslogKind = "MESSAGES";

// header.txt: six lines in the Windows-1252 code page, each ended by CR LF.
// The fields are kept as the bytes of the file; the window converts them.
struct Header {
    QByteArray kind;       // 1: log kind, "MESSAGES" for the syslog
    QByteArray server;     // 2: server of the shown log
    QByteArray eventCount; // 3: total number of events
    QByteArray firstEntry; // 4: status bar "FirstEntry" text
    QByteArray lastEntry;  // 5: status bar "LastEntry" text
    QByteArray fileSize;   // 6: status bar "FileSize" text
    bool operator==(const Header&) const = default;
};

// The six lines, each followed by CR LF. A CR or LF inside a field would
// shift the lines; it is written as a blank.
QByteArray formatHeader(const Header& header);

// Reads the first six lines (ended by CR LF, LF or a lone CR; the sixth may
// end the data); anything after them is ignored. False with `error` set when
// fewer than six lines are present.
bool parseHeader(const QByteArray& data, Header* header, QString* error);

// Reads the first six lines of a header file (a header.txt or a ".pzv" log)
// without loading more than the header can need.
bool readHeaderFile(const QString& path, Header* header, QString* error);

// Writes header.txt anew (written under a temporary name, then renamed).
bool writeHeaderFile(const QString& path, const Header& header, QString* error);

// Header line 3 from the status bar's position panel: the text after the
// first "/", at most 99 characters; the whole text when it holds no "/".
QString eventCountFromPosition(const QString& entryPos);

// Proposed archive name: kind-server-first-last.zhq, every blank removed
// from first and last ("MESSAGES-web01-Jan12-Feb3.zhq").
QString defaultArchiveName(const QString& logType, const QString& server, const QString& firstEntry,
                           const QString& lastEntry);

// The leading number of a text as a whole number, halves to the even
// neighbour, 0 when the text starts with no number. Blanks between digits are
// skipped ("1 234" gives 1234), so a count written with a blank between its
// thousands reads back whole.
int64_t leadingNumber(const QByteArray& text);

// Kind of a path by its last four characters (compared in lower case, the
// path cut at its first NUL).
enum class PathKind { Archive, Text, Other };
PathKind pathKind(const QString& path);

// Whether a chosen file opens as a log archive: by its name (".zhq",
// ".qyb"), or by its bytes where it begins as a zip archive does ("PK" 3 4,
// or "PK" 5 6 for one without entries). Save writes an archive under any
// name the user types ("x.pzv", "x.log"), and such a file opens again as
// the archive it is. A text log never begins so: its first line is the
// log's kind.
bool opensAsArchive(const QString& path);

} // namespace logarchive
