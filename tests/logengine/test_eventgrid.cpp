// The grid control layer and the progress window, as widgets.
#include "analysis_fixture.h"

#include "app/logs/frmProgress.h"
#include "app/mainwindow/globals.h"
#include "support/screenshots.h"

#include <QHeaderView>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Builds a syslog table straight from bytes, without the analysis passes or a main window.
std::shared_ptr<logengine::EventTable> table(const std::string& bytes) {
    return logengine::EventTable::build(MappedLog::fromBytes(bytes), logengine::EventTable::Kind::Syslog, 2);
}

// Sets up the same ten columns the message view uses, then sizes the rows before showing the
// table, in the order analyse() uses.
void fill(EventGrid& g, const std::string& log) {
    const char* keys[] = {"state", "date", "time", "host", "sourceicon", "source", "processicon", "process",
                          "eventnumber", "message"};
    const int widths[] = {25, 58, 58, 124, 55, 124, 55, 144, 50, 1220};
    for (int i = 0; i < 10; ++i)
        g.addColumn(keys[i], i == 0 ? "" : keys[i], 0, -1, widths[i], true, false, i != 0 && i != 4 && i != 6);
    auto t = table(log);
    g.setRows(qint64(t->lineCount()));
    g.showTable(t);
}

} // namespace

TEST(EventGrid, SignalsCountColumnsAsTheHandlersExpect) {
    EventGrid g;
    fill(g, "Oct 11 22:14:15 a1b2 sshd[1]: one\r\nOct 11 22:14:16 a1b2 cron[1]: two failed\r\n");
    g.resize(800, 300);
    g.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
    QSignalSpy clicks(&g, &EventGrid::columnClick);
    QSignalSpy widths(&g, &EventGrid::columnWidthChanged);
    QSignalSpy dbl(&g, &EventGrid::dblClick);
    QSignalSpy sel(&g, &EventGrid::selectionChange);
    // The header's section 3 arrives as column 4, because the click signal counts columns from 1.
    g.horizontalHeader()->sectionClicked(3);
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_EQ(clicks[0][0].toInt(), 4);
    // Widths set from code raise no signal. Only a header resize does, and it carries the section
    // index 3 as the header gives it.
    g.setColumnWidthPx(4, 150);  // from code: no notification
    EXPECT_EQ(widths.count(), 0);
    g.horizontalHeader()->resizeSection(3, 170);  // as a drag does
    ASSERT_EQ(widths.count(), 1);
    EXPECT_EQ(widths[0][0].toInt(), 3);
    EXPECT_EQ(widths[0][1].toInt(), 170);
    // Model row 1, column 2 is the second row and third column. dblClick reports both numbers
    // 1-based as 2 and 3.
    const QRect cell = g.visualRect(g.model()->index(1, 2));
    QTest::mouseDClick(g.viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_GE(dbl.count(), 1);
    EXPECT_EQ(dbl.last()[0].toLongLong(), 2);
    EXPECT_EQ(dbl.last()[1].toInt(), 3);
    // Row 1 is selected first so that selecting row 2 is certain to be a change and raises the
    // signal.
    g.setSelectedRow(1);
    g.setSelectedRow(2);
    ASSERT_GE(sel.count(), 1);
    EXPECT_EQ(sel.last()[0].toLongLong(), 2);
    EXPECT_EQ(g.selectedRow(), 2);
}

TEST(EventGrid, SortObjectSortsAndTagsStayPerColumn) {
    EventGrid g;
    fill(g, "Oct 11 22:14:15 bbb sshd[1]: one\r\nOct 11 22:14:16 aaa cron[1]: two\r\nOct 11 22:14:17 ccc x: 3\r\n");
    g.setColumnTag(4, "DESC");
    g.sortObject().Clear();
    // Sorts column 4 (host) ascending, ignoring case. The tag set on that column before the sort
    // is kept, and the tag of column 6 stays empty.
    g.sortObject().Add(4, EventGrid::SortAscending, EventGrid::SortTextNoCase);
    g.sort();
    EXPECT_EQ(g.cellText(1, "host"), "aaa");
    EXPECT_EQ(g.cellText(3, "host"), "ccc");
    EXPECT_EQ(g.columnTag(4), "DESC");
    EXPECT_EQ(g.columnTag(6), "");
    g.sortObject().Clear();
    // Numeric descending on the event number: event 3 moves to row 1.
    g.sortObject().Add(9, EventGrid::SortDescending, EventGrid::SortNumeric);
    g.sort();
    EXPECT_EQ(g.cellText(1, "eventnumber"), "3");
    g.setSelectedRow(3);
    // rowVisible answers at once, but the model drops the row only after events are processed.
    g.setRowVisible(2, false);
    EXPECT_FALSE(g.rowVisible(2));
    // The view catches up once the caller is done: row 2 is left out, the
    // selection stays on its row, and a hidden row cannot be selected.
    QCoreApplication::processEvents();
    ASSERT_EQ(g.model()->rowCount(), 2);
    // The shown rows are events 3 and 1, so view row 1 shows event 1.
    EXPECT_EQ(g.model()->index(1, 8).data().toString(), "1");
    EXPECT_EQ(g.selectedRow(), 3);
    g.setSelectedRow(2);
    // Selecting a hidden row is ignored, and the selection stays on row 3.
    EXPECT_EQ(g.selectedRow(), 3);
    g.setRowVisible(3, false);
    QCoreApplication::processEvents();
    EXPECT_EQ(g.model()->rowCount(), 1);
    // Hiding the selected row leaves no selection, which selectedRow reports as 0.
    EXPECT_EQ(g.selectedRow(), 0);
    g.showAllRows();
    // showAllRows takes effect without waiting for events.
    EXPECT_EQ(g.model()->rowCount(), 3);
    g.setSelectedRow(2);
    EXPECT_EQ(g.selectedRow(), 2);
}

TEST(EventGrid, RendersIconsRedRowsAndBackground) {
    EventGrid g;
    fill(g,
         "Oct 11 22:14:15 mybox /usr/sbin/sshd[2345]: Accepted password for root\r\n"
         "Oct 11 22:14:16 mybox kernel: I/O error, dev sdb\r\n"
         "Oct 11 22:14:17 10.1.2.3 crond(pam_unix)[77]: session opened\r\n"
         "Oct 11 22:14:18 gw postfix/smtpd[99]: connect from unknown\r\n");
    g.resize(1000, 160);
    g.setSelectedRow(1);
    const QImage shot = g.grab().toImage();
    zhqtest::saveScreenshot(shot, "zhq-eventgrid.png");
    // The red row (event 2, row 3) is tinted; the icon column is not.
    const QRect red = g.visualRect(g.model()->index(2, 2));
    // visualRect is relative to the viewport while the grab covers the whole widget, so the header
    // height is added to reach the same row in the image.
    const QColor c = shot.pixelColor(QPoint(red.right() - 3, red.center().y() + g.horizontalHeader()->height()));
    EXPECT_GT(c.red(), 200);
    // Checks a strong red with limited green. This allows for blending with the selection and the
    // background.
    EXPECT_LT(c.green(), 215);

    EventGrid empty;
    QPixmap pic(40, 40);
    pic.fill(Qt::darkBlue);
    empty.setBackgroundPicture(pic);
    empty.resize(200, 200);
    const QImage e = empty.grab().toImage();
    // Centred across, near the top, where windows over the middle leave it in view.
    const QPoint viewportTop = empty.viewport()->mapTo(&empty, QPoint(0, 0));
    const int middle = viewportTop.x() + empty.viewport()->width() / 2;
    // The 40-pixel picture starts 8 pixels below the viewport top, so 28 pixels down is inside it
    // and 68 pixels down is below it. The corner at (10, 10) is outside it.
    EXPECT_EQ(e.pixelColor(middle, viewportTop.y() + 8 + 20), QColor(Qt::darkBlue));
    EXPECT_NE(e.pixelColor(middle, viewportTop.y() + 8 + 60), QColor(Qt::darkBlue));
    EXPECT_NE(e.pixelColor(10, 10), QColor(Qt::darkBlue));
}

TEST(ProgressWindow, AnchorLayoutAndPicture) {
    // X = 0 + 3000/2 - 2385 - 180 = -1065 ends at 0, and Y = 0 + 800/2 - 480 + 180 = 100.
    frmProgress::ComputeAnchor(0, 0, 3000, 800);
    EXPECT_EQ(gnAnchorX, 0);
    EXPECT_EQ(gnAnchorY, 100);
    // X = 1500 + 6000 - 2565 = 4935 and Y = 1500 + 4500 - 480 + 180 = 5700.
    frmProgress::ComputeAnchor(1500, 1500, 12000, 9000);
    EXPECT_EQ(gnAnchorX, 6000 + 1500 - 2385 - 180);
    EXPECT_EQ(gnAnchorY, 4500 + 1500 - 480 + 180);
    frmProgress::ComputeAnchor(0.5, 0, 5130, 0);  // 2565.5 - 2565 = 0.5: to even
    EXPECT_EQ(gnAnchorX, 0);

    frmProgress* p = frmProgress::instance();
    EXPECT_EQ(p->lbPass->text(), "Final Pass");
    EXPECT_EQ(p->size(), QSize(316, 63));
    p->lbPass->setText("   Pass 2/2");
    // 2250 / 15 = 150 pixels wide.
    p->setBarWidth(2250);
    EXPECT_EQ(p->lbBar->width(), 150);
    zhqtest::saveScreenshot(p->grab(), "zhq-progress.png");
    EXPECT_TRUE(p->windowFlags() & Qt::WindowStaysOnTopHint);
    // After Unload, instance() builds a fresh window with the default caption. The second Unload
    // leaves none loaded for later tests.
    frmProgress::Unload();
    EXPECT_FALSE(frmProgress::isLoaded());
    EXPECT_EQ(frmProgress::instance()->lbPass->text(), "Final Pass");
    frmProgress::Unload();
}
