// The start-up sequence: its order, the command-line switches, the security
// check and the data folders.
#include "mainwindowfixture.h"

#include "app/core/frmUnlock.h"
#include "app/core/modHandleErr.h"
#include "app/core/modHuntERR31.h"
#include "app/core/modRegistry.h"
#include "app/core/settings.h"
#include "app/logs/analysis.h"
#include "app/mainwindow/statusbar.h"
#include "app/mainwindow/tipoftheday.h"
#include "app/servers/credentials.h"
#include "controls/commandbutton/eCommand.h"
#include "platform/registry/registry.h"
#include "support/datafolder.h"
#include "support/leftovers.h"
#include "support/scopedenv.h"
#include "support/smalldisk.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <functional>

#include <sys/stat.h>

using modMainbas::StartupResult;

TEST_F(MainWindowTest, StartupRunsAllStepsInOrder) {
    ASSERT_EQ(start(), StartupResult::RunLoop);
    const QStringList expected = {"controls",
                                  "help switch",
                                  "security flag switch",
                                  "security check",
                                  "Init",
                                  "Ctrl key",
                                  "file type",
                                  "list entries",
                                  "show",
                                  "grid background",
                                  "table and toolbar",
                                  "splash",
                                  "ready",
                                  "update check",
                                  "command line",
                                  "servers",
                                  "tips picture",
                                  "media archive",
                                  "lock state",
                                  "welcome",
                                  "tip of the day"};
    EXPECT_EQ(modMainbas::StartupTrace(), expected);
    EXPECT_TRUE(mainForm().isVisible());
    EXPECT_TRUE(gbMainWindowReady);
    EXPECT_FALSE(gbLocked);
}

// Records the windows that show once the user has quit.
class ShownAfterQuit : public QObject {
public:
    explicit ShownAfterQuit(const int& programEnds) : programEnds_(programEnds) {
        qApp->installEventFilter(this);
    }
    ~ShownAfterQuit() override { qApp->removeEventFilter(this); }
    QStringList windows;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && programEnds_ > 0 && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow())
            windows << watched->objectName() + " " + watched->metaObject()->className();
        return false;
    }

private:
    const int& programEnds_;
};

// The user closes the main window as soon as it shows, while the splash
// waits: the exit window runs, no later step runs or shows a window, and
// the start ends the program instead of entering an event loop that no
// window would end.
TEST_F(MainWindowTest, QuitDuringTheStartEndsItThere) {
    ShownAfterQuit shown(programEnds);
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (!mainFormLoaded() || !mainForm().isVisible()) return;
        closer.stop();
        mainForm().close();
    });
    closer.start(1);
    EXPECT_EQ(start(), StartupResult::EndProgram);
    EXPECT_EQ(programEnds, 1);
    const QStringList trace = modMainbas::StartupTrace();
    EXPECT_TRUE(trace.contains("show"));
    EXPECT_FALSE(trace.contains("ready")) << trace.join(", ").toStdString();
    EXPECT_FALSE(gbMainWindowReady);
    EXPECT_FALSE(mainFormLoaded()) << "a main window was built again";
    EXPECT_TRUE(shown.windows.isEmpty()) << shown.windows.join(", ").toStdString();
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible()) << w->objectName().toStdString();

    // The next start in the same process starts afresh.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(start(), StartupResult::RunLoop);
}

TEST_F(MainWindowTest, HelpSwitchesShowTheUsageBoxAndEnd) {
    for (const QString& text :
         {QStringLiteral("-?"), QStringLiteral("-HELP"), QStringLiteral("-help"), QStringLiteral("-Help")}) {
        clearUiRecord();
        EXPECT_EQ(start(text, false), StartupResult::EndProgram) << text.toStdString();
        ASSERT_EQ(uiRecord().size(), 1u) << text.toStdString();
        const UiRequest& box = uiRecord().front();
        EXPECT_EQ(box.title, " ZHQ - Talvenor");
        EXPECT_EQ(box.style, vbInformation);
        EXPECT_EQ(box.text, "command line parameter help:\r\n\r\n"
                            "-debug  :  start the Talvenor in debug mode\r\n"
                            "-? or -help  :  show this help message\r\n\r\n"
                            "logfile.zhq  : open the specified logfile at ZHQ startup\r\n");
        EXPECT_FALSE(mainFormLoaded());
    }
    // "-? " with a blank is no help switch.
    clearUiRecord();
    EXPECT_EQ(start(QStringLiteral("-? "), true), StartupResult::RunLoop);
}

TEST_F(MainWindowTest, SetSecurityFlagStoresTheMarkerAndEnds) {
    using namespace settings;
    EXPECT_FALSE(modRegistry::RegSZExist(Security.root, Security.key, Security.name));
    EXPECT_EQ(start(QStringLiteral("/SetSecurityFlag"), false), StartupResult::EndProgram);
    EXPECT_TRUE(modRegistry::RegSZExist(Security.root, Security.key, Security.name));
    EXPECT_TRUE(frmSecuritySettings::bIsStandardPassword());
    EXPECT_FALSE(mainFormLoaded());
    EXPECT_TRUE(uiRecord().empty());
    EXPECT_FALSE(QFileInfo::exists(dataFolder()));
}

// Settings without the marker: what a start sees when someone removed it.
void storeSettingsWithoutTheMarker() {
    using namespace settings;
    modRegistry::Reg_SetString(ShowLinuxWizard.root, ShowLinuxWizard.key, ShowLinuxWizard.name, "1");
}

TEST_F(MainWindowTest, LowerCaseSecurityFlagIsANormalStart) {
    storeSettingsWithoutTheMarker();
    EXPECT_EQ(start(QStringLiteral("/setsecurityflag"), false), StartupResult::EndProgram)
        << "without the flag stored, the lower-case text is no switch";
    ASSERT_EQ(uiRecord().size(), 1u);
    EXPECT_EQ(uiRecord().front().text, modMainbas::SecurityCompromisedText());
    clearUiRecord();
    EXPECT_EQ(start(QStringLiteral("/setsecurityflag"), true), StartupResult::RunLoop);
    EXPECT_TRUE(mainForm().isVisible());
}

TEST_F(MainWindowTest, MissingSecurityValueShowsTheCriticalBoxOnly) {
    storeSettingsWithoutTheMarker();
    EXPECT_EQ(start(QString(), false), StartupResult::EndProgram);
    ASSERT_EQ(uiRecord().size(), 1u);
    const UiRequest& box = uiRecord().front();
    EXPECT_EQ(box.title, " Talvenor");
    EXPECT_EQ(box.style, vbCritical);
    EXPECT_EQ(box.text, "The security settings are compromised,\r\nplease reinstall Talvenor.       ");
    EXPECT_FALSE(mainFormLoaded());
    EXPECT_FALSE(QFileInfo::exists(dataFolder())) << "no data folder before the check passes";
    EXPECT_EQ(modMainbas::StartupTrace().last(), "security check");
    EXPECT_FALSE(
        modRegistry::RegSZExist(settings::Security.root, settings::Security.key, settings::Security.name));
}

TEST_F(MainWindowTest, FirstStartWithoutSettingsStoresTheMarkerAndGoesOn) {
    // No hive file; the hive file a failed start left (nothing in it); one
    // with a key but no value.
    const QString hive = platform::registry::hivePath();
    const std::function<void()> leftBehind[] = {
        [] {},
        [] { platform::registry::hiveFailure(); },
        [] {
            namespace reg = platform::registry;
            reg::HKEY key = 0;
            ASSERT_EQ(reg::RegCreateKeyEx(reg::HKEY_LOCAL_MACHINE, "SOFTWARE\\Corvalis\\ZHQ", &key),
                      reg::ERROR_SUCCESS);
            reg::RegCloseKey(key);
        },
    };
    for (size_t i = 0; i < std::size(leftBehind); ++i) {
        QFile::remove(hive);
        platform::registry::reopenHive(hive);
        leftBehind[i]();
        clearUiRecord();
        EXPECT_EQ(start(QString(), false), StartupResult::RunLoop) << i;
        EXPECT_TRUE(uiRecord().empty()) << i << ": " << uiRecord().front().text.toStdString();
        EXPECT_TRUE(
            modRegistry::RegSZExist(settings::Security.root, settings::Security.key, settings::Security.name))
            << i;
        EXPECT_TRUE(frmSecuritySettings::bIsStandardPassword()) << i;
        EXPECT_FALSE(gbLocked) << i;
        EXPECT_TRUE(mainForm().isVisible()) << i;
        restart();
        clearUiRecord();
        EXPECT_EQ(start(QString(), false), StartupResult::RunLoop) << i << ": the next start too";
        restart();
    }
}

TEST_F(MainWindowTest, DamagedSettingsFileIsSetAsideAndTheStartGoesOn) {
    // Not a database at all, and a database cut short.
    QByteArray whole;
    {
        const QString good = platform::registry::hivePath() + ".good";
        platform::registry::reopenHive(good);
        modLinux::SetSecurityFlag();
        platform::registry::reopenHive(good + ".other");
        QFile f(good);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        whole = f.readAll();
    }
    const QByteArray damaged[] = {QByteArray(5000, 'x'), whole.left(whole.size() / 2)};
    for (const QByteArray& bytes : damaged) {
        clearUiRecord();
        const QString hive = platform::registry::hivePath() + ".broken";
        QDir().mkpath(QFileInfo(hive).absolutePath());
        QFile f(hive);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        platform::registry::reopenHive(hive);
        EXPECT_EQ(start(QString(), false), StartupResult::RunLoop);
        ASSERT_GE(uiRecord().size(), 1u);
        const UiRequest& box = uiRecord().front();
        EXPECT_EQ(box.style, vbInformation);
        const QString text = box.text;
        EXPECT_TRUE(text.startsWith("The settings file\r\n" + hive + "\r\ncannot be read: "))
            << text.toStdString();
        for (const QString& line : text.split("\r\n")) // a path's line is as long as the path
            if (!line.startsWith(QFileInfo(hive).absolutePath())) {
                EXPECT_LE(line.size(), 90) << "a longer line hides the text under the box's details";
            }
        EXPECT_FALSE(text.contains("reinstall")) << text.toStdString();
        EXPECT_TRUE(text.contains("not a database") || text.contains("malformed")) << text.toStdString();
        const QStringList aside =
            QDir(QFileInfo(hive).absolutePath()).entryList({QFileInfo(hive).fileName() + ".damaged-*"});
        ASSERT_EQ(aside.size(), 1) << text.toStdString();
        const QString kept = QFileInfo(hive).absolutePath() + "/" + aside.front();
        EXPECT_TRUE(text.contains(kept)) << text.toStdString();
        QFile k(kept);
        ASSERT_TRUE(k.open(QIODevice::ReadOnly));
        EXPECT_EQ(k.readAll(), bytes) << "the damaged file is kept as it was";
        k.close();
        // The start went on as a first start: a new hive with the marker, unlocked.
        EXPECT_TRUE(mainForm().isVisible());
        EXPECT_FALSE(gbLocked);
        EXPECT_TRUE(frmSecuritySettings::bIsStandardPassword());
        EXPECT_TRUE(platform::registry::hiveFailure().cause.isEmpty());
        QFile::remove(kept);
        restart();
    }
}

// A settings file that is no regular file of this user (here a fifo) is
// neither opened nor changed: the start, also the one that would only store
// the security flag, ends with exit code 1 under a box that says so.
TEST_F(MainWindowTest, ASettingsFileThatIsNoRegularFileOfThisUserEndsTheStart) {
    const QString fifo = dataFolder() + "-fifo";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    ::chmod(QFile::encodeName(fifo).constData(), 0644);
    const QString text = "The settings file " + fifo + " is not a regular file of this user.";
    for (const QString& commandText : {QString(), QStringLiteral("/SetSecurityFlag")}) {
        SCOPED_TRACE(commandText.toStdString());
        platform::registry::reopenHive(fifo);
        clearUiRecord();
        EXPECT_EQ(start(commandText, false), StartupResult::Refused);
        ASSERT_EQ(uiRecord().size(), 1u);
        EXPECT_EQ(uiRecord().front().text, text);
        EXPECT_EQ(uiRecord().front().style, vbCritical);
        EXPECT_FALSE(mainFormLoaded());
    }
    clearUiRecord();
    char name[] = "zhq";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(Main(1, argv), 1);
    EXPECT_EQ(uiRecord().size(), 1u);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// A settings path that can be neither opened nor made (a link into a
// missing folder, a path below a plain file) is a refusal of the store: the
// start shows a box with the file, the system's reason and the folder (no
// word of compromised settings), and ends with exit code 1; nothing is made. The switch that only stores
// the marker cannot store it there: the error capture names the file, exit
// code 1.
TEST_F(MainWindowTest, ASettingsPathThatCanNeitherBeOpenedNorMadeEndsTheStart) {
    const QString folder = dataFolder() + "-paths";
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile plain(folder + "/plain");
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    ASSERT_TRUE(QFile::link(folder + "/missing/registry.db", folder + "/link.db"));
    const struct {
        const char* name;
        QString path;
        int error;
    } cases[] = {
        {"link into a missing folder", folder + "/link.db", ENOENT},
        {"below a plain file", folder + "/plain/registry.db", ENOTDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString reason = QString::fromLocal8Bit(std::strerror(c.error));
        platform::registry::reopenHive(c.path);
        clearUiRecord();
        EXPECT_EQ(start(QString(), false), StartupResult::Refused);
        ASSERT_EQ(uiRecord().size(), 1u);
        EXPECT_EQ(uiRecord().front().text,
                  "The settings file\r\n" + c.path + "\r\ncannot be opened: " + reason +
                      ".\r\n\r\nCheck its folder\r\n" + QFileInfo(c.path).absolutePath() +
                      "\r\nand start Talvenor again.");
        EXPECT_EQ(uiRecord().front().style, vbCritical);
        EXPECT_FALSE(mainFormLoaded());

        char name[] = "zhq";
        char flag[] = "/SetSecurityFlag";
        char* normal[] = {name, nullptr};
        char* withFlag[] = {name, flag, nullptr};
        platform::registry::reopenHive(c.path);
        EXPECT_EQ(Main(1, normal), 1);
        platform::registry::reopenHive(c.path);
        clearUiRecord();
        EXPECT_EQ(Main(2, withFlag), 1);
        EXPECT_TRUE(uiRecord().empty());
        EXPECT_EQ(modHuntERR31::SavedError().Number, errPathFileAccess);
        EXPECT_TRUE(modHuntERR31::fnErrorReportText().contains("The settings file " + c.path +
                                                               " could not be written: " + reason + "."))
            << modHuntERR31::fnErrorReportText().toStdString();
        EXPECT_FALSE(QFileInfo::exists(folder + "/missing")) << "nothing was made";
        EXPECT_TRUE(QFileInfo(folder + "/plain").isFile());
        restart();
    }
}

// A marker that cannot be stored (the settings file's disk is full) ends the
// start in the error capture ("Disk full", naming the file) with exit code
// 1: the switch that only stores it, and a first start whose settings hold
// nothing yet, which must not go on without it. So do the defaults of a
// first start whose marker was stored before the disk filled: the start does
// not go on to read them back as empty values ("Type mismatch").
TEST_F(MainWindowTest, AMarkerThatCannotBeStoredEndsTheStartWithTheFault) {
    const QString folder = dataFolder() + "-small";
    zhqtest::SmallDisk disk(folder);
    if (!disk.skipReason().isEmpty()) GTEST_SKIP() << disk.skipReason().toStdString();
    const QString hive = folder + "/registry.db";
    const struct {
        const char* commandText;
        bool markerStored;
    } cases[] = {{"/SetSecurityFlag", false}, {"", false}, {"", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.commandText) + (c.markerStored ? " after the marker" : ""));
        // The file a start left: its layout, no value.
        disk.empty();
        platform::registry::reopenHive(hive);
        ASSERT_TRUE(platform::registry::hiveFailure().cause.isEmpty());
        ASSERT_TRUE(platform::registry::hiveHoldsNoValues());
        if (c.markerStored) {
            ASSERT_TRUE(modLinux::SetSecurityFlag());
        }
        disk.fill();
        clearUiRecord();
        QByteArray text(c.commandText);
        char name[] = "zhq";
        char* argv[] = {name, text.data(), nullptr};
        EXPECT_EQ(Main(text.isEmpty() ? 1 : 2, argv), 1);
        EXPECT_EQ(modHuntERR31::SavedError().Number, errDiskFull);
        EXPECT_TRUE(
            modHuntERR31::fnErrorReportText().contains("The settings file " + hive + " could not be written"))
            << modHuntERR31::fnErrorReportText().toStdString();
        EXPECT_TRUE(uiRecord().empty()) << uiRecord().front().text.toStdString();
        EXPECT_FALSE(mainFormLoaded() && mainForm().isVisible());
        EXPECT_FALSE(gbMainWindowReady);
        platform::registry::reopenHive(hive);
        EXPECT_EQ(
            modRegistry::RegSZExist(settings::Security.root, settings::Security.key, settings::Security.name),
            c.markerStored);
        EXPECT_FALSE(settings::exists(settings::Product));
        restart();
    }
    platform::registry::reopenHive();
}

namespace {

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList entries(const QComboBox* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->itemText(i);
    return out;
}

// Answers the unlock window with password as soon as it shows.
void answerUnlockWith(const QString& password) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, password] {
        auto* dialog = qobject_cast<frmUnlock*>(QApplication::activeModalWidget());
        if (!dialog) return;
        timer->stop();
        timer->deleteLater();
        dialog->txtbPassword->setText(password);
        QTest::keyClick(dialog->txtbPassword, Qt::Key_Return);
    });
    timer->start();
}

} // namespace

// Settings and data on a disk that is full (no block left, or no inode) after
// an earlier start: the start reads the settings file as it is and goes on.
// The stored sites and servers show, the master password locks the program
// and its window asks for it, a write is refused in the error capture ("Disk
// full", naming the file) and the file's bytes stay as they were. With room
// again the next start stores.
TEST_F(MainWindowTest, AStartOnAFullDiskReadsTheSettingsAndRefusesWrites) {
    const struct {
        const char* name;
        int inodes; // 0: the disk runs out of blocks
    } cases[] = {{"no block left", 0}, {"no inode left", 200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = dataFolder() + "-full-" + QString::number(c.inodes);
        zhqtest::SmallDisk disk(folder, 2048, c.inodes);
        if (!disk.skipReason().isEmpty()) GTEST_SKIP() << disk.skipReason().toStdString();
        const zhqtest::ScopedEnv dataVariable("ZHQ_DATA", QFile::encodeName(folder + "/data"));
        const zhqtest::DataFolder data(folder + "/data");
        const QString hive = folder + "/registry.db";
        platform::registry::reopenHive(hive);
        // The earlier start, then a site, a server and a master password.
        ASSERT_EQ(start(), StartupResult::RunLoop);
        restart();
        ASSERT_TRUE(modRegistry::Reg_SetString(2, settings::kSitesKey, "north", ""));
        ASSERT_TRUE(credentials::write(settings::kDefaultSiteName, "web01", "10.0.0.1", "root", "pw", "22"));
        ASSERT_TRUE(masterpassword::Store("Secret1"));
        platform::registry::reopenHive(hive);
        const QByteArray bytes = bytesOf(hive);
        if (c.inodes)
            disk.fillInodes();
        else
            disk.fill();

        clearUiRecord();
        ASSERT_EQ(start(QString(), false), StartupResult::RunLoop);
        EXPECT_TRUE(uiRecord().empty()) << uiRecord().front().text.toStdString();
        Mainfrm& m = mainForm();
        EXPECT_TRUE(m.isVisible());
        EXPECT_TRUE(entries(m.cbSite).contains("north")) << entries(m.cbSite).join(", ").toStdString();
        EXPECT_EQ(entries(m.cbServer), QStringList{"web01"});
        const auto login = credentials::read(settings::kDefaultSiteName, "web01");
        ASSERT_TRUE(login);
        EXPECT_EQ(login->password, "pw");
        EXPECT_TRUE(gbLocked);
        answerUnlockWith("Secret1");
        lockcommands::cmdKey_Click();
        EXPECT_FALSE(gbLocked) << "the stored master password unlocks";

        // Removing the master password cannot be stored: the error capture
        // says why, and the password stays.
        int reports = 0;
        modHandleErr::SetErrorReportPresenter([&] { ++reports; });
        setUiScript([](const UiRequest& r) {
            UiAnswer a;
            if (r.style & vbYesNo) a.button = vbYes;
            return a;
        });
        {
            frmSecuritySettings dialog(&m);
            dialog.show();
            dialog.txtbMasterPassword->setText("Secret1");
            QTest::mouseClick(dialog.cmdSetMasterPassword, Qt::LeftButton);
        }
        modHandleErr::SetErrorReportPresenter(nullptr);
        EXPECT_EQ(reports, 1);
        EXPECT_EQ(modHuntERR31::SavedError().Number, errDiskFull);
        EXPECT_TRUE(modHuntERR31::fnErrorReportText().contains(
            "The settings file " + hive + " could not be written: database or disk is full."))
            << modHuntERR31::fnErrorReportText().toStdString();
        EXPECT_FALSE(frmSecuritySettings::bIsStandardPassword());
        EXPECT_EQ(bytesOf(hive), bytes) << "the settings file is left as it was";
        restart();

        // With room again.
        disk.empty();
        platform::registry::reopenHive(hive);
        clearUiRecord();
        EXPECT_EQ(start(QString(), false), StartupResult::RunLoop);
        EXPECT_TRUE(gbLocked);
        EXPECT_EQ(entries(mainForm().cbServer), QStringList{"web01"});
        EXPECT_TRUE(settings::setText(settings::ShowLinuxWizard, "0"));
        restart();
        platform::registry::reopenHive(dataFolder() + "-other.db");
    }
}

// Settings that cannot be made on a full disk (a first start, no block or no
// inode left) are no sign of tampering: the start names the file, the reason
// and the folder to make room in, and ends with exit code 1. With room again
// it is a first start.
TEST_F(MainWindowTest, SettingsThatCannotBeMadeOnAFullDiskNameTheReasonAndTheFolder) {
    const struct {
        const char* name;
        int inodes;
    } cases[] = {{"no block left", 0}, {"no inode left", 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = dataFolder() + "-new-" + QString::number(c.inodes);
        zhqtest::SmallDisk disk(folder, 2048, c.inodes);
        if (!disk.skipReason().isEmpty()) GTEST_SKIP() << disk.skipReason().toStdString();
        const QString hive = folder + "/registry.db";
        if (c.inodes)
            disk.fillInodes();
        else
            disk.fill();
        platform::registry::reopenHive(hive);
        clearUiRecord();
        char name[] = "zhq";
        char* argv[] = {name, nullptr};
        EXPECT_EQ(Main(1, argv), 1);
        ASSERT_EQ(uiRecord().size(), 1u);
        EXPECT_EQ(uiRecord().front().style, vbCritical);
        EXPECT_EQ(uiRecord().front().text, "The settings file\r\n" + hive +
                                               "\r\ncannot be opened: database or disk is full.\r\n\r\n"
                                               "There is no room left in its folder\r\n" +
                                               folder + "\r\nMake room there and start Talvenor again.");
        EXPECT_FALSE(mainFormLoaded());

        disk.empty();
        platform::registry::reopenHive(hive);
        clearUiRecord();
        EXPECT_EQ(start(QString(), false), StartupResult::RunLoop)
            << modHuntERR31::fnErrorReportText().toStdString();
        EXPECT_TRUE(uiRecord().empty()) << uiRecord().front().text.toStdString();
        EXPECT_TRUE(frmSecuritySettings::bIsStandardPassword());
        restart();
        platform::registry::reopenHive(dataFolder() + "-other.db");
    }
}

// A disk mounted read-only (a disc, a squashfs image) counts no free block,
// yet making room there would not help: settings that cannot be made there
// say that the disk is read-only.
TEST_F(MainWindowTest, SettingsThatCannotBeMadeOnAReadOnlyDiskSaySo) {
    const QString folder = dataFolder() + "-read-only";
    zhqtest::SmallDisk disk(folder, 2048);
    if (!disk.skipReason().isEmpty()) GTEST_SKIP() << disk.skipReason().toStdString();
    disk.fill();
    ASSERT_TRUE(disk.setReadOnly(true)) << disk.skipReason().toStdString();
    const QString hive = folder + "/registry.db";
    platform::registry::reopenHive(hive);
    clearUiRecord();
    char name[] = "zhq";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(Main(1, argv), 1);
    ASSERT_EQ(uiRecord().size(), 1u);
    EXPECT_EQ(uiRecord().front().style, vbCritical);
    EXPECT_EQ(uiRecord().front().text, "The settings file\r\n" + hive +
                                           "\r\ncannot be opened: Read-only file system.\r\n\r\n"
                                           "Its folder\r\n" +
                                           folder +
                                           "\r\nis on a read-only file system.\r\n"
                                           "Check it and start Talvenor again.");
    EXPECT_FALSE(mainFormLoaded());
    platform::registry::reopenHive(dataFolder() + "-other.db");
}

TEST_F(MainWindowTest, DebugSwitchAndCtrlSetDebugModeWithOneCaptionSuffix) {
    struct Case {
        QString text;
        bool ctrl;
        bool debug;
    };
    for (const Case& c : {Case{"", false, false}, Case{"-debug", false, true}, Case{"-DEBUG", false, true},
                          Case{"", true, true}, Case{"-Debug", true, true}, Case{"-debugx", false, false}}) {
        modMainbas::SetCtrlHeldProbe([c] { return c.ctrl; });
        gbDebugMode = false;
        ASSERT_EQ(start(c.text), StartupResult::RunLoop);
        EXPECT_EQ(gbDebugMode, c.debug) << c.text.toStdString() << c.ctrl;
        EXPECT_EQ(mainForm().windowTitle(), c.debug ? " Talvenor   [DEBUG MODE=ON]" : " Talvenor")
            << c.text.toStdString() << c.ctrl;
        restart();
    }
}

TEST_F(MainWindowTest, InitCreatesThePrivateDataFolders) {
    // The level above exists already: only the missing ones are made.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(dataFolder()).absolutePath()));
    ASSERT_EQ(start(), StartupResult::RunLoop);
    for (const char* sub : {"", "/Linux", "/Linux/Cache", "/Logfiles", "/PuTTY", "/Reports", "/Scripts"}) {
        const QFileInfo info(dataFolder() + sub);
        EXPECT_TRUE(info.isDir()) << sub;
        EXPECT_EQ(info.permissions() &
                      (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther | QFile::WriteOther),
                  QFile::Permissions())
            << sub;
    }
    EXPECT_EQ(gsDataFolder(), QDir::cleanPath(dataFolder()));
}

TEST_F(MainWindowTest, AFileInPlaceOfASubfolderIsLeftAlone) {
    ASSERT_TRUE(QDir().mkpath(dataFolder()));
    QFile reports(dataFolder() + "/Reports");
    ASSERT_TRUE(reports.open(QIODevice::WriteOnly));
    reports.write("keep");
    reports.close();
    ASSERT_EQ(start(), StartupResult::RunLoop);
    EXPECT_TRUE(QFileInfo(dataFolder() + "/Reports").isFile());
    EXPECT_TRUE(QFileInfo(dataFolder() + "/Scripts").isDir());
}

TEST_F(MainWindowTest, MenuEntriesAfterStart) {
    ASSERT_EQ(start(), StartupResult::RunLoop);
    Mainfrm& m = mainForm();
    for (QAction* off : {m.mnuFilter, m.mnuFind, m.mnuGoto, m.mnuSave, m.mnuReload, m.mnuCloseFile,
                         m.mnuViewAll, m.mnuViewFilter})
        EXPECT_FALSE(off->isEnabled()) << off->objectName().toStdString();
    for (QAction* on : {m.mnuOpen, m.mnuExit, m.mnuLockStatus, m.mnuHelp, m.mnuEMail, m.mnuHomepage,
                        m.mnuLinuxWizard, m.mnuUpdateCheck, m.mnuAbout, m.mnuSecurity, m.mnuTipOfTheDay})
        EXPECT_TRUE(on->isEnabled()) << on->objectName().toStdString();
    // No server in the default site: no remote console.
    EXPECT_FALSE(m.mnuRC->isEnabled());
    EXPECT_EQ(m.cbServer->currentText(), "server not found");
    EXPECT_FALSE(m.cmdCloseLogfile->isEnabled());
    EXPECT_EQ(m.mnuLockStatus->text(), "lock ZHQ");
}

TEST_F(MainWindowTest, TipsShipBesideTheProgramAndReachTheDataFolder) {
    // The program's tips, beside the built program and in its resources.
    QFile shipped(ZHQ_BIN_DIR "/tips.tdy");
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly)) << "no tips.tdy beside the program";
    const QByteArray tips = shipped.readAll();

    ASSERT_EQ(start(), StartupResult::RunLoop);
    const QString copy = dataFolder() + "/tips.tdy";
    QFile installed(copy);
    ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
    EXPECT_EQ(installed.readAll(), tips);
    EXPECT_EQ(QFileInfo(copy).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    Mainfrm& m = mainForm();
    EXPECT_TRUE(m.mnuTipOfTheDay->isEnabled());
    EXPECT_EQ(m.TipOfTheDay1->tipFile(), copy);
    EXPECT_GE(m.TipOfTheDay1->tips().size(), 15);
    for (const QString& tip : m.TipOfTheDay1->tips())
        EXPECT_FALSE(tip.contains(
            QRegularExpression("windows|notepad|\\.exe", QRegularExpression::CaseInsensitiveOption)))
            << tip.toStdString();
    restart();

    // A tip file of the user's own stays as it is.
    QFile own(copy);
    ASSERT_TRUE(own.open(QIODevice::WriteOnly | QIODevice::Truncate));
    own.write("Double-click a row to see the event's details.\n");
    own.close();
    ASSERT_EQ(start(), StartupResult::RunLoop);
    EXPECT_EQ(mainForm().TipOfTheDay1->tips(), QStringList{"Double-click a row to see the event's details."});
}

TEST_F(MainWindowTest, WelcomeWindowAtStartStoresTheChoice) {
    using namespace settings;
    ASSERT_EQ(start(), StartupResult::RunLoop);
    EXPECT_EQ(modRegistry::Reg_GetValue(ShowLinuxWizard.root, ShowLinuxWizard.key, ShowLinuxWizard.name),
              "1");
    EXPECT_TRUE(modMainbas::bShowZHQWelcomeForm());
    for (const char* value : {" 0", "00", "", "yes"}) {
        modRegistry::Reg_SetString(ShowLinuxWizard.root, ShowLinuxWizard.key, ShowLinuxWizard.name, value);
        EXPECT_TRUE(modMainbas::bShowZHQWelcomeForm()) << value;
    }
    modRegistry::Reg_SetString(ShowLinuxWizard.root, ShowLinuxWizard.key, ShowLinuxWizard.name, "0");
    EXPECT_FALSE(modMainbas::bShowZHQWelcomeForm());
}

TEST_F(MainWindowTest, IdleStatusBarAfterStart) {
    ASSERT_EQ(start(), StartupResult::RunLoop);
    StatusBar* bar = mainForm().StatusBar1;
    EXPECT_EQ(bar->barStyle(), StatusBar::Panels);
    EXPECT_EQ(bar->Panel(1)->Text(), "x/y");
    EXPECT_EQ(bar->Panel("LastEntry")->Text(), "last entry");
    EXPECT_EQ(bar->Panel("FirstEntry")->Text(), "first entry");
    EXPECT_EQ(bar->Panel("FileSize")->Text(), "file size");
    EXPECT_EQ(bar->Panel("SystemDate")->Text(),
              QLocale().toString(QDate::currentDate(), QLocale::ShortFormat));
    EXPECT_FALSE(bar->Panel("SystemTime")->Text().isEmpty());
    EXPECT_EQ(bar->Panel(1)->Picture().cacheKey(), mainForm().imgFile.cacheKey());
    EXPECT_EQ(bar->Panel(5)->Picture().cacheKey(), mainForm().imgDeFlag.cacheKey());
}

TEST_F(MainWindowTest, StartClearsStagingOfEndedRunsAndListsArePrivate) {
    if (const QString why = zhqtest::placeUnreadable(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
    const QString work = dataFolder() + "/Linux";
    const QString ended = zhqtest::endedProcessTag();
    const QString running = zhqtest::processTag(::getppid());
    ASSERT_FALSE(ended.isEmpty());
    ASSERT_FALSE(running.isEmpty());
    // A run of this place that was killed while it opened an archive; a
    // folder whose name carries no maker at all (no running program makes
    // one, so it goes); one of a program still running (the test's parent);
    // and one named by a process id alone, whose maker may run in another
    // pid namespace.
    const struct {
        QString name;
        bool kept;
    } cases[] = {{"/.staging-" + ended + "-AbC123", false},
                 {"/.staging-Xy9Q2w", false},
                 {"/.staging-" + running + "-KeepMe", true},
                 {"/.staging-4194000-KeepMe", true}};
    for (const auto& c : cases) {
        QDir().mkpath(work + c.name);
        QFile f(work + c.name + "/messages.txt");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_EQ(start(), StartupResult::RunLoop);
    for (const auto& c : cases)
        EXPECT_EQ(QFileInfo::exists(work + c.name + "/messages.txt"), c.kept) << c.name.toStdString();

    QFile log(work + "/messages.txt");
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.write("Oct 11 22:14:15 mybox sshd[1]: first\r\n");
    log.close();
    modLinux::ExtractSources(work + "/messages.txt");
    for (const char* name : {"/hosts.txt", "/sources.txt"}) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(work + name).constData(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
}
