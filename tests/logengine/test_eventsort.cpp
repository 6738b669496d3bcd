// Sorting the event table: every field, type, direction and thread count
// against a plain stable sort of the cut texts.
#include "app/logs/engine/eventsort.h"
#include "app/logs/engine/eventtable.h"
#include "app/logs/engine/text1252.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>

using namespace logengine;

namespace {

// Case-blind byte order of the log's code page; a prefix sorts first.
int compareNoCase(std::string_view a, std::string_view b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const uint8_t x = logtext::lowerAnsi(uint8_t(a[i])), y = logtext::lowerAnsi(uint8_t(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// What one line shows in a sorted column, the slow and obvious way.
struct RefKey {
    int group = 0;          // empty lines of the host and source columns sort before all others
    int64_t number = 0;     // icons and line numbers
    std::string_view text;  // compared without regard to case
    bool rawTieBreak = false;  // dictionary texts equal but for case keep their byte order
};

RefKey refKey(const EventTable& t, uint64_t line, Field f, SortType type) {
    RefKey k;
    const bool syslog = t.kind() == EventTable::Kind::Syslog;
    if (type == SortType::Icon) {
        k.number = t.cellIcon(line, f) + 1;
        return k;
    }
    if (f == Field::EventNumber || f == Field::RowNumber) {
        k.number = int64_t(line);
        return k;
    }
    if (f == Field::WholeLine) {
        k.text = t.rawLine(line);
        return k;
    }
    if (!syslog)
        return k;
    const bool empty = t.record(line).empty();
    if (f == Field::Host || f == Field::Source) {
        k.group = empty ? 0 : 1;
        if (!empty)
            k.text = f == Field::Host ? std::string_view(t.hostText(t.record(line).host))
                                      : std::string_view(t.source(t.record(line).source).text);
        k.rawTieBreak = true;
        return k;
    }
    if (empty)
        return k;
    const modLinux::SyslogFields fs = t.fields(line);
    switch (f) {
    case Field::Date: k.text = fs.date; break;
    case Field::Time: k.text = fs.time; break;
    case Field::Process: k.text = fs.process; break;
    case Field::Message: k.text = fs.message; break;
    default: break;
    }
    return k;
}

int compareKeys(const RefKey& a, const RefKey& b) {
    if (a.group != b.group)
        return a.group < b.group ? -1 : 1;
    if (a.number != b.number)
        return a.number < b.number ? -1 : 1;
    if (const int c = compareNoCase(a.text, b.text))
        return c;
    if (a.rawTieBreak && a.text != b.text)
        return a.text < b.text ? -1 : 1;
    return 0;
}

RowOrder referenceSort(const EventTable& t, Field f, SortType type, bool desc) {
    const uint64_t n = t.lineCount();
    std::vector<RefKey> keys(n);
    for (uint64_t i = 0; i < n; ++i)
        keys[i] = refKey(t, i, f, type);
    RowOrder order(n);
    for (uint64_t i = 0; i < n; ++i)
        order[i] = uint32_t(n - 1 - i);  // newest first, kept for equal values
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        const int c = compareKeys(keys[a], keys[b]);
        return desc ? c > 0 : c < 0;
    });
    return order;
}

// Small syslog lines with many ties, prefixes of each other, mixed case,
// bytes of the upper half of the code page, NUL bytes, empty and short lines,
// and texts that share far more than eight bytes.
std::string generatedLog(uint32_t seed, int lines) {
    std::mt19937 rng(seed);
    auto pick = [&](const auto& pool) { return std::string(pool[rng() % std::size(pool)]); };
    using namespace std::string_literals;
    const std::string dates[] = {"Oct 11", "oct 11", "OCT 11", "Oct  1", "Dec 24", "\xC4pr  3", "\xE4pr  3",
                                 "Oct 1\0"s};
    const std::string times[] = {"22:14:15", "22:14:16", "22:14:1x", "22:14:1X", "00:00:00", "ab:CD:ef", "AB:cd:EF",
                                 "2:14:15 "};
    const std::string hosts[] = {"alpha", "Alpha", "ALPHA", "alph", "alphabet", "\xC9" "cole", "\xE9" "cole",
                                 "beta", "db-cluster-node-1.prod", "db-cluster-node-1.prod.example", "gw", "GW", "x", " beta"};
    const std::string processes[] = {"sshd[12]", "SSHD[12]", "sshd[123]", "/usr/sbin/sshd[1]", "/usr/sbin/SSHD[1]",
                                     "/usr/sbin/sshd[1]x", "/usr/sbin/cron", "postfix/smtpd[9]", "postfix/SMTPD[9]",
                                     "postfix/smtpd[99]", "crond(pam_unix)[7]", "kernel", "\x8A" "erver",
                                     "\x9A" "erver", "su", "logger\0"s, "logger"};
    const std::string users[] = {"root", "Root", "rootx", "roo", "", "r\xD6" "ot", "r\xF6" "ot"};
    const std::string messages[] = {"abc", "ABC", "abcdefgh", "abcdefgh", "abcdefghi", "ABCDEFGHI", "abcdefgh\xC4",
                                    "abcdefgh\xE4", "abcdefghabcdefgh", "abcdefghabcdefgh!", "ABCDEFGHabcdefgH",
                                    "Temp 21\xB0 M\xC3\xA4rz", "temp 21\xB0 m\xC3\xA4RZ", "x", "", "error: disk: full",
                                    "\xFF\xDF", "\xDF", "abc\0"s, "abc\0\0"s, "abcdefgh\0"s, "repeated line",
                                    "repeated line", "repeated line"};
    const char* const ends[] = {"\r\n", "\n", "\r\n", "\r"};
    std::string log;
    for (int i = 0; i < lines; ++i) {
        const uint32_t form = rng() % 20;
        std::string line;
        if (form == 0) {
            line = rng() % 2 ? "" : "   ";
        } else if (form == 1) {
            line = pick(dates) + " " + pick(times).substr(0, rng() % 9);  // too short for a time or a host
        } else if (form == 2) {
            line = pick(dates) + " " + pick(times) + " " + pick(hosts) + " " + pick(processes);  // no message
        } else {
            std::string message = pick(messages);
            if (rng() % 4 == 0)  // long shared prefixes that end in different places
                message = "pam_unix(sshd:session): session opened for user " + pick(users) +
                          (rng() % 2 ? "" : " by (uid=0)");
            line = pick(dates) + " " + pick(times) + " " + pick(hosts) + " " + pick(processes) + ":" +
                   (rng() % 3 ? " " : "") + message;
            if (form == 3)
                line = "  " + line + "  ";
        }
        log += line + ends[rng() % std::size(ends)];
    }
    return log;
}

// Less kind texts: many processes, messages with numbers and addresses early,
// words in random order, long shared starts that part late.
std::string variedLog(uint32_t seed, int lines) {
    std::mt19937 rng(seed);
    auto number = [&](uint32_t below) { return std::to_string(rng() % below); };
    auto word = [&] {
        static const char* syll[] = {"ka", "LO", "mer", "tin", "\xE4s", "vo", "rel", "Qu"};
        std::string w;
        for (uint32_t k = 1 + rng() % 3; k > 0; --k)
            w += syll[rng() % 8];
        return w;
    };
    std::string log;
    for (int i = 0; i < lines; ++i) {
        std::string process = rng() % 3 ? word() + "[" + number(100000) + "]" : "svc-" + word() + "-" + number(9);
        std::string message;
        switch (rng() % 6) {
        case 0: message = number(256) + "." + number(256) + ".1." + number(9) + " - GET /api/" + number(50); break;
        case 1: message = "pam_unix(sshd:session): session opened for user " + word() + " by (uid=" + number(3) + ")"; break;
        case 2: message = "pam_unix(sshd:session): session opened for user " + word(); break;
        case 3: message = "[" + number(100) + "." + number(1000000) + "] usb " + number(4) + "-" + number(4); break;
        default:
            for (uint32_t k = 2 + rng() % 6; k > 0; --k)
                message += word() + (rng() % 5 ? " " : ", ");
        }
        log += "Nov " + std::to_string(1 + rng() % 28) + " 10:00:" + number(60) + " h" + number(5) + " " + process +
               ": " + message + (rng() % 4 ? "\n" : "\r\n");
    }
    return log;
}

} // namespace

// One group of most of the log (sorted in place, for want of room for a
// radix sort's scratch), texts longer than 64 KiB (found again from their
// line), and equal texts: still the order of a plain stable sort.
TEST(Sorting, OneDominantGroupAndVeryLongTextsMatchAPlainStableSort) {
    std::mt19937 rng(11);
    std::string log;
    const std::string shared = "pam_unix(sshd:session): session opened for user ";
    for (int i = 0; i < 6000; ++i) {
        std::string message;
        if (i % 1000 == 500)
            message = shared + std::string(70000 + rng() % 3, char('a' + rng() % 2)) + std::to_string(rng() % 3);
        else if (rng() % 10)
            message = shared + std::to_string(rng() % 400) + (rng() % 2 ? " by (uid=" + std::to_string(rng() % 5) + ")" : "");
        else
            message = "kernel: usb " + std::to_string(rng() % 50);
        log += "Nov 12 10:00:00 h1 sshd[" + std::to_string(rng() % 7) + "]: " + message + "\n";
    }
    auto t = EventTable::build(MappedLog::fromBytes(log), EventTable::Kind::Syslog, 3);
    for (Field f : {Field::Message, Field::WholeLine})
        for (bool desc : {false, true}) {
            const RowOrder want = referenceSort(*t, f, SortType::TextNoCase, desc);
            for (int threads : {1, 4})
                for (const SortTuning& tuning : {SortTuning{0, 0, 64}, SortTuning{0, 0, 64, 2, 64}}) {
                    SCOPED_TRACE(testing::Message() << "field " << int(f) << (desc ? " desc" : " asc") << " threads "
                                                    << threads << " shared " << tuning.minSharedRun);
                    const RowOrder got = sortLines(*t, f, SortType::TextNoCase, desc, threads, tuning);
                    ASSERT_TRUE(std::equal(got.begin(), got.end(), want.begin(), want.end()));
                }
        }
}

TEST(Sorting, EveryFieldMatchesAPlainStableSort) {
    for (const bool varied : {false, true}) {
    const std::string log = varied ? variedLog(7, 3000) : generatedLog(20240611, 3000);
    const Field fields[] = {Field::State,   Field::Date,        Field::Time,      Field::Host,
                            Field::SourceIcon, Field::Source,   Field::ProcessIcon, Field::Process,
                            Field::EventNumber, Field::Message, Field::RowNumber, Field::WholeLine};
    const SortType types[] = {SortType::Numeric, SortType::TextNoCase, SortType::Icon};
    // Every way of sorting: the defaults; no dictionary and no counting;
    // packed keys too short to tell most texts apart (refined by comparing,
    // and by squeezed words); dictionaries that fill up in some threads only;
    // equal keys refined by all threads together (runs of 64 lines and more
    // on short keys, where the words often do not fit; of 300 on full keys).
    const SortTuning tunings[] = {{}, {0, 0, 64}, {0, 0, 6, SIZE_MAX}, {0, 0, 6, 2}, {40, 4, 64},
                                  {0, 0, 6, 2, 64}, {0, 0, 64, 2, 300}};
    for (EventTable::Kind kind : {EventTable::Kind::Syslog, EventTable::Kind::Plain}) {
        auto t = EventTable::build(MappedLog::fromBytes(log), kind, 3);
        ASSERT_GT(t->lineCount(), 2900u);
        for (Field f : fields) {
            // The varied log is there for the long texts.
            if (varied && f != Field::Process && f != Field::Message && f != Field::WholeLine)
                continue;
            for (SortType type : types) {
                for (bool desc : {false, true}) {
                    const RowOrder want = referenceSort(*t, f, type, desc);
                    for (int threads : {1, 2, 8})
                    for (size_t tu = 0; tu < std::size(tunings); ++tu) {
                        // Only texts are refined.
                        if (tunings[tu].minSharedRun && (type != SortType::TextNoCase || f == Field::Host ||
                                                         f == Field::Source || f == Field::EventNumber ||
                                                         f == Field::RowNumber))
                            continue;
                        SCOPED_TRACE(testing::Message() << "kind " << int(kind) << " field " << int(f) << " type "
                                                        << int(type) << (desc ? " desc" : " asc") << " threads "
                                                        << threads << " tuning " << tu);
                        const RowOrder got = sortLines(*t, f, type, desc, threads, tunings[tu]);
                        ASSERT_EQ(got.size(), want.size());
                        const auto diff = std::mismatch(got.begin(), got.end(), want.begin());
                        ASSERT_TRUE(diff.first == got.end())
                            << "first difference at row " << (diff.first - got.begin()) << ": line " << *diff.first
                            << " " << testing::PrintToString(std::string(refKey(*t, *diff.first, f, type).text))
                            << " instead of " << *diff.second << " "
                            << testing::PrintToString(std::string(refKey(*t, *diff.second, f, type).text));
                    }
                }
            }
        }
    }
    }
}
