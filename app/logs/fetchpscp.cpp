#include "app/logs/fetchpscp.h"
#include "app/servers/puttytools.h"

#include "app/core/modHuntERR31.h"
#include "app/core/modTasks.h"
#include "app/core/runtimesecret.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>

namespace modFetch {

namespace {

bool hasControl(const QString& s) {
    for (const QChar c : s)
        if (c.category() == QChar::Other_Control || c == QChar(0x7F)) return true;
    return false;
}

// A user or host name pscp reads as that and nothing else.
QString checkName(const QString& what, const QString& value) {
    if (value.isEmpty()) return QStringLiteral("the ") + what + QStringLiteral(" is empty");
    if (value.startsWith(QLatin1Char('-')))
        return QStringLiteral("the ") + what + QStringLiteral(" begins with \"-\"");
    for (const QChar c : value)
        if (c.isSpace() || c.category() == QChar::Other_Control || c == QLatin1Char('@') ||
            c == QLatin1Char(':'))
            return QStringLiteral("the ") + what +
                   QStringLiteral(" holds a blank, a control character, \"@\" or \":\"");
    return QString();
}

} // namespace

// One PuTTY folder for every tool the program starts.
QString PuttyFolder() {
    return puttyTools::Folder();
}

void SetPuttyFolderForTest(const QString& folder) {
    puttyTools::SetFolderForTest(folder);
}

QString PscpPath() {
    return PuttyFolder() + QStringLiteral("/pscp");
}

bool PscpExists() {
    const QFileInfo pscp(PscpPath());
    return pscp.isFile() && pscp.isExecutable();
}

QString CheckPscpTarget(const ServerLogin& login, const QString& remotePath) {
    QString why = checkName(QStringLiteral("user name"), login.user);
    if (why.isEmpty()) why = checkName(QStringLiteral("host"), login.host);
    if (why.isEmpty()) {
        bool ok = false;
        const int port = login.port.toInt(&ok);
        const bool digits = !login.port.isEmpty() && std::all_of(login.port.begin(), login.port.end(),
                                                                 [](QChar c) { return c.isDigit(); });
        if (!ok || !digits || port < 1 || port > 65535)
            why = QStringLiteral("the port is not a number from 1 to 65535");
    }
    if (why.isEmpty() && (!remotePath.startsWith(QLatin1Char('/')) || hasControl(remotePath)))
        why = QStringLiteral("the remote path is not absolute or holds a control character");
    return why;
}

QStringList PscpArguments(const ServerLogin& login, const QString& remotePath, const QString& localFile,
                          const QString& passwordFile) {
    // SFTP only: the remote path is then a file name to the server, never a
    // word of a remote shell's command line (the old SCP protocol's way).
    return {QStringLiteral("-p"),
            QStringLiteral("-q"),
            QStringLiteral("-batch"),
            QStringLiteral("-sftp"),
            QStringLiteral("-P"),
            login.port,
            QStringLiteral("-l"),
            login.user,
            QStringLiteral("-pwfile"),
            passwordFile,
            login.user + QLatin1Char('@') + login.host + QLatin1Char(':') + remotePath,
            localFile};
}

PscpResult RunPscp(const ServerLogin& login, const QString& remotePath, const QString& localFile,
                   int limitSeconds) {
    PscpResult result;
    result.message = CheckPscpTarget(login, remotePath);
    if (!result.message.isEmpty()) {
        result.outcome = PscpOutcome::Refused;
        return result;
    }
    try {
        RuntimeSecretFile password(login.password);
        // pscp's error output goes to a private file beside the password file.
        QTemporaryFile errors(RuntimeSecretFile::PrivateFolder() + QStringLiteral("/pscp-XXXXXX.err"));
        if (!errors.open()) {
            result.message = errors.errorString();
            return result;
        }
        errors.close();
        modTasks::TaskOptions options;
        options.stderrFile = errors.fileName();
        options.stdoutFile = errors.fileName();
        options.appendOutput = true;
        const int32_t task =
            modTasks::StartTask(PscpPath(), PscpArguments(login, remotePath, localFile, password.path()),
                                modTasks::kHidden, options);
        if (task == 0) {
            result.message = modTasks::lastStartError();
            return result;
        }
        if (modTasks::WatchTask(task, limitSeconds)) {
            modTasks::TerminateTask(task);
            result.outcome = PscpOutcome::TimedOut;
            result.exitCode = modTasks::TaskExitCode(task);
            return result;
        }
        result.exitCode = modTasks::TaskExitCode(task);
        password.remove();
        if (errors.open()) result.message = QString::fromLocal8Bit(errors.read(4096)).trimmed();
        result.remoteMissing = result.message.contains(QLatin1String("no such file"), Qt::CaseInsensitive);
        result.outcome = result.exitCode == 0 ? PscpOutcome::Copied : PscpOutcome::Failed;
    } catch (const RuntimeError& e) {
        // The password file could not be made (or the password holds a line end).
        result.outcome = PscpOutcome::NotStarted;
        result.message = e.info().Description;
    }
    return result;
}

} // namespace modFetch
