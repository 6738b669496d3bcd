#pragma once
// The filter of the syslog view: which rows of the event model meet every
// criterion the user set (host, source, event numbers, dates, process and
// message texts), and the filter file that holds the matching rows of a
// rebuilt view. Hosts, sources and dates are compared by their ids in the
// table, the texts with the find bar's byte matcher, all rows at once on
// every core; nothing here touches a widget.
#include "app/logs/engine/eventmodel.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace logengine {

// The month value of a three-letter abbreviation (English, and the German
// "mai", "okt", "dez"), case ignored: 100 for January to 1200 for December,
// 0 for anything else.
int monthValue(std::string_view abbreviation);

// Month * 100 + day of a syslog date as the grid shows it ("Dec  5" gives
// 1205, "Xyz 3" gives 3; only blanks may stand before the day: "Dec\t5"
// gives 1200).
int gridDateToInteger(std::string_view gridDate);

// A range of month-days. Syslog dates carry no year, so a range that crosses
// the end of a year keeps from its start day to 31 December and from
// 1 January to its end day, and one of a year or more keeps 1 January to
// 31 December: a month-day outside the year ("Jan 00", "Dec 32") is no day
// and never kept.
struct DaySpan {
    enum class Kind { Within, AcrossYearEnd, EveryDay };
    static constexpr int kFirstDay = 101, kLastDay = 1231;
    int from = 0, to = 0;  // month * 100 + day
    Kind kind = Kind::Within;
    bool keeps(int monthDay) const;
    // From two whole dates given as year, month and day; the end not before
    // the start.
    static DaySpan between(int y1, int m1, int d1, int y2, int m2, int d2);
};

struct FilterCriteria {
    // Blank ones keep the rows whose cell is empty.
    std::optional<QString> host;    // equals the trimmed host cell, case included
    std::optional<QString> source;  // equals the trimmed source cell, case ignored
    std::optional<std::pair<uint64_t, uint64_t>> events;  // event numbers, both ends kept
    std::optional<DaySpan> dates;
    QString process;  // contained in the process cell, case ignored; empty: none
    QString message;  // the same for the message cell
    bool any() const;
};

// Bits by base row (EventTableModel::baseRow) of the shown rows that fail a
// criterion; rows hidden already are left alone. Process and message are
// looked for in the cells as the grid shows them; hosts and sources are
// compared trimmed here too, so a row never passes one pass and fails the
// other. `rowsDone` counts rows as they are looked at.
std::vector<uint64_t> failingRows(const EventTableModel& model, const FilterCriteria& c,
                                  std::atomic<uint64_t>* rowsDone = nullptr);

// Display rows (from 0, top to bottom) of every row, hidden or not, that
// meets every criterion, compared by the cells' trimmed texts.
std::vector<uint32_t> matchingRows(const EventTableModel& model, const FilterCriteria& c,
                                   std::atomic<uint64_t>* rowsDone = nullptr);

// What the rebuilt grid needs of the filter file: per record the line of
// `table` it shows (by its event number), and for records that name no line
// of the table, their cells as written.
struct FilterFileRows {
    static constexpr uint32_t kNoLine = UINT32_MAX;
    std::vector<uint32_t> lines;
    struct Own {
        uint32_t row;
        int sourceIcon;
        std::string number;
        std::string texts[6];  // date, time, host, source, process, message
    };
    std::vector<Own> own;
    // Rows whose source image differs from the one of their line.
    std::vector<std::pair<uint32_t, int>> icons;
};

// Writes the filter file: ten CR LF lines per row (state image 51, date,
// time, host, source image + 1, source, process image 53, process, event
// number, message; numbers with a blank each side, texts trimmed). Written
// beside the target and renamed over it, so no half file is ever read.
// Returns false with a reason when the file cannot be written.
// With `readBack`, it also gives what readFilterFile would read from the file
// against the model's table, when every record was written from that table's
// lines (else it stays empty and the file has to be read).
bool writeFilterFile(const std::string& path, const EventTableModel& model, const std::vector<uint32_t>& rows,
                     std::string* error = nullptr, std::optional<FilterFileRows>* readBack = nullptr);

// Reads the filter file. False with a reason when it cannot be read or ends
// inside a record.
bool readFilterFile(const std::string& path, const EventTable* table, FilterFileRows& out,
                    std::atomic<uint64_t>* bytesDone = nullptr, std::string* error = nullptr);

} // namespace logengine
