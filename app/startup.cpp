#include "app/startup.h"

#include "app/core/clock.h"
#include "app/core/closewatch.h"
#include "app/core/filetype.h"
#include "app/core/globals.h"
#include "app/core/lock.h"
#include "app/core/modHandleErr.h"
#include "app/core/modRegistry.h"
#include "app/core/settings.h"
#include "app/core/uiservices.h"
#include "app/core/waits.h"
#include "app/core/windowutils.h"
#include "app/info/frmErrorReport.h"
#include "app/info/frmSplashIntro.h"
#include "app/info/frmUpdateCheck.h"
#include "app/info/frmZHQWelcome.h"
#include "app/logs/analysis.h"
#include "app/logs/archives.h"
#include "app/logs/engine/archiveio.h"
#include "app/mainwindow/eventgrid.h"
#include "app/mainwindow/Mainfrm.h"
#include "app/mainwindow/globals.h"
#include "app/mainwindow/statusbar.h"
#include "app/mainwindow/tipoftheday.h"
#include "app/remote/htmlreport.h"
#include "app/servers/serverlist.h"
#include "platform/registry/registry.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTableView>
#include <QWindow>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace modMainbas {
namespace {

QStringList& trace() {
    static QStringList steps;
    return steps;
}

// The user closed the main window while a start-up step waited (the splash,
// the update check, an archive being opened): the exit window has run, so
// the start ends there and no later step builds or shows a window.
struct QuitDuringStartup {};

void stopIfQuit() {
    if (UserHasQuit()) throw QuitDuringStartup{};
}

// The steps before the welcome window take no events while they work (the
// log of an archive shown, the media archive unpacked): a close of the main
// window that the window system sent meanwhile waits in its queue. A modal
// window shown over the main window blocks it, and Qt drops a close of a
// blocked window: the user's quit was lost, and the program ran on. The
// queue is read up to this moment first; a quit ends the start-up here.
void beforeModalWindow() {
    Clock::TakeWindowSystemEvents();
    stopIfQuit();
}

std::function<void(const QString&)>& stepObserver() {
    static std::function<void(const QString&)> observer;
    return observer;
}

// Records the step's name: the words of its `step` line below.
void step(const char* name) {
    stopIfQuit();
    trace() << QString::fromLatin1(name);
    if (stepObserver()) stepObserver()(trace().constLast());
}

std::function<bool()>& ctrlProbe() {
    static std::function<bool()> probe = [] {
        return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
    };
    return probe;
}

void setGridBackgroundAgain() {
    mainForm().SetGridBackground(goGridBackground ? *goGridBackground : QPixmap());
}

void createFolder(const QString& path) {
    if (QFileInfo::exists(path)) return; // a folder or a file of that name is left alone
    if (!QDir().mkdir(path)) Raise(errPathFileAccess, QStringLiteral("Path/File access error: ") + path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The splash window over the main window's centre, 450 twips lower, for the
// full 8000 ms; never at a negative position. It goes before the input
// given during the wait is handled: a click that opens a window (the server
// manager, the exit window of a close) would otherwise run inside that last
// round of events, under a splash that stays on top of everything until the
// window it covers is closed.
void showSplash() {
    Mainfrm& m = mainForm();
    auto splash = std::make_unique<frmSplashIntro>();
    const QRect main = m.frameGeometry();
    const double left = main.left() + main.width() / 2.0 - splash->width() / 2.0;
    const double top = main.top() + main.height() / 2.0 - splash->height() / 2.0 + twipsToPixels(450);
    splash->move(std::max(0, int(std::nearbyint(left))), std::max(0, int(std::nearbyint(top))));
    splash->show();
    splash->WaitUntilPainted();
    stopIfQuit();
    Clock::SleepMs(8000);
    splash->close();
    Clock::PumpEvents();
}

} // namespace

namespace {
// File names are bytes. A QString cannot name a file whose name is no text in
// the locale's encoding, so an existing file of such a name is reached through
// a link of a private folder (mode 0700, removed at the program's end), named
// as the name reads with its stray bytes replaced.
QString argumentText(const char* arg) {
    const QString text = QString::fromLocal8Bit(arg);
    if (text.toLocal8Bit() == QByteArray(arg)) return text;
    struct stat st {};
    if (::stat(arg, &st) != 0 || !S_ISREG(st.st_mode)) return text;
    static QByteArray folder;
    // Made for the first such name, and again when it is gone (a cleaner of
    // the temporary folder took it).
    if (folder.isEmpty() || ::access(folder.constData(), F_OK) != 0) {
        QByteArray templ = QFile::encodeName(QDir::tempPath()) + "/zhq-names-XXXXXX";
        if (!::mkdtemp(templ.data())) return text;
        if (folder.isEmpty()) std::atexit([] { QDir(QFile::decodeName(folder)).removeRecursively(); });
        folder = templ;
    }
    QByteArray absolute(arg);
    if (arg[0] != '/') {
        char* cwd = ::getcwd(nullptr, 0);
        if (!cwd) return text;
        absolute = QByteArray(cwd) + '/' + absolute;
        std::free(cwd);
    }
    const QString name = QFileInfo(text).fileName();
    const QString link = QFile::decodeName(folder) + QLatin1Char('/') + name;
    if (::symlink(absolute.constData(), QFile::encodeName(link).constData()) != 0 && errno != EEXIST) return text;
    return link;
}
} // namespace

QString CommandText(int argc, char** argv) {
    QStringList parts;
    for (int i = 1; i < argc; ++i)
        parts << argumentText(argv[i]);
    return parts.join(QLatin1Char(' '));
}

QString UsageText() {
    return QStringLiteral("command line parameter help:\r\n"
                          "\r\n"
                          "-debug  :  start the Talvenor in debug mode\r\n"
                          "-? or -help  :  show this help message\r\n"
                          "\r\n"
                          "logfile.zhq  : open the specified logfile at ZHQ startup\r\n");
}

QString SecurityCompromisedText() {
    return QStringLiteral("The security settings are compromised,\r\nplease reinstall Talvenor.       ");
}

QString SettingsFileFault() {
    const platform::registry::HiveFailure failure = platform::registry::hiveFailure();
    if (failure.cause.isEmpty()) return {};
    const QString file = QDir::toNativeSeparators(platform::registry::hivePath());
    // The paths on lines of their own: a message box shows long lines only
    // under its details.
    QString text = QStringLiteral("\r\n\r\nThe settings file\r\n%1\r\ncannot be read: %2.").arg(file, failure.cause);
    if (failure.damaged) {
        const QString aside = platform::registry::setDamagedHiveAside();
        text += aside.isEmpty() ? QStringLiteral("\r\nIt could not be set aside and was left as it is.")
                                : QStringLiteral("\r\nIt was kept as\r\n%1").arg(QDir::toNativeSeparators(aside));
    }
    return text;
}

QString SettingsFileUnusableText(const QString& fault) {
    const platform::registry::HiveFailure failure = platform::registry::hiveFailure();
    QString text = fault;
    while (text.startsWith(QLatin1String("\r\n")))
        text.remove(0, 2);
    if (!text.isEmpty()) text += QStringLiteral("\r\n\r\n");
    const QString file = platform::registry::hivePath();
    const QString folder = QDir::toNativeSeparators(QFileInfo(file).absolutePath());
    text += QStringLiteral("The settings file\r\n%1\r\ncannot be opened: %2.\r\n\r\n")
                .arg(QDir::toNativeSeparators(file), failure.cause);
    if (failure.readOnly)
        return text + QStringLiteral("Its folder\r\n%1\r\nis on a read-only file system.\r\n"
                                     "Check it and start Talvenor again.")
                          .arg(folder);
    return text + (failure.diskFull ? QStringLiteral("There is no room left in its folder\r\n%1\r\n"
                                                     "Make room there and start Talvenor again.")
                                    : QStringLiteral("Check its folder\r\n%1\r\nand start Talvenor again."))
                      .arg(folder);
}

QString NewSettingsText(const QString& fault) {
    QString text = fault;
    while (text.startsWith(QLatin1String("\r\n")))
        text.remove(0, 2);
    return text + QStringLiteral("\r\n\r\nTalvenor starts with new settings. Enter your sites and\r\n"
                                 "servers again, or end Talvenor and put a repaired copy\r\n"
                                 "in place of the new file.");
}

const QStringList& StartupTrace() {
    return trace();
}

void ClearStartupTrace() {
    trace().clear();
}

void SetCtrlHeldProbe(std::function<bool()> probe) {
    ctrlProbe() = probe ? std::move(probe) : [] {
        return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
    };
}

void SetStepObserver(std::function<void(const QString&)> observer) {
    stepObserver() = std::move(observer);
}

bool bShowZHQWelcomeForm() {
    return InnerProcedure(QStringLiteral("modMainbas.bShowZHQWelcomeForm"), {}, [] {
        return modRegistry::Reg_GetValue(settings::ShowLinuxWizard.root, settings::ShowLinuxWizard.key,
                                         settings::ShowLinuxWizard.name) != QLatin1String("0");
    });
}

void FolderCheck() {
    InnerProcedure(QStringLiteral("modMainbas.FolderCheck"), {}, [] {
        const QString folder = gsDataFolder();
        if (!QFileInfo(folder).isDir()) {
            // The levels above (the user's data location, "Corvalis") as needed.
            const QString parent = QFileInfo(folder).absolutePath();
            if (!QFileInfo(parent).isDir() && !QDir().mkpath(parent))
                Raise(errPathFileAccess, QStringLiteral("Path/File access error: ") + parent);
            createFolder(folder);
        }
        // The data folder holds logs of the user's servers: the user's alone.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        for (const char* sub : {"/Linux", "/Linux/Cache", "/Logfiles", "/PuTTY", "/Reports", "/Scripts"})
            createFolder(folder + QString::fromLatin1(sub));
        logarchive::RemoveStagingLeftovers(folder + QStringLiteral("/Linux"));
        // The report's templates and script, and the tips, where the user has none yet.
        modLinux::InstallReportFiles();
        InstallTipFile(folder);
    });
}

void Init() {
    InnerProcedure(QStringLiteral("modMainbas.Init"), {}, [] {
        SetDataFolder(DefaultDataFolder());
        gsLogType.clear();
        gbErrorReportMode = false;
        gbServersLoaded = false;
        gbMainWindowReady = false;
        gbDebugMode = false;
        Mainfrm& m = mainForm();
        m.updateCaption();
        for (QAction* entry : {m.mnuFilter, m.mnuFind, m.mnuGoto, m.mnuSave, m.mnuReload, m.mnuCloseFile,
                               m.mnuViewAll, m.mnuViewFilter})
            entry->setEnabled(false);
        StatusBar* bar = m.StatusBar1;
        bar->Panel(1)->setPicture(m.imgFile);
        bar->Panel(2)->setPicture(m.imgFirst);
        bar->Panel(3)->setPicture(m.imgLast);
        bar->Panel(4)->setPicture(m.imgFileSize);
        bar->Panel(6)->setPicture(m.imgDate);
        bar->Panel(7)->setPicture(m.imgTime);
        FolderCheck();
        const QString tips = gsDataFolder() + QStringLiteral("/tips.tdy");
        const bool haveTips = QFileInfo::exists(tips);
        m.TipOfTheDay1->setTipFile(haveTips ? tips : QString());
        m.mnuTipOfTheDay->setEnabled(haveTips);
    });
}

StartupResult Startup(const QString& commandText) {
    SetUserHasQuit(false);
    try {
        step("controls");
        // Qt's widgets need no initialisation of their own.
        modHandleErr::SetErrorReportPresenter(ShowErrorReport);

        step("help switch");
        if (commandText.toLower() == QLatin1String("-help") || commandText == QLatin1String("-?")) {
            MsgBox(UsageText(), vbOKOnly | vbInformation, QStringLiteral(" ZHQ - Talvenor"));
            return StartupResult::EndProgram;
        }

        step("security flag switch");
        // The settings store leaves a device, a fifo, a folder or another
        // owner's file exactly as it is, and nothing can be kept in it.
        if (platform::registry::hiveFailure().foreign) {
            MsgBox(QStringLiteral("The settings file ") +
                       QDir::toNativeSeparators(platform::registry::hivePath()) +
                       QStringLiteral(" is not a regular file of this user."),
                   vbOKOnly | vbCritical);
            unloadMainForm();
            return StartupResult::Refused;
        }
        // A marker that was not stored ends in the error capture ("Disk
        // full", naming the settings file) and with exit code 1.
        if (commandText == QLatin1String("/SetSecurityFlag")) {
            if (!modLinux::SetSecurityFlag()) settings::RaiseNotStored();
            unloadMainForm();
            return StartupResult::EndProgram;
        }

        step("security check");
        // A damaged settings file is set aside first; the start then goes on
        // as the first start of a user without settings.
        const QString damaged = platform::registry::hiveFailure().damaged ? SettingsFileFault() : QString();
        // A settings file that can be neither opened nor read (nor made anew
        // in place of a damaged one) says nothing of the security settings:
        // the box names the file, the reason and its folder, and the start
        // ends with exit code 1, as for a file that is no regular file of
        // this user. A whole file that can only be read (its disk is full)
        // is no failure: the start goes on with what it holds.
        if (const platform::registry::HiveFailure failure = platform::registry::hiveFailure();
            !failure.cause.isEmpty() && !failure.damaged) {
            MsgBox(SettingsFileUnusableText(damaged), vbOKOnly | vbCritical);
            unloadMainForm();
            return StartupResult::Refused;
        }
        // An installed package cannot write each user's settings, so the first
        // start does: no settings at all get the marker of "no master password".
        // A start that cannot store it does not go on without it: the error
        // capture names the settings file, and the start ends with exit code 1.
        if (platform::registry::hiveHoldsNoValues() && !modLinux::SetSecurityFlag()) settings::RaiseNotStored();
        if (!modRegistry::RegSZExist(settings::Security.root, settings::Security.key,
                                     settings::Security.name)) {
            // A damaged file that could not be set aside is named here.
            MsgBox(SecurityCompromisedText() + damaged, vbOKOnly | vbCritical);
            unloadMainForm();
            return StartupResult::EndProgram;
        }
        if (!damaged.isEmpty()) MsgBox(NewSettingsText(damaged), vbOKOnly | vbInformation);
        // The tree's defaults, which a first start writes, are made before the
        // main window loads (its load then finds them all). One that was not
        // stored would read back as an empty value that a later step cannot
        // use: the start ends as it does for the marker.
        if (!RegistryCheck()) settings::RaiseNotStored();
        // The first touch of the main window loads it; then the lock state:
        // locked exactly when a master password is set.
        mainForm();
        modLinux::LockStateAtStart();

        step("Init");
        Init();
        Mainfrm& m = mainForm();

        step("Ctrl key");
        if (ctrlProbe()()) {
            gbDebugMode = true;
            m.updateCaption();
        }

        step("file type");
        modRegisterFileType::RegisterFileTypeZHQ(QStringLiteral(".zhq"));

        step("list entries");
        m.cbServer->addItem(QStringLiteral("server"));
        m.SelectListEntry(m.cbServer, 0);
        m.cbLogFile->addItem(QStringLiteral("logfile"));
        m.SelectListEntry(m.cbLogFile, 0);

        step("show");
        m.show();
        // A fault of the window's load opened the error report before the
        // window showed: it stays above the window, where the user sees it.
        // The window system learns whose window it is when it is shown.
        if (errorReportFormLoaded() && errorReportForm().isVisible()) {
            frmErrorReport& report = errorReportForm();
            report.hide();
            report.windowHandle()->setTransientParent(m.windowHandle());
            ShowErrorReport();
        }

        step("grid background");
        goGridBackground = gbLargeScreen ? &imagesForm().picLogo1280 : &imagesForm().picLogo1024;

        step("table and toolbar");
        CreateNewTable(QStringLiteral("MESSAGES"));
        m.ShowLinuxCoolbar();

        step("splash");
        showSplash();

        step("ready");
        m.Grid1->setFocus();
        m.cmdCloseLogfile->setEnabled(false);
        m.StatusBar1->setBarStyle(StatusBar::Panels);
        m.StatusBar1->setBold(false);
        m.StatusBar1->repaint();
        gbMainWindowReady = true;
        setGridBackgroundAgain();

        step("update check");
        if (Mainfrm::AutoUpdateCheck()) {
            m.StatusBar1->setBarStyle(StatusBar::SimpleText);
            const bool available = updateCheckForm().IsUpdateAvailable();
            stopIfQuit();
            if (available) {
                m.StatusBar1->setBarStyle(StatusBar::Panels);
                updateCheckForm().ShowAndCheck();
                stopIfQuit();
            }
            m.StatusBar1->setBarStyle(StatusBar::Panels);
        }

        step("command line");
        QString archiveToOpen;
        if (!commandText.isEmpty()) {
            if (commandText.toLower() == QLatin1String("-debug")) {
                gbDebugMode = true;
                m.updateCaption();
                setGridBackgroundAgain();
            }
            // The archive opens once the server lists are filled: selecting
            // the first stored server closes whatever log is shown.
            // The open gets the path that names the file: the command text
            // as given, or without its quotes when only that names one.
            if (Mainfrm::FileExists(commandText)) {
                archiveToOpen = Mainfrm::ExistingFile(commandText);
            } else {
                // A folder or a FIFO named there is no log either, but the
                // user meant it as one: the open says why it cannot be opened.
                archiveToOpen = Mainfrm::ExistingPath(commandText);
                setGridBackgroundAgain();
            }
        } else {
            setGridBackgroundAgain();
        }

        step("servers");
        modLinux::AddLinuxServers();
        if (m.cbServer->itemText(0) != modLinux::kServerNotFound) {
            m.SelectListEntry(m.cbServer, 0);
            m.cbServer->setFocus();
            m.picServer->setToolTip(QStringLiteral(" doubleclick to open a remote console to server ") +
                                    m.cbServer->currentText().trimmed() + QStringLiteral(" "));
            gbServersLoaded = true;
            m.SetLogfileEntries();
        }
        if (!archiveToOpen.isEmpty()) {
            step("open archive");
            modMainbas::CmdOpenFile(archiveToOpen);
        }

        step("tips picture");
        m.StatusBar1->Panel(5)->setPicture(m.imgDeFlag);

        step("media archive");
        m.ExtractResources();

        step("lock state");
        if (gbLocked) modLinux::ZHQIsLocked();

        step("welcome");
        if (bShowZHQWelcomeForm()) {
            beforeModalWindow();
            // A click on the main window's close box that reaches the program
            // once the welcome window has shown (the window manager shows it
            // an instant later) is still the user's quit.
            MainWindowCloseWatch watch(&m);
            frmZHQWelcome welcome(&m);
            welcome.exec();
            watch.passOn();
        }

        step("tip of the day");
        const bool programTips =
            QFileInfo::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/tips.tdy"));
        if (programTips && m.TipOfTheDay1->showAtStartup()) {
            beforeModalWindow();
            MainWindowCloseWatch watch(&m);
            m.TipOfTheDay1->ShowTip(&m);
            watch.passOn();
        }
        stopIfQuit();
        return StartupResult::RunLoop;
    } catch (const QuitDuringStartup&) {
        return StartupResult::EndProgram;
    } catch (...) {
        // Nothing above Main handles a fault: record it, show it, end.
        try {
            modHuntERR31::ErrorIn(QStringLiteral("modMainbas.Main"), {commandText}, modHuntERR31::kTopLevel);
        } catch (...) {
        }
        modHandleErr::HandleTopLevelError();
        Err().Clear();
        return StartupResult::Fault;
    }
}

void KeepMemoryPrivate() {
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

int EndAfterStartupFault() {
    QString text = modHuntERR31::fnErrorReportText();
    const QByteArray report = text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).toLocal8Bit();
    std::fprintf(stderr, "Talvenor could not start:\n%s\n", report.constData());
    std::fflush(stderr);
    // Nothing of the half-started main window is left to use.
    if (mainFormLoaded()) mainForm().hide();
    const QString platform = QGuiApplication::platformName();
    const bool seen = platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
    if (seen && errorReportFormLoaded() && errorReportForm().isVisible()) {
        QEventLoop loop;
        QObject::connect(&errorReportForm(), &QObject::destroyed, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return 1;
}

} // namespace modMainbas

int Main(int argc, char** argv) {
    modMainbas::KeepMemoryPrivate();
    std::unique_ptr<QApplication> owned;
    if (!QApplication::instance()) owned = std::make_unique<QApplication>(argc, argv);
    // No display name: Qt would add it to every window's title.
    QApplication::setOrganizationName(QStringLiteral("Corvalis"));
    QApplication::setApplicationName(QStringLiteral("ZHQ"));
    // The main window's own close runs the shut-down; the exit window ends the loop.
    QApplication::setQuitOnLastWindowClosed(false);
    const QString commandText = modMainbas::CommandText(argc, argv);
    int exitCode = 0;
    switch (modMainbas::Startup(commandText)) {
    case modMainbas::StartupResult::EndProgram:
        break;
    case modMainbas::StartupResult::Fault:
        exitCode = modMainbas::EndAfterStartupFault();
        break;
    case modMainbas::StartupResult::Refused:
        exitCode = 1;
        break;
    case modMainbas::StartupResult::RunLoop:
        exitCode = QApplication::exec();
        break;
    }
    // An archive being opened when the user quit, or a summary still shown,
    // leaves its unpacked copy.
    logarchives::RemoveOwnStaging();
    return exitCode;
}
