#include "platform/puttyhostkeys/puttyhostkeys.h"
#include "platform/io/savefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace puttyhostkeys {

namespace {

// A line of the store, cut into its parts. PuTTY writes "<type>@<port>:<host> <key>".
struct Line {
    QByteArray type;
    QByteArray portAndHost; // "<port>:<host>"
    QByteArray value;
};

std::optional<Line> parseLine(QByteArray line) {
    if (line.endsWith('\r')) line.chop(1);
    const qsizetype blank = line.indexOf(' ');
    const QByteArray name = blank < 0 ? line : line.left(blank);
    const qsizetype at = name.indexOf('@');
    if (at <= 0) return std::nullopt;
    Line parsed;
    parsed.type = name.left(at);
    parsed.portAndHost = name.mid(at + 1);
    parsed.value = blank < 0 ? QByteArray() : line.mid(blank + 1);
    return parsed;
}

// "<port>:<host>" as PuTTY writes it, or nothing for a host that can never
// appear in the store (empty, or holding blanks or control characters).
std::optional<QByteArray> lookupName(const QString& host, int port) {
    if (host.isEmpty() || port < 1 || port > 65535) return std::nullopt;
    for (const QChar c : host) {
        if (c.isSpace() || c.category() == QChar::Other_Control) return std::nullopt;
    }
    return QByteArray::number(port) + ':' + host.toUtf8();
}

// The order in which PuTTY prefers host-key types; a cached type is used in
// this order whatever the server offers first.
int preference(const QString& type) {
    static const char* const order[] = {
        "ssh-ed25519", "ssh-ed448", "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp384", "ecdsa-sha2-nistp521",
        "rsa2",        "dss"};
    for (int i = 0; i < int(std::size(order)); ++i) {
        if (type == QLatin1String(order[i])) return i;
    }
    return int(std::size(order));
}

// Gives target the contents, keeping its mode and owner: they go to a new
// file that then replaces target in one rename. False with the reason when
// target is left as it was.
bool replaceContents(const QString& target, const QByteArray& contents, QString* reason) {
    struct stat old {};
    const bool haveStat = ::stat(QFile::encodeName(target).constData(), &old) == 0;

    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) {
        *reason = QStringLiteral("cannot write %1: %2").arg(target, out.errorString());
        return false;
    }
    if (haveStat) {
        const bool sameOwner = old.st_uid == ::geteuid() && old.st_gid == ::getegid();
        if (::fchmod(out.handle(), old.st_mode & 07777) != 0 ||
            (!sameOwner && ::fchown(out.handle(), old.st_uid, old.st_gid) != 0)) {
            // Keeping mode and owner matters more than the change: leave the store as it was.
            out.cancelWriting();
            *reason = QStringLiteral("cannot keep the mode and owner of %1").arg(target);
            return false;
        }
    }
    QString failure;
    if (out.write(contents) != contents.size())
        failure = out.errorString();
    else if (platform::io::commitSaveFile(out, &failure))
        return true;
    *reason = QStringLiteral("cannot replace %1: %2").arg(target, failure);
    return false;
}

} // namespace

std::optional<int> portFromText(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > 5) return std::nullopt;
    for (const QChar c : trimmed) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    }
    const int port = trimmed.toInt();
    if (port < 1 || port > 65535) return std::nullopt;
    return port;
}

HostKeyStore::HostKeyStore() : m_path(userStorePath()) {}

HostKeyStore::HostKeyStore(QString path) : m_path(std::move(path)) {}

StoreSearch StoreSearch::current() {
    const auto variable = [](const char* name) -> std::optional<QString> {
        const char* value = std::getenv(name);
        if (value == nullptr) return std::nullopt;
        return QFile::decodeName(value);
    };
    StoreSearch search;
    search.hostKeysFile = variable("PUTTYSSHHOSTKEYS");
    search.puttyDir = variable("PUTTYDIR");
    search.xdgConfigHome = variable("XDG_CONFIG_HOME");
    search.home = variable("HOME");
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr)
        search.accountHome = QFile::decodeName(found->pw_dir);
    return search;
}

QString HostKeyStore::userStorePath(const StoreSearch& search,
                                    const std::function<bool(const QString&)>& exists) {
    // The search plink 0.78 makes (seen with strace): the first folder that
    // exists wins, so a store left in the account's home is still found
    // when $HOME points elsewhere.
    if (search.hostKeysFile) return *search.hostKeysFile;
    const QString file = QStringLiteral("/sshhostkeys");
    if (search.puttyDir) return *search.puttyDir + file;
    const auto folderExists = [&exists](const QString& folder) {
        return exists ? exists(folder) : ::access(QFile::encodeName(folder).constData(), F_OK) == 0;
    };
    QStringList folders;
    if (search.xdgConfigHome && !search.xdgConfigHome->isEmpty())
        folders << *search.xdgConfigHome + QStringLiteral("/putty");
    else if (search.home)
        folders << *search.home + QStringLiteral("/.config/putty");
    else if (search.accountHome)
        folders << *search.accountHome + QStringLiteral("/.config/putty");
    QStringList dotFolders; // also PuTTY's choice, in this order, when none exists
    if (search.home) dotFolders << *search.home + QStringLiteral("/.putty");
    if (search.accountHome) dotFolders << *search.accountHome + QStringLiteral("/.putty");
    dotFolders << QStringLiteral("/.putty");
    folders << dotFolders;
    for (const QString& folder : folders) {
        if (folderExists(folder)) return folder + file;
    }
    return dotFolders.first() + file;
}

QString HostKeyStore::userStorePath() {
    return userStorePath(StoreSearch::current());
}

std::vector<HostKey> HostKeyStore::keysFor(const QString& host, int port) const {
    std::vector<HostKey> keys;
    const std::optional<QByteArray> wanted = lookupName(host, port);
    if (!wanted) return keys;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) return keys;
    const QByteArray contents = file.readAll();
    for (const QByteArray& raw : contents.split('\n')) {
        const std::optional<Line> line = parseLine(raw);
        if (line && line->portAndHost == *wanted && !line->value.isEmpty())
            keys.push_back({QString::fromUtf8(line->type), QString::fromUtf8(line->value)});
    }
    return keys;
}

bool HostKeyStore::isKnown(const QString& host, int port) const {
    return !keysFor(host, port).empty();
}

std::optional<HostKey> HostKeyStore::storedKey(const QString& host, int port) const {
    std::vector<HostKey> keys = keysFor(host, port);
    if (keys.empty()) return std::nullopt;
    std::stable_sort(keys.begin(), keys.end(), [](const HostKey& a, const HostKey& b) {
        return preference(a.type) < preference(b.type);
    });
    return keys.front();
}

DeleteResult HostKeyStore::deleteKeys(const QString& host, int port) const {
    DeleteResult result;
    const std::optional<QByteArray> wanted = lookupName(host, port);
    if (!wanted) return result;

    // Write to the file a symbolic link points at, not over the link.
    QFileInfo info(m_path);
    const QString target = info.isSymLink() ? info.canonicalFilePath() : info.absoluteFilePath();
    QFile file(target);
    if (!file.exists()) return result;
    if (!file.open(QIODevice::ReadOnly)) {
        result.ok = false;
        result.error = QStringLiteral("cannot read %1: %2").arg(target, file.errorString());
        return result;
    }
    const QByteArray contents = file.readAll();
    file.close();

    QByteArray kept;
    kept.reserve(contents.size());
    const QList<QByteArray> lines = contents.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const bool last = i == lines.size() - 1; // the text after the final newline
        const std::optional<Line> line = parseLine(lines[i]);
        if (line && line->portAndHost == *wanted) {
            ++result.removed;
            result.removedLines << lines[i];
            continue;
        }
        kept += lines[i];
        if (!last) kept += '\n';
    }
    if (result.removed == 0) return result;

    QString reason;
    if (!replaceContents(target, kept, &reason)) {
        result.ok = false;
        result.removed = 0;
        result.error = reason;
        return result;
    }
    result.file = target;
    result.before = contents;
    result.after = kept;
    return result;
}

RestoreResult HostKeyStore::restoreKeys(const DeleteResult& deleted) {
    RestoreResult result;
    if (!deleted.ok || deleted.removed == 0) return result;
    QFile file(deleted.file);
    QByteArray now;
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            result.ok = false;
            result.error = QStringLiteral("cannot read %1: %2").arg(deleted.file, file.errorString());
            return result;
        }
        now = file.readAll();
        file.close();
    }
    QByteArray restored;
    if (now == deleted.after) {
        restored = deleted.before;
    } else {
        // Another program wrote the store in between: its lines stay, and
        // only the keys it has no line for come back.
        QList<QByteArray> present;
        for (const QByteArray& raw : now.split('\n'))
            if (const std::optional<Line> line = parseLine(raw))
                present << line->type + '@' + line->portAndHost;
        restored = now;
        for (const QByteArray& raw : deleted.removedLines) {
            const std::optional<Line> line = parseLine(raw);
            if (line && present.contains(line->type + '@' + line->portAndHost)) continue;
            if (!restored.isEmpty() && !restored.endsWith('\n')) restored += '\n';
            restored += raw + '\n';
        }
        if (restored == now) return result;
    }
    QString reason;
    if (!replaceContents(deleted.file, restored, &reason)) {
        result.ok = false;
        result.error = reason;
    }
    return result;
}

} // namespace puttyhostkeys
