// Finding text and dates over the model's rows: the fast byte search must
// give the same row as a plain QString search of every shown cell would.
#include "app/logs/engine/eventmodel.h"
#include "app/logs/engine/eventsearch.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QStringMatcher>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <random>

using namespace logengine;

namespace {

const char* kKeys[] = {"state", "date", "time", "host", "sourceicon", "source", "processicon", "process",
                       "eventnumber", "message"};
constexpr int kDateCol = 1, kHostCol = 3, kMessageCol = 9;

void addSyslogColumns(EventTableModel& m) {
    for (const char* k : kKeys) {
        GridColumn c;
        c.key = k;
        m.addColumn(c);
    }
}

// About 40,000 lines: enough for the search to run on several threads. The
// texts the tests look for sit in known places between filler lines.
std::string makeLog() {
    std::mt19937 rng(7);
    const char* months[] = {"Oct", "Nov", "oct", "Dec"};
    const char* special[] = {
        "Oct  1 10:00:00 gw sshd[1]: Fehler \xC3\xA4rger gro\xC3\x9F\r\n",       // shown repaired: ärger
        "Oct  1 10:00:01 gw kernel: \xC2\xA0no\xC2" "break here\r\n",                 // shown: \xA0nobreak here
        "Oct  1 10:00:02 Needlehost cron[2]: nothing to see\r\n",                 // only the host holds it
        "Oct  1 10:00:03 gw needle: x\r\n",                                        // only the process holds it
        "Oct  1 10:00:04 gw su: NEEDLE in the message\r\n",
        "Oct  1 10:00:05 gw su: \x8A" "CHWARZ und \x9F" "\r\n",                    // Š and Ÿ
        "Oct  1 10:00:06 gw su: tab\there and ctrl\x01 byte\r\n",
        "Oct  1 10:00:07 gw su: ends with needl\r\n",
        "   \r\n",
        "short\r\n",
        "Oct  1 10:00:08 gw justhost\r\n",
    };
    std::string log;
    for (int i = 0; i < 40000; ++i) {
        if (i % 997 == 0) {
            log += special[(i / 997) % std::size(special)];
            continue;
        }
        char line[160];
        std::snprintf(line, sizeof line, "%s %2d %02d:%02d:%02d host%u daemon%u[%u]: filler message %u\r\n",
                      months[(i / 5000) % 4], 1 + int(rng() % 28), int(rng() % 24), int(rng() % 60),
                      int(rng() % 60), unsigned(rng() % 9), unsigned(rng() % 5), unsigned(rng() % 1000),
                      unsigned(rng() % 100000));
        log += line;
    }
    return log;
}

qint64 referenceFind(const EventTableModel& m, int col, const QString& text, qint64 from, int dir) {
    const QStringMatcher matcher(text, Qt::CaseInsensitive);
    for (qint64 r = dir > 0 ? from + 1 : from - 1; r >= 0 && r < m.rows(); r += dir)
        if (m.rowVisible(r) && matcher.indexIn(m.cellText(r, col)) >= 0)
            return r;
    return -1;
}

qint64 referenceDate(const EventTableModel& m, const QString& d, qint64 last) {
    for (qint64 r = 0; r <= last && r < m.rows(); ++r)
        if (m.rowVisible(r) && m.cellText(r, kDateCol).toLower().trimmed() == d)
            return r;
    return -1;
}

struct Fixture {
    EventTableModel m;
    std::shared_ptr<EventTable> t;
    explicit Fixture(const std::string& log, EventTable::Kind kind = EventTable::Kind::Syslog) {
        t = EventTable::build(MappedLog::fromBytes(log), kind, 3);
        if (kind == EventTable::Kind::Syslog) {
            addSyslogColumns(m);
        } else {
            for (const char* k : {"col1", "col2"}) {
                GridColumn c;
                c.key = k;
                m.addColumn(c);
            }
        }
        m.setRows(qint64(t->lineCount()));
        m.setTable(t);
    }
};

} // namespace

TEST(TextMatcher, FoldsCaseAsQtDoesOverTheCodePage) {
    struct Case {
        QString needle;
        std::string hay;
        size_t at;
    };
    const size_t no = std::string_view::npos;
    const Case cases[] = {
        {"abc", "xxABCxx", 2},
        {QString::fromUtf8("ärger"), "\xC4RGER", 0},     // Ä/ä
        {QString::fromUtf8("šchwarz"), "\x8A" "CHWARZ", 0},  // Š/š live at 0x8A/0x9A
        {QString::fromUtf8("ÿ"), "\x9F", 0},               // Ÿ folds to ÿ
        {QString::fromUtf8("μ"), "\xB5", 0},               // the micro sign folds to Greek mu
        {QString::fromUtf8("K"), "k", 0},                  // the Kelvin sign folds to k
        {QString::fromUtf8("€"), "a\x80", 1},
        {QString::fromUtf8("\u2401"), "a\x01", 1},         // control bytes show as their pictures
        {QString::fromUtf8("Ω"), "\xD8", no},              // no byte folds to omega
        {"needle", "needl", no},
        {"x", "", no},
        {"", "abc", 0},
        // Long hays: the sixteen-at-a-time loop and its tail.
        {"zz", std::string(40, 'a') + "ZZ", 40},
        {"zz", std::string(15, 'a') + "zZ" + std::string(40, 'a'), 15},
        {"abcdefghijklmnopqrstuvwxyz0123", std::string(33, '-') + "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", 33},
        {"aXa", std::string(64, 'a'), no},
    };
    for (const Case& c : cases) {
        const TextMatcher m(c.needle);
        EXPECT_EQ(m.find(c.hay), c.at) << c.needle.toStdString() << " in " << c.hay;
        // The same answer as Qt on the text the grid shows.
        const qsizetype qt = QStringMatcher(c.needle, Qt::CaseInsensitive)
                                 .indexIn(QString::fromLatin1(c.hay.data(), qsizetype(c.hay.size())));
        if (c.hay.find_first_of("\x80\x8A\x9F\x01") == std::string::npos) {
            EXPECT_EQ(qt < 0 ? no : size_t(qt), c.at) << c.needle.toStdString();
        }
    }
}

TEST(ModelSearch, FindsWhatACellByCellSearchFinds) {
    Fixture f(makeLog());
    EventTableModel& m = f.m;
    const qint64 rows = m.rows();
    const QString needles[] = {"needle", "NEEDLE in", QString::fromUtf8("ärger"), "nobreak", "Needlehost",
                               QString::fromUtf8("šchwarz ÿ"), "tab\there", QString::fromUtf8("ctrl\u2401"),
                               "filler message 4242", "gw su", "no such text", "d", ": "};
    const qint64 froms[] = {-1, 0, 5000, rows / 2, rows - 1, rows};
    auto checkAll = [&](const char* state) {
        for (const QString& n : needles)
            for (qint64 from : froms)
                for (int dir : {+1, -1}) {
                    if (dir > 0 && from >= rows)
                        continue;
                    const qint64 start = dir > 0 ? from : std::max<qint64>(from, 0);
                    ASSERT_EQ(m.findText(kMessageCol, n, start, dir), referenceFind(m, kMessageCol, n, start, dir))
                        << state << ": " << n.toStdString() << " from " << from << " dir " << dir;
                }
        for (const QString& n : {QString("host3"), QString("NEEDLEHOST")})
            ASSERT_EQ(m.findText(kHostCol, n, -1, +1), referenceFind(m, kHostCol, n, -1, +1)) << state;
    };
    checkAll("newest first");
    // Hidden rows are skipped; a text set on a cell wins over the log's.
    for (qint64 r = 0; r < rows; r += 3)
        m.setRowVisible(r, false);
    m.setCellText(rows - 2, kMessageCol, "Pinned NEEDLE");
    m.setCellText(rows - 5, kMessageCol, "pinned");
    checkAll("filtered");
    m.sortRows(kHostCol, SortType::TextNoCase, false);
    checkAll("sorted by host");
    EXPECT_EQ(m.findText(kMessageCol, "x", -1, +1), referenceFind(m, kMessageCol, "x", -1, +1));
}

TEST(ModelSearch, PlainViewSearchesWholeLines) {
    Fixture f("first Line\nsecond\r\n\r\nthird LINE here\n", EventTable::Kind::Plain);
    EXPECT_EQ(f.m.findText(1, "line", -1, +1), 0);
    EXPECT_EQ(f.m.findText(1, "line", 0, +1), 3);
    EXPECT_EQ(f.m.findText(1, "line", 3, +1), -1);
    EXPECT_EQ(f.m.findText(1, "line", 3, -1), 0);
    EXPECT_EQ(f.m.findText(0, "4", -1, +1), 3);  // the row number column
}

TEST(ModelSearch, GoToDateMatchesTheTrimmedLowerCaseDateCell) {
    std::string log = makeLog();
    // More distinct dates than the table keeps ids for: those lines are read again.
    for (int i = 0; i < 9000; ++i)
        log += "Z" + std::to_string(10000 + i) + " 10:00:00 gw x: y\r\n";
    log += "Z19000\r\n";
    Fixture f(log);
    EventTableModel& m = f.m;
    const qint64 rows = m.rows();
    const QString dates[] = {"oct  1", "oct 1", "nov 17", "dec 28", "z18999", "z19000", "z10000",
                             "short", "", "october", "oct"};
    auto checkAll = [&](const char* state) {
        for (const QString& d : dates)
            for (qint64 last : {qint64(100), rows / 2, rows - 1})
                ASSERT_EQ(m.findDate(kDateCol, d, last), referenceDate(m, d, last))
                    << state << ": " << d.toStdString() << " up to " << last;
    };
    checkAll("newest first");
    for (qint64 r = 0; r < rows; r += 2)
        m.setRowVisible(r, false);
    checkAll("filtered");
    m.sortRows(kMessageCol, SortType::TextNoCase, true);
    checkAll("sorted by message");
}

TEST(ModelSearch, RowOfLineFollowsTheSort) {
    Fixture f(makeLog());
    EventTableModel& m = f.m;
    const qint64 rows = m.rows();
    for (qint64 line : {qint64(0), qint64(12345), rows - 1}) {
        EXPECT_EQ(m.rowOfLine(line), rows - 1 - line);
        m.sortRows(kMessageCol, SortType::TextNoCase, false);
        const qint64 r = m.rowOfLine(line);
        ASSERT_GE(r, 0);
        EXPECT_EQ(m.lineOfRow(r), line);
        m.clearSort();
    }
    EXPECT_EQ(m.rowOfLine(rows), -1);
    EXPECT_EQ(m.rowOfLine(-1), -1);
}

TEST(ModelVisibility, ViewsFollowHiddenRowsAndKeepTheCurrentRow) {
    Fixture f(makeLog());
    EventTableModel& m = f.m;
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const qint64 rows = m.rows();
    QPersistentModelIndex current = m.index(int(rows - 9), 2);  // an odd row: it stays
    for (qint64 r = 0; r < rows; r += 2)
        m.setRowVisible(r, false);
    // Nothing reaches the views until the changes are published at once.
    EXPECT_EQ(m.rowCount(), rows);
    m.publishVisibility();
    EXPECT_EQ(m.rowCount(), rows / 2);
    ASSERT_TRUE(current.isValid());
    EXPECT_EQ(m.rowOfViewRow(current.row()), rows - 9);
    EXPECT_EQ(m.viewRowOfRow(4), -1);
    EXPECT_EQ(m.viewRowOfRow(5), 2);
    EXPECT_EQ(m.data(m.index(2, 9)).toString(), m.cellText(5, 9));
    // Hiding the current row takes it away; showing all brings every row.
    m.setRowVisible(m.rowOfViewRow(current.row()), false);
    m.publishVisibility();
    EXPECT_FALSE(current.isValid());
    m.showAllRows();
    EXPECT_EQ(m.rowCount(), rows);
    EXPECT_TRUE(m.rowVisible(0));
}

TEST(EventTableBuild, HostsAndDatesStayRightAcrossPiecesOfOneWorker) {
    // Pieces of one line each, read from a file into one reused buffer: the
    // last host and date of a piece must not be compared with the next
    // piece's bytes at the same place.
    QTemporaryDir dir;
    const QString path = dir.path() + "/log";
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("Oct 11 22:14:15 alpha x: m\n"
              "Nov 12 22:14:15 bravo x: m\n"
              "Oct 11 22:14:15 alpha x: m\n");
    out.close();
    auto log = MappedLog::open(path.toStdString());
    ASSERT_TRUE(log);
    const linescan::Plan plan = linescan::plan(log->data(), log->size(), 1, {}, 8);
    ASSERT_GE(plan.bounds.size(), 4u);
    auto t = EventTable::build(log, EventTable::Kind::Syslog, 1, plan);
    EXPECT_EQ(t->cellText(0, Field::Host), "alpha");
    EXPECT_EQ(t->cellText(1, Field::Host), "bravo");
    EXPECT_EQ(t->cellText(2, Field::Host), "alpha");
    EXPECT_EQ(t->dates()[t->record(1).date()], "Nov 12");
    EXPECT_EQ(t->dates()[t->record(2).date()], "Oct 11");
}
