#include "app/servers/puttytools.h"

#include "app/core/modHuntERR31.h"
#include "app/core/modTasks.h"
#include "app/core/runtimesecret.h"
#include "platform/puttyhostkeys/puttyhostkeys.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryFile>

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace puttyTools {

namespace {

QString& testFolder() {
    static QString folder;
    return folder;
}

// Text the PuTTY tools take as one word and never as an option.
bool plainText(const QString& text) {
    if (text.startsWith(QLatin1Char('-'))) return false;
    for (const QChar c : text) {
        if (c.isSpace() || c.category() == QChar::Other_Control) return false;
    }
    return true;
}

} // namespace

// The tools split "user@host" at its last "@", so a user name may hold one
// (a directory domain's "jdoe@corp.example") and a host may not. A user name
// holds no ":": an SSH server reads "user:style" as the account "user", so
// the login would go to another account than the one named.
bool usableHost(const QString& host) {
    return !host.isEmpty() && plainText(host) && !host.contains(QLatin1Char('@'));
}

bool usableUser(const QString& user) {
    return plainText(user) && !user.contains(QLatin1Char(':'));
}

QString unusableUserText() {
    return QStringLiteral("A user name cannot begin with \"-\" or hold blanks, control characters or \":\", "
                          "which would make it an option or cut it short.");
}

puttyhostkeys::DeleteResult deleteHostKeys(const QString& host, const QString& port) {
    const std::optional<int> portNumber = puttyhostkeys::portFromText(port);
    if (!portNumber) return {};
    puttyhostkeys::DeleteResult result = puttyhostkeys::HostKeyStore().deleteKeys(host, *portNumber);
    if (!result.ok)
        Raise(errPathFileAccess, QStringLiteral("PuTTY's host keys could not be changed: ") + result.error);
    return result;
}

void restoreHostKeys(const puttyhostkeys::DeleteResult& deleted) {
    const puttyhostkeys::RestoreResult result = puttyhostkeys::HostKeyStore::restoreKeys(deleted);
    if (!result.ok)
        Raise(errPathFileAccess, QStringLiteral("PuTTY's host keys could not be put back: ") + result.error);
}

QString Folder() {
    if (!testFolder().isEmpty()) return testFolder();
    return QCoreApplication::applicationDirPath() + QStringLiteral("/PuTTY");
}

void SetFolderForTest(const QString& folder) {
    testFolder() = folder;
}

QString PuttyPath() {
    return Folder() + QStringLiteral("/putty");
}

QString PlinkPath() {
    return Folder() + QStringLiteral("/plink");
}

QString PscpPath() {
    return Folder() + QStringLiteral("/pscp");
}

bool isProgram(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

ToolRun RunWithPasswordFile(const QString& program, const QString& password,
                            const std::function<QStringList(const QString& passwordFile)>& arguments,
                            const QString& outputFile, int limitSeconds, qint64 outputLimit) {
    ToolRun run;
    try {
        RuntimeSecretFile passwordFile(password);
        // The tool's error output goes to a private file beside the password file.
        QTemporaryFile errors(RuntimeSecretFile::PrivateFolder() + QLatin1Char('/') +
                              QFileInfo(program).fileName() + QStringLiteral("-XXXXXX.err"));
        if (!errors.open()) {
            run.errorText = errors.errorString();
            return run;
        }
        errors.close();
        modTasks::TaskOptions options;
        options.stderrFile = errors.fileName();
        options.stdoutFile = outputFile.isEmpty() ? errors.fileName() : outputFile;
        options.appendOutput = outputFile.isEmpty();
        const int32_t task =
            modTasks::StartTask(program, arguments(passwordFile.path()), modTasks::kHidden, options);
        if (task == 0) {
            run.errorText = modTasks::lastStartError();
            return run;
        }
        // A server that prints without end fills the disk within the time
        // limit; the files are watched as the tool writes them.
        const QStringList written{options.stdoutFile, errors.fileName()};
        const auto overLimit = [&] {
            if (outputLimit <= 0) return false;
            for (const QString& file : written)
                if (QFileInfo(file).size() > outputLimit) return true;
            return false;
        };
        const bool atTimeLimit = modTasks::WatchTask(task, limitSeconds, overLimit);
        if (overLimit()) {
            // Ended before the cut, so that nothing writes past it afterwards.
            modTasks::TerminateTask(task);
            for (const QString& file : written)
                if (QFileInfo(file).size() > outputLimit) QFile::resize(file, outputLimit);
            run.outcome = ToolRun::Outcome::OutputCut;
        } else if (atTimeLimit) {
            modTasks::TerminateTask(task);
            run.outcome = ToolRun::Outcome::TimedOut;
        } else {
            run.outcome = ToolRun::Outcome::Ended;
        }
        run.exitCode = modTasks::TaskExitCode(task);
        passwordFile.remove();
        // The tools write ASCII; a server's own messages may be UTF-8.
        if (run.outcome == ToolRun::Outcome::Ended && run.exitCode != 0 && errors.open())
            run.errorText = QString::fromUtf8(errors.read(16384)).trimmed();
    } catch (const RuntimeError& e) {
        // The password file could not be made (or the password holds a line end).
        run.outcome = ToolRun::Outcome::NotStarted;
        run.errorText = e.info().Description;
    }
    return run;
}

std::optional<FetchResult> HostKeyWindowRefusal(const QString& host, const QString& user, QString* reason) {
    const QString putty = PuttyPath();
    if (!QFileInfo(putty).isFile()) return FetchResult::Missing;
    if (!usableHost(host)) return FetchResult::BadHost;
    if (!usableUser(user)) return FetchResult::BadUser;
    // Asked as the start will ask it: this user's right to run the file.
    if (::access(QFile::encodeName(putty).constData(), X_OK) != 0) {
        const int error = errno;
        if (reason) *reason = QString::fromLocal8Bit(std::strerror(error));
        return FetchResult::NotStarted;
    }
    return std::nullopt;
}

FetchResult FetchHostKeyInPuttyWindow(const QString& host, const QString& user, const QString& port,
                                      QString* reason) {
    if (const std::optional<FetchResult> refused = HostKeyWindowRefusal(host, user, reason)) return *refused;
    const QString putty = PuttyPath();
    // No password of any kind: PuTTY only shows the key, the user accepts it
    // and then closes the window (or logs in by hand).
    const QStringList args{QStringLiteral("-P"),   port,
                           QStringLiteral("-l"),   user,
                           QStringLiteral("-ssh"), user + QLatin1Char('@') + host};
    const int32_t task = modTasks::StartTask(putty, args, modTasks::kNormalFocus);
    if (task == 0) {
        // A file this user may run can still be no program ("Exec format error").
        if (reason) *reason = modTasks::lastStartError();
        return FetchResult::NotStarted;
    }
    if (modTasks::WatchTask(task, kHostKeyWindowSeconds)) {
        modTasks::TerminateTask(task);
        return FetchResult::TimedOut;
    }
    return FetchResult::Ended;
}

} // namespace puttyTools
