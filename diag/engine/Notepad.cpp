#include "diag/engine/Notepad.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace kestrim::Notepad {
namespace {

// The escapes of a desktop entry's string values: \s \n \t \r \\.
QString unescapeValue(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        switch (value[i + 1].unicode()) {
        case 's':
            out += QLatin1Char(' ');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        case '\\':
            out += QLatin1Char('\\');
            break;
        default:
            out += c;
            out += value[i + 1];
            break;
        }
        ++i;
    }
    return out;
}

// The keys of the [Desktop Entry] group.
QHash<QString, QString> entryKeys(const QString& text) {
    QHash<QString, QString> keys;
    bool inEntry = false;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inEntry || line.startsWith(QLatin1Char('#')) || equals <= 0) continue;
        const QString key = line.left(equals).trimmed();
        if (!keys.contains(key)) keys.insert(key, line.mid(equals + 1).trimmed());
    }
    return keys;
}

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
    query.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("text/plain")});
    if (!query.waitForFinished(10000)) {
        query.kill();
        query.waitForFinished(1000);
        return QString();
    }
    if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) return QString();
    // One id, or a list of them in the desktop's order of preference.
    const QString answer = QString::fromUtf8(query.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0);
    for (const QString& id : answer.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (!id.trimmed().isEmpty()) return id.trimmed();
    return QString();
}

QStringList SplitExec(const QString& exec) {
    static const QString quotedEscapes = QStringLiteral("\"`$\\");
    const QString value = unescapeValue(exec);
    QStringList arguments;
    QString current;
    bool quoted = false, started = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < value.size() && quotedEscapes.contains(value[i + 1]))
                current += value[++i];
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                current += c;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
            if (started) arguments.append(current);
            current.clear();
            started = false;
        } else if (c == QLatin1Char('"')) {
            quoted = started = true;
        } else {
            current += c;
            started = true;
        }
    }
    if (quoted) return {};
    if (started) arguments.append(current);
    return arguments;
}

std::optional<Command> EntryCommand(const QString& entryText, const QString& entryPath, const QString& file) {
    const QHash<QString, QString> keys = entryKeys(entryText);
    const QStringList words = SplitExec(keys.value(QStringLiteral("Exec")));
    if (words.isEmpty()) return std::nullopt;
    const QString url = file.isEmpty() ? QString() : QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded);
    const QString name = unescapeValue(keys.value(QStringLiteral("Name")));
    const QString icon = unescapeValue(keys.value(QStringLiteral("Icon")));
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
