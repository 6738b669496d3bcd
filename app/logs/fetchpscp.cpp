#include "app/logs/fetchpscp.h"
#include "app/servers/puttytools.h"

#include <algorithm>

namespace modFetch {

namespace {

bool hasControl(const QString& s) {
    for (const QChar c : s)
        if (c.category() == QChar::Other_Control || c == QChar(0x7F)) return true;
    return false;
}

// A user or host name pscp reads as that and nothing else. pscp cuts a
// target at its first ":" and reads the part before it as "user@host" cut at
// the last "@", so a host holds neither ":" nor "@". The user goes by -l
// alone and may hold "@" and "\"; it holds no ":": an SSH server reads
// "user:style" as the account "user", another account than the one named.
QString checkName(const QString& what, const QString& value, bool atAllowed) {
    if (value.isEmpty()) return QStringLiteral("the ") + what + QStringLiteral(" is empty");
    if (value.startsWith(QLatin1Char('-')))
        return QStringLiteral("the ") + what + QStringLiteral(" begins with \"-\"");
    for (const QChar c : value) {
        if (c.isSpace() || c.category() == QChar::Other_Control || c == QLatin1Char(':'))
            return QStringLiteral("the ") + what +
                   QStringLiteral(" holds a blank, a control character or \":\"");
        if (c == QLatin1Char('@') && !atAllowed)
            return QStringLiteral("the ") + what + QStringLiteral(" holds \"@\"");
    }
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
    return puttyTools::PscpPath();
}

bool PscpExists() {
    return puttyTools::isProgram(PscpPath());
}

QString CheckPscpTarget(const ServerLogin& login, const QString& remotePath) {
    QString why = checkName(QStringLiteral("user name"), login.user, true);
    if (why.isEmpty()) why = checkName(QStringLiteral("host"), login.host, false);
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
    // The target is "host:path" alone and the user goes by -l: pscp takes a
    // target with "/" or "\" before its first ":" for a local path, so
    // "CORP\jdoe@host:path" would be a local file, and a ":" in the user
    // would make the text before it the host.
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
            login.host + QLatin1Char(':') + remotePath,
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
    const puttyTools::ToolRun run = puttyTools::RunWithPasswordFile(
        PscpPath(), login.password,
        [&](const QString& passwordFile) {
            return PscpArguments(login, remotePath, localFile, passwordFile);
        },
        QString(), limitSeconds);
    result.exitCode = run.exitCode;
    result.message = run.errorText;
    switch (run.outcome) {
    case puttyTools::ToolRun::Outcome::NotStarted:
        result.outcome = PscpOutcome::NotStarted;
        break;
    case puttyTools::ToolRun::Outcome::TimedOut:
        result.outcome = PscpOutcome::TimedOut;
        break;
    case puttyTools::ToolRun::Outcome::OutputCut: // no output limit is set: never
        result.outcome = PscpOutcome::Failed;
        break;
    case puttyTools::ToolRun::Outcome::Ended:
        result.outcome = run.exitCode == 0 ? PscpOutcome::Copied : PscpOutcome::Failed;
        result.remoteMissing = result.message.contains(QLatin1String("no such file"), Qt::CaseInsensitive);
        break;
    }
    return result;
}

} // namespace modFetch
