#pragma once
// The debug log debug.txt in the data folder, read by support staff through
// the setup diagnostic. Both writers append; nothing reads or shortens it.

#include <QString>

namespace modMainbas {

// Appends, in this order: the five-line time-stamp block when TimeStamp is
// true, DebugInfo as one line, and a line of one blank when LineFeed is true.
void WriteDebugFile(bool TimeStamp, const QString& DebugInfo, bool LineFeed);

// Appends "<date> <time> - <sDebugInfo>" followed by an empty line.
void WriteDebugLine(const QString& sDebugInfo);

// The same entries, for a caller whose own failure path must run whatever
// becomes of the note (a full disk, a missing folder): a failed write is
// dropped without a trace in the error capture. False when nothing was written.
bool NoteDebugFile(bool TimeStamp, const QString& DebugInfo, bool LineFeed) noexcept;
bool NoteDebugLine(const QString& sDebugInfo) noexcept;

// The date and time as the debug log writes them (locale short date, locale
// long time without a time zone).
QString DebugDate();
QString DebugTime();

} // namespace modMainbas
