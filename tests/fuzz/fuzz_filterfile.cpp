// Fuzzes the reading of the filter file against a small syslog table: any
// bytes must give either a reason or rows that all lie within the file, with
// lines of the table only where the record's event number names one.
//
// The input is a file of the fuzzer's own with no name in any folder (a
// memory file, read by its /proc/self/fd path): however the fuzzer ends, a
// crash included, it leaves nothing behind.
#include "app/logs/engine/eventfilter.h"
#include "app/logs/engine/eventtable.h"
#include "app/logs/engine/mappedlog.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

using namespace logengine;

namespace {

const char kLog[] = "Dec  5 10:00:01 web01 kernel: eth0 link up\n"
                    "Dec  5 10:00:02 web01 sshd[42]: Accepted password for root\n"
                    "Dec  6 00:00:00 db  CRON[7]: (root) CMD (run-parts)\n"
                    "\n"
                    "Dec  6 00:00:01 db su: error opening session\r\n";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::shared_ptr<MappedLog> log = MappedLog::fromBytes(kLog);
    static const std::unique_ptr<EventTable> table = EventTable::build(log, EventTable::Kind::Syslog, 1);
    static const int input = ::memfd_create("fuzz_filterfile", MFD_CLOEXEC);
    static const std::string path = "/proc/self/fd/" + std::to_string(input);

    if (input < 0 || ::ftruncate(input, 0) != 0 ||
        (size > 0 && ::pwrite(input, data, size, 0) != static_cast<ssize_t>(size)))
        std::abort();

    const bool withTable = size > 0 && (data[0] & 1);
    FilterFileRows rows;
    std::string error;
    if (!readFilterFile(path, withTable ? table.get() : nullptr, rows, nullptr, &error)) {
        if (error.empty())
            std::abort();
        return 0;
    }
    const size_t records = rows.lines.size();
    size_t named = 0;
    for (uint32_t line : rows.lines) {
        if (line == FilterFileRows::kNoLine)
            continue;
        if (!withTable || line >= table->lineCount())
            std::abort();
        ++named;
    }
    if (named + rows.own.size() != records)
        std::abort();
    for (const auto& o : rows.own)
        if (o.row >= records || rows.lines[o.row] != FilterFileRows::kNoLine)
            std::abort();
    for (const auto& [row, icon] : rows.icons)
        if (row >= records || rows.lines[row] == FilterFileRows::kNoLine)
            std::abort();
    return 0;
}
