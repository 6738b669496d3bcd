#include "app/servers/puttytools.h"

#include "app/core/modHuntERR31.h"
#include "app/core/modTasks.h"
#include "platform/puttyhostkeys/puttyhostkeys.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace puttyTools {

namespace {

QString& testFolder() {
    static QString folder;
    return folder;
}

bool plainText(const QString& text) {
    if (text.startsWith(QLatin1Char('-'))) return false;
    for (const QChar c : text) {
        if (c.isSpace() || c.category() == QChar::Other_Control || c == QLatin1Char('@')) return false;
    }
    return true;
}

} // namespace

bool usableHost(const QString& host) {
    return !host.isEmpty() && plainText(host);
}

bool usableUser(const QString& user) {
    return plainText(user);
}

void deleteHostKeys(const QString& host, const QString& port) {
    const std::optional<int> portNumber = puttyhostkeys::portFromText(port);
    if (!portNumber) return;
    const puttyhostkeys::DeleteResult result = puttyhostkeys::HostKeyStore().deleteKeys(host, *portNumber);
    if (!result.ok)
        Raise(errPathFileAccess, QStringLiteral("PuTTY's host keys could not be changed: ") + result.error);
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

FetchResult FetchHostKeyInPuttyWindow(const QString& host, const QString& user, const QString& port) {
    const QString putty = PuttyPath();
    if (!QFileInfo(putty).isFile()) return FetchResult::Missing;
    if (!usableHost(host)) return FetchResult::BadHost;
    if (!usableUser(user)) return FetchResult::BadUser;
    // No password of any kind: PuTTY only shows the key, the user accepts it
    // and then closes the window (or logs in by hand).
    const QStringList args{QStringLiteral("-P"),   port,
                           QStringLiteral("-l"),   user,
                           QStringLiteral("-ssh"), user + QLatin1Char('@') + host};
    const int32_t task = modTasks::StartTask(putty, args, modTasks::kNormalFocus);
    if (task == 0) return FetchResult::NotStarted;
    if (modTasks::WatchTask(task, kHostKeyWindowSeconds)) {
        modTasks::TerminateTask(task);
        return FetchResult::TimedOut;
    }
    return FetchResult::Ended;
}

} // namespace puttyTools
