// Fuzzes the line cutting and the analysis pass over a buffer, and checks
// them against a plain byte-by-byte reading of the same rules.
#include "app/logs/engine/eventsort.h"
#include "app/logs/engine/eventtable.h"
#include "app/logs/engine/text1252.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <cstdlib>
#include <string>
#include <vector>

using namespace logengine;

namespace {

// The check ends the process through a trap, which no build setting removes, so a broken rule
// stops the fuzzer at the exact input.
#define CHECK(cond)                                                                                                    \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            __builtin_trap();                                                                                          \
        }                                                                                                              \
    } while (0)

// The reference cuts lines byte by byte. CR, LF and CR LF each end one line, and a last piece with
// no line end is still a line. For example, "a\r\nb\n\rc" gives "a", "b", "" and "c".
std::vector<std::string> referenceLines(std::string_view s) {
    std::vector<std::string> out;
    std::string cur;
    // This tracks bytes after the last line end. Without it a buffer ending in a line end would
    // gain an empty last line, and an empty buffer gives no lines at all.
    bool open = false;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '\n' || c == '\r') {
            out.push_back(cur);
            cur.clear();
            open = false;
            // A CR directly followed by LF is one line end; the LF is skipped so it does not close
            // an extra empty line.
            if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n')
                ++i;
        } else {
            cur.push_back(c);
            open = true;
        }
    }
    if (open)
        out.push_back(cur);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> lines = referenceLines(bytes);
    auto log = MappedLog::fromBytes(bytes);
    for (int round = 0; round < 2; ++round) {
        // Tiny pieces, so that piece borders fall everywhere, CR LF included;
        // now and then on two threads.
        const int threads = round == 1 && size % 16 == 0 ? 2 : 1;
        // Round 0 uses 4 MiB pieces on one thread. Round 1 uses pieces of 1 to 13 bytes: a size of
        // 32 gives piece 1 + 32 % 13 = 7 on two threads, since 32 % 16 is 0.
        const uint64_t piece = round == 0 ? (4ull << 20) : 1 + (size % 13);
        auto t = EventTable::build(log, EventTable::Kind::Syslog, threads,
                                   linescan::plan(log->data(), log->size(), threads, {}, piece), true);
        // However the pieces fall, the count and text of each line must match the reference.
        CHECK(t->lineCount() == lines.size());
        for (uint64_t i = 0; i < t->lineCount(); ++i) {
            CHECK(t->rawLine(i) == lines[i]);
            const std::string_view z = logtext::trimBlanks(lines[i]);
            CHECK(t->trimmedLine(i) == z);
            // A line that trims to nothing has an empty record, and none of its cells are checked.
            if (z.empty()) {
                CHECK(t->record(i).empty());
                continue;
            }
            // The syslog cut of the trimmed line is the reference for the source, the host and the
            // red flag.
            const modLinux::SyslogFields f = modLinux::cutSyslogLine(z);
            CHECK(t->cellText(i, Field::Source) == modLinux::sourceOf(f));
            CHECK(t->cellText(i, Field::Host) == f.host);
            CHECK(t->redRow(i) == modLinux::containsErrorWord(modLinux::fnReplaceSpecialChars(f.message)));
            // These cells are only read, so their code runs on every input; their values are not
            // compared.
            for (Field fld : {Field::Date, Field::Time, Field::Process, Field::Message, Field::EventNumber})
                (void)t->cellText(i, fld);
            // Every non-blank syslog line carries the same State icon.
            CHECK(t->cellIcon(i, Field::State) == 51);
        }
        // Sorting must keep one entry per line, with the fourth argument and the thread count
        // taken from the round.
        for (Field fld : {Field::Message, Field::Host, Field::Source})
            CHECK(sortLines(*t, fld, SortType::TextNoCase, round == 1, threads).size() == lines.size());
        // Lists: exactly the distinct hosts and sources of the list rules.
        std::set<std::string> hosts, sources;
        // The list reference reads the raw lines, not the trimmed ones used for the cells.
        for (const std::string& l : lines) {
            modLinux::ListFields lf;
            if (!modLinux::cutListLine(l, lf))
                continue;
            if (!lf.host.empty())
                hosts.insert(std::string(lf.host));
            if (!lf.source.empty())
                sources.insert(lf.source);
        }
        // Comparing both the sets and the sizes shows that each distinct value appears exactly
        // once, in any order.
        CHECK(std::set<std::string>(t->listHosts().begin(), t->listHosts().end()) == hosts);
        CHECK(t->listHosts().size() == hosts.size());
        CHECK(std::set<std::string>(t->listSources().begin(), t->listSources().end()) == sources);
        CHECK(t->listSources().size() == sources.size());
    }
    // The plain table is built on two threads with the default plan, and only its line cutting is
    // compared.
    auto plain = EventTable::build(log, EventTable::Kind::Plain, 2);
    CHECK(plain->lineCount() == lines.size());
    for (uint64_t i = 0; i < plain->lineCount(); ++i)
        CHECK(plain->rawLine(i) == lines[i]);
    return 0;
}
