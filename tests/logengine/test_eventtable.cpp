// The analysed table: line cutting, cells, lists, bad input and sorting.
#include "app/logs/engine/eventsort.h"
#include "app/logs/engine/eventtable.h"
#include "app/logs/engine/hostlists.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <chrono>
#include <thread>

#include <fstream>
#include <sys/mman.h>
#include <unistd.h>

using namespace logengine;

namespace {

// Builds a Syslog table straight from in-memory bytes, with no file behind it. The empty plan
// braces leave the cutting to the build, and `lists` is passed on unchanged as its fifth argument.
std::unique_ptr<EventTable> syslog(std::string_view bytes, bool lists = false, int threads = 3) {
    return EventTable::build(MappedLog::fromBytes(bytes), EventTable::Kind::Syslog, threads, {}, lists);
}

// A failed open is only a non-fatal expectation here, so the test still gets a string back and
// goes on to its comparison.
std::string readFile(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll().toStdString();
}

// The ASSERT inside this void helper returns from the helper alone, not from the test. Truncate
// lets a later write to the same path leave no tail of the longer text it replaces.
void writeFile(const QString& path, std::string_view bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes.data(), qint64(bytes.size()));
}

} // namespace

// Each CRLF, lone LF and lone CR ends exactly one line, and trailing bytes without an end still
// make a line. For example, "a\r\r\nb" is a (CR), empty (CRLF), b = 3, and "a\n\rb" is a (LF),
// empty (CR), b = 3. Both thread counts must agree.
TEST(LineCutting, EveryLineEndCountsOnce) {
    struct Case {
        std::string bytes;
        uint64_t lines;
    };
    const Case cases[] = {{"", 0},           {"a", 1},          {"a\r\n", 1},      {"a\n", 1},
                          {"a\r", 1},        {"a\r\nb", 2},     {"\r\n", 1},       {"a\r\r\nb", 3},
                          {"\n\n\n", 3},     {"a\n\rb", 3},     {"\r\n\r\n", 2},   {std::string(5000, 'x') + "\r", 1}};
    for (const Case& c : cases) {
        for (int threads : {1, 4}) {
            const linescan::Plan p = linescan::plan(c.bytes.data(), c.bytes.size(), threads);
            EXPECT_EQ(p.lines(), c.lines) << testing::PrintToString(c.bytes);
        }
    }
}

TEST(LineCutting, PiecesSplitCrLfCorrectly) {
    // Many pieces of a few MB: line ends must never be counted twice where a
    // piece boundary falls between CR and LF.
    std::string big;
    // The repeating pattern "x\r\n", 77 y's + "\r", then "\n" splits a CRLF across two appends.
    // Over 13 MiB and four pieces, some piece boundary can land between that CR and LF.
    for (int i = 0; big.size() < (13u << 20); ++i)
        big += (i % 3 == 0 ? std::string("x\r\n") : i % 3 == 1 ? std::string(77, 'y') + "\r" : std::string("\n"));
    // Counts each LF, and each CR not directly followed by LF: the same rule the planner and the
    // table are held to.
    uint64_t expected = 0;
    for (size_t i = 0; i < big.size(); ++i)
        if (big[i] == '\n' || (big[i] == '\r' && (i + 1 >= big.size() || big[i + 1] != '\n')))
            ++expected;
    EXPECT_EQ(linescan::plan(big.data(), big.size(), 4).lines(), expected);
    auto t = syslog(big, false, 4);
    EXPECT_EQ(t->lineCount(), expected);
    EXPECT_EQ(t->rawLine(1), std::string(77, 'y'));
}

TEST(LineCutting, LastLineLongerThanAPieceWithoutLineEnd) {
    // The last line has 40 bytes and no line end, while the plan is cut with 4 as its last
    // argument. The line must still come back whole and be parsed into a non-empty record.
    const std::string log = "ab\r\n" + std::string(40, 'z');
    auto mapped = MappedLog::fromBytes(log);
    linescan::Plan plan = linescan::plan(mapped->data(), mapped->size(), 2, {}, 4);
    ASSERT_EQ(plan.lines(), 2u);
    auto t = EventTable::build(mapped, EventTable::Kind::Syslog, 2, plan);
    EXPECT_EQ(t->rawLine(1), std::string(40, 'z'));
    EXPECT_FALSE(t->record(1).empty());
}

// Work handed to the kept workers only when they are idle: from inside one
// of their passes it is refused (and the caller does it alone), never run on
// threads of its own nor waited for.
TEST(LineCutting, IdleWorkersOnlyTakeWorkBetweenPasses) {
    // With no pass running, all six tasks run and the call reports true.
    std::atomic<int> ran{0};
    EXPECT_TRUE(linescan::parallelForIfIdle(6, 3, [&](int) { ++ran; }));
    EXPECT_EQ(ran.load(), 6);
    std::atomic<int> refused{0}, inner{0};
    // Inside each of the four outer tasks the idle-only call is refused. So every task counts one
    // refusal and the inner body never runs.
    linescan::parallelFor(4, 2, [&](int) {
        if (!linescan::parallelForIfIdle(3, 2, [&](int) { ++inner; }))
            ++refused;
    });
    EXPECT_EQ(refused.load(), 4);
    EXPECT_EQ(inner.load(), 0);
    // A single task is not handed out at all. The call returns false and runs nothing, leaving the
    // count at six.
    EXPECT_FALSE(linescan::parallelForIfIdle(1, 4, [&](int) { ++ran; }));  // one task: the caller's own
    EXPECT_EQ(ran.load(), 6);
}

TEST(EventTable, CellsOfEveryField) {
    const std::string log =
        "Oct 11 22:14:15 mybox /usr/sbin/sshd[2345]: Accepted password for root\r\n"
        "Oct 11 22:14:16 mybox postfix/smtpd[99]: connect from x: Error on line\r\n"
        "\r\n"
        "   \r\n"
        "Oct 11 22:14:17 10.1.2.3 crond(pam_unix)[77]: session FAILED\r\n"
        "Oct 11 22:14:18 ab unknown[12]: something failed\r\n"
        "Oct 11 22:14:19 mybox unknown[12]: message\r\n"
        "  Oct 11 22:14:20 mybox kernel: Temp 21\xC2\xB0 M\xC3\xA4rz  \r\n"
        "Oct 11 22:14:21 mybox failure-daemon: all fine\n"
        "short";
    auto t = syslog(log);
    ASSERT_EQ(t->lineCount(), 10u);
    struct Row {
        const char *date, *time, *host, *source, *process, *message;
        int sourceIcon;
        bool red;
    };
    const Row rows[] = {
        {"Oct 11", "22:14:15", "mybox", "sshd", "/usr/sbin/sshd[2345]", "Accepted password for root", 54, false},
        {"Oct 11", "22:14:16", "mybox", "smtpd", "postfix/smtpd[99]", "connect from x: Error on line", 52, true},
        {"", "", "", "", "", "", -1, false},
        {"", "", "", "", "", "", -1, false},
        {"Oct 11", "22:14:17", "10.1.2.3", "crond(pam_unix)", "crond(pam_unix)[77]", "session FAILED", 99, true},
        {"Oct 11", "22:14:18", "ab", "unknown", "", "", -1, false},
        {"Oct 11", "22:14:19", "mybox", "unknown", "unknown[12]", "message", -1, false},
        {"Oct 11", "22:14:20", "mybox", "kernel", "kernel", "Temp 21\xB0 M\xE4rz", 93, false},
        {"Oct 11", "22:14:21", "mybox", "failure-daemon", "failure-daemon", "all fine", 52, false},
        {"", "", "", "unknown", "", "", -1, false},
    };
    for (uint64_t i = 0; i < 10; ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(t->cellText(i, Field::Date), r.date);
        EXPECT_EQ(t->cellText(i, Field::Time), r.time);
        EXPECT_EQ(t->cellText(i, Field::Host), r.host);
        EXPECT_EQ(t->cellText(i, Field::Source), r.source);
        EXPECT_EQ(t->cellText(i, Field::Process), r.process);
        EXPECT_EQ(t->cellText(i, Field::Message), r.message);
        EXPECT_EQ(t->cellIcon(i, Field::SourceIcon), r.sourceIcon);
        EXPECT_EQ(t->redRow(i), r.red);
        const bool empty = i == 2 || i == 3;
        // Event numbers are 1-based line numbers, shown only on non-empty lines.
        EXPECT_EQ(t->cellText(i, Field::EventNumber), empty ? "" : std::to_string(i + 1));
        EXPECT_EQ(t->cellIcon(i, Field::State), empty ? -1 : 51);
        EXPECT_EQ(t->cellIcon(i, Field::ProcessIcon), empty ? -1 : 53);
    }
    // The raw line keeps the blanks and the original UTF-8 bytes that the message cell above does
    // not.
    EXPECT_EQ(t->rawLine(7), "  Oct 11 22:14:20 mybox kernel: Temp 21\xC2\xB0 M\xC3\xA4rz  ");
}

TEST(EventTable, BadInput) {
    // NUL bytes, invalid UTF-8, a 1 MB line and no final line end.
    std::string log("Oct 11 22:14:15 ho\0st prog: nul\0inside error\n", 45);
    log += "Oct 11 22:14:15 host pr\xFF\xFEog: \xE9\xC3(\n";
    log += "Oct 11 22:14:15 host big: " + std::string(1 << 20, 'z') + "\n";
    log += "Oct 11 22:14:15 host last: no line end";
    auto t = syslog(log);
    ASSERT_EQ(t->lineCount(), 4u);
    EXPECT_EQ(t->cellText(0, Field::Host), std::string("ho\0st", 5));
    EXPECT_EQ(t->cellText(0, Field::Message), std::string("nul\0inside error", 16));
    EXPECT_TRUE(t->redRow(0));
    EXPECT_EQ(t->cellText(1, Field::Source), "pr\xFF\xFEog");
    // A 1 MiB message is kept whole, not cut short.
    EXPECT_EQ(t->cellText(2, Field::Message).size(), size_t(1) << 20);
    EXPECT_EQ(t->cellText(3, Field::Message), "no line end");
    EXPECT_EQ(syslog("")->lineCount(), 0u);
}

TEST(EventTable, PlainViewKeepsLinesAsRead) {
    // The plain view keeps lines as read, blanks included. A lone CR ends "third  ", and the
    // row-number cell is the 1-based line number as text.
    auto t = EventTable::build(MappedLog::fromBytes("  lead\r\n\r\nthird  \rfourth"), EventTable::Kind::Plain, 2);
    ASSERT_EQ(t->lineCount(), 4u);
    EXPECT_EQ(t->cellText(0, Field::WholeLine), "  lead");
    EXPECT_EQ(t->cellText(1, Field::WholeLine), "");
    EXPECT_EQ(t->cellText(2, Field::WholeLine), "third  ");
    EXPECT_EQ(t->cellText(3, Field::RowNumber), "4");
}

// The user quit: a second pass told to stop takes no further piece of the
// log and gives back no table, in either view.
TEST(EventTable, StoppedPassTakesNoPieceAndGivesNoTable) {
    std::string log;
    for (int i = 0; i < 200; ++i)
        log += "Jan 12 10:00:01 web01 kernel: line " + std::to_string(i) + "\r\n";
    auto mapped = MappedLog::fromBytes(log);
    // The 256 given to plan makes more than ten pieces from the 200 lines, so a stop has many
    // pieces it could still take.
    const linescan::Plan plan = linescan::plan(mapped->data(), mapped->size(), 3, {}, 256);
    ASSERT_GT(plan.bounds.size(), 10u);
    for (EventTable::Kind kind : {EventTable::Kind::Syslog, EventTable::Kind::Plain}) {
        SCOPED_TRACE(kind == EventTable::Kind::Syslog ? "syslog" : "plain");
        Progress going;
        auto whole = EventTable::build(mapped, kind, 3, plan, false, &going);
        ASSERT_NE(whole, nullptr);
        EXPECT_EQ(whole->lineCount(), 200u);
        // An unstopped pass reports every byte of the log as done.
        EXPECT_EQ(going.bytesDone.load(), log.size());

        Progress stopped;
        stopped.stop = true;
        // With stop set before the build starts, the build returns null and bytesDone stays zero,
        // so no piece was taken at all.
        EXPECT_EQ(EventTable::build(mapped, kind, 3, plan, false, &stopped), nullptr);
        EXPECT_EQ(stopped.bytesDone.load(), 0u) << "a piece was cut after the stop";
    }
}

TEST(HostLists, FilesByteForByte) {
    const std::string log =
        "Oct 11 22:14:15 Mailhub sshd[1234]: a\r\n"
        "Oct 11 22:14:15 mailhub sshd[99]: b\r\n"
        "Oct 11 22:14:15 Mailhub /usr/sbin/cron[5]: c\r\n"
        "Oct 11 22:14:15 ab  lead: two blanks after the host\r\n"
        "Oct 11 22:14:15 gw Postfix/SMTPD[7]: d\r\n"
        "Oct 11 22:14:15 gw no colon at all\r\n"
        "short line\r\n"
        "Oct 11 22:14:15 10.0.0.1 kernel: e\r\n"
        "Oct 11 22:14:15 Mailhub sshd[1234]: again\r\n";
    QTemporaryDir dir;
    const QString file = dir.path() + "/messages.txt";
    // allhosts.txt is planted beforehand so the test can check that extraction removes it.
    writeFile(file, log);
    writeFile(dir.path() + "/allhosts.txt", "stale");
    // Two rounds show that a rerun over existing output files writes the same bytes.
    for (int round = 0; round < 2; ++round) {
        auto t = modLinux::ExtractSources(file.toStdString(), dir.path().toStdString());
        ASSERT_TRUE(t);
        // Hosts are deduplicated and CRLF-terminated, in case-blind order. "Mailhub" and "mailhub"
        // both stay, with the upper-case one first. The short line adds no host.
        EXPECT_EQ(readFile(dir.path() + "/hosts.txt"), "10.0.0.1\r\nab\r\ngw\r\nMailhub\r\nmailhub\r\n");
        // The doubled blank after host "ab" leaves a source with a leading blank, which sorts
        // first. The path before cron is dropped. Postfix/SMTPD adds no entry besides smtpd, and
        // the line without a colon adds no source.
        EXPECT_EQ(readFile(dir.path() + "/sources.txt"), " lead\r\ncron\r\nkernel\r\nsmtpd\r\nsshd\r\n");
        EXPECT_FALSE(QFile::exists(dir.path() + "/allhosts.txt"));
        EXPECT_FALSE(QFile::exists(dir.path() + "/allsources.txt"));
    }
    // Short lines only: both lists empty; a missing or empty file: none at all.
    writeFile(file, "tiny\r\nlines\r\n");
    // A file of short lines still counts as success but writes empty lists. An empty file returns
    // false and also removes the hosts.txt left by the earlier runs.
    EXPECT_TRUE(modLinux::ExtractSources(file.toStdString(), dir.path().toStdString()));
    EXPECT_EQ(readFile(dir.path() + "/hosts.txt"), "");
    EXPECT_EQ(readFile(dir.path() + "/sources.txt"), "");
    writeFile(file, "");
    EXPECT_FALSE(modLinux::ExtractSources(file.toStdString(), dir.path().toStdString()));
    EXPECT_FALSE(QFile::exists(dir.path() + "/hosts.txt"));
}

TEST(MappedLog, FileTruncatedWhileShownReadsAsZeros) {
    QTemporaryDir dir;
    const QString file = dir.path() + "/messages.txt";
    std::string log;
    for (int i = 0; i < 20000; ++i)
        log += "Oct 11 22:14:15 host prog[1]: line " + std::to_string(i) + "\r\n";
    writeFile(file, log);
    MappedLog::Status st;
    auto mapped = MappedLog::open(file.toStdString(), &st);
    ASSERT_TRUE(mapped);
    auto t = EventTable::build(mapped, EventTable::Kind::Syslog, 2);
    ASSERT_EQ(t->lineCount(), 20000u);
    EXPECT_FALSE(mapped->changedOnDisk());
    ASSERT_EQ(truncate(file.toLocal8Bit().constData(), 100), 0);
    EXPECT_TRUE(mapped->changedOnDisk());
    // Reading the vanished part neither crashes nor invents text.
    const std::string msg = t->cellText(19999, Field::Message);
    EXPECT_TRUE(mapped->stale());
    EXPECT_EQ(msg.find_first_not_of('\0'), std::string::npos);
    EXPECT_EQ(t->cellText(0, Field::Message), "line 0");
    // A missing path returns nothing and reports the Missing status.
    EXPECT_FALSE(MappedLog::open((dir.path() + "/none").toStdString(), &st));
    EXPECT_EQ(st, MappedLog::Status::Missing);
}

// Once its pages are mapped, passes read the log from memory instead of
// copying it; the bytes are the same, and a file shrunk after that still
// reads as zeros where it lost them.
TEST(MappedLog, WarmLogIsReadFromMemoryWithTheSameBytes) {
    QTemporaryDir dir;
    const QString file = dir.path() + "/messages.txt";
    std::string log;
    for (int i = 0; i < 50000; ++i)
        log += "Oct 11 22:14:15 host prog[1]: line " + std::to_string(i) + "\n";
    writeFile(file, log);
    auto mapped = MappedLog::open(file.toStdString());
    ASSERT_TRUE(mapped);
    std::string buf;
    // The read range ends before its second offset, so 10..5000 gives 4990 bytes.
    EXPECT_EQ(mapped->read(10, 5000, buf), log.substr(10, 4990));
    EXPECT_FALSE(mapped->warm());
    MappedLog::warmInBackground(mapped);
    // Polls for up to 1000 × 10 ms while the background warm-up maps the pages.
    for (int i = 0; i < 1000 && !mapped->warm(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(mapped->warm());
    // Once warm, the view points into the mapping itself, and an end past the file is clamped to
    // the file's size.
    const std::string_view v = mapped->read(10, log.size() + 99, buf);
    EXPECT_EQ(v.data(), mapped->data() + 10);
    EXPECT_EQ(v, std::string_view(log).substr(10));
    ASSERT_EQ(truncate(file.toLocal8Bit().constData(), 100), 0);
    // After shrinking the file to 100 bytes, its last 50 bytes read as zeros and the mapping
    // reports stale.
    const std::string_view tail = mapped->read(log.size() - 50, log.size(), buf);
    ASSERT_EQ(tail.size(), 50u);
    EXPECT_EQ(tail.find_first_not_of('\0'), std::string::npos);
    EXPECT_TRUE(mapped->stale());
}

TEST(Sorting, ColumnsAndTies) {
    const std::string log =
        "Oct 11 22:14:15 beta sshd[1]: Zulu message\r\n"     // 0
        "Oct 11 22:14:16 Alpha cron[2]: alpha message\r\n"   // 1
        "Oct 11 22:14:17 alpha kernel: Alpha message\r\n"    // 2
        "\r\n"                                                // 3
        "Oct 11 22:14:18 gamma sshd[3]: alpha message but longer than eight\r\n"  // 4
        "Oct 11 22:14:19 beta sshd[4]: alpha message but longer than eighT\r\n";  // 5
    auto t = syslog(log);
    using V = RowOrder;
    EXPECT_EQ(sortLines(*t, Field::EventNumber, SortType::Numeric, true, 2), (V{5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(sortLines(*t, Field::EventNumber, SortType::Numeric, false, 2), (V{0, 1, 2, 3, 4, 5}));
    // Equal texts: newest line first, in both directions.
    EXPECT_EQ(sortLines(*t, Field::Message, SortType::TextNoCase, false, 2), (V{3, 2, 1, 5, 4, 0}));
    EXPECT_EQ(sortLines(*t, Field::Message, SortType::TextNoCase, true, 2), (V{0, 5, 4, 2, 1, 3}));
    // Hosts differing only in case fall back to byte order, so "Alpha" (1) comes before "alpha"
    // (2). The exact tie "beta" keeps newest first: 5, then 0.
    EXPECT_EQ(sortLines(*t, Field::Host, SortType::TextNoCase, false, 2), (V{3, 1, 2, 5, 0, 4}));
    EXPECT_EQ(sortLines(*t, Field::Source, SortType::TextNoCase, false, 2), (V{3, 1, 2, 5, 4, 0}));
    // The empty line's icon sorts first, then the three sshd lines newest first, then cron and
    // kernel.
    EXPECT_EQ(sortLines(*t, Field::SourceIcon, SortType::Icon, false, 2), (V{3, 5, 4, 0, 1, 2}));
}

TEST(QuickSortStrings, SortsInPlaceWithoutRegardToCaseBetweenBounds) {
    struct Case {
        QStringList in;
        qsizetype low, high;
        QStringList out;
    };
    // In these cases -1 for both bounds sorts the whole list, and the bounds are inclusive: 1..2
    // swaps only "c" and "b".
    const Case cases[] = {
        {{"var", "Etc", "home", "bin", "Opt"}, -1, -1, {"bin", "Etc", "home", "Opt", "var"}},
        {{"b", "a"}, -1, -1, {"a", "b"}},
        {{"only"}, -1, -1, {"only"}},
        {{}, -1, -1, {}},
        {{"d", "c", "b", "a"}, 1, 2, {"d", "b", "c", "a"}},  // between the bounds only
        {{"z", "y"}, 1, 1, {"z", "y"}},                      // a range of one stays
    };
    for (const Case& c : cases) {
        QStringList arr = c.in;
        modLinux::QuickSortStrings(arr, c.low, c.high);
        EXPECT_EQ(arr, c.out) << c.in.join(",").toStdString();
    }
    // Many texts, already sorted and reversed: no deep recursion, every text kept.
    QStringList many;
    // Zero padding to five digits makes text order match numeric order, so the sorted result
    // equals the list as built.
    for (int i = 0; i < 20000; ++i)
        many << QStringLiteral("/srv/%1").arg(i, 5, 10, QLatin1Char('0'));
    QStringList reversed(many.rbegin(), many.rend());
    modLinux::QuickSortStrings(reversed);
    EXPECT_EQ(reversed, many);
}
