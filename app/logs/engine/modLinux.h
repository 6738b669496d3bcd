#pragma once
// Field rules of a syslog line, the known-source table, and the small
// helpers the analysis passes and the host/source lists share. All work on
// raw log bytes (Windows-1252), never on QString.
#include <cstdint>
#include <string>
#include <string_view>

namespace modLinux {

// The part after the last "/", or the text unchanged when it has no "/",
// ends with it, or is empty.
std::string_view fnExcludePath(std::string_view s);

// Drops a process id in square brackets (only the digits inside go; letters
// stay), else a part in parentheses; trims blanks in those two cases only.
std::string fnExcludePID(std::string_view s);
// The same into a reused buffer (no allocation once it is large enough).
void excludePIDInto(std::string_view s, std::string& out);

// fnExcludePath, then fnExcludePID.
std::string fnGetSource(std::string_view s);

// Repairs UTF-8 umlauts read as single bytes: C3 A4 -> E4, C3 BC -> FC,
// C3 B6 -> F6, and drops every C2.
std::string fnReplaceSpecialChars(std::string_view s);
// True when fnReplaceSpecialChars would change the text.
bool needsSpecialChars(std::string_view s);

// Icon number of a source (52 when no test holds; 54-106 for known ones).
int16_t fnSourceIcon(std::string_view strSource);
// Full name of eight well-known sources by icon number, else empty.
std::string_view fnSourceHeader(int16_t intSourceIcon);

// First six characters of the first comma-delimited field of the file's
// first line; empty when the file is missing or empty.
std::string fnFirstMessagesDateEntry(const std::string& path);

// True when the text holds "error", "failed" or "failure" in any case.
bool containsErrorWord(std::string_view s);

inline constexpr int16_t kStateIcon = 51;
inline constexpr int16_t kUnlistedSourceIcon = 52;
inline constexpr int16_t kProcessIcon = 53;

// One trimmed syslog line cut into its fields (views into the line).
struct SyslogFields {
    std::string_view date;     // Datum
    std::string_view time;     // Uhrzeit
    std::string_view host;     // HOST
    std::string_view process;  // Process
    std::string_view message;  // Message, before fnReplaceSpecialChars
    bool hasProcess = false;   // false: source "unknown", no source icon
    bool colon = false;        // the process ended at a ":" 
};
// Cuts `zeile`, which must already be trimmed of blanks and not be empty.
SyslogFields cutSyslogLine(std::string_view zeile);
// Single fields of such a line, cut as cutSyslogLine cuts them (for passes
// that need one field of every line).
inline std::string_view syslogDate(std::string_view z) { return z.size() >= 6 ? z.substr(0, 6) : std::string_view(); }
inline std::string_view syslogTime(std::string_view z) { return z.size() >= 15 ? z.substr(7, 8) : std::string_view(); }
// The text after the blank that ends the host, or npos when there is none.
inline size_t syslogProcessStart(std::string_view z) {
    const size_t p = z.size() > 16 ? z.find(' ', 16) : z.npos;
    return p == z.npos || p < 19 ? z.npos : p + 1;
}
inline std::string_view syslogProcess(std::string_view z) {
    const size_t p = syslogProcessStart(z);
    if (p == z.npos)
        return {};
    const std::string_view process = z.substr(p);
    return process.substr(0, process.find(':'));
}
std::string_view syslogMessage(std::string_view z);

// The table's source of a cut line: "unknown" without a process, else
// fnGetSource of the process.
std::string sourceOf(const SyslogFields& f);

// The host and source as the host/source lists see a raw (untrimmed) line.
// Returns false when the line gives neither.
struct ListFields {
    std::string_view host;  // may be empty
    std::string source;     // lower case, process id and path removed; may be empty
};
bool cutListLine(std::string_view line, ListFields& out);

} // namespace modLinux
