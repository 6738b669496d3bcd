// The start-up with a log archive on its command line.
#include "app/startup.h"
#include "app/core/lock.h"
#include "app/core/modRegistry.h"
#include "app/core/settings.h"
#include "app/logs/archives.h"
#include "app/logs/engine/archiveio.h"
#include "app/logs/frmOpenFile.h"
#include "app/logs/frmProgress.h"
#include "archive_bridge.h"
#include "mainwindow/mainwindowfixture.h"
#include "platform/process/maker.h"
#include "support/leftovers.h"
#include "support/smalldisk.h"
#include "support/xserver.h"
#include "ziptestutil.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMap>
#include <QProgressDialog>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <functional>
#include <future>

#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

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
void saveArchiveAt(const QString& data, const QByteArray& path, const QByteArray& log = kLog) {
    const QString work = data + "/Linux";
    QDir().mkpath(work);
    ziptest::writeFile(work + "/messages.txt", log);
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

// Removes a file by its bytes: the test folder's own removal reads names as
// text and cannot reach a name that is none.
struct RemovedAtTheEnd {
    QByteArray path;
    ~RemovedAtTheEnd() { ::unlink(path.constData()); }
};

// Points the temporary folder (where the program links a name that is no
// text) into the test's own folder while it lives.
class TemporaryFolderAt {
public:
    explicit TemporaryFolderAt(const QString& folder)
        : m_was(qgetenv("TMPDIR")), m_wasSet(qEnvironmentVariableIsSet("TMPDIR")) {
        QDir().mkpath(folder);
        qputenv("TMPDIR", QFile::encodeName(folder));
    }
    ~TemporaryFolderAt() {
        if (m_wasSet)
            qputenv("TMPDIR", m_was);
        else
            qunsetenv("TMPDIR");
    }
    TemporaryFolderAt(const TemporaryFolderAt&) = delete;
    TemporaryFolderAt& operator=(const TemporaryFolderAt&) = delete;

private:
    QByteArray m_was;
    bool m_wasSet;
};

TEST_F(CommandLineOpen, FileNameThatIsNoTextOpens) {
    MainWindowView bridge;
    const TemporaryFolderAt temporary(QFileInfo(dataFolder()).absolutePath() + "/tmp");
    const QByteArray name = QFile::encodeName(dataFolder()) + "/MESSAGES-\xff\xfe-box.zhq";
    const RemovedAtTheEnd removed{name};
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
    EXPECT_TRUE(command.startsWith(QFileInfo(dataFolder()).absolutePath() + "/tmp/"))
        << command.toStdString();
}

// The shell has taken the quotes the user typed: a name holding a double
// quote is the file it names. Only a path that names no file is read without
// its quotes, and the open then gets that path.
TEST_F(CommandLineOpen, PathOpensAsGivenAndQuotesGoOnlyWhenItNamesNoFile) {
    const QString quotedName = dataFolder() + "/say\"hi\".zhq", plain = dataFolder() + "/sayhi.zhq";
    struct Case {
        const char* what;
        QStringList files;  // the archives on disk
        QString argument;   // the command line's one argument
        QString opened;     // the archive the caption names
    } cases[] = {
        {"a name holding quotes", {quotedName}, quotedName, quotedName},
        {"the same beside the name without them", {quotedName, plain}, quotedName, quotedName},
        {"a quoted path that exists without its quotes", {plain}, "\"" + plain + "\"", plain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(quotedName);
        QFile::remove(plain);
        for (const QString& file : c.files)
            saveArchiveAt(dataFolder(), QFile::encodeName(file));
        QByteArray arg = QFile::encodeName(c.argument);
        char* argv[] = {const_cast<char*>("zhq"), arg.data()};
        const QString command = modMainbas::CommandText(2, argv);
        gsLogType.clear();
        clearUiRecord();
        MainWindowView bridge;
        EXPECT_EQ(start(command), modMainbas::StartupResult::RunLoop);
        for (const UiRequest& r : uiRecord())
            ADD_FAILURE() << "unexpected box: " << r.text.toStdString();
        EXPECT_EQ(gsLogType, "MESSAGES");
        EXPECT_EQ(bridge.grid().rows(), 4);
        EXPECT_EQ(mainForm().baseCaption(), " ZHQ     LOGFILE:   " + c.opened);
        restart();
    }
}

// A folder or a FIFO named on the command line is no log: the start says why
// it cannot be opened, without reading it (a FIFO would hold the start for
// ever), and goes on. A name of nothing stays unremarked, as any other word.
TEST_F(CommandLineOpen, AFolderOrAFifoIsRefusedWithItsReason) {
    const QString fifo = dataFolder() + "/named.zhq", folder = dataFolder() + "/folder.zhq";
    ASSERT_TRUE(QDir().mkpath(dataFolder()));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkpath(folder));
    struct Case {
        QString argument, box;
    } cases[] = {
        {fifo, fifo + " cannot be opened: it is not a regular file (a pipe, socket or device), so it holds "
                      "no saved log."},
        {"\"" + folder + "\"", folder + " cannot be opened: it is a folder, not a file."},
        {dataFolder() + "/nothing.zhq", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument.toStdString());
        clearUiRecord();
        EXPECT_EQ(start(c.argument), modMainbas::StartupResult::RunLoop);
        QStringList boxes;
        for (const UiRequest& r : uiRecord())
            if (r.kind == UiKind::MessageBox) boxes << r.text;
        EXPECT_EQ(boxes.join("|").toStdString(), c.box.toStdString());
        EXPECT_TRUE(gsLogType.isEmpty());
        restart();
    }
}

// The staging folders in the working folder.
QStringList stagingFolders(const QString& work) {
    return QDir(work).entryList({".staging-*"}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
}

// The user quits right after choosing an archive: the exit window runs while
// the archive is unpacked. The open that ends after the quit builds no
// summary, shows nothing and leaves no staging folder; a start-up that was
// opening the archive of its command line ends there.
TEST_F(CommandLineOpen, QuitWhileAnArchiveOpensLeavesNothing) {
    const QString work = dataFolder() + "/Linux";
    const QString archive = dataFolder() + "/Chosen.zhq";
    const auto closeMainWindow = [] {
        if (mainFormLoaded() && mainForm().isVisible()) mainForm().close();
    };
    struct Case {
        const char* name;
        std::function<void()> open;
    };
    const Case cases[] = {
        {"open dialog",
         [&] {
             ASSERT_EQ(start(), modMainbas::StartupResult::RunLoop);
             QTimer::singleShot(0, closeMainWindow); // the first events of the open
             QString path = archive;
             logarchives::OpenFile(path);
         }},
        {"command line",
         [&] {
             modMainbas::ClearStartupTrace();
             QTimer closer;
             QObject::connect(&closer, &QTimer::timeout, [&] {
                 const QStringList& trace = modMainbas::StartupTrace();
                 if (trace.isEmpty() || trace.last() != "open archive") return;
                 closer.stop();
                 closeMainWindow();
             });
             closer.start(0);
             EXPECT_EQ(start(archive), modMainbas::StartupResult::EndProgram);
             EXPECT_FALSE(modMainbas::StartupTrace().contains("tips picture"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        saveArchiveAt(dataFolder(), QFile::encodeName(archive));
        programEnds = 0;
        clearUiRecord();
        c.open();
        EXPECT_EQ(programEnds, 1);
        EXPECT_EQ(logarchives::summaryForm(), nullptr) << "a summary was built after the quit";
        EXPECT_TRUE(gsLogType.isEmpty());
        EXPECT_TRUE(uiRecord().empty()) << uiRecord().front().text.toStdString();
        EXPECT_EQ(stagingFolders(work).join(", ").toStdString(), "");
        restart();
    }
}

// The progress window of the work in hand, when it shows: the unpack's, or
// the analysis's.
QWidget* shownProgressWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if ((qobject_cast<QProgressDialog*>(w) || qobject_cast<frmProgress*>(w)) && w->isVisible()) return w;
    return nullptr;
}

// The user closes the main window while an archive opens, by either way of
// opening it: while the archive is unpacked (at the unpack's first step, or
// once its progress window shows), or while its log is analysed (in the
// second pass, with the analysis's window shown). Neither window may hold
// back that close nor let other input reach the main window. The work waits
// where it stands until the close has run, and stops there; no log or
// summary shows, no progress window stays through the exit, no staging
// folder stays, and the program ends (Main returns 0).
TEST_F(CommandLineOpen, QuitWhileTheUnpackOrTheAnalysisRunsStopsIt) {
    const QString work = dataFolder() + "/Linux";
    const QString archive = dataFolder() + "/Large.zhq";
    enum class Held { Unpack, SecondPass };
    struct Case {
        const char* name;
        bool byDialog;
        Held held;
        bool onceTheWindowShows;
    };
    const Case cases[] = {
        {"command line, unpack's first step", false, Held::Unpack, false},
        {"command line, unpack's progress window shown", false, Held::Unpack, true},
        {"open dialog, unpack's first step", true, Held::Unpack, false},
        {"open dialog, unpack's progress window shown", true, Held::Unpack, true},
        {"command line, analysis's second pass", false, Held::SecondPass, true},
        {"open dialog, analysis's second pass", true, Held::SecondPass, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        saveArchiveAt(dataFolder(), QFile::encodeName(archive), kLog.repeated(20000));
        modLinux::SetSecurityFlag();
        modMainbas::ClearStartupTrace();
        programEnds = 0;
        clearUiRecord();

        std::atomic<int> stepsAfterQuit{0};
        std::atomic<bool> quitBeforeTheEnd{false};
        std::atomic<bool> quit{false};
        std::promise<void> closed;
        std::future<void> closedSeen = closed.get_future();
        const auto closeMainWindow = [&] {
            if (c.onceTheWindowShows) {
                EXPECT_TRUE(QTest::qWaitFor([] { return shownProgressWindow() != nullptr; }, 30000));
                EXPECT_EQ(QGuiApplication::modalWindow(), nullptr) << "a modal window holds the close back";
                QSignalSpy lockClicks(mainForm().cmdKey, &QAbstractButton::clicked);
                QSignalSpy opens(mainForm().mnuOpen, &QAction::triggered);
                mainForm().activateWindow(); // where its shortcuts would run
                EXPECT_TRUE(QTest::qWaitForWindowActive(&mainForm()));
                QTest::keyClick(mainForm().Grid1, Qt::Key_O, Qt::ControlModifier);
                QTest::mouseClick(mainForm().cmdKey, Qt::LeftButton);
                EXPECT_EQ(lockClicks.count(), 0) << "the main window took a click";
                EXPECT_EQ(opens.count(), 0) << "the main window took a shortcut";
            }
            mainForm().close();
            closed.set_value();
        };
        // On the work's thread: the work waits until the close has run.
        const auto holdForTheClose = [&] {
            quit = true;
            QMetaObject::invokeMethod(qApp, closeMainWindow, Qt::QueuedConnection);
            EXPECT_EQ(closedSeen.wait_for(std::chrono::minutes(2)), std::future_status::ready);
        };
        logarchives::SetWorkObserver([&](int64_t done, int64_t total) {
            if (c.held != Held::Unpack) return;
            if (quit) {
                ++stepsAfterQuit;
                return;
            }
            quitBeforeTheEnd = done < total;
            holdForTheClose();
        });
        SetPassObserver([&](int pass) {
            if (c.held != Held::SecondPass || pass != 2) return;
            if (quit) {
                ++stepsAfterQuit;
                return;
            }
            quitBeforeTheEnd = true;
            holdForTheClose();
        });
        // The exit as the user sees it: it lasts seconds, time enough for
        // a progress window that has not shown yet to show by its own timer,
        // whose time runs out here. No progress window shows.
        const auto sampleTheExit = [&] {
            ++programEnds;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (qobject_cast<QProgressDialog*>(w)) QMetaObject::invokeMethod(w, "forceShow");
            QWidget* shown = nullptr;
            EXPECT_FALSE(QTest::qWaitFor([&] { return (shown = shownProgressWindow()) != nullptr; }, 500))
                << "a progress window stays open through the exit: " << shown->metaObject()->className();
            if (c.byDialog) QCoreApplication::exit(0); // the program's own end leaves its event loop
        };
        frmExit::SetProgramEnder(sampleTheExit);

        QByteArray name("zhq"), path = QFile::encodeName(archive);
        ModalCloser modals;
        int exitCode = -1;
        if (c.byDialog) {
            setUiScript([&](const UiRequest& r) {
                UiAnswer a;
                if (r.kind == UiKind::OpenDialog) a.paths = {archive};
                return a;
            });
            // The open dialog once the start-up is done; for the analysis,
            // then "&open" of the summary.
            QTimer opener;
            bool chosen = false;
            QObject::connect(&opener, &QTimer::timeout, [&] {
                if (!modMainbas::StartupTrace().contains("tip of the day")) return;
                if (!chosen) {
                    chosen = true;
                    if (c.held == Held::Unpack) opener.stop();
                    mainForm().mnuOpen->trigger();
                } else if (frmOpenFile* summary = logarchives::summaryForm();
                           summary && summary->isVisible()) {
                    opener.stop();
                    summary->cmdOpen->click();
                }
            });
            opener.start(0);
            char* argv[] = {name.data(), nullptr};
            exitCode = Main(1, argv);
        } else {
            char* argv[] = {name.data(), path.data(), nullptr};
            exitCode = Main(2, argv);
            EXPECT_TRUE(modMainbas::StartupTrace().contains("open archive"));
            EXPECT_FALSE(modMainbas::StartupTrace().contains("tips picture"));
        }
        logarchives::SetWorkObserver({});
        SetPassObserver({});
        frmExit::SetProgramEnder([this] { ++programEnds; });
        setUiScript([](const UiRequest&) { return UiAnswer{}; });

        EXPECT_EQ(exitCode, 0);
        EXPECT_EQ(programEnds, 1);
        EXPECT_TRUE(quit);
        EXPECT_TRUE(quitBeforeTheEnd) << "the unpack was done at its first step";
        EXPECT_EQ(stepsAfterQuit, 0) << "the work went on after the quit";
        EXPECT_EQ(logarchives::summaryForm(), nullptr) << "a summary was built or kept after the quit";
        EXPECT_TRUE(gsLogType.isEmpty()) << "a log was shown after the quit";
        for (const UiRequest& r : uiRecord())
            if (r.kind == UiKind::MessageBox)
                ADD_FAILURE() << "a box after the quit: " << r.text.toStdString();
        EXPECT_EQ(stagingFolders(work).join(", ").toStdString(), "");
        restart();
    }
}

// At its end the program removes its own staging folders (a summary still
// shown at the quit keeps one); those of other running copies stay.
TEST_F(CommandLineOpen, TheEndRemovesTheProgramsOwnStaging) {
    if (const QString why = zhqtest::placeUnreadable(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
    const QString work = dataFolder() + "/Linux";
    const QString own = ".staging-" + platform::process::ProcessTag() + "-";
    // This process's id alone: the name a program in another pid namespace
    // gave, whose id there is the same.
    const QString sameId = QString(".staging-%1-KeepMe").arg(QCoreApplication::applicationPid());
    for (const QString& name : {own + "AbC123", own + "xY9876", QString(".staging-1-KeepMe"), sameId}) {
        ASSERT_TRUE(QDir().mkpath(work + "/" + name));
        ziptest::writeFile(work + "/" + name + "/messages.txt", kLog);
    }
    logarchives::RemoveOwnStaging();
    QStringList kept = {".staging-1-KeepMe", sameId};
    kept.sort();
    QStringList left = stagingFolders(work);
    left.sort();
    EXPECT_EQ(left, kept);
}

// Every file and folder below folder (hidden ones too) with its bytes.
QMap<QString, QByteArray> filesBelow(const QString& folder) {
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[path] = it.fileInfo().isDir() ? QByteArray("<dir>") : ziptest::readAll(path);
    }
    return files;
}

// A saved text log opened, by the command line or by File, Open, on a data
// disk with room (blocks or inodes) for the log's copy but not for the host
// and source lists made beside it. The lists are made in the staging folder
// with the copy, so the open is refused there, as a copy that does not fit
// is: a box names the list and the system's reason, the start goes on and
// the program stays up. The working files of the log shown before stay as
// they were, and nothing half-made is left in the working folder.
TEST_F(CommandLineOpen, ATextLogWhoseListsDoNotFitIsRefusedBeforeAnythingChanges) {
    const QString work = dataFolder() + "/Linux";
    const QString pzv = dataFolder() + "/big.pzv";
    QByteArray log; // many hosts and sources: each list takes blocks of its own
    for (int i = 0; i < 3000; ++i)
        log +=
            QStringLiteral("Jan 12 10:00:01 host%1 src%1[7]: event\r\n").arg(i, 4, 10, QChar('0')).toLatin1();
    const struct {
        const char* name;
        bool commandLine;
        bool inodes; // else blocks
    } cases[] = {
        {"command line, blocks for the copy alone", true, false},
        {"command line, inodes for the copy alone", true, true},
        {"File, Open, blocks for the copy alone", false, false},
        {"File, Open, inodes for the copy alone", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zhqtest::SmallDisk disk(work, c.inodes ? 32 * 1024 : 512, c.inodes ? 16 : 0);
        if (!disk.skipReason().isEmpty()) GTEST_SKIP() << disk.skipReason().toStdString();
        ASSERT_TRUE(QDir().mkpath(work + "/Cache")); // as the start makes it
        ziptest::writeFile(
            pzv, logarchive::formatHeader({"MESSAGES", "web01", "3000", "Jan 12", "Jan 12", "131 KB"}) + log);
        if (c.inodes) {
            // No earlier log: its removal would have made room for the lists.
            disk.fillInodes(2); // the staging folder and the copy
        } else {
            // The log shown before, then room for the copy alone.
            ziptest::writeFile(work + "/messages.txt", kLog);
            modLinux::ExtractSources(work + "/messages.txt");
            ziptest::writeFile(work + "/room", log);
            disk.fill();
            QFile::remove(work + "/room");
        }
        const QMap<QString, QByteArray> before = filesBelow(work);
        modMainbas::ClearStartupTrace();
        clearUiRecord();
        if (c.commandLine) {
            EXPECT_EQ(start(pzv), modMainbas::StartupResult::RunLoop);
            EXPECT_TRUE(modMainbas::StartupTrace().contains("tip of the day")) << "the start goes on";
        } else {
            ASSERT_EQ(start(), modMainbas::StartupResult::RunLoop);
            setUiScript([&](const UiRequest& r) {
                UiAnswer a;
                if (r.kind == UiKind::OpenDialog) a.paths = {pzv};
                return a;
            });
            mainForm().mnuOpen->trigger();
            if (frmOpenFile* summary = logarchives::summaryForm()) summary->cmdOpen->click();
            EXPECT_EQ(logarchives::summaryForm(), nullptr);
            EXPECT_TRUE(mainFormLoaded() && mainForm().isVisible()) << "the program stays up";
        }
        QStringList boxes;
        for (const UiRequest& r : uiRecord())
            if (r.kind == UiKind::MessageBox) boxes << r.text;
        const QString refusal = "The file sources.txt cannot be written in the folder " + work + ": ";
        EXPECT_EQ(boxes.join(" | ").toStdString(), (refusal + "No space left on device").toStdString());
        EXPECT_TRUE(gsLogType.isEmpty());
        const QMap<QString, QByteArray> after = filesBelow(work);
        EXPECT_EQ(after.keys(), before.keys()) << "nothing half-made, no staging folder";
        EXPECT_TRUE(after == before) << "the earlier working files as they were";
        restart();
        setUiScript([](const UiRequest&) { return UiAnswer{}; });
    }
}

// Sends window the close that a window manager sends for the close box of
// its title bar (or Alt+F4): the client message WM_PROTOCOLS with
// WM_DELETE_WINDOW. True once the X server has passed it on.
bool closeAsTheWindowManagerDoes(const QString& display, quint32 window) {
    xcb_connection_t* x = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(x)) {
        xcb_disconnect(x);
        return false;
    }
    const auto atom = [x](const char* name) {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    };
    xcb_client_message_event_t close{};
    close.response_type = XCB_CLIENT_MESSAGE;
    close.format = 32;
    close.window = window;
    close.type = atom("WM_PROTOCOLS");
    close.data.data32[0] = atom("WM_DELETE_WINDOW");
    close.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(x, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&close));
    // The answer to a later request comes once the message has gone on.
    xcb_get_input_focus_reply_t* focus = xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr);
    const bool passed = focus != nullptr && close.type != XCB_ATOM_NONE;
    std::free(focus);
    xcb_disconnect(x);
    return passed;
}

// The child's next line; empty once it has ended or wrote nothing for a
// minute.
QString nextLine(QProcess& child) {
    while (!child.canReadLine())
        if (!child.waitForReadyRead(60000)) return {};
    return QString::fromUtf8(child.readLine()).trimmed();
}

// The user closes the main window through the window manager (the close box
// of its title bar) while the start-up with an archive on its command line
// works on after the archive's log was analysed: at the end of the second
// pass, before the grid is filled, in a later step up to the moment the
// welcome window shows, or as it shows (the click came an instant before).
// The start-up takes no events meanwhile; the close waits in the window
// system's queue, and a modal window over the main window blocks it, which
// drops its close. It is a quit: no further welcome window or tip shows, the
// program ends with exit code 0 and leaves neither a staging folder nor its
// media folder. So also for a locked program whose password window shows
// (here for the open command). The program runs as a child on the test's
// own X server.
TEST_F(CommandLineOpen, WindowManagersCloseBeforeTheWelcomeEndsTheProgram) {
    if (!XServer::installed()) GTEST_SKIP() << "Xvfb is not installed";
    XServer x;
    ASSERT_TRUE(x.start()) << qPrintable(x.error());
    struct Case {
        const char* point;
        bool lockedThenOpen;
    };
    const Case cases[] = {
        {"pass end:2", false},          {"step:tips picture", false}, {"step:media archive", false},
        {"step:lock state", false},     {"step:welcome", false},      {"shows:frmZHQWelcome", false},
        {"shows:frmUnlock", true},
    };
    const QString ownHive = QFileInfo(dataFolder()).absolutePath() + "/hive/registry.db";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QString archive = home.filePath("big.zhq");
        saveArchiveAt(dataFolder(), QFile::encodeName(archive), kLog.repeated(200));
        const QString runtime = home.filePath("runtime");
        ASSERT_TRUE(QDir().mkpath(runtime));
        ::chmod(QFile::encodeName(runtime).constData(), 0700);
        if (c.lockedThenOpen) {
            // A master password; no welcome window or tip at the start.
            platform::registry::reopenHive(home.filePath("config/Corvalis/ZHQ/registry.db"));
            ASSERT_TRUE(masterpassword::Store("the master password"));
            ASSERT_TRUE(settings::setText(settings::ShowLinuxWizard, "0"));
            modRegistry::SaveSetting(settings::kAppSettingsName, settings::kAppSettingsSection,
                                     "TipOfTheDayAtStartup", "0");
            platform::registry::reopenHive(ownHive);
        }
        QProcessEnvironment env = x.environment();
        for (const char* name : {"ZHQ_DATA", "ZHQ_REGISTRY"})
            env.remove(name);
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_DATA_HOME", home.filePath("share"));
        env.insert("XDG_CACHE_HOME", home.filePath("cache"));
        env.insert("XDG_RUNTIME_DIR", runtime);

        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments{c.point};
        if (c.lockedThenOpen) arguments << "then:open";
        child.start(ZHQ_BIN_DIR "/zhq_startup_child", arguments << archive);
        ASSERT_TRUE(child.waitForStarted());
        QStringList steps, shownAfterTheClose;
        bool held = false;
        QString end;
        for (QString line = nextLine(child); !line.isEmpty(); line = nextLine(child)) {
            if (line.startsWith("step ")) {
                steps << line.mid(5);
            } else if (line.startsWith("shows ") && held) {
                shownAfterTheClose << line.mid(6);
                // Such a window waits for the user: the quit was lost.
                const QString& window = shownAfterTheClose.last();
                if (window.startsWith("frmZHQWelcome") || window.contains("Tip of the day")) break;
            } else if (line.startsWith("held ")) {
                held = true;
                EXPECT_TRUE(closeAsTheWindowManagerDoes(x.display(), line.mid(5).toUInt()));
                child.write("\n");
            } else if (line.startsWith("end ")) {
                end = line.mid(4);
            }
        }
        // A window that waits for the user is not closed: the child ends here.
        if (!end.isEmpty() ? !child.waitForFinished(60000) : child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished();
        }
        EXPECT_TRUE(held) << "the start-up never came to " << c.point << ": " << steps.join(", ").toStdString();
        for (const QString& window : shownAfterTheClose)
            EXPECT_TRUE(window.startsWith("frmExit")) << "shown after the close: " << window.toStdString();
        EXPECT_EQ(end, "0") << steps.join(", ").toStdString();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0);
        EXPECT_EQ(stagingFolders(home.filePath("share/Corvalis/ZHQ/Linux")).join(", ").toStdString(), "");
        EXPECT_EQ(QDir(runtime).entryList({"zhq-media-*"}, QDir::Dirs).join(", ").toStdString(), "");
    }
}

} // namespace
