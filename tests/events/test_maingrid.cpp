// The details window from the real main window: a double click or Enter on
// an event row opens it, and closing the log closes it.
#include "app/events/frmLinuxEventProperties.h"
#include "app/logs/engine/eventtable.h"
#include "app/logs/engine/mappedlog.h"
#include "app/logs/globals.h"
#include "app/mainwindow/Mainfrm.h"
#include "app/mainwindow/eventgrid.h"
#include "app/mainwindow/mainbas.h"
#include "app/mainwindow/statusbar.h"
#include "eventstestutil.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

// Three syslog lines are shown in the real main grid; the details window is then opened by double
// click and by Enter, stepped down once, and must be gone after the log is closed.
TEST(MainGrid, DoubleClickAndEnterOpenTheDetailsAndClosingTheLogClosesThem) {
    LoopbackWebServer server;
    resetEventsState(server);
    settings::setText(settings::OnlineDatabaseAccess, "0");
    Mainfrm& m = mainForm();
    m.resize(1100, 700);
    m.show();

    // Column keys in grid order: column 5 is "source", the cell the double click below lands on.
    const char* keys[] = {"state",  "date",        "time",    "host",        "sourceicon",
                          "source", "processicon", "process", "eventnumber", "message"};
    for (const char* key : keys)
        m.Grid1->addColumn(QString::fromLatin1(key));
    const std::string log = "Dec  3 10:00:01 web1 cron[1]: first\n"
                            "Dec  3 10:00:02 web1 sshd[2]: second\n"
                            "Dec  3 10:00:03 web1 mydaemon[3]: third\n";
    std::shared_ptr<const logengine::EventTable> table =
        logengine::EventTable::build(MappedLog::fromBytes(log), logengine::EventTable::Kind::Syslog, 1);
    m.Grid1->setRows(3);
    m.Grid1->showTable(table);
    // Panel 1 is the panel whose text is checked after stepping with cmdDown_Click.
    m.StatusBar1->Panel(1)->setPicture(m.imgFile);
    // A global log type, so it is cleared again once the log is closed.
    gsLogType = QStringLiteral("MESSAGES");

    m.Grid1->setSelectedRow(2);
    // Model row 1, column 5 is the source cell of the second log line (sshd[2]: second), hence the
    // message "second" and the sshd source header.
    QTest::mouseDClick(m.Grid1->viewport(), Qt::LeftButton, {},
                       m.Grid1->visualRect(m.Grid1->model()->index(1, 5)).center());
    ASSERT_TRUE(linuxEventPropertiesLoaded());
    EXPECT_EQ(linuxEventProperties().txtbMessage->toPlainText(), "second");
    EXPECT_EQ(linuxEventProperties().lbSourceHeader->text(), "Secure Shell Daemon");

    // Stepping moves the main grid and writes its status bar.
    linuxEventProperties().cmdDown_Click();
    EXPECT_EQ(m.Grid1->selectedRow(), 3);
    EXPECT_EQ(m.StatusBar1->Panel(1)->Text(), "1/3");

    closeDetailsWindow();
    m.Grid1->setSelectedRow(1);
    int keyCode = 13; // Enter
    int shift = 0;
    m.Form_KeyDown(keyCode, shift);
    ASSERT_TRUE(linuxEventPropertiesLoaded());
    EXPECT_EQ(linuxEventProperties().txtbMessage->toPlainText(), "third");

    modMainbas::CloseFile();
    // Runs pending deferred deletes so a window closed with deleteLater is really destroyed before
    // the loaded check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(linuxEventPropertiesLoaded());
    gsLogType.clear();
    unloadMainForm();
    // Same for the unloaded main form, so the next test does not find it still alive.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
