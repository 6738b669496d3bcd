#pragma once
// The analysed log: per line a 16-byte record pointing into the mapped file,
// plus dictionaries of the hosts and sources that occur. Cells are cut again
// from the line bytes when someone asks for them, so nothing per cell is kept.
#include "app/logs/engine/linescan.h"
#include "app/logs/engine/mappedlog.h"
#include "app/logs/engine/modLinux.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace logengine {

// Line numbers count from 1 (the event number); line indexes from 0.
using LineIndex = uint64_t;

struct EventRecord {
    uint64_t posFlags;  // offset of the trimmed line (48 bits) and flags
    uint32_t host;      // id in hosts()
    uint32_t source;    // id in sources()

    static constexpr uint64_t kPosMask = (1ull << 48) - 1;
    static constexpr uint64_t kRed = 1ull << 63;
    static constexpr uint64_t kEmpty = 1ull << 62;
    static constexpr uint64_t kSpecial = 1ull << 61;  // the message shows repaired (fnReplaceSpecialChars)
    // Bits 48-60: id of the date text in dates(); 0 when the line has none
    // there (more distinct dates than ids, or an empty line).
    static constexpr int kDateShift = 48;
    static constexpr uint32_t kDateIds = 1u << 13;
    uint64_t pos() const { return posFlags & kPosMask; }
    bool red() const { return posFlags & kRed; }
    bool empty() const { return posFlags & kEmpty; }
    bool special() const { return posFlags & kSpecial; }
    uint32_t date() const { return uint32_t(posFlags >> kDateShift) & (kDateIds - 1); }
};
static_assert(sizeof(EventRecord) == 16, "one event must stay 16 bytes");

struct SourceEntry {
    std::string text;  // as written in the log (the table keeps its case)
    int16_t icon = 0;  // 0: no source icon
};

// Shared progress of a running pass, read by the window on a timer. The
// window sets `stop` when the user quits: the second pass then takes no
// further piece and gives back no table.
struct Progress {
    std::atomic<uint64_t> bytesDone{0};
    uint64_t bytesTotal = 0;
    std::atomic<bool> stop{false};
};

// Column fields of the syslog layout, in grid order.
enum class Field { State, Date, Time, Host, SourceIcon, Source, ProcessIcon, Process, EventNumber,
                   Message, RowNumber, WholeLine, None };

// A failure while one line of a syslog was being cut. The failure itself is
// nested in it (std::rethrow_if_nested).
class LineFailure : public std::runtime_error {
public:
    LineFailure(LineIndex failedLine, std::string trimmedLine);
    LineIndex line;     // index of the line, from 0
    std::string zeile;  // the line trimmed of blanks
};

class EventTable {
public:
    enum class Kind { Syslog, Plain };

    // Pass 1: count the lines (fast, parallel). Kept plan is reused by build.
    static linescan::Plan countLines(const MappedLog& log, int threads, Progress* progress = nullptr);
    // Pass 2: cut every line. `plan` may come from countLines on the same log;
    // an empty plan is computed here. With `lists`, the host and source lists
    // of the list rules are gathered in the same scan. A failure in a line of
    // a syslog ends the pass as a LineFailure naming the first such line.
    // A pass stopped through `progress` answers nullptr.
    static std::unique_ptr<EventTable> build(std::shared_ptr<const MappedLog> log, Kind kind,
                                             int threads, linescan::Plan plan = {},
                                             bool lists = false, Progress* progress = nullptr);

    Kind kind() const { return kind_; }
    uint64_t lineCount() const { return lines_; }
    const MappedLog& log() const { return *log_; }
    std::shared_ptr<const MappedLog> logPtr() const { return log_; }

    // The whole line as read (plain view) and trimmed of blanks (syslog view).
    std::string_view rawLine(LineIndex i) const;
    std::string_view trimmedLine(LineIndex i) const;

    // Syslog view only.
    const EventRecord& record(LineIndex i) const { return records_[i]; }
    modLinux::SyslogFields fields(LineIndex i) const;
    const std::string& hostText(uint32_t id) const { return hosts_[id]; }
    const SourceEntry& source(uint32_t id) const { return sources_[id]; }
    const std::vector<std::string>& hosts() const { return hosts_; }
    const std::vector<SourceEntry>& sources() const { return sources_; }
    // Date texts by id (entry 0 is unused: such lines are read again).
    const std::vector<std::string>& dates() const { return dates_; }

    // Text of a cell of line i (bytes as in the log, message repaired by
    // fnReplaceSpecialChars); icon number or -1 for none.
    std::string cellText(LineIndex i, Field f) const;
    // The same, at most maxBytes of it (more than maxBytes when the message's
    // repair lengthens the kept part); taken without copying the rest.
    std::string cellText(LineIndex i, Field f, size_t maxBytes) const;
    int cellIcon(LineIndex i, Field f) const;
    bool redRow(LineIndex i) const { return kind_ == Kind::Syslog && records_[i].red(); }

    // Distinct hosts and sources by the list rules, sorted for hosts.txt and
    // sources.txt (only when built with lists).
    const std::vector<std::string>& listHosts() const { return listHosts_; }
    const std::vector<std::string>& listSources() const { return listSources_; }

    // Memory held by the table itself (records, indexes, dictionaries).
    uint64_t heapBytes() const;

private:
    EventTable() = default;
    uint64_t rawStart(LineIndex i) const;
    uint64_t trimmedEnd(LineIndex i) const;

    Kind kind_ = Kind::Syslog;
    std::shared_ptr<const MappedLog> log_;
    uint64_t lines_ = 0;
    std::unique_ptr<EventRecord[]> records_;  // syslog, one per line
    std::vector<uint64_t> starts_;        // plain: raw line starts
    std::vector<std::string> hosts_;
    std::vector<SourceEntry> sources_;
    std::vector<std::string> dates_;
    std::vector<std::string> listHosts_;
    std::vector<std::string> listSources_;
};

// Sorts texts as the host and source lists do: without regard to case in the
// user's locale; texts equal but for case keep a fixed (byte) order.
void sortListTexts(std::vector<std::string>& texts);

// File-size text of the status bar: "1.5 KB", "2.38 MB" (locale's decimal
// separator, one or two decimals).
std::string fileSizeText(uint64_t bytes, char decimalPoint = '.');

} // namespace logengine
