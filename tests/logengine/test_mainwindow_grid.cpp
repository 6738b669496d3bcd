// The passes on the real main window: its grid, status bar and menus.
#include "../mainwindow/mainwindowfixture.h"

#include "app/events/eventrowsource.h"
#include "app/events/maingridrows.h"
#include "app/logs/analysis.h"
#include "app/events/frmLinuxEventProperties.h"
#include "app/logs/engine/text1252.h"
#include "app/mainwindow/findbar.h"
#include "app/mainwindow/gridinteraction.h"
#include "app/mainwindow/mainbas.h"
#include "app/mainwindow/statusbar.h"
#include "app/core/settings.h"
#include "app/core/windowutils.h"
#include "support/screenshots.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QTextDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QScreen>
#include <QTest>
#include <QToolTip>

TEST_F(MainWindowTest, SyslogShownInTheMainWindowAndClosedAgain) {
    // start() must reach the run loop before mainForm() holds a usable window.
    ASSERT_EQ(start(), modMainbas::StartupResult::RunLoop);
    Mainfrm& m = mainForm();
    QDir().mkpath(gsDataFolder() + "/Linux");
    const QString file = gsDataFolder() + "/Linux/messages.txt";
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Minutes wrap with i % 60 and are padded to two digits, so i = 61 gives "22:01:15". Every
        // seventh line (i = 0, 7, …, 693, i.e. 100 lines) reads "failed".
        for (int i = 0; i < 700; ++i)
            f.write(QStringLiteral("Oct 11 22:%1:15 mybox sshd[%2]: session %3\r\n")
                        .arg(i % 60, 2, 10, QChar('0'))
                        .arg(100 + i)
                        .arg(i % 7 == 0 ? "failed" : "opened")
                        .toLatin1());
    }
    // The steps run in this order: sources are gathered from the file, the MESSAGES table is made,
    // the grid is sized from the row count, and only then are rows shown. showLongLineLog below
    // uses the same order.
    modLinux::ExtractSources(file);
    modMainbas::CreateNewTable("MESSAGES");
    m.Grid1->setDefaultRowHeight(18);
    m.Grid1->setRows(modMainbas::MessagesRows(file));
    modMainbas::ShowMessages(file);
    EXPECT_EQ(m.Grid1->rows(), 700);
    EXPECT_EQ(m.StatusBar1->Panel(1)->Text(), "700/700");
    EXPECT_EQ(m.StatusBar1->Panel(3)->Text(), "Oct 11");
    EXPECT_EQ(m.StatusBar1->Panel(5)->Text(), "double click here to view the message...");
    EXPECT_TRUE(m.mnuFilter->isEnabled());
    EXPECT_FALSE(m.mnuViewAll->isEnabled());
    EXPECT_EQ(gsLogType, "MESSAGES");
    // The grid lists the newest line first, so row 1 holds the 700th line written, and its column
    // 9 reads 700.
    EXPECT_EQ(MainGridRows().cellText(1, 9), "700");
    EXPECT_TRUE(MainGridRows().messagesView());
    m.resize(1100, 600);
    zhqtest::saveScreenshot(m.grab(), "zhq-mainwindow-grid.png");

    // Closing empties the rows but keeps the 10 columns, and clears gsLogType.
    modMainbas::CloseFile();
    EXPECT_EQ(m.Grid1->rows(), 0);
    EXPECT_EQ(m.Grid1->columns(), 10);
    EXPECT_EQ(gsLogType, "");
}

namespace {
// A syslog whose middle line carries a message of many megabytes.
void writeLongLineLog(const QString& file, const QByteArray& message) {
    // An ASSERT here returns only from this helper, so the calling test goes on after a failed
    // open.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // In the newest-first grid, the middle line lands in row 2.
    f.write("Oct 11 22:14:15 mybox sshd[1]: first\r\n");
    f.write("Oct 11 22:14:16 mybox kernel[2]: " + message + "\r\n");
    f.write("Oct 11 22:14:17 mybox cron[3]: last\r\n");
}

// That syslog analysed and shown in the main window.
void showLongLineLog(Mainfrm& m, const QByteArray& message) {
    QDir().mkpath(gsDataFolder() + "/Linux");
    const QString file = gsDataFolder() + "/Linux/messages.txt";
    writeLongLineLog(file, message);
    modLinux::ExtractSources(file);
    modMainbas::CreateNewTable("MESSAGES");
    m.Grid1->setRows(modMainbas::MessagesRows(file));
    modMainbas::ShowMessages(file);
    m.resize(1100, 600);
    // The window is shown and events are processed so that the viewport, scroll bars and cell
    // rectangles are laid out before the tests measure them.
    m.show();
    QCoreApplication::processEvents();
}
} // namespace

TEST_F(MainWindowTest, LongLineShowsBoundedTextsButFindAndCopyUseItWhole) {
    ASSERT_EQ(start(), modMainbas::StartupResult::RunLoop);
    Mainfrm& m = mainForm();
    QDir().mkpath(gsDataFolder() + "/Linux");
    const QString file = gsDataFolder() + "/Linux/messages.txt";
    // The line is 60 MiB of 'x' followed by the search word, so the word lies far past any display
    // limit.
    QByteArray message(60 * 1024 * 1024, 'x');
    message.append(" needle-at-the-end");
    writeLongLineLog(file, message);
    modLinux::ExtractSources(file);
    modMainbas::CreateNewTable("MESSAGES");
    m.Grid1->setRows(modMainbas::MessagesRows(file));
    modMainbas::ShowMessages(file);
    ASSERT_EQ(m.Grid1->rows(), 3);
    m.resize(1100, 600);
    m.show();
    QCoreApplication::processEvents();

    // A cut text is at most the display limit plus the cut mark, which is appended to show the
    // cut.
    const qint64 bound = logtext::kDisplayLimit + logtext::kCutMark.size();
    const int messageCol = gridinteraction::messageColumn();
    // Row 2 of the newest-first grid is the long line.
    const QModelIndex cell = m.Grid1->model()->index(1, messageCol - 1);
    for (int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole)}) {
        const QString shown = m.Grid1->model()->data(cell, role).toString();
        EXPECT_LE(shown.size(), bound) << role;
        EXPECT_TRUE(shown.endsWith(logtext::kCutMark)) << role;
    }
    for (int col = 1; col <= m.Grid1->columns(); ++col)
        EXPECT_LE(m.Grid1->displayText(2, col).size(), bound) << col;
    { // The cell's tooltip, a single word of thousands of letters, stays on the screen.
        m.Grid1->scrollTo(cell);
        // Clipping to the viewport makes the help event hit a point that is actually on screen,
        // since the long cell is far wider than the view.
        const QRect rect = m.Grid1->visualRect(cell).intersected(m.Grid1->viewport()->rect());
        ASSERT_FALSE(rect.isEmpty());
        const QPoint at = rect.center();
        QHelpEvent help(QEvent::ToolTip, at, m.Grid1->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(m.Grid1->viewport(), &help);
        ASSERT_TRUE(QToolTip::isVisible());
        const QString tip = QToolTip::text();
        EXPECT_TRUE(tip.endsWith(logtext::kCutMark));
        // With the inserted line breaks removed, the tooltip equals the model's tooltip text. So
        // the breaks are added only to wrap the single word, and more than four of them show it
        // was wrapped.
        EXPECT_EQ(QString(tip).remove(QLatin1Char('\n')), m.Grid1->model()->data(cell, Qt::ToolTipRole).toString());
        EXPECT_GT(tip.count(QLatin1Char('\n')), 4) << "the one word is broken into lines";
        // QTipLabel is the class name of Qt's tooltip widget, so this finds the label now on
        // screen.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("QTipLabel") && w->isVisible()) {
                EXPECT_LE(w->width(), m.screen()->geometry().width());
            }
        QToolTip::hideText();
    }
    m.Grid1->setSelectedRow(2);
    QCoreApplication::processEvents();
    EXPECT_LE(m.StatusBar1->simpleText().size(), bound);
    for (int panel = 1; panel <= m.StatusBar1->PanelCount(); ++panel)
        EXPECT_LE(m.StatusBar1->Panel(panel)->Text().size(), bound) << panel;

    // Find still searches the whole line: the word at its very end.
    m.ShowFindBar();
    m.Grid1->setSelectedRow(3);
    // The file has the word in lower case, so the search ignores case. Starting from row 3 and
    // searching up, it must reach row 2.
    m.txtbSearchText->setText("NEEDLE-AT-THE-END");
    findbar::cmdFindUp_Click(m);
    EXPECT_EQ(m.Grid1->selectedRow(), 2);
    EXPECT_LE(m.txtbFoundText->text().size(), bound);
    EXPECT_LE(m.txtbFindPosition->text().size(), bound);

    // The details window shows it bounded; its copy holds the whole message.
    settings::setText(settings::OnlineDatabaseAccess, "0"); // no question about online access
    ShowEventDetailsOfMainGrid(2);
    frmLinuxEventProperties& details = linuxEventProperties();
    EXPECT_LE(details.txtbMessage->toPlainText().size(), bound);
    for (QLabel* label : details.findChildren<QLabel*>())
        EXPECT_LE(label->text().size(), bound) << label->objectName().toStdString();
    // EventText holds the other fields as well, hence it is longer than the message itself.
    const QString copied = details.EventText();
    EXPECT_GT(copied.size(), message.size());
    EXPECT_TRUE(copied.contains("needle-at-the-end"));
    UnloadLinuxEventProperties();
}

TEST_F(MainWindowTest, ClickingARowKeepsTheSidewaysScroll) {
    ASSERT_EQ(start(), modMainbas::StartupResult::RunLoop);
    Mainfrm& m = mainForm();
    // 3000 characters make the grid wider than the viewport, so a sideways scroll range exists.
    showLongLineLog(m, QByteArray(3000, 'y'));
    QScrollBar* sideways = m.Grid1->horizontalScrollBar();
    ASSERT_GT(sideways->maximum(), 0);
    sideways->setValue(0);
    // A click on the message cell of another row.
    const QRect cell = m.Grid1->visualRect(m.Grid1->model()->index(2, gridinteraction::messageColumn() - 1));
    QTest::mouseClick(m.Grid1->viewport(), Qt::LeftButton, {}, cell.center());
    QCoreApplication::processEvents();
    EXPECT_EQ(m.Grid1->selectedRow(), 3);
    EXPECT_EQ(sideways->value(), 0) << "date and time stay in view";
    m.Grid1->setSelectedRow(1);
    EXPECT_EQ(sideways->value(), 0);

    sideways->setValue(sideways->maximum() / 2);
    // Closing resets the sideways scroll even from the middle of its range.
    modMainbas::CloseFile();
    EXPECT_EQ(sideways->value(), 0) << "the next log starts at its first column";
}

TEST_F(MainWindowTest, InfoBoxesStandInThePlaceOfTheListsAndAreParkedAgain) {
    ASSERT_EQ(start(), modMainbas::StartupResult::RunLoop);
    Mainfrm& m = mainForm();
    m.txtbTree->setText("default site");
    m.txtbServer->setText("web01");
    m.txtbVolume->setText("/var/log/");
    m.txtbLogfile->setText("/var/log/messages");
    gsLogType = "MESSAGES";
    modMainbas::ShowTextboxes();
    // Each box is 2700 x 315 twips on the 300-twip line, at lefts 1140, 4950 and 8910. At 15 twips
    // per pixel they go through twipsToPixels.
    EXPECT_EQ(m.txtbTree->geometry(), twipsToPixels(1140, 300, 2700, 315));
    EXPECT_EQ(m.txtbServer->geometry(), twipsToPixels(4950, 300, 2700, 315));
    EXPECT_EQ(m.txtbLogfile->geometry(), twipsToPixels(8910, 300, 2700, 315));
    EXPECT_TRUE(m.txtbVolume->isHidden()) << "the volume box never covers the close controls";
    EXPECT_TRUE(m.cbServer->isHidden());
    // The close control's tooltip names gsLogType, set to "MESSAGES" above.
    EXPECT_EQ(m.picCloseLogfile->toolTip(), " doubleclick to close the MESSAGES file ");

    // Hiding parks every box at top 600, 450 x 285 twips, with lefts 525 twips apart. It also
    // empties each box and shows the server combo box again.
    modMainbas::HideTextboxes();
    const std::pair<QLineEdit*, int> parked[] = {
        {m.txtbTree, 9675}, {m.txtbServer, 10200}, {m.txtbVolume, 10725}, {m.txtbLogfile, 11250}};
    for (const auto& [box, left] : parked) {
        EXPECT_EQ(box->geometry(), twipsToPixels(left, 600, 450, 285)) << box->objectName().toStdString();
        EXPECT_TRUE(box->text().isEmpty());
        EXPECT_TRUE(box->isHidden());
    }
    EXPECT_FALSE(m.cbServer->isHidden());
    EXPECT_EQ(m.picTree->toolTip(), " please select your edirectory tree... ");
    // The server tooltip takes the combo's current text, trimmed, so it changes with the
    // selection.
    EXPECT_EQ(m.picServer->toolTip(), " doubleclick to open a remote console to server " +
                                          m.cbServer->currentText().trimmed() + " ");
    EXPECT_EQ(m.picLogfile->toolTip(), " please select a logfile to analyse... ");
    EXPECT_EQ(m.picCloseLogfile->toolTip(), " ...there is no logfile to close! ");
}

// A log line that looks like markup shows in the cell's tooltip as it stands.
TEST_F(MainWindowTest, CellTooltipShowsMarkupAsText) {
    ASSERT_EQ(start(), modMainbas::StartupResult::RunLoop);
    Mainfrm& m = mainForm();
    const QByteArray message = "<h1>Heading</h1><b>bold</b> <a href=\"http://x.example/\">link</a> "
                               "<img src=\"/usr/share/pixmaps/debian-logo.png\">";
    showLongLineLog(m, message);
    const QModelIndex cell = m.Grid1->model()->index(1, gridinteraction::messageColumn() - 1);
    m.Grid1->scrollTo(cell);
    const QPoint at = m.Grid1->visualRect(cell).intersected(m.Grid1->viewport()->rect()).center();
    QHelpEvent help(QEvent::ToolTip, at, m.Grid1->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(m.Grid1->viewport(), &help);
    ASSERT_TRUE(QToolTip::isVisible());
    // What the tooltip renders is the line's own text, tags and all.
    QTextDocument shown;
    // Rendering the tooltip as HTML must give back the raw line, so its tags are escaped rather
    // than applied. Removing line breaks and collapsing blanks ignores the wrapping.
    shown.setHtml(QToolTip::text());
    EXPECT_EQ(shown.toPlainText().remove(QLatin1Char('\n')).simplified(), QString::fromLatin1(message).simplified());
    QToolTip::hideText();
}
