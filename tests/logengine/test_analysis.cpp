// The analysis passes as the main window sees them: columns, status bar,
// menus, the log kind, the grid's rows and the files they leave behind.
#include "analysis_fixture.h"

#include "app/core/clock.h"
#include "app/core/globals.h"
#include "app/core/modHuntERR31.h"
#include "app/core/modRegistry.h"
#include "app/core/settings.h"
#include "app/core/uiservices.h"
#include "app/mainwindow/globals.h"

#include <QDir>
#include <QFontMetrics>
#include <QHeaderView>
#include <QFile>
#include <QLocale>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

// Allocations of one size fail on every thread but the one that armed the
// failure, as they would on a worker once memory runs out.
namespace {
// Zero means no failure is armed. Otherwise only a request of exactly this many bytes can fail.
// The size is written with release order after g_armedBy, so a thread that reads a nonzero size
// with acquire order also sees the id of the thread that armed it.
std::atomic<size_t> g_failingSize{0};
std::thread::id g_armedBy;

// Arms the failure for the length of one scope, so later code in the same test can allocate that
// size again.
struct FailingAllocation {
    explicit FailingAllocation(size_t size) {
        // The id is stored before the size is published, because failsHere compares ids only after
        // it has seen a nonzero size.
        g_armedBy = std::this_thread::get_id();
        g_failingSize.store(size, std::memory_order_release);
    }
    // Storing zero disarms. The stale g_armedBy is harmless, since failsHere tests the size first.
    ~FailingAllocation() { g_failingSize.store(0, std::memory_order_release); }
};

// True only when armed, when the size matches exactly, and when the caller is not the arming
// thread. For example, armed with 778, a 778-byte request on a worker thread gets null, the same
// request on the test thread succeeds, and a 777-byte request succeeds anywhere.
bool failsHere(size_t size) {
    const size_t failing = g_failingSize.load(std::memory_order_acquire);
    return failing != 0 && size == failing && std::this_thread::get_id() != g_armedBy;
}
} // namespace

// The nothrow form (std::stable_sort's buffer) answers null where the other
// throws. Both are replaced, so that whatever either hands out is freed by
// the allocator that made it.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // A zero-byte request asks malloc for one byte. malloc(0) may answer null, and that would read
    // as a failed allocation here.
    return failsHere(size) ? nullptr : std::malloc(size ? size : 1);
}
void* operator new(std::size_t size) {
    // The throwing form goes through the nothrow one, so both forms fail the same sizes on the
    // same threads.
    void* p = ::operator new(size, std::nothrow);
    if (!p)
        throw std::bad_alloc();
    return p;
}
// Each delete form uses std::free, because both new forms take their memory from std::malloc.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

namespace {

class Analysis : public ::testing::Test {
protected:
    void SetUp() override {
        // TearDown sets the factor back to 1 and the locale back to C, so tests outside this
        // fixture see the defaults.
        Clock::SetSpeedFactor(1000);
        // A fixed English locale makes the size panel use a decimal point ("1.5 KB").
        // LastEntryPanelAndMegabytes switches to German to see the comma.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        modMainbas::RegistryCheck();
        // Everything the passes leave behind (hosts.txt, messages-bug.txt) and the test log itself
        // live in this folder.
        QDir().mkpath(gsDataFolder() + "/Linux");
        file = gsDataFolder() + "/Linux/messages.txt";
        // The passes reach the main window only through this pointer. TearDown clears it so no
        // later code reaches the destroyed fixture.
        SetAnalysisWindow(&w);
        // Every message box is answered at once with an empty answer and recorded, so a pass never
        // waits for a user. The record starts empty in each test.
        setUiScript([](const UiRequest&) { return UiAnswer{}; });
        clearUiRecord();
        // Cleared so that each check of gsLogType shows what this test's own passes set.
        gsLogType.clear();
    }
    void TearDown() override {
        SetAnalysisWindow(nullptr);
        clearUiScript();
        Clock::SetSpeedFactor(1);
        QLocale::setDefault(QLocale::c());
    }
    // Truncates, so each call replaces the whole file. An ASSERT failure here returns from this
    // helper only, not from the test.
    void write(const QByteArray& bytes, const QString& path = {}) {
        QFile f(path.isEmpty() ? file : path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // The sequence every caller runs.
    void analyse(const QString& kind = "MESSAGES") {
        // The columns must exist before rows are counted. The first pass returns the row count the
        // grid is sized to, and only then does the second pass fill the rows.
        modMainbas::CreateNewTable(kind);
        w.grid.setDefaultRowHeight(18);
        // Only the exact string "MESSAGES" takes the syslog path. Any other kind is read as a
        // plain log.
        if (kind == "MESSAGES") {
            w.grid.setRows(modMainbas::MessagesRows(file));
            modMainbas::ShowMessages(file);
        } else {
            w.grid.setRows(modMainbas::LinuxLogfilesRows(file));
            modMainbas::ViewLinuxLogfile(file);
        }
    }
    FakeMainWindow w;
    QString file;
};

// Five CRLF lines: the third is empty, the fourth has an IP address as host and a source with
// parentheses, and the fifth has an unrecognised source.
const QByteArray kLog =
    "Oct 11 22:14:15 mybox /usr/sbin/sshd[2345]: Accepted password for root\r\n"
    "Oct 11 22:14:16 mybox postfix/smtpd[99]: connect from x\r\n"
    "\r\n"
    "Oct 11 22:14:17 10.1.2.3 crond(pam_unix)[77]: session FAILED\r\n"
    "Oct 12 08:00:01 gw unknown[12]: Error: disk\r\n";

} // namespace

TEST_F(Analysis, SyslogColumnsWidthsAndStatusBar) {
    // A stored width for the host column. The expected width of 200 for column 4 shows that it
    // overrides the default.
    modRegistry::Reg_SetString(settings::kMachineRoot, settings::kColumnsMessagesKey, "column4", "200");
    QByteArray log = kLog;
    // Pads with x's and a CRLF to exactly 1536 bytes, which is 1536 / 1024 = 1.5 KB. The padding
    // line becomes the newest event, so panel 2 shows its first six characters.
    log += QByteArray(1536 - log.size() - 2, 'x') + "\r\n";  // exactly 1,536 bytes
    write(log);
    // Writes hosts.txt, which is checked at the end of this test.
    modLinux::ExtractSources(file);
    analyse();

    const char* keys[] = {"state", "date", "time", "host", "sourceicon", "source", "processicon", "process",
                          "eventnumber", "message"};
    const int widths[] = {25, 58, 58, 200, 55, 124, 55, 144, 50, 1220};
    // Where the caption needs more room in this font the column is wider.
    const char* headers[] = {"", "date", "time", "host", "source icon", "source", "process icon", "process",
                             "event #", "message"};
    const QFontMetrics metrics(w.grid.horizontalHeader()->font());
    ASSERT_EQ(w.grid.columns(), 10);
    for (int c = 1; c <= 10; ++c) {
        EXPECT_EQ(w.grid.columnKey(c), keys[c - 1]);
        const int caption = metrics.horizontalAdvance(headers[c - 1]);
        // The configured width is expected only when the caption plus a 12-pixel margin fits in
        // it. Otherwise the test only requires that the column be wider than its caption text in
        // this font.
        if (caption + 12 <= widths[c - 1])
            EXPECT_EQ(w.grid.columnWidthPx(c), widths[c - 1]) << c;
        else
            EXPECT_GT(w.grid.columnWidthPx(c), caption) << c;
    }
    // The five lines of kLog plus the padding line.
    ASSERT_EQ(w.grid.rows(), 6);
    // Rows run newest first: row 1 is event 6 and row 6 is event 1.
    EXPECT_EQ(w.grid.cellText(1, "eventnumber"), "6");
    EXPECT_EQ(w.grid.cellText(2, "eventnumber"), "5");
    EXPECT_EQ(w.grid.cellText(2, "host"), "gw");
    EXPECT_EQ(w.grid.cellText(2, "source"), "unknown");
    // An unrecognised source gets -1, no icon.
    EXPECT_EQ(w.grid.cellIcon(2, "sourceicon"), -1);
    EXPECT_EQ(w.grid.cellText(3, "source"), "crond(pam_unix)");
    EXPECT_EQ(w.grid.cellText(4, "eventnumber"), "");  // the empty line 3
    EXPECT_EQ(w.grid.cellText(6, "source"), "sshd");
    EXPECT_EQ(w.grid.cellIcon(6, "sourceicon"), 54);
    EXPECT_EQ(w.grid.cellIcon(6, "state"), 51);
    // The syslog view selects the newest row. The plain view below selects its last row instead.
    EXPECT_EQ(w.grid.selectedRow(), 1);

    EXPECT_EQ(w.panels[1], "6/6");
    EXPECT_EQ(w.panels[2], "xxxxxx");  // the first six characters of the newest line
    EXPECT_EQ(w.panels[3], "Oct 11");
    EXPECT_EQ(w.panels[4], "1.5 KB");
    EXPECT_EQ(w.panels[5], "double click here to view the message...");
    EXPECT_EQ(w.tips[2], " last entry ");
    EXPECT_EQ(w.tips[3], " first entry ");
    EXPECT_EQ(gsLogType, "MESSAGES");
    for (const char* m : {"mnuFilter", "mnuFind", "mnuGoto", "mnuSave", "mnuReload", "mnuCloseFile"})
        EXPECT_TRUE(w.menus.value(m)) << m;
    // The default of true makes a menu that was never set fail this check.
    EXPECT_FALSE(w.menus.value("mnuViewAll", true));
    EXPECT_FALSE(w.menus.value("mnuViewFilter", true));
    EXPECT_EQ(w.menuIcons.value("mnuViewAll"), "POINT");
    EXPECT_EQ(w.menuIcons.value("mnuViewFilter"), "NOPOINT");

    // The host and source lists of the same scan.
    QFile hosts(gsDataFolder() + "/Linux/hosts.txt");
    ASSERT_TRUE(hosts.open(QIODevice::ReadOnly));
    // Each host appears once, in sorted order, with CRLF after each, even though mybox appears on
    // two lines.
    EXPECT_EQ(hosts.readAll(), "10.1.2.3\r\ngw\r\nmybox\r\n");
}

TEST_F(Analysis, LastEntryPanelAndMegabytes) {
    QByteArray log = kLog;
    const QByteArray line = "Oct 12 08:00:02 gw cron[1]: tick\r\n";
    const QByteArray head = "Oct 13 08:00:09 gw cron[1]: ";
    // Fills with short lines while more than 100 bytes are left, so the final line can be padded
    // to the exact size.
    while (log.size() + line.size() < 2500000 - 100)
        log += line;
    // 2,500,000 / 1,048,576 = 2.384, shown as "2.38 MB". This last line is dated Oct 13, so it is
    // the one panel 2 shows.
    log += head + QByteArray(2500000 - log.size() - head.size() - 2, 'y') + "\r\n";
    ASSERT_EQ(log.size(), 2500000);
    write(log);
    analyse();
    EXPECT_EQ(w.panels[4], "2.38 MB");
    EXPECT_EQ(w.panels[2], "Oct 13");
    EXPECT_GT(w.grid.rows(), 600);
    EXPECT_EQ(w.panels[1], QString::number(w.grid.rows()) + "/" + QString::number(w.grid.rows()));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Only the first pass is rerun, and it alone rewrites the size panel in the new locale's
    // format.
    modMainbas::MessagesRows(file);
    EXPECT_EQ(w.panels[4], "2,38 MB");
}

TEST_F(Analysis, LastEntryPanelTrimsOnlyBlanks) {
    // The newest event is the file's last line; a tab or no-break space
    // before its date stays, as in the grid's own date cell.
    const struct {
        QByteArray lead;
        QString shown;
    } cases[] = {{"\t", "\tOct 1"}, {"\xA0", QString(QChar(0xA0)) + "Oct 1"}, {"  ", "Oct 13"}};
    for (const auto& c : cases) {
        write(kLog + c.lead + "Oct 13 08:00:09 gw cron[1]: tick\r\n");
        analyse();
        EXPECT_EQ(w.panels[2], c.shown) << c.lead.toHex().toStdString();
    }
}

TEST_F(Analysis, MissingAndEmptyFiles) {
    QFile::remove(file);
    // A missing file still yields one row. It shows a warning and calls selectFirstLogFile once.
    EXPECT_EQ(modMainbas::MessagesRows(file), 1);
    ASSERT_EQ(uiRecord().size(), 1u);
    EXPECT_EQ(uiRecord()[0].text, "Access to logfile...\r" + file + "    \rimpossible!");
    EXPECT_EQ(uiRecord()[0].title, " Talvenor");
    EXPECT_EQ(uiRecord()[0].style, int(vbExclamation));
    EXPECT_EQ(w.logFileResets, 1);

    write("");
    analyse();
    // One (empty) grid row against zero events.
    EXPECT_EQ(w.panels[1], "1/0");
    EXPECT_EQ(w.panels[4], "0.0 KB");
    EXPECT_EQ(w.grid.rows(), 1);
    EXPECT_EQ(w.grid.cellText(1, "eventnumber"), "");
    EXPECT_EQ(gsLogType, "MESSAGES");
}

TEST_F(Analysis, FileChangedBetweenPassesShowsItAsItIsNow) {
    write(kLog);
    modMainbas::CreateNewTable("MESSAGES");
    // The first pass counts 5 rows. The file then gains two lines before the second pass runs.
    w.grid.setRows(modMainbas::MessagesRows(file));
    ASSERT_EQ(w.grid.rows(), 5);
    write(kLog + "Oct 12 08:00:03 gw01 cron[1]: six\r\nOct 12 08:00:04 gw01 cron[1]: seven\r\n");
    modMainbas::ShowMessages(file);
    // The second pass reads the file as it is now: 7 rows, with the newest added line on top.
    EXPECT_EQ(w.grid.rows(), 7);
    EXPECT_EQ(w.grid.cellText(1, "message"), "seven");
    EXPECT_EQ(w.panels[1], "7/7");
}

TEST_F(Analysis, FailedSecondPassKeepsACopyForTheBugReport) {
    write(kLog);
    const QString bug = gsDataFolder() + "/Linux/messages-bug.txt";
    // Any old copy is removed, so the read below can only find a copy this failure wrote.
    QFile::remove(bug);
    // Without a window the second pass throws before any line is worked on.
    SetAnalysisWindow(nullptr);
    EXPECT_THROW(modMainbas::ShowMessages(file), RuntimeError);
    const QString report = modHuntERR31::SavedError().ReportText;
    EXPECT_TRUE(report.contains("Method: modMainbas.ShowMessages"));
    // No line was being worked on: the line's values are empty.
    EXPECT_TRUE(report.contains("Zeile='', Datum='', Uhrzeit='', HOST='', Process='', Message='', Source=''"))
        << report.toStdString();
    QFile copy(bug);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), kLog);
}

// Memory that runs out while one line is cut (on a worker thread): the
// report names that line's values, and the program goes on.
TEST_F(Analysis, FailedLineOfTheSecondPassNamesItsValues) {
    const QByteArray host(777, 'h');
    // The bytes C3 A4 appear in the report's Message value as the one character ä, while the Zeile
    // value is compared as Latin-1 text.
    const QByteArray line = "Oct 12 08:00:02 " + host + " /usr/sbin/crond[77]: session \xC3\xA4 FAILED";
    // The blanks around the line do not reach the report: the Zeile value and the date are taken
    // without them.
    write(kLog + "  " + line + "  \r\nOct 12 08:00:03 gw cron[1]: after\r\n");
    modMainbas::CreateNewTable("MESSAGES");
    w.grid.setRows(modMainbas::MessagesRows(file));
    {
        // The host's own copy in the table is the allocation that fails.
        FailingAllocation failing(size_t(host.size()) + 1);
        // The failure on a worker thread reaches the caller as RuntimeError. Leaving the block
        // disarms the failure before analyse() below.
        EXPECT_THROW(modMainbas::ShowMessages(file), RuntimeError);
    }
    const QString report = modHuntERR31::SavedError().ReportText;
    EXPECT_TRUE(report.contains("Out of memory")) << report.toStdString();
    // The long Zeile and HOST values appear as {Text} on the Env line. Their full text is given in
    // the "Value Of" sections checked next.
    EXPECT_TRUE(report.contains("Env: Zeile={Text}, Datum='Oct 12', Uhrzeit='08:00:02', HOST={Text}, "
                                "Process='/usr/sbin/crond[77]', Message='session \u00E4 FAILED', "
                                "Source='crond'"))
        << report.toStdString();
    EXPECT_TRUE(report.contains("Value Of Zeile:\r\n      '" + QString::fromLatin1(line) + "'\r\n"))
        << report.toStdString();
    EXPECT_TRUE(report.contains("Value Of HOST:\r\n      '" + QString::fromLatin1(host) + "'"));
    // The same log analyses once memory is there again.
    analyse();
    // Five kLog lines plus the two added ones. The long-host line is the second newest, so it is
    // row 2.
    EXPECT_EQ(w.grid.rows(), 7);
    EXPECT_EQ(w.grid.cellText(2, "host"), QString::fromLatin1(host));
}

TEST_F(Analysis, BadWidthFailsTheTable) {
    // A width that is not a number makes CreateNewTable throw.
    modRegistry::Reg_SetString(settings::kMachineRoot, settings::kColumnsMessagesKey, "column2", "wide");
    EXPECT_THROW(modMainbas::CreateNewTable("MESSAGES"), RuntimeError);
    EXPECT_TRUE(modHuntERR31::SavedError().ReportText.contains("Method: modMainbas.CreateNewTable"));
    modRegistry::Reg_SetString(settings::kMachineRoot, settings::kColumnsMessagesKey, "column2", "58");
    // The kind is compared by exact case, so "messages" builds no columns at all.
    modMainbas::CreateNewTable("messages");  // other case: an empty grid
    EXPECT_EQ(w.grid.columns(), 0);
}

TEST_F(Analysis, PlainLogTopDownShadedLastRowSelected) {
    // The last line has no line ending and still becomes row 4. Leading blanks stay in the cell.
    write("  leading blanks stay\r\n\r\nthird\r\nfourth");
    w.pathText = "/var/log/boot.msg";
    // Creating the plain table already sets the panel captions, before any rows are read.
    modMainbas::CreateNewTable("LinuxLogfile");
    EXPECT_EQ(w.panels[2], "first entry");
    EXPECT_EQ(w.panels[3], "last entry ");
    EXPECT_EQ(w.tips[2], " first entry ");
    analyse("LinuxLogfile");
    ASSERT_EQ(w.grid.columns(), 2);
    EXPECT_EQ(w.grid.columnWidthPx(1), 48);
    EXPECT_EQ(w.grid.columnWidthPx(2), 4096);
    ASSERT_EQ(w.grid.rows(), 4);
    // Plain logs run top-down: column 1 is the line number, starting at 1 on row 1.
    EXPECT_EQ(w.grid.cellText(1, 1), "1");
    EXPECT_EQ(w.grid.cellText(1, 2), "  leading blanks stay");
    EXPECT_EQ(w.grid.cellText(2, 2), "");
    EXPECT_EQ(w.grid.cellText(4, 2), "fourth");
    EXPECT_EQ(w.grid.cellIcon(1, 1), -1);
    const auto* m = w.grid.eventModel();
    EXPECT_FALSE(m->data(m->index(0, 1), logengine::EventTableModel::BackRgbRole).isValid());
    // Model row 1 (grid row 2) gets the shade while row 0 has none, so every second row is shaded.
    EXPECT_EQ(m->data(m->index(1, 1), logengine::EventTableModel::BackRgbRole).toUInt(), 0xC9DCF8u);
    EXPECT_EQ(w.grid.selectedRow(), 4);
    EXPECT_EQ(gsLogType, "LinuxLogfile");
    EXPECT_EQ(w.panels[1], "4/4");
    // The path comes from plainLogPathText().
    EXPECT_EQ(w.panels[5], " Linux Logfile:   /var/log/boot.msg");
    EXPECT_EQ(w.panels[2], "first entry");
    // Filter and Save are turned off for plain logs, while Goto stays on.
    EXPECT_FALSE(w.menus.value("mnuFilter", true));
    EXPECT_FALSE(w.menus.value("mnuSave", true));
    EXPECT_TRUE(w.menus.value("mnuGoto"));
}

TEST_F(Analysis, RedGridRowColoursColumnsTwoToTen) {
    modMainbas::CreateNewTable("MESSAGES");
    w.grid.setRows(2);
    // Grid row 2 is model row 1. Model columns 1 to 9 are grid columns 2 to 10. Column 0 and the
    // other rows keep no colour.
    modLinux::RedGridRow(2);
    const auto* m = w.grid.eventModel();
    EXPECT_FALSE(m->data(m->index(1, 0), logengine::EventTableModel::ForeRgbRole).isValid());
    for (int c = 1; c < 10; ++c) {
        EXPECT_EQ(m->data(m->index(1, c), logengine::EventTableModel::ForeRgbRole).toUInt(), 0xFF0000u);
        EXPECT_EQ(m->data(m->index(1, c), logengine::EventTableModel::BackRgbRole).toUInt(), 0xFFC0C0u);
    }
    EXPECT_FALSE(m->data(m->index(0, 3), logengine::EventTableModel::BackRgbRole).isValid());
}
