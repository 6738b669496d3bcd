// Moving through a shown log: sort, stored widths, selection, find bar,
// go-to, status-bar double clicks, view switching and closing.
#include "tests/mainwindow/mainwindowfixture.h"

#include "app/core/modHandleErr.h"
#include "app/core/modRegistry.h"
#include "app/core/settings.h"
#include "app/events/frmLinuxEventProperties.h"
#include "app/logs/analysis.h"
#include "app/logs/views.h"
#include "app/mainwindow/eventgrid.h"
#include "app/mainwindow/findbar.h"
#include "app/mainwindow/frmGoto.h"
#include "app/mainwindow/gridinteraction.h"
#include "app/mainwindow/mainbas.h"
#include "app/mainwindow/statusbar.h"
#include "app/mainwindow/statusbarcommands.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// Six events; hosts and messages chosen so that sorts and finds differ from file order.
const char* const kSyslog[] = {
    "Jan 12 10:00:01 zeta sshd[10]: Accepted password for root",
    "Jan 12 10:00:02 alpha cron[11]: job started",
    "Jan  3 10:00:03 mike kernel: disk ERROR on sda",
    "Jan  3 10:00:04 beta sshd[12]: session closed",
    "Feb  3 10:00:05 alpha kernel: link failed on eth0",
    "Feb  3 10:00:06 gamma cron[13]: job done",
};

// Collects what the window shows: the texts and tips of five status panels, the enabled state of
// eight menu actions, the caption, the close button, the find bar, mnuRC and the row count.
struct State {
    QStringList panels, tips;
    QList<bool> menus;
    QString caption, closeText;
    bool closeEnabled, findVisible, rcEnabled;
    qint64 rows;
    // The defaulted comparison checks every field, so one EXPECT can compare whole window states.
    bool operator==(const State&) const = default;
};

// The helpers load a syslog or plain log into the grid and read back event numbers and the
// position panel.
class NavigateTest : public MainWindowTest {
protected:
    Mainfrm& m() { return mainForm(); }
    StatusBar* bar() { return m().StatusBar1; }
    // Panel 1 shows the position as selected event over total, e.g. "4/6".
    QString entryPos() { return bar()->Panel(1)->Text(); }
    EventGrid* grid() { return m().Grid1; }

    // Events are processed after showing so the layout and any queued work are done before a test
    // reads the window.
    void show() {
        m().show();
        QCoreApplication::processEvents();
    }

    // Writes each line as Latin-1 with a line feed below the data folder's Linux folder, creating
    // it first, and returns the file's path.
    QString writeLog(const QString& name, const QStringList& lines) {
        QDir().mkpath(gsDataFolder() + QStringLiteral("/Linux"));
        const QString path = gsDataFolder() + QStringLiteral("/Linux/") + name;
        // The file closes when f leaves scope at return, so the text is written before the
        // caller's loaders read it.
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        for (const QString& l : lines)
            f.write(l.toLatin1() + "\n");
        return path;
    }

    // Extra lines are appended after the six events; the table is created and the grid gets its
    // row count from MessagesRows before ShowMessages is called.
    void loadSyslog(const QStringList& more = {}) {
        show();
        QStringList lines;
        for (const char* l : kSyslog)
            lines << QString::fromLatin1(l);
        lines << more;
        const QString file = writeLog(QStringLiteral("messages.txt"), lines);
        modMainbas::CreateNewTable(QStringLiteral("MESSAGES"));
        grid()->setDefaultRowHeight(18);
        grid()->setRows(modMainbas::MessagesRows(file));
        modMainbas::ShowMessages(file);
        ASSERT_EQ(gsLogType, QStringLiteral("MESSAGES"));
    }

    void loadPlain(int n) {
        show();
        QStringList lines;
        for (int i = 1; i <= n; ++i)
            lines << QStringLiteral("plain line %1%2").arg(i).arg(i == 4 ? " with Error" : "");
        const QString file = writeLog(QStringLiteral("LinuxLogfile.txt"), lines);
        modMainbas::CreateNewTable(QStringLiteral("LinuxLogfile"));
        grid()->setRows(modMainbas::LinuxLogfilesRows(file));
        modMainbas::ViewLinuxLogfile(file);
        ASSERT_EQ(gsLogType, QStringLiteral("LinuxLogfile"));
    }

    // Column 9 holds the event number; the text is trimmed before conversion.
    qint64 eventAt(qint64 row) { return grid()->cellText(row, 9).trimmed().toLongLong(); }
    // A linear scan over rows 1 to rows(); 0 means no shown row holds the number, since rows count
    // from 1.
    qint64 rowOf(qint64 event) {
        for (qint64 r = 1; r <= grid()->rows(); ++r)
            if (eventAt(r) == event) return r;
        return 0;
    }

    // Emits the bar's signal for the panel with this key directly, without going through mouse
    // events.
    void dblClickPanel(const char* key) {
        emit bar()->PanelDblClick(bar()->Panel(QString::fromLatin1(key)));
    }

    // Runs the go-to dialog as a user fills it; returns whether it closed.
    bool goTo(frmGoto::Mode mode, const QString& date, const QString& number) {
        frmGoto dialog(&m());
        // The dialog is prepared with the grid's total row count, as the limit for a number.
        const qint64 total = grid()->rows();
        dialog.prepare(mode, QString(), total);
        dialog.txtDate->setText(date);
        dialog.txtEvent->setText(number);
        bool accepted = false;
        // Connected before the click so an accept inside cmdGoto_Click is caught.
        QObject::connect(&dialog, &QDialog::accepted, [&] { accepted = true; });
        dialog.cmdGoto_Click();
        return accepted;
    }

    // Panels 1 to 5 are read by index, so the state covers the same panels in every test.
    State state() {
        State s;
        for (int i = 1; i <= 5; ++i) {
            s.panels << bar()->Panel(i)->Text();
            s.tips << bar()->Panel(i)->toolTip();
        }
        for (QAction* a : {m().mnuFilter, m().mnuFind, m().mnuGoto, m().mnuSave, m().mnuReload, m().mnuCloseFile,
                           m().mnuViewAll, m().mnuViewFilter})
            s.menus << a->isEnabled();
        s.caption = m().windowTitle();
        s.closeText = m().cmdCloseLogfile->text();
        s.closeEnabled = m().cmdCloseLogfile->isEnabled();
        s.findVisible = !m().picFind->isHidden();
        s.rcEnabled = m().mnuRC->isEnabled();
        s.rows = grid()->rows();
        return s;
    }
};

// Each sortable column has its own first direction, and the position panel follows row 1 after
// each sort.
TEST_F(NavigateTest, HeaderClicksSortEachColumnByItsOwnDirection) {
    loadSyslog();
    EXPECT_EQ(entryPos(), QStringLiteral("6/6"));
    // Events are shown newest first, so row 1 holds event 6.
    EXPECT_EQ(eventAt(1), 6);
    gridinteraction::Grid1_ColumnClick(m(), 9);  // descending
    EXPECT_EQ(entryPos(), QStringLiteral("6/6"));
    EXPECT_EQ(grid()->columnTag(9), QStringLiteral("DESC"));
    // A click on the date column sorts by event number ascending and clears column 9's tag, so row
    // 1 holds event 1 and the position reads "1/6".
    gridinteraction::Grid1_ColumnClick(m(), 2);  // the date column toggles the event number
    EXPECT_EQ(entryPos(), QStringLiteral("1/6"));
    EXPECT_EQ(eventAt(1), 1);
    EXPECT_EQ(grid()->columnTag(9), QString());
    // The simple text shows the message column 10 of the selected row.
    EXPECT_EQ(bar()->simpleText(), grid()->cellText(1, 10));
    gridinteraction::Grid1_ColumnClick(m(), 4);  // host descending: zeta first
    EXPECT_EQ(grid()->cellText(1, 4).trimmed(), QStringLiteral("zeta"));
    gridinteraction::Grid1_ColumnClick(m(), 4);  // ascending: alpha first
    EXPECT_EQ(grid()->cellText(1, 4).trimmed(), QStringLiteral("alpha"));
    // The position shows the event number of row 1, not the row number.
    EXPECT_EQ(entryPos(), grid()->cellText(1, 9) + QStringLiteral("/6"));
    gridinteraction::Grid1_ColumnClick(m(), 6);  // source starts descending whatever host did
    EXPECT_EQ(grid()->columnTag(6), QStringLiteral("DESC"));
    // Columns without a sort and the plain view change nothing.
    const QString before = entryPos();
    // Columns 1, 3 and 7 have no sort, so clicks there leave position and tags as they were.
    for (int col : {1, 3, 7}) gridinteraction::Grid1_ColumnClick(m(), col);
    EXPECT_EQ(entryPos(), before);
    EXPECT_EQ(grid()->columnTag(3), QString());
}

// Without a log the position panel keeps "x/y", and in the plain view a header click sets no tag.
TEST_F(NavigateTest, HeaderClickInPlainViewOrWithoutLogDoesNothing) {
    show();
    gridinteraction::Grid1_ColumnClick(m(), 2);
    EXPECT_EQ(entryPos(), QStringLiteral("x/y"));
    loadPlain(5);
    const QString before = entryPos();
    gridinteraction::Grid1_ColumnClick(m(), 2);
    EXPECT_EQ(grid()->columnTag(2), QString());
    EXPECT_EQ(entryPos(), before);
}

TEST_F(NavigateTest, DraggedWidthIsStoredAndComesBackAfterRestart) {
    loadSyslog();
    // resizeSection counts from 0, so section 3 is stored as "column4", counting from 1.
    grid()->horizontalHeader()->resizeSection(3, 211);  // the host column, counted from 0
    EXPECT_EQ(modRegistry::Reg_GetValue(settings::kMachineRoot, settings::kColumnsMessagesKey,
                                        QStringLiteral("column4")),
              QStringLiteral("211"));
    // After the restart the stored width must be used again when the same view is loaded.
    restart();
    loadSyslog();
    EXPECT_EQ(grid()->columnWidthPx(4), 211);
    // The plain view stores nothing.
    loadPlain(3);
    // Section 1 would be "column2"; the stored value must not become 333.
    grid()->horizontalHeader()->resizeSection(1, 333);
    EXPECT_NE(modRegistry::Reg_GetValue(settings::kMachineRoot, settings::kColumnsMessagesKey,
                                        QStringLiteral("column2")),
              QStringLiteral("333"));
}

TEST_F(NavigateTest, SelectionWritesPositionSimpleTextAndFindPosition) {
    loadSyslog();
    m().mnuFind_Click();
    // With newest first, row 3 holds event 4, hence "4/6".
    grid()->setSelectedRow(3);
    EXPECT_EQ(entryPos(), QStringLiteral("4/6"));
    EXPECT_EQ(bar()->simpleText(), grid()->cellText(3, 10));
    EXPECT_EQ(m().txtbFindPosition->text(), grid()->cellText(3, 9) + QStringLiteral("/6"));
    // A filtered view keeps the position panel as the filter wrote it.
    bar()->Panel(1)->setPicture(m().imgFilter);
    bar()->Panel(1)->setText(QStringLiteral("2/6"));
    // With the filter picture in panel 1, selecting row 5 leaves the panel text as set, while the
    // simple text still follows the selection.
    grid()->setSelectedRow(5);
    EXPECT_EQ(entryPos(), QStringLiteral("2/6"));
    EXPECT_EQ(bar()->simpleText(), grid()->cellText(5, 10));
}

// Finds run from the selected row towards the top or the bottom, skip hidden rows and stop at the
// end without wrapping, leaving the selection where it was.
TEST_F(NavigateTest, FindBarFindsShownRowsBothWaysWithoutWrap) {
    loadSyslog();
    m().mnuFind_Click();
    m().mnuFind_Click();  // a second open does not shrink the grid again
    ASSERT_FALSE(m().picFind->isHidden());
    grid()->setSelectedRow(1);
    // Search text of only blanks finds nothing and leaves the found text empty.
    m().txtbSearchText->setText(QStringLiteral("   "));
    findbar::cmdFindDown_Click(m());
    EXPECT_EQ(m().txtbFoundText->text(), QString());
    // The blanks around ERROR are ignored; going down from event 6, events 5 and 4 do not match
    // and event 3 does.
    m().txtbSearchText->setText(QStringLiteral(" ERROR "));
    findbar::cmdFindDown_Click(m());  // "link failed" has no "error": event 3
    EXPECT_EQ(eventAt(grid()->selectedRow()), 3);
    EXPECT_EQ(entryPos(), QStringLiteral("3/6"));
    EXPECT_EQ(m().txtbFindPosition->text(), grid()->cellText(grid()->selectedRow(), 9) + QStringLiteral("/6"));
    EXPECT_TRUE(m().txtbFoundText->text().contains(QStringLiteral("disk ERROR")));
    EXPECT_EQ(m().txtbFoundText->cursorPosition(), 0);  // the message shows from its start
    // Below event 3 only events 2 and 1 remain and neither matches, so the search ends without
    // wrapping and the selection stays on event 3.
    findbar::cmdFindDown_Click(m());
    EXPECT_EQ(m().txtbFoundText->text(), findbar::kSearchCompleted);
    EXPECT_EQ(eventAt(grid()->selectedRow()), 3);
    // Going up from event 3 passes events 4 and 5 and stops at event 6 in row 1.
    m().txtbSearchText->setText(QStringLiteral("job"));
    findbar::cmdFindUp_Click(m());  // from event 3 upward: event 6 "job done"
    EXPECT_EQ(eventAt(grid()->selectedRow()), 6);
    findbar::cmdFindUp_Click(m());
    EXPECT_EQ(m().txtbFoundText->text(), findbar::kSearchCompleted);
    // A hidden row is never found, and a find writes the position also in a filtered view.
    grid()->setRowVisible(rowOf(2), false);
    bar()->Panel(1)->setPicture(m().imgFilter);
    // The only other "job" line, event 2, is hidden now, so searching down from event 6 ends
    // without a hit.
    findbar::cmdFindDown_Click(m());
    EXPECT_EQ(m().txtbFoundText->text(), findbar::kSearchCompleted);
    // The match ignores case, so "SESSION" finds event 4's "session closed"; the position is
    // written even with the filter picture shown.
    m().txtbSearchText->setText(QStringLiteral("SESSION"));
    findbar::cmdFindDown_Click(m());
    EXPECT_EQ(eventAt(grid()->selectedRow()), 4);
    EXPECT_EQ(entryPos(), QStringLiteral("4/6"));
    m().cmdCloseFindBox_Click();
    EXPECT_TRUE(m().picFind->isHidden());
}

// The date search ignores case and surrounding blanks; the event number is found wherever a sort
// has put it.
TEST_F(NavigateTest, GotoByDateAndByNumberFindsTheEventInEveryOrder) {
    loadSyslog();
    // Dates: case does not matter, inner blanks do, four characters are too short.
    EXPECT_TRUE(goTo(frmGoto::Mode::DateAndNumber, QStringLiteral("  JAN  3 "), QString()));
    EXPECT_EQ(eventAt(grid()->selectedRow()), 4);  // nearest the top
    EXPECT_EQ(entryPos(), QStringLiteral("4/6"));
    // "Jan 3" with a single blank does not match "Jan  3"; the message repeats the date in lower
    // case.
    EXPECT_FALSE(goTo(frmGoto::Mode::DateAndNumber, QStringLiteral("Jan 3"), QString()));
    EXPECT_EQ(uiRecord().back().text, QStringLiteral("Date \"jan 3\" was not found!     "));
    // Trimmed, " Jan " is only three characters and is rejected as invalid.
    EXPECT_FALSE(goTo(frmGoto::Mode::DateAndNumber, QStringLiteral(" Jan "), QString()));
    EXPECT_EQ(uiRecord().back().text, QStringLiteral("Invalid Value!"));
    // Numbers: newest first, sorted by number, sorted by another column.
    EXPECT_TRUE(goTo(frmGoto::Mode::DateAndNumber, QString(), QStringLiteral("2")));
    // Newest first, event 2 stands in row 5 after events 6, 5, 4 and 3.
    EXPECT_EQ(grid()->selectedRow(), 5);
    gridinteraction::Grid1_ColumnClick(m(), 9);
    gridinteraction::Grid1_ColumnClick(m(), 9);  // ascending
    // The number is taken from the leading digits, so "2abc" finds event 2, now in row 2 of the
    // ascending order.
    EXPECT_TRUE(goTo(frmGoto::Mode::DateAndNumber, QString(), QStringLiteral("2abc")));
    EXPECT_EQ(grid()->selectedRow(), 2);
    gridinteraction::Grid1_ColumnClick(m(), 4);
    for (int n = 1; n <= 6; ++n) {
        EXPECT_TRUE(goTo(frmGoto::Mode::NumberOnly, QString(), QString::number(n)));
        EXPECT_EQ(eventAt(grid()->selectedRow()), n) << n;
        EXPECT_EQ(entryPos(), QString::number(n) + QStringLiteral("/6"));
    }
    // Zero, negatives, numbers above the six events, non-digits and a number too big for 64 bits
    // are all rejected with the same message.
    for (const char* bad : {"0", "-1", "7", "abc", "99999999999999999999"}) {
        EXPECT_FALSE(goTo(frmGoto::Mode::NumberOnly, QString(), QString::fromLatin1(bad))) << bad;
        EXPECT_EQ(uiRecord().back().text, QStringLiteral("Invalid Value!"));
    }
    // An empty number does not close the dialog.
    EXPECT_FALSE(goTo(frmGoto::Mode::NumberOnly, QString(), QString()));
    // A hidden event: the information message, the window stays.
    grid()->setRowVisible(rowOf(5), false);
    bar()->Panel(1)->setPicture(m().imgFilter);
    // A hidden event gives the filtered-view message, and the dialog stays open.
    EXPECT_FALSE(goTo(frmGoto::Mode::NumberOnly, QString(), QStringLiteral(" 5 ")));
    EXPECT_EQ(uiRecord().back().text, QStringLiteral("Event 5 is not visible,\r\nthe view is currently filtered.     "));
}

TEST_F(NavigateTest, GotoInPlainViewSelectsTheRowNumber) {
    loadPlain(8);
    // In the plain view the number is a row number, and the position uses the line count as total.
    EXPECT_TRUE(goTo(frmGoto::Mode::NumberOnly, QString(), QStringLiteral("6")));
    EXPECT_EQ(grid()->selectedRow(), 6);
    EXPECT_EQ(entryPos(), QStringLiteral("6/8"));
}

TEST_F(NavigateTest, GotoMenuPreparesTheDialog) {
    loadSyslog();
    QString caption, range, events;
    // The dialog runs modally, so a zero timer reads it from inside its event loop and then closes
    // it.
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<frmGoto*>(QApplication::activeModalWidget());
        if (!d) return;
        caption = d->windowTitle();
        range = d->lbDateRange->text();
        events = d->lbEventRange->text();
        d->close();
    });
    m().mnuGoto->trigger();
    // The date range joins panel 3 and panel 2 in that order; the event range runs from 1 to the
    // event count.
    EXPECT_EQ(range, bar()->Panel(3)->Text() + QStringLiteral(" - ") + bar()->Panel(2)->Text());
    EXPECT_EQ(events, QStringLiteral("1 - 6"));
    EXPECT_FALSE(caption.isEmpty());
}

TEST_F(NavigateTest, StatusBarDoubleClicksInSyslogView) {
    loadSyslog();
    gridinteraction::Grid1_ColumnClick(m(), 4);  // sorted by host: events stand anywhere
    m().mnuFind_Click();
    // Sorted by host, events stand in any row, yet FirstEntry selects event 1 and LastEntry event
    // 6, updating the position and the find position.
    dblClickPanel("FirstEntry");
    EXPECT_EQ(eventAt(grid()->selectedRow()), 1);
    EXPECT_EQ(entryPos(), QStringLiteral("1/6"));
    EXPECT_EQ(m().txtbFindPosition->text(), grid()->cellText(grid()->selectedRow(), 9) + QStringLiteral("/6"));
    dblClickPanel("LastEntry");
    EXPECT_EQ(eventAt(grid()->selectedRow()), 6);
    EXPECT_EQ(entryPos(), QStringLiteral("6/6"));
    // Tips switches the bar to simple text with the selected row's message, and the text follows
    // later selections.
    dblClickPanel("Tips");
    EXPECT_EQ(bar()->barStyle(), int(StatusBar::SimpleText));
    EXPECT_EQ(bar()->simpleText(), grid()->cellText(grid()->selectedRow(), 10));
    grid()->setSelectedRow(2);
    EXPECT_EQ(bar()->simpleText(), grid()->cellText(2, 10));
    // A click on the bar brings the panels back.
    emit bar()->Click();
    EXPECT_EQ(bar()->barStyle(), int(StatusBar::Panels));
    // A hidden first event is named, not selected.
    grid()->setRowVisible(rowOf(1), false);
    bar()->Panel(1)->setPicture(m().imgFilter);
    // When the first event is hidden the selection stays on row 2 and a message names the filtered
    // view.
    dblClickPanel("FirstEntry");
    EXPECT_EQ(grid()->selectedRow(), 2);
    EXPECT_EQ(uiRecord().back().text,
              QStringLiteral("The first event is not visible,     \r\nthe view is currently filtered."));
    // The position panel opens the number-only dialog.
    QString caption;
    bool dateEnabled = true;
    QTimer::singleShot(0, [&] {
        if (auto* d = qobject_cast<frmGoto*>(QApplication::activeModalWidget())) {
            caption = d->windowTitle();
            dateEnabled = d->txtDate->isEnabled();
            d->close();
        }
    });
    // The position panel opens the go-to dialog in number-only mode, with the date field disabled.
    dblClickPanel("EntryPos");
    EXPECT_EQ(caption, QStringLiteral(" goto event number..."));
    EXPECT_FALSE(dateEnabled);
}

// The mouse as a user works it: the release that ends the double click on
// the tips panel leaves the message shown; the next click takes it back.
TEST_F(NavigateTest, DoubleClickOnTipsShowsTheMessageUntilTheNextClick) {
    // The events are sent as a real double click delivers them: click, press, double click,
    // release; the final release must not undo the simple text.
    loadSyslog();
    grid()->setSelectedRow(2);
    StatusPanel* tips = bar()->Panel(QStringLiteral("Tips"));
    QTest::mouseClick(tips, Qt::LeftButton);
    QTest::mousePress(tips, Qt::LeftButton);
    QTest::mouseDClick(tips, Qt::LeftButton);
    QTest::mouseRelease(tips, Qt::LeftButton);
    EXPECT_EQ(bar()->barStyle(), int(StatusBar::SimpleText));
    EXPECT_EQ(bar()->simpleText(), grid()->cellText(2, 10));
    QTest::mouseClick(bar(), Qt::LeftButton);
    EXPECT_EQ(bar()->barStyle(), int(StatusBar::Panels));
    // A double click on the shown message is two clicks on the bar.
    dblClickPanel("Tips");
    // With the message shown, the same sequence on the bar must end in the panel view.
    QTest::mouseClick(bar(), Qt::LeftButton);
    QTest::mousePress(bar(), Qt::LeftButton);
    QTest::mouseDClick(bar(), Qt::LeftButton);
    QTest::mouseRelease(bar(), Qt::LeftButton);
    EXPECT_EQ(bar()->barStyle(), int(StatusBar::Panels));
}

// One double click on an event opens its details once: with the online
// lookup on "ask", the question comes once.
TEST_F(NavigateTest, OneDoubleClickOpensTheEventDetailsOnce) {
    // The added event is the newest, so it stands in row 1 and its source is one the program has
    // no description for.
    loadSyslog({QStringLiteral("Feb  3 10:00:07 gamma zorbwidget[14]: a source nobody describes")});
    ASSERT_EQ(grid()->cellText(1, 6).trimmed(), QStringLiteral("zorbwidget"));
    // The online lookup setting is set to "1", which the test uses as the asking setting.
    settings::setText(settings::OnlineDatabaseAccess, QStringLiteral("1"));
    // Model indexes count from 0, so row 0 is the grid's row 1 with the added event.
    const QPoint cell = grid()->visualRect(grid()->model()->index(0, 9)).center();
    {
        ModalCloser closer;
        // Exactly one modal dialog may open and be closed for the whole double click.
        QTest::mouseDClick(grid()->viewport(), Qt::LeftButton, {}, cell);
        EXPECT_EQ(closer.closed.size(), 1) << closer.closed.join(QLatin1Char('|')).toStdString();
    }
    EXPECT_TRUE(linuxEventPropertiesLoaded());
    // The properties window is unloaded so it does not carry over into later tests.
    UnloadLinuxEventProperties();
}

// The row column keeps its designed width unless the font needs more for the
// largest row number.
TEST_F(NavigateTest, PlainViewRowColumnShowsTheLargestRowNumberWhole) {
    // Seven rows fit the designed width of 48 pixels.
    loadPlain(7);
    EXPECT_EQ(grid()->columnWidthPx(1), 48);
    QFont big = grid()->font();
    big.setPixelSize(30);
    grid()->setFont(big);
    // With a 30-pixel font, "1000" needs more than 48 pixels; the column must be wider than the
    // digits but by less than 24 pixels.
    loadPlain(1000);
    const int digits = QFontMetrics(big).horizontalAdvance(QStringLiteral("1000"));
    EXPECT_GT(grid()->columnWidthPx(1), digits);
    EXPECT_LT(grid()->columnWidthPx(1), digits + 24);
}

// Without a log the panels do nothing; in the plain view LastEntry and FirstEntry go to the first
// and last row respectively, and Tips gives no simple text.
TEST_F(NavigateTest, StatusBarDoubleClicksInPlainViewAndWithoutLog) {
    show();
    const QString before = entryPos();
    dblClickPanel("LastEntry");
    dblClickPanel("Tips");
    EXPECT_EQ(entryPos(), before);
    EXPECT_EQ(bar()->barStyle(), int(StatusBar::Panels));
    loadPlain(7);
    grid()->setSelectedRow(4);
    dblClickPanel("LastEntry");  // labelled "first entry"
    // LastEntry selects row 1 here although it was double-clicked from row 4.
    EXPECT_EQ(grid()->selectedRow(), 1);
    EXPECT_EQ(entryPos(), QStringLiteral("1/7"));
    dblClickPanel("FirstEntry");
    EXPECT_EQ(grid()->selectedRow(), 7);
    EXPECT_EQ(entryPos(), QStringLiteral("7/7"));
    dblClickPanel("Tips");
    EXPECT_EQ(bar()->barStyle(), int(StatusBar::Panels));
    // Find in the plain view searches the line column.
    m().mnuFind_Click();
    m().txtbSearchText->setText(QStringLiteral("error"));
    // The search ignores case; going up from row 7 it finds row 4, the only line with "Error", and
    // writes the row position to both fields.
    findbar::cmdFindUp_Click(m());
    EXPECT_EQ(grid()->selectedRow(), 4);
    EXPECT_EQ(entryPos(), QStringLiteral("4/7"));
    EXPECT_EQ(m().txtbFindPosition->text(), QStringLiteral("4/7"));
}

// View all shows every row again, keeps the sort, selects row 1, puts the file picture back and
// disables itself.
TEST_F(NavigateTest, ViewAllShowsHiddenRowsAgain) {
    loadSyslog();
    gridinteraction::Grid1_ColumnClick(m(), 4);
    const QString topHost = grid()->cellText(1, 4);
    grid()->setRowVisible(2, false);
    bar()->Panel(1)->setPicture(m().imgFilter);
    m().mnuViewAll->setEnabled(true);
    // The menu item is enabled by hand, as a filter would leave it.
    views::mnuViewAll_Click(m());
    EXPECT_TRUE(grid()->rowVisible(2));
    EXPECT_EQ(grid()->cellText(1, 4), topHost);  // the sort stays
    EXPECT_EQ(grid()->selectedRow(), 1);
    EXPECT_EQ(bar()->Panel(1)->Picture().cacheKey(), m().imgFile.cacheKey());
    EXPECT_EQ(entryPos(), grid()->cellText(1, 9) + QStringLiteral("/6"));
    EXPECT_FALSE(m().mnuViewAll->isEnabled());
    // A filter table in its own file: rebuilt from messages.txt, the file goes.
    const QString filter = writeLog(QStringLiteral("MessagesFilter.txt"), {QString::fromLatin1(kSyslog[0])});
    // With a filter file present, view all rebuilds the table from messages.txt, deletes the file
    // and shows all six events.
    views::mnuViewAll_Click(m());
    EXPECT_FALSE(QFile::exists(filter));
    EXPECT_EQ(grid()->rows(), 6);
    EXPECT_EQ(entryPos(), QStringLiteral("6/6"));
}

// The state after closing a shown log must equal the state after closing with none shown, so
// nothing from the find bar, tips or log remains.
TEST_F(NavigateTest, CloseFileLeavesTheWindowAsAfterStart) {
    show();
    // Closing with no log shown gives the reference state for the comparison below.
    modMainbas::CloseFile();
    const State fresh = state();
    loadSyslog();
    m().mnuFind_Click();
    dblClickPanel("Tips");
    // The log, find bar and simple text must change the state, or the later equality would prove
    // nothing.
    EXPECT_FALSE(state() == fresh);
    views::mnuCloseFile_Click(m());
    EXPECT_TRUE(state() == fresh);
    EXPECT_TRUE(gsLogType.isEmpty());
    EXPECT_EQ(bar()->barStyle(), int(StatusBar::Panels));
    EXPECT_EQ(m().cmdCloseLogfile->text(), QStringLiteral("&close logfile"));
    EXPECT_EQ(m().mnuCloseFile->text(), QStringLiteral("close logfile"));
    EXPECT_EQ(entryPos(), QStringLiteral("x/y"));
    // With debug mode on the caption carries the suffix.
    gbDebugMode = true;
    // Closing with debug mode on adds the debug suffix to the caption.
    modMainbas::CloseFile();
    EXPECT_EQ(m().windowTitle(), QStringLiteral(" Talvenor") + Mainfrm::debugSuffix());
    // The mode is set back after an EXPECT, which does not return early, so later tests run
    // without it.
    gbDebugMode = false;
    // Closing by the picture with no log shown does nothing.
    views::picCloseLogfile_DblClick(m());
    EXPECT_TRUE(gsLogType.isEmpty());
}

// The picture opens the syslog in the text editor; an editor that cannot
// start, at once or after a while (the desktop's opener answers later), gives
// the handler's error report, once.
TEST_F(NavigateTest, LogfilePictureOpensTheSyslogInTheTextEditor) {
    // Each case expects one text-file request for messages.txt; a report comes only when the
    // opener refuses, at once or through its later callback.
    loadSyslog();
    QStringList reports;
    // The presenter collects each report text instead of showing it, so the test can count them.
    modHandleErr::SetErrorReportPresenter([&] { reports << modHuntERR31::fnErrorReportText(); });
    // The guard's destructor clears the presenter at scope end, also when an ASSERT returns from
    // the test early.
    const struct PlainReport {
        ~PlainReport() { modHandleErr::SetErrorReportPresenter(nullptr); }
    } plainReportAfterwards;
    const struct {
        const char* name;
        bool accepted; // the opener's first answer
        bool refusedLater;
    } cases[] = {
        {"started", true, false},
        {"refused at once", false, false},
        {"refused later", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reports.clear();
        // The recorder answers the first request with the given value and keeps each request with
        // its refused callback.
        zhq::shell::Recorder opener(c.accepted);
        views::picLogfile_DblClick(m());
        ASSERT_EQ(opener.requests.size(), 1u);
        EXPECT_EQ(opener.requests[0].kind, zhq::shell::RequestKind::TextFile);
        EXPECT_TRUE(opener.requests[0].target.endsWith(QStringLiteral("Linux/messages.txt")));
        // Every request must carry a refusal callback, or a later refusal could not report.
        ASSERT_TRUE(opener.requests[0].refused);
        if (c.refusedLater) {
            EXPECT_TRUE(reports.isEmpty()) << "nothing said before the answer";
            // Calling the stored callback stands for the opener's late refusal and must produce
            // exactly one report.
            opener.requests[0].refused();
        }
        // Only an accepted request that is never refused gives no report; the other two cases give
        // exactly one.
        ASSERT_EQ(reports.size(), c.accepted && !c.refusedLater ? 0 : 1);
        if (!reports.isEmpty()) {
            EXPECT_TRUE(reports[0].contains(QStringLiteral("Mainfrm.picLogfile_DblClick"))) << reports[0].toStdString();
            EXPECT_TRUE(reports[0].contains(QStringLiteral("The text editor could not be started.")));
        }
    }
}

} // namespace
