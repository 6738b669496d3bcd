// The start-up with a log archive on its command line.
#include "app/startup.h"
#include "app/logs/engine/archiveio.h"
#include "archive_bridge.h"
#include "mainwindow/mainwindowfixture.h"
#include "ziptestutil.h"

#include <QDir>
#include <QLineEdit>

namespace {

// The start-up with a log archive on its command line (a double click in the
// file manager starts the program so).
class CommandLineOpen : public MainWindowTest {};

TEST_F(CommandLineOpen, StartUpOpensTheNamedArchive) {
    MainWindowView bridge;
    const QString work = dataFolder() + "/Linux";
    QDir().mkpath(work);
    ziptest::writeFile(work + "/messages.txt", kLog);
    modLinux::ExtractSources(work + "/messages.txt");
    const QString archive = dataFolder() + "/double clicked.zhq";
    ASSERT_TRUE(
        logarchive::saveArchive(archive, work, {"MESSAGES", "web01", "4", "Jan 12", "Feb  3", "294 Bytes"})
            .ok);
    QFile::remove(work + "/messages.txt");

    start(archive);
    for (const UiRequest& r : uiRecord())
        ADD_FAILURE() << "unexpected box: " << r.text.toStdString();
    EXPECT_EQ(gsLogType, "MESSAGES");
    EXPECT_EQ(bridge.grid().rows(), 4);
    EXPECT_EQ(mainForm().txtbServer->text(), "web01");
    EXPECT_EQ(mainForm().baseCaption(), " ZHQ     LOGFILE:   " + archive.toLower());
    EXPECT_EQ(ziptest::readAll(work + "/messages.txt"), kLog);
}

} // namespace
