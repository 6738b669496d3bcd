#include "app/logs/fetch.h"

#include "app/core/clock.h"
#include "app/core/debuglog.h"
#include "app/core/fileutils.h"
#include "app/core/globals.h"
#include "app/core/modHuntERR31.h"
#include "app/core/uiservices.h"
#include "app/core/waits.h"
#include "app/core/windowutils.h"
#include "app/logs/analysis.h"
#include "app/logs/frmTuxWait.h"
#include "app/logs/globals.h"
#include "app/mainwindow/Mainfrm.h"
#include "app/mainwindow/eventgrid.h"
#include "app/mainwindow/mainbas.h"
#include "app/mainwindow/statusbar.h"
#include "app/servers/globals.h"
#include "app/servers/logincheck.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTableView>

namespace modFetch {

namespace {

LoginCheck& loginCheck() {
    static LoginCheck check;
    return check;
}

// The program's own login check: the stored record, a known host key and a
// reachable host; on success CurrentLogin holds the login.
bool programLoginCheck(const QString& site, const QString& server, ServerLogin& login) {
    if (!modLinux::fnLinuxLoginPossible(site, server))
        return false;
    login = {gsLinuxUser, gsLinuxPassword, gsLinuxHost, gsLinuxPort};
    return true;
}

// A fixed pause of the fetch on the program's clock. The windows keep painting
// (the animation runs) but take no input meanwhile.
void pauseMs(qint64 ms) {
    const qint64 end = Clock::TickMs() + ms;
    for (;;) {
        if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        const qint64 left = end - Clock::TickMs();
        if (left <= 0) return;
        Clock::SleepMs(std::min<qint64>(left, 20));
    }
}

void showPass(const QString& text) {
    frmTuxWait::SetMessage(text);
}

// Shows the window the first pass text has loaded, a little lower and to the
// right of its place.
void showWaitWindow() {
    frmTuxWait& w = frmTuxWait::instance();
    w.show();
    w.move(w.x() + twipsToPixels(60), w.y() + twipsToPixels(555));
}

// Unloads the wait window whichever way the fetch ends, and gives the main
// window and its list their normal pointer back.
class FetchEnd {
public:
    explicit FetchEnd(Mainfrm& m) : m_(m) {}
    ~FetchEnd() {
        try {
            frmTuxWait::Unload();
            m_.unsetCursor();
            m_.cbLogFile->unsetCursor();
        } catch (...) {
        }
    }
    FetchEnd(const FetchEnd&) = delete;
    FetchEnd& operator=(const FetchEnd&) = delete;

private:
    Mainfrm& m_;
};

// A failed download: the failure text for 12 seconds, then back to no log.
void failDownload(Mainfrm& m, const QString& text) {
    showPass(text);
    modMainbas::Delay(12);
    frmTuxWait::Unload();
    ResetToNoLog(m);
}

// The fetch's own note for support; a note that cannot be written (a full
// disk) must not take the place of the failure the user is to see.
void noteFailure(const QString& remotePath, const PscpResult& r) {
    modMainbas::NoteDebugLine(QStringLiteral("log fetch of ") + remotePath +
                              QStringLiteral(" failed (exit code ") + QString::number(r.exitCode) +
                              QStringLiteral("): ") + r.message.left(400));
}

// Empties a file a failed pscp may have half written.
void emptyFile(const QString& path) {
    QFile f(path);
    if (f.exists()) f.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

void setBusyPointer(Mainfrm& m, bool busy) {
    if (busy) {
        m.setCursor(Qt::BusyCursor);
        m.cbLogFile->setCursor(Qt::BusyCursor);
    } else {
        m.unsetCursor();
        m.cbLogFile->unsetCursor();
    }
    Clock::PumpEvents();
}

void prepareGrid(const QString& kind) {
    if (gsLogType != kind) modMainbas::CreateNewTable(kind);
    mainForm().Grid1->setDefaultRowHeight(18);
}

// The refusals before pscp starts that the login check does not cover.
bool refuseTarget(const ServerLogin& login, const QString& remotePath) {
    const QString why = CheckPscpTarget(login, remotePath);
    if (why.isEmpty()) return false;
    MsgBox(QStringLiteral("The server's login cannot be used to fetch a logfile:       ") + "\r\n" + why +
               QStringLiteral(".       ") + "\r\n",
           vbCritical, QStringLiteral(" Talvenor"));
    return true;
}

bool refuseMissingPscp() {
    if (PscpExists()) return false;
    MsgBox(QStringLiteral("The PuTTY Secure Copy Tool...") + "\r\n" + PscpPath() + QStringLiteral("       ") +
               "\r\n" + QStringLiteral("is missing, the logfile could not be opened!       ") + "\r\n",
           vbCritical, QStringLiteral(" Talvenor"));
    return true;
}

void removeIfPresent(const QString& path) {
    if (QFile::exists(path) && !QFile::remove(path)) Raise(errPermissionDenied, path);
}

} // namespace

void SetLoginCheck(LoginCheck check) {
    loginCheck() = std::move(check);
}

bool CheckLogin(const QString& site, const QString& server, ServerLogin& login) {
    if (loginCheck()) return loginCheck()(site, server, login);
    return programLoginCheck(site, server, login);
}

QString MessagesFile() {
    return gsDataFolder() + QStringLiteral("/Linux/messages.txt");
}
QString LinuxLogfileFile() {
    return gsDataFolder() + QStringLiteral("/Linux/LinuxLogfile.txt");
}

void ResetToNoLog(Mainfrm& m) {
    {
        const QSignalBlocker quiet(m.cbLogFile);
        m.cbLogFile->setCurrentIndex(0);
    }
    m.picLogfile->setToolTip(QStringLiteral(" please select a logfile to analyse... "));
    m.picCloseLogfile->setToolTip(QStringLiteral(" ...there is no logfile to close! "));
    if (!gsLogType.isEmpty()) modMainbas::CloseFile();
    StatusBar* bar = m.StatusBar1;
    bar->ShowIdleTexts();
    if (m.cmdCloseLogfile->isVisible()) m.cmdCloseLogfile->setEnabled(false);
    m.Grid1->clearRows();
}

void FetchMessages(Mainfrm& m, const QString& site, const QString& server) {
    // Failures go on to the list's handler, which reports them as its own.
    {
        const QString F = MessagesFile();
        removeIfPresent(F);
        ServerLogin login;
        if (!CheckLogin(site, server, login)) return;
        if (refuseMissingPscp()) return;
        if (refuseTarget(login, QStringLiteral("/var/log/messages"))) return;
        QDir().mkpath(gsDataFolder() + QStringLiteral("/Linux"));

        FetchEnd end(m);
        showPass(QStringLiteral("Pass 1/5:  connecting server..."));
        showWaitWindow();
        Clock::PumpEvents();
        pauseMs(2048);

        showPass(QStringLiteral("Pass 2/5:  loading logfile..."));
        const PscpResult copy = RunPscp(login, QStringLiteral("/var/log/messages"), F);
        if (ProgramEnding()) return; // the user quit: pscp was ended
        if (copy.outcome == PscpOutcome::TimedOut) {
            noteFailure(QStringLiteral("/var/log/messages"), copy);
            failDownload(m, kTimeoutText);
            return;
        }
        if (copy.outcome != PscpOutcome::Copied) {
            // A pscp that failed (wrong password, host key, no server, no
            // file) is a failed download, whatever it may have written.
            noteFailure(QStringLiteral("/var/log/messages"), copy);
            emptyFile(F);
        }
        if (modFileRights::bFileInUse(F)) modMainbas::Delay(3);
        if (copy.outcome != PscpOutcome::Copied || QFileInfo(F).size() == 0) {
            failDownload(m, kErrorText);
            return;
        }

        pauseMs(1024);
        showPass(QStringLiteral("Pass 3/5:  converting logfile..."));
        modLinux::ReplaceLineFeed(F);
        Clock::PumpEvents();
        pauseMs(1024);

        showPass(QStringLiteral("Pass 4/5:  extracting sources..."));
        modLinux::ExtractSources(F);
        Clock::PumpEvents();
        pauseMs(1024);

        if (gbDebugMode)
            MsgBox(QStringLiteral("replace then linux\\messages.txt       ") + "\r\n" +
                       QStringLiteral("file now..."),
                   vbInformation, QStringLiteral(" DEBUG MODE"));

        showPass(QStringLiteral("Pass 5/5:  opening logfile..."));
        Clock::PumpEvents();
        pauseMs(1024);
        frmTuxWait::Unload();

        setBusyPointer(m, true);
        prepareGrid(QStringLiteral("MESSAGES"));
        EventGrid* grid = m.Grid1;
        grid->setRows(modMainbas::MessagesRows(F));
        modMainbas::ShowMessages(F);
        setBusyPointer(m, false);
        gsLogType = QStringLiteral("MESSAGES");
        if (m.cmdCloseLogfile->isVisible()) m.cmdCloseLogfile->setEnabled(true);
        Clock::PumpEvents();
    }
}

void ShowLinuxLogfile(Mainfrm& m, const QString& remotePath) {
    try {
        const QString F = LinuxLogfileFile();
        removeIfPresent(F);
        ServerLogin login;
        if (!CheckLogin(m.cbSite->currentText(), m.cbServer->currentText().trimmed(), login)) return;
        if (refuseMissingPscp()) return;
        if (refuseTarget(login, remotePath)) return;
        QDir().mkpath(gsDataFolder() + QStringLiteral("/Linux"));

        FetchEnd end(m);
        showPass(QStringLiteral("Pass 1/4:  connecting server..."));
        showWaitWindow();
        Clock::PumpEvents();
        pauseMs(2048);

        showPass(QStringLiteral("Pass 2/4:  loading logfile..."));
        const PscpResult copy = RunPscp(login, remotePath, F);
        if (ProgramEnding()) return; // the user quit: pscp was ended
        if (copy.outcome == PscpOutcome::TimedOut) {
            noteFailure(remotePath, copy);
            failDownload(m, kTimeoutText);
            return;
        }
        if (copy.outcome != PscpOutcome::Copied) noteFailure(remotePath, copy);
        if ((copy.outcome == PscpOutcome::Copied || copy.remoteMissing) && !QFileInfo::exists(F)) {
            // The remote file does not exist.
            frmTuxWait::Unload();
            MsgBox(QStringLiteral("File...") + "\r\n" + remotePath + QStringLiteral("       ") + "\r\n" +
                       QStringLiteral("not found!"),
                   vbExclamation, QStringLiteral(" Talvenor"));
            ResetToNoLog(m);
            return;
        }
        if (copy.outcome != PscpOutcome::Copied || QFileInfo(F).size() == 0) {
            emptyFile(F);
            failDownload(m, kErrorText);
            return;
        }

        pauseMs(1024);
        showPass(QStringLiteral("Pass 3/4:  converting logfile..."));
        modLinux::ReplaceLineFeed(F);
        Clock::PumpEvents();
        pauseMs(1024);

        showPass(QStringLiteral("Pass 4/4:  opening logfile..."));
        Clock::PumpEvents();
        pauseMs(1024);
        frmTuxWait::Unload();

        setBusyPointer(m, true);
        prepareGrid(QStringLiteral("LinuxLogfile"));
        EventGrid* grid = m.Grid1;
        grid->setRows(modMainbas::LinuxLogfilesRows(F));
        modMainbas::ViewLinuxLogfile(F);
        if (remotePath == QLatin1String("/var/log/boot.msg")) {
            m.StatusBar1->Panel(1)->setText(QStringLiteral("1/") + QString::number(grid->rows()));
            if (grid->rows() > 0) grid->setSelectedRow(1);
            grid->setFocus();
        }
        setBusyPointer(m, false);
        if (m.cmdCloseLogfile->isVisible()) m.cmdCloseLogfile->setEnabled(true);
        Clock::PumpEvents();
    } catch (...) {
        modHuntERR31::ErrorIn(QStringLiteral("Mainfrm.ShowLinuxLogfile(sFile)"), remotePath,
                              modHuntERR31::kInner);
    }
}

} // namespace modFetch
