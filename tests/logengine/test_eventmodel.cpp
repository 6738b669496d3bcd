// The grid's model over an analysed table.
#include "app/logs/engine/eventmodel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace logengine;

namespace {

const char* kKeys[] = {"state", "date", "time", "host", "sourceicon", "source", "processicon", "process",
                       "eventnumber", "message"};

void addSyslogColumns(EventTableModel& m) {
    for (const char* k : kKeys) {
        GridColumn c;
        c.key = k;
        c.header = k;
        m.addColumn(c);
    }
}

// Builds a table from bytes. The kind defaults to syslog.
std::shared_ptr<EventTable> table(std::string_view bytes, EventTable::Kind kind = EventTable::Kind::Syslog) {
    return EventTable::build(MappedLog::fromBytes(bytes), kind, 2);
}

// Four CRLF lines: the third is empty and the second contains "failed".
const std::string kLog =
    "Oct 11 22:14:15 one sshd[1]: first\r\n"
    "Oct 11 22:14:16 two cron[2]: second failed\r\n"
    "\r\n"
    "Oct 11 22:14:17 three kernel: fourth\r\n";

} // namespace

TEST(EventModel, NewestFirstWithIconsAndRedRows) {
    EventTableModel m;
    // Fatal mode stops the test at the first change the model reports inconsistently to views.
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
    addSyslogColumns(m);
    auto t = table(kLog);
    m.setRows(qint64(t->lineCount()));
    m.setTable(t);
    ASSERT_EQ(m.rowCount(), 4);
    auto text = [&](int r, int c) { return m.data(m.index(r, c)).toString(); };
    auto icon = [&](int r, int c) { return m.data(m.index(r, c), EventTableModel::IconRole).toInt(); };
    // View row 0 is event 4, newest first.
    EXPECT_EQ(text(0, 8), "4");
    EXPECT_EQ(text(0, 3), "three");
    EXPECT_EQ(text(3, 8), "1");
    EXPECT_EQ(text(1, 8), "");  // the empty line keeps its number but shows nothing
    EXPECT_EQ(icon(1, 0), -1);
    EXPECT_EQ(icon(0, 0), 51);
    EXPECT_EQ(icon(0, 6), 53);
    EXPECT_EQ(icon(0, 4), 93);
    EXPECT_EQ(icon(3, 4), 54);
    // Red in columns 2 to 10 only, and only for the failing event.
    EXPECT_FALSE(m.data(m.index(2, 0), EventTableModel::ForeRgbRole).isValid());
    for (int c = 1; c < 10; ++c)
        EXPECT_EQ(m.data(m.index(2, c), EventTableModel::BackRgbRole).toUInt(), EventTableModel::kRedBack);
    EXPECT_FALSE(m.data(m.index(0, 1), EventTableModel::BackRgbRole).isValid());
    // Icon columns give their content through IconRole and show no text.
    EXPECT_FALSE(m.data(m.index(0, 4), Qt::DisplayRole).toString().size());
}

TEST(EventModel, SortKeepsRowsTogetherAndOverridesFollow) {
    EventTableModel m;
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
    addSyslogColumns(m);
    auto t = table(kLog);
    m.setRows(4);
    m.setTable(t);
    // Row 0 holds event 4 before the sort. The override follows that event when the rows move.
    m.setCellText(0, 9, "pinned");  // row of event 4
    m.setRowVisible(3, false);      // row of event 1
    // Sorts by host ascending. The blank line's empty host sorts first. cellText counts every row,
    // hidden ones too, while data() counts shown rows only.
    m.sortRows(3, SortType::TextNoCase, false);  // host ascending: "", one, three, two
    auto cell = [&](int r, int c) { return m.cellText(r, c); };
    EXPECT_EQ(cell(0, 8), "");
    EXPECT_EQ(cell(1, 3), "one");
    EXPECT_EQ(cell(1, 8), "1");
    EXPECT_FALSE(m.rowVisible(1));
    EXPECT_EQ(cell(2, 9), "pinned");
    EXPECT_EQ(cell(3, 3), "two");
    // A view sees the shown rows only.
    auto text = [&](int v, int c) { return m.data(m.index(v, c)).toString(); };
    ASSERT_EQ(m.rowCount(), 3);
    EXPECT_EQ(text(0, 8), "");
    EXPECT_EQ(text(1, 9), "pinned");
    EXPECT_EQ(text(2, 3), "two");
    // Clearing the sort puts event 4 back on row 0 with its override. The hidden row stays hidden
    // until showAllRows.
    m.clearSort();
    EXPECT_EQ(cell(0, 9), "pinned");
    EXPECT_EQ(text(0, 9), "pinned");
    EXPECT_EQ(m.rowCount(), 3);
    m.showAllRows();
    EXPECT_EQ(m.rowCount(), 4);
    EXPECT_TRUE(m.rowVisible(3));
}

TEST(EventModel, PlainViewShadesEvenRowsAndEmptyFileKeepsOneRow) {
    EventTableModel m;
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
    GridColumn c1;
    c1.key = "col1";
    GridColumn c2;
    c2.key = "col2";
    m.addColumn(c1);
    m.addColumn(c2);
    m.setRows(3);
    m.setTable(table(" a\r\nb\r\nc", EventTable::Kind::Plain));
    EXPECT_EQ(m.data(m.index(0, 0)).toString(), "1");
    EXPECT_EQ(m.data(m.index(0, 1)).toString(), " a");
    EXPECT_FALSE(m.data(m.index(0, 1), EventTableModel::BackRgbRole).isValid());
    // The second row is shaded in both columns, the number column included.
    EXPECT_EQ(m.data(m.index(1, 0), EventTableModel::BackRgbRole).toUInt(), EventTableModel::kShade);
    EXPECT_EQ(m.data(m.index(1, 1), EventTableModel::BackRgbRole).toUInt(), EventTableModel::kShade);
    // An empty plain file still gives one row, with an empty number.
    m.setRows(1);
    m.setTable(table("", EventTable::Kind::Plain));
    EXPECT_EQ(m.rowCount(), 1);
    EXPECT_EQ(m.data(m.index(0, 0)).toString(), "");
}

TEST(EventModel, RedrawOffBatchesChanges) {
    EventTableModel m;
    addSyslogColumns(m);
    m.setRows(5);
    QSignalSpy spy(&m, &QAbstractItemModel::dataChanged);
    // With redraw off, edits raise no dataChanged. Turning redraw back on raises a single signal
    // for all five edits.
    m.setRedraw(false);
    for (int r = 0; r < 5; ++r)
        m.setCellText(r, 1, "x");
    EXPECT_EQ(spy.count(), 0);
    m.setRedraw(true);
    EXPECT_EQ(spy.count(), 1);
}
