#include "diag/engine/Notepad.h"
#include "platform/desktopentry/desktopentry.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrim::Notepad {
namespace {

// The full path of a program named on an Exec line; "" when it is not there.
QString programPath(const QString& name) {
    if (!name.contains(QLatin1Char('/'))) return QStandardPaths::findExecutable(name);
    const QFileInfo info(name);
    return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
}

} // namespace

QString DefaultEntryId() {
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdgMime.isEmpty()) return QString();
    QProcess query;
    query.setStandardInputFile(QProcess::nullDevice());
    // xdg-mime is a shell script that starts programs of its own (xprop asks
    // the X server, and waits for ever on one that never answers): it runs
    // in a process group of its own, and at the limit the whole group is
    // killed, not the shell alone, which would leave its programs waiting.
    query.setChildProcessModifier([] { ::setpgid(0, 0); });
    query.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("text/plain")});
    if (!query.waitForFinished(10000)) {
        const pid_t group = pid_t(query.processId());
        // The shell's programs lose their parent as it ends: this process
        // adopts them for the moment and reaps them, so none is left ended
        // but unreaped, nor handed to a process that may never reap it.
        int adopting = 0;
        ::prctl(PR_GET_CHILD_SUBREAPER, &adopting);
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        if (group <= 0 || ::kill(-group, SIGKILL) != 0) query.kill();
        query.waitForFinished(-1);
        while (group > 0 && (::waitpid(-group, nullptr, 0) > 0 || errno == EINTR)) {
        }
        ::prctl(PR_SET_CHILD_SUBREAPER, adopting);
        return QString();
    }
    if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) return QString();
    // One id, or a list of them in the desktop's order of preference.
    const QString answer = QString::fromUtf8(query.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0);
    for (const QString& id : answer.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (!id.trimmed().isEmpty()) return id.trimmed();
    return QString();
}

std::optional<Command> EntryCommand(const QString& entryText, const QString& entryPath, const QString& file) {
    const QHash<QString, QString> keys = platform::desktopentry::groupKeys(entryText);
    const QStringList words = platform::desktopentry::splitExec(keys.value(QStringLiteral("Exec")));
    if (words.isEmpty()) return std::nullopt;
    const QString url = file.isEmpty() ? QString() : QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded);
    const QString name = platform::desktopentry::unescapeString(keys.value(QStringLiteral("Name")));
    const QString icon = platform::desktopentry::unescapeString(keys.value(QStringLiteral("Icon")));
    QStringList expanded;
    bool tookFile = false;
    for (const QString& word : words) {
        if (word == QLatin1String("%f") || word == QLatin1String("%F") || word == QLatin1String("%u") ||
            word == QLatin1String("%U")) {
            tookFile = true;
            if (!file.isEmpty()) expanded.append(word.at(1).toLower() == QLatin1Char('f') ? file : url);
            continue;
        }
        if (word == QLatin1String("%i")) {
            if (!icon.isEmpty()) expanded << QStringLiteral("--icon") << icon;
            continue;
        }
        QString out;
        bool onlyCodes = true;
        for (qsizetype i = 0; i < word.size(); ++i) {
            if (word[i] != QLatin1Char('%') || i + 1 == word.size()) {
                out += word[i];
                onlyCodes = false;
                continue;
            }
            switch (word[++i].unicode()) {
            case 'f':
            case 'F':
                out += file;
                tookFile = true;
                break;
            case 'u':
            case 'U':
                out += url;
                tookFile = true;
                break;
            case 'c':
                out += name;
                break;
            case 'k':
                out += entryPath;
                break;
            case 'i':
                out += icon;
                break;
            case '%':
                out += QLatin1Char('%');
                break;
            default:
                break; // the deprecated codes (%d, %n, %m, ...) are dropped
            }
        }
        // A word of codes that gave nothing is no argument.
        if (!onlyCodes || !out.isEmpty()) expanded.append(out);
    }
    if (!tookFile && !file.isEmpty()) expanded.append(file);
    if (expanded.isEmpty()) return std::nullopt;
    const QString program = programPath(expanded.first());
    if (program.isEmpty()) return std::nullopt;
    expanded.first() = program;
    if (keys.value(QStringLiteral("Terminal")) != QLatin1String("true"))
        return Command{program, expanded.mid(1)};
    // A program for the terminal runs in the desktop's terminal emulator.
    const QString terminal = QStandardPaths::findExecutable(QStringLiteral("x-terminal-emulator"));
    if (terminal.isEmpty()) return std::nullopt;
    return Command{terminal, QStringList{QStringLiteral("-e")} + expanded};
}

std::optional<Command> DefaultCommand(const QString& file) {
    const QString id = DefaultEntryId();
    if (id.isEmpty()) return std::nullopt;
    const QString entryPath = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, id);
    QFile entry(entryPath);
    if (entryPath.isEmpty() || !entry.open(QIODevice::ReadOnly)) return std::nullopt;
    return EntryCommand(QString::fromUtf8(entry.readAll()), entryPath, file);
}

bool Open(const QString& file) {
    const std::optional<Command> command = DefaultCommand(file);
    return command && QProcess::startDetached(command->program, command->arguments);
}

} // namespace kestrim::Notepad
