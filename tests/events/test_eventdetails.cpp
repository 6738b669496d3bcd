// The event details window over a grid of a real analysed syslog: opening
// from the grid, stepping past hidden rows, copying, searching and keys.
#include "app/core/shellutils.h"
#include "app/core/uiservices.h"
#include "app/events/frmSubmitSourceInfo.h"
#include "app/events/maingridrows.h"
#include "app/events/sourceinfo.h"
#include "app/logs/globals.h"
#include "app/mainwindow/eventgrid.h"
#include "app/mainwindow/statusbar.h"
#include "eventstestutil.h"
#include "fakegrid.h"
#include "platform/shell/shell.h"
#include "support/screenshots.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <memory>

using Mark = frmLinuxEventProperties::SourceMark;

namespace {

// Line i (from 1) of a generated syslog; the sources take turns.
std::string syslog(int lines) {
    // Line i gets minute i/60, second i%60, host `web(i%3)`, source number (i-1)%4 and pid 100+i.
    // For example, i = 12 gives "Dec  3 10:00:12 web0 sshd[112]: message number 12".
    static const char* sources[] = {"cron", "kernel", "mydaemon", "sshd"};
    std::string text;
    for (int i = 1; i <= lines; ++i) {
        char line[160];
        std::snprintf(line, sizeof line, "Dec  3 10:%02d:%02d web%d %s[%d]: message number %d\n", i / 60,
                      i % 60, i % 3, sources[(i - 1) % 4], 100 + i, i);
        text += line;
    }
    return text;
}

// Pictures in these tests are single-colour fills, so one pixel at (4,4) identifies which picture
// is shown.
QRgb pixelOf(const QLabel* label) {
    return label->pixmap().toImage().pixel(4, 4);
}

QRgb iconRgb(int icon) {
    return FakeGrid::iconColour(icon).rgb();
}

} // namespace

class EventDetails : public ::testing::Test {
protected:
    void SetUp() override {
        resetEventsState(server);
        // Online lookups are switched off, so unknown sources end up `NotFound` without network
        // traffic.
        settings::setText(settings::OnlineDatabaseAccess, "0");
        shell = std::make_unique<zhq::shell::Recorder>();
    }
    void TearDown() override {
        closeDetailsWindow();
        shell.reset();
    }
    frmLinuxEventProperties& form() { return linuxEventProperties(); }

    LoopbackWebServer server;
    std::unique_ptr<zhq::shell::Recorder> shell;
    // Lists the target of each request the shell recorder captured, in order.
    QStringList opened() const {
        QStringList urls;
        for (const auto& r : shell->requests)
            urls << r.target;
        return urls;
    }
};

TEST_F(EventDetails, OpensFromTheGridWithoutOwnerAndExplainsTheSource) {
    FakeGrid grid(syslog(12));
    OpenEventDetails(grid, 1); // row 1 holds the newest event, number 12
    ASSERT_TRUE(linuxEventPropertiesLoaded());
    frmLinuxEventProperties& f = form();
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.parentWidget(), nullptr);
    EXPECT_EQ(f.windowModality(), Qt::NonModal);
    EXPECT_EQ(f.windowTitle(), "/var/log/messages");
    EXPECT_EQ(f.lbDate->text(), "Dec  3");
    EXPECT_EQ(f.lbTime->text(), "10:00:12");
    EXPECT_EQ(f.lbHost->text(), "web0");
    EXPECT_EQ(f.lbSource->text(), "sshd");
    EXPECT_EQ(f.lbProcess->text(), "sshd[112]");
    EXPECT_EQ(f.txtbMessage->toPlainText(), "message number 12");
    EXPECT_EQ(f.lbEventNumber->text(), QString(8, ' ') + "12");
    EXPECT_EQ(f.lbSourceHeader->text(), "Secure Shell Daemon");
    EXPECT_EQ(f.sourceMark(), Mark::BuiltIn);

    // A second double click refills the same window.
    frmLinuxEventProperties* first = &f;
    // Row 2 holds event 11, and (11-1)%4 = 2 gives `mydaemon`, which has no built-in description.
    OpenEventDetails(grid, 2);
    EXPECT_EQ(&form(), first);
    EXPECT_EQ(f.lbSource->text(), "mydaemon");
    EXPECT_EQ(f.sourceMark(), Mark::NotFound);
    closeDetailsWindow();

    // Nothing opens outside a messages view or on a row beyond the grid.
    grid.messages = false;
    OpenEventDetails(grid, 1);
    EXPECT_FALSE(linuxEventPropertiesLoaded());
    grid.messages = true;
    // With 12 rows, 13 is past the end and 0 is before the first row. Neither opens a window.
    OpenEventDetails(grid, 13);
    OpenEventDetails(grid, 0);
    EXPECT_FALSE(linuxEventPropertiesLoaded());
}

// Numbers up to six digits are padded, while longer ones appear unpadded and whole.
TEST_F(EventDetails, EventNumberFieldHoldsSixDigitsAndShowsLongerNumbersWhole) {
    FakeGrid grid(syslog(1));
    frmLinuxEventProperties& f = form();
    f.setRowSource(&grid);
    const struct {
        const char* number;
        const char* shown;
    } cases[] = {{"7", "          7"}, {"123456", "123456"}, {"1000000", "1000000"}, {"1234567", "1234567"}};
    for (const auto& c : cases) {
        // `EventNumber - 1` because `eventcol` values are grid columns, which count from 1.
        grid.model.setCellText(0, eventcol::EventNumber - 1, QString::fromLatin1(c.number));
        f.FillFromRow(1, true);
        EXPECT_EQ(f.lbEventNumber->text(), QString::fromLatin1(c.shown));
    }
    // And the copy names it whole.
    EXPECT_TRUE(f.EventText().contains("\r\nEvent # 1234567\r\n"));
}

// Fields of a log line that look like markup (bold, a heading, a link, a local
// picture) show as the text they are in every label of the window.
TEST_F(EventDetails, LogFieldsShowAsPlainText) {
    FakeGrid grid(syslog(1));
    frmLinuxEventProperties& f = form();
    f.setRowSource(&grid);
    const QString hostile[] = {"<b>bold</b>", "<h1>Heading</h1>", "<a href=\"http://x.example/\">link</a>",
                               "<img src=\"/usr/share/pixmaps/debian-logo.png\">", "<i>it</i>"};
    const int columns[] = {eventcol::Date, eventcol::Time, eventcol::Host, eventcol::Source, eventcol::Process};
    for (int i = 0; i < 5; ++i)
        grid.model.setCellText(0, columns[i] - 1, hostile[i]);
    f.FillFromRow(1, true);
    EXPECT_EQ(f.lbHost->text(), hostile[2]);
    for (QLabel* label : f.findChildren<QLabel*>())
        EXPECT_TRUE(label->textFormat() == Qt::PlainText || !Qt::mightBeRichText(label->text()))
            << label->objectName().toStdString() << ": " << label->text().toStdString();
}

TEST_F(EventDetails, LegendTextsLeaveRoomForTheStarsBesideThem) {
    frmLinuxEventProperties& f = form();
    auto legend = [&](const char* name) {
        QLabel* label = f.findChild<QLabel*>(QString::fromLatin1(name));
        EXPECT_NE(label, nullptr) << name;
        return label ? label->geometry() : QRect();
    };
    // Each text is whole; the star of the second column (16 px, left of its
    // text) starts after the first column's text has ended.
    for (const char* name : {"lbSourceQuelle1", "lbSourceQuelle2", "lbSourceQuelle3", "lbSourceQuelle4"}) {
        QLabel* label = f.findChild<QLabel*>(QString::fromLatin1(name));
        ASSERT_NE(label, nullptr);
        EXPECT_GE(label->width(), QFontMetrics(label->font()).horizontalAdvance(label->text())) << name;
    }
    // The 18 px margin is the 16 px star plus a 2 px gap.
    EXPECT_LT(legend("lbSourceQuelle1").right(), legend("lbSourceQuelle2").left() - 18);
    EXPECT_LT(legend("lbSourceQuelle3").right(), legend("lbSourceQuelle4").left() - 18);
    EXPECT_LT(legend("lbSourceQuelle4").right(), f.cmdUp->geometry().left()) << "before the picture buttons";
}

TEST_F(EventDetails, SteppingSkipsHiddenRows) {
    FakeGrid grid(syslog(20));
    grid.selected = 4;
    OpenEventDetails(grid, 4);
    frmLinuxEventProperties& f = form();
    // Rows 5 to 9 are hidden, so stepping down from row 4 must land on row 10, which holds event
    // 20 - 10 + 1 = 11.
    grid.hideRows(5, 9);

    f.cmdDown_Click();
    EXPECT_EQ(grid.selected, 10);
    EXPECT_EQ(grid.entryPos, "11/20"); // event 11 is in row 10; all rows counted
    EXPECT_EQ(f.lbEventNumber->text(), QString(8, ' ') + "11");
    EXPECT_EQ(f.txtbMessage->toPlainText(), "message number 11");
    EXPECT_EQ(grid.simpleText, "message number 11");
    EXPECT_EQ(f.lbSource->text(), "mydaemon");

    f.cmdUp_Click();
    // Stepping up skips the same hidden rows back to row 4, event 17. The position therefore reads
    // "17/20".
    EXPECT_EQ(grid.selected, 4);
    EXPECT_EQ(grid.entryPos, "17/20");

    // Only hidden rows ahead: nothing moves, nothing is written.
    grid.hideRows(5, 20);
    grid.entryPos = "untouched";
    f.cmdDown_Click();
    EXPECT_EQ(grid.selected, 4);
    EXPECT_EQ(grid.entryPos, "untouched");
    EXPECT_EQ(f.txtbMessage->toPlainText(), "message number 17");

    // The ends.
    FakeGrid all(syslog(20));
    f.setRowSource(&all);
    all.selected = 20;
    // At the last row going down, and at the first row going up, the selection stays put and the
    // position text is not written.
    f.cmdDown_Click();
    EXPECT_EQ(all.selected, 20);
    all.selected = 1;
    f.cmdUp_Click();
    EXPECT_EQ(all.selected, 1);
    EXPECT_EQ(all.entryPos, "untouched");

    // PageDown steps, whichever control has the focus; with a filter shown
    // the position panel is left alone.
    all.allEvents = false;
    QTest::keyClick(f.txtbMessage, Qt::Key_PageDown);
    EXPECT_EQ(all.selected, 2);
    EXPECT_EQ(all.entryPos, "untouched");
    QTest::keyClick(f.cmdCopy, Qt::Key_PageUp);
    EXPECT_EQ(all.selected, 1);
}

TEST_F(EventDetails, AFailedLookupIsReportedAndLeavesTheStepButtonsUsable) {
    quint16 closedPort;
    {
        // The probe takes a free ephemeral port and releases it at the end of the block.
        // Connections to that port then find no listener.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    FakeGrid grid(syslog(8));
    OpenEventDetails(grid, 1);
    settings::setText(settings::OnlineDatabaseAccess, "2");
    settings::setText(settings::WebBase, QStringLiteral("http://127.0.0.1:%1/").arg(closedPort));
    int reports = 0;
    modHandleErr::SetErrorReportPresenter([&] { ++reports; });
    frmLinuxEventProperties& f = form();
    // Row 2 of 8 is event 7, and (7-1)%4 = 2 gives `mydaemon`. With lookups enabled and the store
    // unreachable, exactly one error report is presented.
    f.cmdDown_Click(); // row 2: mydaemon, unknown, the store does not answer
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(grid.selected, 2);
    EXPECT_TRUE(f.cmdUp->isEnabled());
    EXPECT_TRUE(f.cmdDown->isEnabled());
    EXPECT_EQ(modHuntERR31::SavedError().Number, 35754);
}

TEST_F(EventDetails, CopiesTheEventAsText) {
    frmLinuxEventProperties& f = form();
    f.lbEventNumber->setText("    1234");
    f.lbDate->setText("Dec  3");
    f.lbTime->setText("10:00:01");
    f.lbHost->setText("web1");
    f.txtbMessage->setPlainText("Accepted password for root");
    f.lbProcess->setText("sshd[123]");
    f.lbSource->setText("sshd");
    f.lbSourceHeader->setText("Secure Shell Daemon");
    f.txtbSourceDesc->setPlainText("Line one\nLine two");
    f.cmdCopy->click();
    // The date's double space becomes one ("Dec 3"), the leading spaces of the number are dropped,
    // and the description's newline becomes CRLF.
    const QString expected =
        " \r\nEvent # 1234\r\n \r\nDate: Dec 3\r\nTime: 10:00:01\r\n \r\nHost: web1\r\n \r\n"
        "Message\r\n-------\r\nAccepted password for root\r\n \r\nProcess: sshd[123]\r\n \r\n"
        "Source:             sshd\r\nSource Full Name:   Secure Shell Daemon\r\n \r\n"
        "Source Description\r\n------------------\r\nLine one\r\nLine two\r\n \r\n \r\n";
    EXPECT_EQ(QGuiApplication::clipboard()->text(), expected);
}

TEST_F(EventDetails, WebSearchesAreEncoded) {
    frmLinuxEventProperties& f = form();
    f.txtbMessage->setPlainText("  Failed \"root\" & co 100%+more  ");
    f.lbSource->setText("sshd");
    f.cmdMessageSearch->click();
    f.cmdSourceSearch->click();
    f.lbSource->setText("my daemon");
    f.cmdSourceSearch->click();
    // The message is trimmed, quoted and percent-encoded (space %20, quote %22, & %26, % %25, +
    // %2B). A one-word source goes unquoted, while a two-word source is quoted.
    EXPECT_EQ(
        opened(),
        QStringList({
            "https://www.google.com/search?q=linux+%22Failed%20%22root%22%20%26%20co%20100%25%2Bmore%22",
            "https://www.google.com/search?q=linux+sshd",
            "https://www.google.com/search?q=linux+%22my%20daemon%22",
        }));
}

TEST_F(EventDetails, KeysAndTheSourcePictureOnActivation) {
    FakeGrid grid(syslog(4));
    OpenEventDetails(grid, 1); // sshd, icon 54
    frmLinuxEventProperties& f = form();

    QTest::keyClick(f.txtbSourceDesc, Qt::Key_F1);
    EXPECT_EQ(opened(), QStringList({makerweb::handbook().toString()})) << "F1 opens the handbook";

    f.Form_Activate();
    EXPECT_EQ(pixelOf(f.picSource), iconRgb(54)) << "no cache picture: the grid's icon";

    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(QColor(1, 2, 3));
    ASSERT_TRUE(picture.save(modLinux::SourceCachePicturePath("sshd"), "PNG"));
    // A valid cache picture for the source takes precedence over the grid's icon on activation.
    f.Form_Activate();
    EXPECT_EQ(pixelOf(f.picSource), qRgb(1, 2, 3));

    QFile bad(modLinux::SourceCachePicturePath("sshd"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("GIF89a broken");
    bad.close();
    // An unreadable cache file falls back to the grid's icon and is deleted.
    f.Form_Activate();
    EXPECT_EQ(pixelOf(f.picSource), iconRgb(54));
    EXPECT_FALSE(QFile::exists(modLinux::SourceCachePicturePath("sshd")));

    QTest::keyClick(f.txtbMessage, Qt::Key_Escape);
    // Escape schedules deletion of the window, so posted deferred deletes must run before checking
    // that it is unloaded.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(linuxEventPropertiesLoaded());
}

TEST_F(EventDetails, SubmissionWindowGetsTheSourceAndShowsItsResult) {
    FakeGrid grid(syslog(3));
    OpenEventDetails(grid, 1); // mydaemon, not found
    frmLinuxEventProperties& f = form();
    EXPECT_FALSE(f.cmdSendSourceInformation->isHidden());
    // The mail form page is not there: the text stays in the cache all the same.
    setUiScript([](const UiRequest&) { return UiAnswer{}; });
    clearUiRecord();
    QString asked;
    // The click below blocks in the dialog's `exec()`. Meanwhile this script fills the dialog and
    // presses submit.
    ModalScript submit({[&](QWidget* dialog) {
        auto* window = qobject_cast<frmSubmitSourceInfo*>(dialog);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->parentWidget(), &f);
        asked = window->txtbSource->text();
        window->txtbFullSourceName->setText("My Daemon");
        window->txtbSourceDescription->setPlainText("Does my\nthings");
        window->cmdSubmit->click();
    }});
    f.cmdSendSourceInformation->click();
    clearUiScript();
    EXPECT_EQ(submit.ran(), 1u);
    EXPECT_EQ(asked, "mydaemon");
    ASSERT_EQ(uiRecord().size(), 1u);
    EXPECT_TRUE(uiRecord()[0].text.startsWith("The source information could not be submitted!"));
    EXPECT_EQ(f.lbSourceHeader->text(), "My Daemon");
    EXPECT_EQ(f.sourceMark(), Mark::Cache);
    EXPECT_TRUE(f.cmdSendSourceInformation->isHidden());
    QFile cached(modLinux::SourceCacheTextPath("mydaemon"));
    ASSERT_TRUE(cached.open(QIODevice::ReadOnly));
    // The description's line break is stored as a space, and each of the two fields ends with
    // CRLF.
    EXPECT_EQ(cached.readAll(), "My Daemon\r\nDoes my things\r\n");

    // Screenshots are taken only when asked for, so the test passes without them.
    if (zhqtest::screenshotsWanted()) {
        OpenEventDetails(grid, 2);
        zhqtest::saveScreenshot(&f, "zhq-event-details.png");
    }
}

// The real grid and status bar of the main window, read through the layer
// the main window's double-click handler uses.
TEST_F(EventDetails, OpensFromTheRealGridAndStepsIt) {
    EventGrid grid;
    // Same column order as `FakeGrid`, so `eventcol` constants and column indices match.
    const char* keys[] = {"state",  "date",        "time",    "host",        "sourceicon",
                          "source", "processicon", "process", "eventnumber", "message"};
    for (const char* key : keys)
        grid.addColumn(QString::fromLatin1(key));
    std::shared_ptr<const logengine::EventTable> table = logengine::EventTable::build(
        MappedLog::fromBytes(syslog(10)), logengine::EventTable::Kind::Syslog, 1);
    grid.setRows(qint64(table->lineCount()));
    grid.showTable(table);
    grid.resize(900, 300);
    grid.show();
    StatusBar bar;
    // The same pixmap goes on the position panel and into `GridEventRows`. Replacing it later
    // shows the filtered case.
    const QPixmap allEvents = QPixmap(16, 16);
    bar.Panel(QStringLiteral("EntryPos"))->setPicture(allEvents);
    // A process-wide global, so it is cleared at the end for later tests.
    gsLogType = QStringLiteral("MESSAGES");
    GridEventRows rows(&grid, &bar, allEvents);
    QObject::connect(&grid, &EventGrid::dblClick, [&](qint64 row, int) { OpenEventDetails(rows, row); });

    grid.setSelectedRow(3);
    // Model index (2, 5) is the source cell of grid row 3. Row 3 of 10 holds event 10 - 3 + 1 = 8.
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {},
                       grid.visualRect(grid.model()->index(2, 5)).center());
    ASSERT_TRUE(linuxEventPropertiesLoaded());
    frmLinuxEventProperties& f = form();
    EXPECT_EQ(f.txtbMessage->toPlainText(), "message number 8"); // row 3 of 10 holds event 8
    EXPECT_EQ(f.lbSourceHeader->text(), "Secure Shell Daemon");

    // Hides grid row 4, so stepping down from 3 goes to 5: event 6. (6-1)%4 = 1 gives `kernel`.
    grid.setRowVisible(4, false);
    f.cmdDown_Click();
    EXPECT_EQ(grid.selectedRow(), 5);
    EXPECT_EQ(bar.Panel(QStringLiteral("EntryPos"))->Text(), "6/10");
    EXPECT_EQ(bar.simpleText(), "message number 6");
    EXPECT_EQ(f.lbSource->text(), "kernel");

    // With the filter's picture on the panel, stepping leaves the panel alone.
    bar.Panel(QStringLiteral("EntryPos"))->setPicture(QPixmap(8, 8));
    f.cmdUp_Click();
    EXPECT_EQ(grid.selectedRow(), 3);
    // With a different picture on the panel, the text stays at the "6/10" written before.
    EXPECT_EQ(bar.Panel(QStringLiteral("EntryPos"))->Text(), "6/10");

    gsLogType.clear();
}
