// The start-up with a log archive on its command line.
#include "app/startup.h"
#include "app/core/modRegistry.h"
#include "app/core/settings.h"
#include "app/logs/engine/archiveio.h"
#include "archive_bridge.h"
#include "mainwindow/mainwindowfixture.h"
#include "ziptestutil.h"

#include <QComboBox>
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
    const QString archive = dataFolder() + "/Double Clicked-Mar27.zhq";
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
    // The path as it is on disk, never in lower case.
    EXPECT_EQ(mainForm().baseCaption(), " ZHQ     LOGFILE:   " + archive);
    EXPECT_EQ(ziptest::readAll(work + "/messages.txt"), kLog);
}

// A saved syslog archive at `path` (any bytes for a name).
void saveArchiveAt(const QString& data, const QByteArray& path) {
    const QString work = data + "/Linux";
    QDir().mkpath(work);
    ziptest::writeFile(work + "/messages.txt", kLog);
    modLinux::ExtractSources(work + "/messages.txt");
    const QString plain = data + "/plain.zhq";
    ASSERT_TRUE(
        logarchive::saveArchive(plain, work, {"MESSAGES", "web01", "4", "Jan 12", "Feb  3", "294 Bytes"}).ok);
    QFile::remove(work + "/messages.txt");
    ASSERT_EQ(::rename(QFile::encodeName(plain).constData(), path.constData()), 0);
}

TEST_F(CommandLineOpen, StoredServerKeepsTheLogOfTheCommandLine) {
    // The start-up selects the first stored server; that selection must not
    // close the log the user asked for.
    modLinux::SetSecurityFlag();
    mainForm(); // the settings tree with its default site
    modRegistry::Reg_SetString(2, settings::kServerKey + "\\default site", "db02", "opaque record");
    restart();
    MainWindowView bridge;
    const QString archive = dataFolder() + "/Stored Server.zhq";
    saveArchiveAt(dataFolder(), QFile::encodeName(archive));
    start(archive);
    EXPECT_EQ(mainForm().cbServer->currentText().trimmed(), "db02");
    EXPECT_EQ(gsLogType, "MESSAGES");
    EXPECT_EQ(bridge.grid().rows(), 4);
    EXPECT_EQ(mainForm().baseCaption(), " ZHQ     LOGFILE:   " + archive);

    // A server the user picks still closes the shown log.
    mainForm().SelectListEntry(mainForm().cbServer, 0);
    EXPECT_TRUE(gsLogType.isEmpty());
}

TEST_F(CommandLineOpen, FileNameThatIsNoTextOpens) {
    MainWindowView bridge;
    const QByteArray name = QFile::encodeName(dataFolder()) + "/MESSAGES-\xff\xfe-box.zhq";
    saveArchiveAt(dataFolder(), name);
    QByteArray arg = name;
    char* argv[] = {const_cast<char*>("zhq"), arg.data()};
    const QString command = modMainbas::CommandText(2, argv);
    ASSERT_TRUE(Mainfrm::FileExists(command)) << command.toStdString();
    start(command);
    for (const UiRequest& r : uiRecord())
        ADD_FAILURE() << "unexpected box: " << r.text.toStdString();
    EXPECT_EQ(gsLogType, "MESSAGES");
    EXPECT_EQ(bridge.grid().rows(), 4);
    EXPECT_TRUE(mainForm().baseCaption().endsWith("-box.zhq")) << mainForm().baseCaption().toStdString();
}

} // namespace
