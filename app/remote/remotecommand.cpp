/*
 * Runs plink for the server of the last login check and keeps count of the remote actions that are
 * waiting. RunPlink checks host and user, then shows the busy pointer for the whole wait. It lets
 * puttyTools write the password file and build plink's arguments through a callback, then maps the
 * tool's outcome onto RemoteRun. A file-wide counter is shared by RemoteActionScope,
 * RemoteActionRunning and RefuseWhileRemoteActionRuns. The note written by a refusal is cleared
 * when the last scope closes.
 */
#include "app/remote/remotecommand.h"

#include "app/core/clock.h"
#include "app/core/debuglog.h"
#include "app/core/globals.h"
#include "app/core/uiservices.h"
#include "app/mainwindow/Mainfrm.h"
#include "app/mainwindow/statusbar.h"
#include "app/servers/globals.h"
#include "app/servers/puttytools.h"

#include <QApplication>

namespace modLinux {

namespace {
// The number of RemoteActionScope objects alive now; nested scopes each add one.
int gnRemoteActions = 0;

// While the object lives, the main window's pointer is set to 99 and the old one is kept; the
// destructor puts the old one back, and both steps are skipped when no main form is loaded.
class BusyPointer {
public:
    BusyPointer() {
        if (!mainFormLoaded()) return;
        previous_ = mainForm().MousePointer();
        mainForm().SetMousePointer(99);
    }
    ~BusyPointer() {
        if (mainFormLoaded()) mainForm().SetMousePointer(previous_);
    }

private:
    int previous_ = 0;
};

// The destructor compares the panel text against this exact string, so it clears only its own note
// and leaves any other text in place.
const QString kStillRunningNote = QStringLiteral(" another remote action is still running...");

// The status bar's tips panel, where the refusal note shows.
StatusPanel* tipsPanel() {
    // Returns null when no main form is loaded; every caller checks for that.
    return mainFormLoaded() ? mainForm().StatusBar1->Panel(QStringLiteral("Tips")) : nullptr;
}
} // namespace

QString RemoteOutputFile(const QString& stem) {
    // For example, stem "uptime" gives <data folder>/PuTTY/uptime.txt.
    return gsDataFolder() + QStringLiteral("/PuTTY/") + stem + QStringLiteral(".txt");
}

QString PlinkPath() {
    return puttyTools::PlinkPath();
}

bool PlinkExists() {
    return puttyTools::isProgram(PlinkPath());
}

void PlinkMissingMessage(const QString& sMissingText) {
    const QString crlf = QStringLiteral("\r\n");
    MsgBox(QStringLiteral("The PuTTY Command Line SSH Client...") + crlf + PlinkPath() +
               QStringLiteral("       ") + crlf + sMissingText + crlf,
           vbCritical, QStringLiteral(" Talvenor"));
}

QStringList PlinkArguments(const QString& port, const QString& user, const QString& passwordFile,
                           const QString& host, const QString& remoteCommand) {
    return {QStringLiteral("-batch"), QStringLiteral("-P"), port,
            QStringLiteral("-l"),     user,                 QStringLiteral("-pwfile"),
            passwordFile,             user + QLatin1Char('@') + host,
            remoteCommand};
}

RemoteRun RunPlink(const QString& remoteCommand, const QString& outputFile, int limitSeconds) {
    RemoteRun run;
    // Rejected before anything starts, so the outcome stays NotStarted and exitCode stays -1; an
    // empty user is refused too.
    if (!puttyTools::usableHost(gsLinuxHost) || !puttyTools::usableUser(gsLinuxUser) || gsLinuxUser.isEmpty()) {
        run.errorText = QStringLiteral("The server's host or user name cannot be handed to plink.");
        return run;
    }
    BusyPointer busy;
    const puttyTools::ToolRun tool = puttyTools::RunWithPasswordFile(
        PlinkPath(), gsLinuxPassword,
        [&](const QString& passwordFile) {
            return PlinkArguments(gsLinuxPort, gsLinuxUser, passwordFile, gsLinuxHost, remoteCommand);
        },
        outputFile, limitSeconds, kRemoteOutputLimit);
    switch (tool.outcome) {
    case puttyTools::ToolRun::Outcome::NotStarted:
        run.outcome = RemoteRun::Outcome::NotStarted;
        break;
    case puttyTools::ToolRun::Outcome::Ended:
        run.outcome = RemoteRun::Outcome::Ended;
        break;
    case puttyTools::ToolRun::Outcome::TimedOut:
        run.outcome = RemoteRun::Outcome::TimedOut;
        break;
    case puttyTools::ToolRun::Outcome::OutputCut:
        run.outcome = RemoteRun::Outcome::OutputCut;
        break;
    }
    // The exit code and error text are copied whatever the outcome.
    run.exitCode = tool.exitCode;
    run.errorText = tool.errorText;
    return run;
}

bool RemoteActionRunning() {
    return gnRemoteActions > 0;
}

RemoteActionScope::RemoteActionScope() {
    ++gnRemoteActions;
}

RemoteActionScope::~RemoteActionScope() {
    // The refusal note holds only while an action waits.
    if (--gnRemoteActions == 0)
        if (StatusPanel* tips = tipsPanel(); tips && tips->Text() == kStillRunningNote) tips->setText(QString());
}

bool RefuseWhileRemoteActionRuns() {
    // When nothing runs, the function returns false with no beep, note or log line.
    if (!RemoteActionRunning()) return false;
    QApplication::beep();
    // A beep alone does not say why nothing happened.
    if (StatusPanel* tips = tipsPanel()) {
        // The bar is switched to its Panels style before the note is written into the tips panel.
        mainForm().StatusBar1->setBarStyle(StatusBar::Panels);
        tips->setText(kStillRunningNote);
    }
    modMainbas::WriteDebugLine(QStringLiteral("a remote action still waits for its server; the new one was refused"));
    return true;
}

} // namespace modLinux
