#include "app/core/filetype.h"
#include "platform/desktopentry/desktopentry.h"
#include "platform/io/savefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>

namespace modRegisterFileType {
namespace {

// Desktop entry strings escape backslash, and control characters that would
// break the line.
QString escapeString(const QString& value) {
    QString out;
    for (QChar c : value) {
        if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else if (c == QLatin1Char('\t'))
            out += QLatin1String("\\t");
        else if (c == QLatin1Char('\r'))
            out += QLatin1String("\\r");
        else
            out += c;
    }
    return out;
}

QString xmlEscape(const QString& value) {
    return value.toHtmlEscaped();
}

// Writes `content` to `path` unless the file already holds exactly that.
bool writeWhenDifferent(const QString& path, const QByteArray& content, bool* written, QString* error) {
    *written = false;
    QFile current(path);
    if (current.open(QIODevice::ReadOnly) && current.size() == content.size() && current.readAll() == content)
        return true;
    current.close();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        *error = QStringLiteral("The folder of %1 cannot be created.").arg(path);
        return false;
    }
    QString reason;
    if (!platform::io::saveFile(path, content, &reason)) {
        *error = QStringLiteral("%1 cannot be written: %2").arg(path, reason);
        return false;
    }
    *written = true;
    return true;
}

void refresh(const QString& tool, const QString& folder) {
    const QString program = QStandardPaths::findExecutable(tool);
    if (!program.isEmpty()) QProcess::startDetached(program, {folder});
}

// Removes `path` where it exists.
bool removeIfThere(const QString& path, bool* removed, QString* error) {
    *removed = false;
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) return true;
    QFile file(path);
    if (!file.remove()) {
        *error = QStringLiteral("%1 cannot be removed: %2").arg(path, file.errorString());
        return false;
    }
    *removed = true;
    return true;
}

// The program an Exec= value starts: its first word, %% read as %.
QString execProgram(const QString& exec) {
    const QStringList words = platform::desktopentry::splitExec(exec);
    return words.isEmpty() ? QString()
                           : QString(words.first()).replace(QLatin1String("%%"), QLatin1String("%"));
}

// The keys of a desktop entry's [Desktop Entry] group.
QHash<QString, QString> desktopEntryKeys(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return platform::desktopentry::groupKeys(QString::fromUtf8(file.readAll()));
}

// The system's data folders: XDG_DATA_DIRS, or its default where it is unset.
QStringList systemDataFolders() {
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty()) dirs = QStringLiteral("/usr/local/share:/usr/share");
    QStringList folders;
    for (const QString& dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(dir)) folders << QDir::cleanPath(dir);
    return folders;
}

// The first desktop entry of the system's data folders that opens `mimeType`
// with `programPath` (the entry's program found through PATH where it names
// no folder, links resolved on both sides); empty when none does. The user's
// own data folder does not count, nor an entry hidden or shadowed by an
// entry of the same name in an earlier folder.
QString systemEntryFor(const QString& mimeType, const QString& programPath, const QString& dataHome) {
    const QString program = QFileInfo(programPath).canonicalFilePath();
    if (program.isEmpty()) return {};
    QSet<QString> seen; // desktop file ids, the first folder's entry wins
    for (const QString& folder : systemDataFolders()) {
        if (folder == QDir::cleanPath(dataHome)) continue;
        const QString applications = folder + QStringLiteral("/applications");
        QDirIterator it(applications, {QStringLiteral("*.desktop")}, QDir::Files,
                        QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        while (it.hasNext()) {
            const QString path = it.next();
            QString id = path.mid(applications.size() + 1);
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            if (seen.contains(id)) continue;
            seen.insert(id);
            const QHash<QString, QString> keys = desktopEntryKeys(path);
            if (keys.value(QStringLiteral("Type")) != QLatin1String("Application") ||
                keys.value(QStringLiteral("Hidden")) == QLatin1String("true"))
                continue;
            const QStringList types =
                platform::desktopentry::unescapeString(keys.value(QStringLiteral("MimeType")))
                    .split(QLatin1Char(';'), Qt::SkipEmptyParts);
            if (!types.contains(mimeType)) continue;
            QString exec = execProgram(keys.value(QStringLiteral("Exec")));
            if (exec.isEmpty()) continue;
            if (!exec.contains(QLatin1Char('/'))) exec = QStandardPaths::findExecutable(exec);
            if (!exec.isEmpty() && QDir::isAbsolutePath(exec) &&
                QFileInfo(exec).canonicalFilePath() == program)
                return path;
        }
    }
    return {};
}

} // namespace

QString desktopExecLine(const QString& programPath) {
    // The path goes bare unless it holds a blank or a character the
    // desktop-entry rules reserve: the desktop's opener on a bare window
    // manager (xdg-open in its generic mode, as Debian 12 has it) keeps
    // double quotes as part of the program's name and starts nothing.
    // Inside double quotes, `"`, `` ` ``, `$` and `\` take a backslash; a
    // literal % is written %% either way. Then the whole value is escaped as
    // a string.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    const bool quote =
        std::any_of(programPath.cbegin(), programPath.cend(), [](QChar c) { return reserved.contains(c); });
    QString value;
    for (QChar c : programPath) {
        if (quote && (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
                      c == QLatin1Char('\\')))
            value += QLatin1Char('\\');
        if (c == QLatin1Char('%')) value += QLatin1Char('%');
        value += c;
    }
    if (quote) value = QLatin1Char('"') + value + QLatin1Char('"');
    return escapeString(value) + QLatin1String(" %f");
}

Registration registerFileType(const QString& fileType, const QString& programPath, const QString& iconPath,
                              bool refreshDatabases) {
    Registration r;
    QString type = fileType.toLower();
    if (type.startsWith(QLatin1Char('.'))) type.remove(0, 1);
    if (type.isEmpty()) {
        r.error = QStringLiteral("No file type given.");
        return r;
    }
    for (QChar c : programPath + iconPath) {
        if (c.unicode() < 0x20) { // a line break cannot be expressed in Exec=
            r.error = QStringLiteral("The program path holds a control character.");
            return r;
        }
    }
    const QString className = type + QLatin1String("file");
    r.mimeType = QStringLiteral("application/x-") + type;
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    r.desktopFile =
        dataHome + QStringLiteral("/applications/talvenor-") + className + QStringLiteral(".desktop");
    r.mimeFile = dataHome + QStringLiteral("/mime/packages/talvenor-") + className + QStringLiteral(".xml");

    const QString desktop = QStringLiteral("[Desktop Entry]\n"
                                           "Type=Application\n"
                                           "Name=Talvenor\n"
                                           "GenericName=Log archive viewer\n"
                                           "Comment=Opens Talvenor log archives (*.%1)\n"
                                           "Exec=%2\n"
                                           "Icon=%3\n"
                                           "Terminal=false\n"
                                           "NoDisplay=true\n"
                                           "MimeType=%4;\n")
                                .arg(type, desktopExecLine(programPath), escapeString(iconPath), r.mimeType);
    const QString mime =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                       "  <mime-type type=\"%1\">\n"
                       "    <comment>Talvenor log archive</comment>\n"
                       "    <sub-class-of type=\"application/zip\"/>\n"
                       "    <generic-icon name=\"package-x-generic\"/>\n"
                       "    <glob pattern=\"*.%2\"/>\n"
                       "  </mime-type>\n"
                       "</mime-info>\n")
            .arg(xmlEscape(r.mimeType), xmlEscape(type));

    // Where a system entry already opens the type with this program (the
    // installed package's), an entry of the user's own would outlive the
    // package and leave an opener for a missing program: none is written,
    // and the one an earlier start wrote goes.
    r.systemEntry = systemEntryFor(r.mimeType, programPath, dataHome);
    if (!r.systemEntry.isEmpty()) {
        const bool desktopGone = removeIfThere(r.desktopFile, &r.desktopRemoved, &r.error);
        if (desktopGone) removeIfThere(r.mimeFile, &r.mimeRemoved, &r.error);
    } else {
        if (writeWhenDifferent(r.mimeFile, mime.toUtf8(), &r.mimeWritten, &r.error))
            writeWhenDifferent(r.desktopFile, desktop.toUtf8(), &r.desktopWritten, &r.error);
    }
    if (refreshDatabases) {
        if (r.mimeWritten || r.mimeRemoved)
            refresh(QStringLiteral("update-mime-database"), dataHome + QStringLiteral("/mime"));
        if (r.desktopWritten || r.desktopRemoved)
            refresh(QStringLiteral("update-desktop-database"), dataHome + QStringLiteral("/applications"));
    }
    return r;
}

void RegisterFileTypeZHQ(const QString& FileType) {
    const QString program = QCoreApplication::applicationFilePath();
    registerFileType(FileType, program, QFileInfo(program).absolutePath() + QStringLiteral("/zhqfile.svg"));
}

} // namespace modRegisterFileType
