// The passes on the real main window: its grid, status bar and menus.
#include "../mainwindow/mainwindowfixture.h"

#include "app/events/eventrowsource.h"
#include "app/events/maingridrows.h"
#include "app/logs/analysis.h"
#include "app/mainwindow/mainbas.h"
#include "app/mainwindow/statusbar.h"

#include <QAction>
#include <QDir>
#include <QFile>

TEST_F(MainWindowTest, SyslogShownInTheMainWindowAndClosedAgain) {
    ASSERT_EQ(start(), modMainbas::StartupResult::RunLoop);
    Mainfrm& m = mainForm();
    QDir().mkpath(gsDataFolder() + "/Linux");
    const QString file = gsDataFolder() + "/Linux/messages.txt";
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (int i = 0; i < 700; ++i)
            f.write(QStringLiteral("Oct 11 22:%1:15 mybox sshd[%2]: session %3\r\n")
                        .arg(i % 60, 2, 10, QChar('0'))
                        .arg(100 + i)
                        .arg(i % 7 == 0 ? "failed" : "opened")
                        .toLatin1());
    }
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
    EXPECT_EQ(MainGridRows().cellText(1, 9), "700");
    EXPECT_TRUE(MainGridRows().messagesView());
    m.resize(1100, 600);
    m.grab().save("/tmp/zhq-mainwindow-grid.png");

    modMainbas::CloseFile();
    EXPECT_EQ(m.Grid1->rows(), 0);
    EXPECT_EQ(m.Grid1->columns(), 10);
    EXPECT_EQ(gsLogType, "");
}
