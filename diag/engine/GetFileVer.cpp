#include "diag/engine/GetFileVer.h"

#include "diag/engine/SystemFacts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QtEndian>

#include <cstring>
#include <string_view>
#include <unordered_map>

namespace kestrim::GetFileVer {
namespace {

constexpr char kNoteName[] = "Corvalis";

// The descriptor of the first "Corvalis" note of the given type in an ELF
// file (either class, little or big endian).
std::optional<QByteArray> elfNote(const QString& path, std::uint32_t wantedType) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray head = file.read(64);
    if (head.size() < 52 || !head.startsWith("\x7f" "ELF")) return std::nullopt;
    const bool is64 = head[4] == 2;
    const bool little = head[5] == 1;
    const auto u16 = [little](const char* p) {
        return little ? qFromLittleEndian<std::uint16_t>(p) : qFromBigEndian<std::uint16_t>(p);
    };
    const auto u32 = [little](const char* p) {
        return little ? qFromLittleEndian<std::uint32_t>(p) : qFromBigEndian<std::uint32_t>(p);
    };
    const auto u64 = [little](const char* p) {
        return little ? qFromLittleEndian<std::uint64_t>(p) : qFromBigEndian<std::uint64_t>(p);
    };
    if (is64 && head.size() < 64) return std::nullopt;
    const std::uint64_t shoff = is64 ? u64(head.constData() + 0x28) : u32(head.constData() + 0x20);
    const std::uint16_t shentsize = u16(head.constData() + (is64 ? 0x3A : 0x2E));
    const std::uint16_t shnum = u16(head.constData() + (is64 ? 0x3C : 0x30));
    if (shoff == 0 || shnum == 0 || shentsize < (is64 ? 64 : 40) || !file.seek(qint64(shoff))) return std::nullopt;
    const QByteArray sections = file.read(qint64(shentsize) * shnum);
    if (sections.size() < qint64(shentsize) * shnum) return std::nullopt;
    for (int i = 0; i < shnum; ++i) {
        const char* sh = sections.constData() + qint64(i) * shentsize;
        if (u32(sh + 4) != 7) continue; // SHT_NOTE
        const std::uint64_t offset = is64 ? u64(sh + 0x18) : u32(sh + 0x10);
        const std::uint64_t size = is64 ? u64(sh + 0x20) : u32(sh + 0x14);
        if (size > (1u << 20) || !file.seek(qint64(offset))) continue;
        const QByteArray notes = file.read(qint64(size));
        qsizetype at = 0;
        while (at + 12 <= notes.size()) {
            const std::uint32_t namesz = u32(notes.constData() + at);
            const std::uint32_t descsz = u32(notes.constData() + at + 4);
            const std::uint32_t type = u32(notes.constData() + at + 8);
            const qsizetype nameAt = at + 12;
            const qsizetype descAt = nameAt + ((namesz + 3) & ~3u);
            const qsizetype next = descAt + ((descsz + 3) & ~3u);
            if (next > notes.size() || next <= at) break;
            if (type == wantedType && namesz == sizeof(kNoteName) &&
                notes.mid(nameAt, namesz) == QByteArray(kNoteName, sizeof(kNoteName)))
                return notes.mid(descAt, descsz);
            at = next;
        }
    }
    return std::nullopt;
}

// A program or library: an ELF file.
bool isElf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(4) == QByteArrayLiteral("\x7f" "ELF");
}

// The package manager's files below the facts root: which package installed
// each path (info/<package>.list) and each package's version (status). Read
// once per root. A machine's lists name some hundred thousand paths and a
// report asks about a few dozen: each list is kept whole and its lines are
// looked up in place, not copied one by one.
struct PackageDatabase {
    QString root;
    QList<QByteArray> lists;    // the text of each list, in name order
    QList<QByteArray> packages; // the package of each list ("libsqlite3-0:amd64")
    // path -> the index of the last list that names it; the paths are views
    // of the lists' text.
    std::unordered_map<std::string_view, qsizetype> owner;
    QHash<QByteArray, QByteArray> versions; // "libsqlite3-0" and "libsqlite3-0:amd64" -> "3.40.1-2+deb12u1"
};

const PackageDatabase& packageDatabase() {
    static PackageDatabase db;
    if (!db.root.isEmpty() && db.root == SystemFacts::root()) return db;
    db = PackageDatabase();
    db.root = SystemFacts::root();
    const QString info = QStringLiteral("var/lib/dpkg/info");
    qsizetype size = 0;
    for (const QString& name : SystemFacts::list(info)) {
        if (!name.endsWith(QLatin1String(".list"))) continue;
        QFile list(SystemFacts::path(info + QLatin1Char('/') + name));
        if (!list.open(QIODevice::ReadOnly)) continue;
        db.lists.append(list.readAll());
        db.packages.append(name.chopped(5).toUtf8());
        size += db.lists.constLast().size();
    }
    // A path takes some fifty bytes: room for all of them at once.
    db.owner.reserve(size_t(size / 32));
    for (qsizetype i = 0; i < db.lists.size(); ++i) {
        const char* at = db.lists[i].constData();
        const char* const end = at + db.lists[i].size();
        while (at < end) {
            const char* lineEnd = static_cast<const char*>(std::memchr(at, '\n', size_t(end - at)));
            if (!lineEnd) lineEnd = end;
            if (lineEnd > at) db.owner.insert_or_assign(std::string_view(at, size_t(lineEnd - at)), i);
            at = lineEnd + 1;
        }
    }
    QFile status(SystemFacts::path(QStringLiteral("var/lib/dpkg/status")));
    if (!status.open(QIODevice::ReadOnly)) return db;
    QByteArray package, architecture, version;
    bool installed = false;
    const auto finish = [&] {
        if (installed && !package.isEmpty() && !version.isEmpty()) {
            db.versions.insert(package, version);
            db.versions.insert(package + ':' + architecture, version);
        }
        package.clear();
        architecture.clear();
        version.clear();
        installed = false;
    };
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.isEmpty()) finish();
        else if (line.startsWith("Package: ")) package = line.mid(9).trimmed();
        else if (line.startsWith("Architecture: ")) architecture = line.mid(14).trimmed();
        else if (line.startsWith("Version: ")) version = line.mid(9).trimmed();
        else if (line.startsWith("Status: ")) installed = line.endsWith(" installed");
    }
    finish();
    return db;
}

} // namespace

QString upstreamVersion(const QString& packageVersion) {
    QString version = packageVersion;
    static const QRegularExpression epoch(QStringLiteral("^\\d+:"));
    version.remove(epoch);
    const qsizetype revision = version.lastIndexOf(QLatin1Char('-'));
    return revision > 0 ? version.left(revision) : version;
}

QString packageVersion(const QString& path) {
    const PackageDatabase& db = packageDatabase();
    if (db.owner.empty()) return QString();
    // The package names the path it installed: the name asked for or the
    // file it leads to, in /usr or in the /lib, /bin and /sbin that merged
    // into it.
    QStringList candidates{QDir::cleanPath(path)};
    const QString real = QFileInfo(path).canonicalFilePath();
    if (!real.isEmpty() && real != candidates.first()) candidates.append(real);
    for (qsizetype i = 0, n = candidates.size(); i < n; ++i) {
        const QString& c = candidates[i];
        for (const char* merged : {"/lib/", "/lib64/", "/bin/", "/sbin/"}) {
            if (c.startsWith(QLatin1String(merged))) candidates.append(QStringLiteral("/usr") + c);
            else if (c.startsWith(QStringLiteral("/usr") + QLatin1String(merged))) candidates.append(c.mid(4));
        }
    }
    for (const QString& c : candidates) {
        const QByteArray name = c.toUtf8();
        const auto owner = db.owner.find(std::string_view(name.constData(), size_t(name.size())));
        if (owner == db.owner.end()) continue;
        const QByteArray version = db.versions.value(db.packages[owner->second]);
        if (!version.isEmpty()) return upstreamVersion(QString::fromUtf8(version));
    }
    return QString();
}

QString versionText(std::uint32_t fileVersionMS, std::uint32_t fileVersionLS) {
    QString text = QStringLiteral("%1.%2.").arg(HiWord(fileVersionMS)).arg(LoWord(fileVersionMS));
    if (fileVersionLS == 0) return text + QLatin1Char('0');
    return text + QStringLiteral("%1.%2").arg(HiWord(fileVersionLS)).arg(LoWord(fileVersionLS));
}

std::optional<std::array<std::uint32_t, 4>> versionNumbers(const QString& path) {
    if (const auto note = elfNote(path, 1); note && note->size() >= 16) {
        // Our builds are little-endian, as every machine the program runs on.
        std::array<std::uint32_t, 4> numbers{};
        for (int i = 0; i < 4; ++i)
            numbers[i] = qFromLittleEndian<std::uint32_t>(note->constData() + 4 * i);
        return numbers;
    }
    // A shared library's name leads to the file whose name carries its version.
    const QFileInfo info(path);
    if (!info.exists() || !info.fileName().contains(QLatin1String(".so"))) return std::nullopt;
    const QString real = QFileInfo(info.canonicalFilePath()).fileName();
    static const QRegularExpression soVersion(QStringLiteral("\\.so\\.(\\d+(?:\\.\\d+){0,3})$"));
    const auto m = soVersion.match(real);
    if (!m.hasMatch()) return std::nullopt;
    std::array<std::uint32_t, 4> numbers{};
    const QStringList parts = m.captured(1).split(QLatin1Char('.'));
    for (int i = 0; i < parts.size(); ++i)
        numbers[i] = parts[i].toUInt();
    return numbers;
}

QString GetFileVersionText(const QString& path) {
    // Only programs and libraries have a version: a data file has none of
    // its own, whichever package installed it.
    if (!isElf(path)) return QString();
    // Our own files carry their numbers; a file the package manager installed
    // takes its package's version; any other library the numbers of its name.
    if (!elfNote(path, 1)) {
        const QString packaged = packageVersion(path);
        if (!packaged.isEmpty()) return packaged;
    }
    const auto n = versionNumbers(path);
    if (!n) return QString();
    const auto clamp16 = [](std::uint32_t v) { return qMin<std::uint32_t>(v, 65535); };
    return versionText(clamp16((*n)[0]) << 16 | clamp16((*n)[1]), clamp16((*n)[2]) << 16 | clamp16((*n)[3]));
}

QString GetFileDescription(const QString& path) {
    if (path.isEmpty()) return QString();
    const auto note = elfNote(path, 2);
    return note ? PointerToString(note->constData()) : QString();
}

std::uint16_t LoWord(std::uint32_t word) {
    return static_cast<std::uint16_t>(word % 65536u);
}

std::uint16_t HiWord(std::uint32_t word) {
    return static_cast<std::uint16_t>(word / 65536u);
}

QString BufferToString(const char* address, int length) {
    if (!address || length <= 0) return QString();
    return QString::fromLocal8Bit(address, length);
}

QString PointerToString(const char* address) {
    return address ? QString::fromLocal8Bit(address) : QString();
}

} // namespace kestrim::GetFileVer
