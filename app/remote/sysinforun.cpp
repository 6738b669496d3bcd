/*
 * Uploads a shell script to the selected server, makes it executable, runs it and turns whatever
 * it prints into an HTML report, all inside LinuxSysInfoReport. The function first checks that the
 * tools, the local script and a login are available, then takes the steps in a fixed order, each
 * one bounded by kReportStepLimitSeconds. A WaitWindow shows the current step, and setPointers
 * keeps the busy mouse pointer on until every exit path sets it back. The remaining functions
 * build the paths, the upload arguments, the report name and the disk check that this sequence
 * relies on.
 */
#include "app/remote/sysinforun.h"

#include "app/core/clock.h"
#include "app/core/fileutils.h"
#include "app/core/globals.h"
#include "app/core/modHandleErr.h"
#include "app/core/uiservices.h"
#include "app/core/waits.h"
#include "app/mainwindow/Mainfrm.h"
#include "app/remote/frmSearchWait.h"
#include "app/remote/htmlreport.h"
#include "app/remote/remotecommand.h"
#include "app/servers/globals.h"
#include "app/servers/logincheck.h"
#include "app/servers/puttytools.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>

#include <memory>
#include <sys/statvfs.h>
#include <unistd.h>

namespace modLinux {

namespace {

// Line ends of the message boxes' texts.
const QString kCrLf = QStringLiteral("\r\n");

// A function-local static, so the observer exists on first use. An empty function means no
// observer is set.
std::function<void(const QString&)>& waitObserver() {
    static std::function<void(const QString&)> observer;
    return observer;
}

// The main window's pointer and its log-file list's, together.
void setPointers(int pointer) {
    Mainfrm& m = mainForm();
    m.SetMousePointer(pointer);
    // With 99 the log-file list takes the window's cursor. Any other value drops its own cursor so
    // it follows the window again.
    if (pointer == 99)
        m.cbLogFile->setCursor(m.cursor());
    else
        m.cbLogFile->unsetCursor();
    // Pumping events makes the new pointer show before the long step that follows.
    Clock::PumpEvents();
}

// Owns at most one wait window at a time. Because the window lives in a unique_ptr, it also closes
// when the WaitWindow goes out of scope, which covers the early returns in LinuxSysInfoReport.
class WaitWindow {
public:
    void show(const QString& text) {
        // A second show replaces and destroys any window shown before.
        window_ = std::make_unique<frmSearchWait>(&mainForm());
        message(text);
        window_->show();
        Clock::PumpEvents();
    }
    void message(const QString& text) {
        // The observer still receives each text after unload, when no window is left to show it.
        if (waitObserver()) waitObserver()(text);
        if (window_) window_->SetMessage(text);
    }
    void unload() { window_.reset(); }

private:
    std::unique_ptr<frmSearchWait> window_;
};

void diskFullMessage() {
    MsgBox(QStringLiteral("The disk of ") + gsDataFolder() +
               QStringLiteral(" is full: the sysinfo report could not be created."),
           vbExclamation, QStringLiteral(" Talvenor"));
}

// True when the upload was still running at its time limit (it was ended).
bool uploadTimedOut(const QString& remotePath) {
    // The password travels in a file whose path RunWithPasswordFile passes to the lambda. Only the
    // TimedOut outcome counts; any other failure returns false and lets the report go on.
    const puttyTools::ToolRun run = puttyTools::RunWithPasswordFile(
        puttyTools::PscpPath(), gsLinuxPassword,
        [&](const QString& passwordFile) {
            return PscpUploadArguments(gsLinuxPort, gsLinuxUser, passwordFile, LocalScriptPath(), gsLinuxHost,
                                       remotePath);
        },
        QString(), kReportStepLimitSeconds);
    return run.outcome == puttyTools::ToolRun::Outcome::TimedOut;
}

} // namespace

void SetSearchWaitObserver(std::function<void(const QString&)> observer) {
    waitObserver() = std::move(observer);
}

QString RemoteScriptPath(const QString& user) {
    // For root the script's path is absolute. For anyone else it is relative and lands in the
    // login's home, which is why the run command later prefixes "./".
    return user == QLatin1String("root") ? QStringLiteral("/root/sysinfov24.sh") : QStringLiteral("sysinfov24.sh");
}

QString LocalScriptPath() {
    return gsDataFolder() + QStringLiteral("/Scripts/sysinfov24.sh");
}

QStringList PscpUploadArguments(const QString& port, const QString& user, const QString& passwordFile,
                                const QString& localFile, const QString& host, const QString& remotePath) {
    return {QStringLiteral("-p"),   QStringLiteral("-q"), QStringLiteral("-batch"), QStringLiteral("-sftp"),
            QStringLiteral("-P"),   port,                 QStringLiteral("-l"),     user,
            QStringLiteral("-pwfile"), passwordFile,      localFile,                host + QLatin1Char(':') + remotePath};
}

bool DiskFull(const QString& folder) {
    struct statvfs fs {};
    // A folder that cannot be examined counts as not full.
    if (::statvfs(QFile::encodeName(folder).constData(), &fs) != 0) return false;
    // Root may write into the blocks kept back for it; everybody else may not.
    return (::geteuid() == 0 ? fs.f_bfree : fs.f_bavail) == 0;
}

QString ReportFileName(const QString& server, const QDateTime& when) {
    const QDate day = when.date();
    // The server name is trimmed and upper-cased before ServerFileNamePart, so " web01 " and
    // "WEB01" give the same file. The day is not zero-padded.
    QString name = gsDataFolder() + QStringLiteral("/Reports/SysInfoReport-") +
                   ServerFileNamePart(server.trimmed().toUpper()) + QLatin1Char('-') +
                   QString::number(day.year()) + QLatin1Char('-') + strMonth(day.month()) + QLatin1Char('-') +
                   QString::number(day.day()) + QStringLiteral(".html");
    if (QFile::exists(name)) {
        // chop(5) removes ".html", and the hour and minute are inserted in its place. For example,
        // at 09:05 the name ends in "-09h05.html".
        name.chop(5);
        name += QLatin1Char('-') + when.toString(QStringLiteral("HH")) + QLatin1Char('h') +
                when.toString(QStringLiteral("mm")) + QStringLiteral(".html");
    }
    return name;
}

void LinuxSysInfoReport() {
    InnerProcedure(QStringLiteral("modLinux.LinuxSysInfoReport"), {}, [] {
        // Only one remote action may run at a time, and the scope marks this one as running until
        // the function returns.
        if (RefuseWhileRemoteActionRuns()) return;
        RemoteActionScope scope;
        if (!PlinkExists()) {
            PlinkMissingMessage(QStringLiteral("is missing, the sysinfo report could not be created!       "));
            return;
        }
        if (!puttyTools::isProgram(puttyTools::PscpPath())) {
            MsgBox(QStringLiteral("The PuTTY Secure Copy Tool...") + kCrLf + puttyTools::PscpPath() + QStringLiteral("       ") +
                       kCrLf + QStringLiteral("is missing, the shell script could not be uploaded!       ") + kCrLf,
                   vbCritical, QStringLiteral(" Talvenor"));
            return;
        }
        if (!fnLinuxLoginPossible()) return;
        // The report files are installed after the login check and before the local script is
        // looked for.
        InstallReportFiles();
        setPointers(99);
        if (!QFileInfo(LocalScriptPath()).isFile()) {
            // The pointer is reset before the message box so the box is not shown under a busy
            // pointer.
            setPointers(0);
            MsgBox(QStringLiteral("The sysinfo shell script...") + kCrLf + LocalScriptPath() + QStringLiteral("       ") +
                       kCrLf + QStringLiteral("is missing, the sysinfo report could not be created!       ") + kCrLf,
                   vbCritical, QStringLiteral(" Talvenor"));
            return;
        }
        WaitWindow wait;
        wait.show(QStringLiteral("shell script upload in progress..."));
        const QString remoteScript = RemoteScriptPath(gsLinuxUser);
        const bool uploadStopped = uploadTimedOut(remoteScript);
        // The user quit during a step: its tool was ended, nothing more is shown.
        if (ProgramEnding()) return;
        if (uploadStopped) {
            wait.message(QStringLiteral("TIMEOUT:  upload failed!!!"));
            modMainbas::Delay(12);
            // The timeout text stays on screen for the delay, and only then are the window and
            // pointer cleared.
            wait.unload();
            setPointers(0);
            return;
        }
        // From here on the server's answers are not examined: a failed upload
        // or chmod shows as a missing or short output, and a step stopped at
        // its time limit (or at the output bound) has ended. Whatever output
        // arrived becomes the page.
        Wait(1024);
        wait.message(QStringLiteral("setting the execute flag..."));
        Clock::PumpEvents();
        RunPlink(QStringLiteral("chmod u+x ") + remoteScript, QString(), kReportStepLimitSeconds);
        if (ProgramEnding()) return;
        Wait(2048);
        wait.message(QStringLiteral("creating the sysinfo report, please wait..."));
        const QString output = SysInfoOutputFile();
        // A leftover output from an earlier run is removed, so its content cannot end up in this
        // report.
        if (QFile::exists(output)) QFile::remove(output);
        // A path without "/" runs from the login's home, where the script went.
        const QString command =
            remoteScript.contains(QLatin1Char('/')) ? remoteScript : QStringLiteral("./") + remoteScript;
        QFile made(output); // the user's alone before the first byte arrives
        if (made.open(QIODevice::WriteOnly)) {
            made.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
            made.close();
        }
        RunPlink(command + QStringLiteral(" --all"), output, kReportStepLimitSeconds);
        if (ProgramEnding()) return;
        Wait(2048);
        // The window is unloaded and the pointer reset before the message, so the message box
        // appears on its own.
        const auto stop = [&](void (*message)()) {
            wait.unload();
            setPointers(0);
            message();
        };
        // A disk that filled while the output arrived cut it, and would cut the page.
        if (DiskFull(QFileInfo(output).absolutePath())) return stop(diskFullMessage);
        // An empty output means the script produced nothing usable.
        if (QFileInfo(output).size() == 0) return stop(ScriptFailedMessage);
        ReplaceLineFeed(output);
        AddLeftSpace(output);
        // The owner-only permissions are set again after the two rewrites of the file.
        QFile::setPermissions(output, QFile::ReadOwner | QFile::WriteOwner);
        // The name is taken from the server list's current text, and the window and pointer are
        // cleared before the report is created.
        const QString report = ReportFileName(mainForm().cbServer->currentText(), QDateTime::currentDateTime());
        wait.unload();
        setPointers(0);
        CreateHTMLReport(report);
    });
}

} // namespace modLinux
