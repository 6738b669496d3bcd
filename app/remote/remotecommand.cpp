#include "app/remote/remotecommand.h"

#include "app/core/clock.h"
#include "app/core/debuglog.h"
#include "app/core/globals.h"
#include "app/core/modHuntERR31.h"
#include "app/core/modTasks.h"
#include "app/core/runtimesecret.h"
#include "app/core/uiservices.h"
#include "app/mainwindow/Mainfrm.h"
#include "app/servers/globals.h"
#include "app/servers/puttytools.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

namespace modLinux {

namespace {
int gnRemoteActions = 0;

// plink's error output, as text (its messages are ASCII; the server's may be UTF-8).
QString readErrors(QFile& file) {
    if (!file.open(QIODevice::ReadOnly)) return QString();
    const QByteArray bytes = file.read(16384);
    return QString::fromUtf8(bytes).trimmed();
}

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
} // namespace

QString RemoteOutputFile(const QString& stem) {
    return gsDataFolder() + QStringLiteral("/PuTTY/") + stem + QStringLiteral(".txt");
}

QString PlinkPath() {
    return puttyTools::PlinkPath();
}

bool PlinkExists() {
    const QFileInfo plink(PlinkPath());
    return plink.isFile() && plink.isExecutable();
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
    if (!puttyTools::usableHost(gsLinuxHost) || !puttyTools::usableUser(gsLinuxUser) || gsLinuxUser.isEmpty()) {
        run.errorText = QStringLiteral("The server's host or user name cannot be handed to plink.");
        return run;
    }
    try {
        RuntimeSecretFile password(gsLinuxPassword);
        QTemporaryFile errors(RuntimeSecretFile::PrivateFolder() + QStringLiteral("/plink-XXXXXX.err"));
        if (!errors.open()) {
            run.errorText = errors.errorString();
            return run;
        }
        errors.close();
        modTasks::TaskOptions options;
        options.stdoutFile = outputFile;
        options.stderrFile = errors.fileName();
        const int32_t task = modTasks::StartTask(
            PlinkPath(), PlinkArguments(gsLinuxPort, gsLinuxUser, password.path(), gsLinuxHost, remoteCommand),
            modTasks::kHidden, options);
        if (task == 0) {
            run.errorText = modTasks::lastStartError();
            return run;
        }
        {
            BusyPointer busy;
            if (modTasks::WatchTask(task, limitSeconds)) {
                modTasks::TerminateTask(task);
                run.outcome = RemoteRun::Outcome::TimedOut;
            } else {
                run.outcome = RemoteRun::Outcome::Ended;
            }
        }
        run.exitCode = modTasks::TaskExitCode(task);
        password.remove();
        if (run.outcome == RemoteRun::Outcome::Ended && run.exitCode != 0) {
            QFile file(errors.fileName());
            run.errorText = readErrors(file);
        }
    } catch (const RuntimeError& e) {
        run.outcome = RemoteRun::Outcome::NotStarted;
        run.errorText = e.info().Description;
    }
    return run;
}

bool RemoteActionRunning() {
    return gnRemoteActions > 0;
}

RemoteActionScope::RemoteActionScope() {
    ++gnRemoteActions;
}

RemoteActionScope::~RemoteActionScope() {
    --gnRemoteActions;
}

bool RefuseWhileRemoteActionRuns() {
    if (!RemoteActionRunning()) return false;
    QApplication::beep();
    modMainbas::WriteDebugLine(QStringLiteral("a remote action still waits for its server; the new one was refused"));
    return true;
}

} // namespace modLinux
