#include "app/logs/engine/archiveio.h"

#include "app/logs/engine/hostlists.h"
#include "platform/io/hardlink.h"
#include "platform/io/savefile.h"
#include "platform/io/writeall.h"
#include "platform/process/maker.h"
#include "platform/zip/zip.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace logarchive {
namespace {

Result failed(const QString& message) {
    return {false, message};
}

const QString kStagingPrefix = QStringLiteral(".staging-");

// A new private folder (mode 0700) named prefix<maker>-XXXXXX: the maker's
// tag (platform/process/maker.h) tells a leftover from a folder in use, also
// to a program in another pid namespace that shares the folder. Empty when
// none can be made, with the system's reason in *reason when asked.
QString makeOwnFolder(const QString& prefix, QString* reason = nullptr) {
    QByteArray templ = QFile::encodeName(prefix + platform::process::OwnMaker() + QStringLiteral("-XXXXXX"));
    if (!::mkdtemp(templ.data())) {
        if (reason) *reason = QString::fromLocal8Bit(std::strerror(errno));
        return {};
    }
    return QFile::decodeName(templ);
}

// .staging-<maker>-XXXXXX in the working folder.
QString makeStagingFolder(const QString& workFolder, QString* reason) {
    return makeOwnFolder(QDir(workFolder).filePath(kStagingPrefix), reason);
}

// The failure to make the staging folder names the working folder, which
// the user knows, and the system's reason (no inode left, no permission).
Result noStagingFolder(const QString& workFolder, const QString& reason) {
    return failed(QStringLiteral("No staging folder can be made in %1: %2").arg(workFolder, reason));
}

// A syslog shows with the lists of its hosts and sources. A log that comes
// without them (a text log, an archive that lacks one) gets them in its
// staging folder, so that they reach the working folder together with the
// log or not at all: a disk too full for the lists fails the open here,
// while the working files are still the earlier log's. The failure names
// the working folder, which the user knows, and the system's reason.
Result makeMissingLists(const QString& folder, const Header& header, const QString& workFolder,
                        std::shared_ptr<logengine::EventTable>* table) {
    const QDir staging(folder);
    if (header.kind.toUpper() != kSyslogKind ||
        (staging.exists(QStringLiteral("sources.txt")) && staging.exists(QStringLiteral("hosts.txt"))))
        return {true, {}};
    std::string error;
    *table = modLinux::ExtractSources(
        QFile::encodeName(staging.filePath(QString::fromLatin1(kMessagesFile))).toStdString(),
        QFile::encodeName(folder).toStdString(), &error);
    if (!error.empty()) return failed(QString::fromLocal8Bit(error.c_str()).replace(folder, workFolder));
    return {true, {}};
}

// Whether path is a folder (no link) of this user.
bool isOwnFolder(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::getuid();
}

// Whether the folder at path, named with the tag `maker`, was left behind:
// it is this user's, and its maker is provably gone. A name without a tag
// (the process id alone) does not tell which pid namespace or boot made it:
// that maker may run in another namespace that shares the folder, where its
// id names another process here or none, so its folder stays. Leaving a
// killed run's folder costs its space; removing a running program's loses
// its work.
bool leftBehind(const QString& path, const QString& maker) {
    return !maker.isEmpty() && platform::process::MakerIsGone(maker) && isOwnFolder(path);
}

// An archive is written inside name.zhq.<maker>-XXXXXX beside it and takes
// its name only when whole: a save that was killed leaves that folder, which
// the next save of the same archive removes.
QString makeSaveFolder(const QFileInfo& archive) {
    return makeOwnFolder(archive.absoluteFilePath() + QLatin1Char('.'));
}

void removeSaveLeftovers(const QFileInfo& archive) {
    static const QRegularExpression suffix(QStringLiteral("^-[A-Za-z0-9]{6}$"));
    const QString prefix = archive.fileName() + QLatin1Char('.');
    QDirIterator it(archive.absolutePath(),
                    QDir::Dirs | QDir::NoSymLinks | QDir::Hidden | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = it.fileName();
        const QString maker = platform::process::MakerTagIn(name, prefix);
        if (maker.isEmpty() || !suffix.match(name.mid(prefix.size() + maker.size())).hasMatch()) continue;
        if (leftBehind(path, maker)) QDir(path).removeRecursively();
    }
}

// Copies the file at `from` into a new file `to`, with its bytes, its mode
// and its times, written whole and synced before it counts: it is what the
// earlier set is put back from. A copy that stops (a full disk, a read
// error) removes what it wrote and gives the system's reason in *reason.
bool keepCopy(const QByteArray& from, const QByteArray& to, QString* reason) {
    const auto fail = [&](int in, int out, int error) {
        if (in >= 0) ::close(in);
        if (out >= 0) {
            ::close(out);
            ::unlink(to.constData());
        }
        *reason = QString::fromLocal8Bit(std::strerror(error));
        return false;
    };
    const int in = ::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) return fail(-1, -1, errno);
    struct stat st {};
    if (::fstat(in, &st) != 0) return fail(in, -1, errno);
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) return fail(in, -1, errno);
    // In the kernel where it can (on the server of a network share), else
    // through a buffer from where that stopped.
    bool inKernel = true;
    for (;;) {
        ssize_t n = 0;
        if (inKernel) {
            n = ::copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0);
            if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                inKernel = false;
                continue;
            }
        } else {
            char buffer[1 << 16];
            n = ::read(in, buffer, sizeof buffer);
            if (n > 0 && !platform::io::writeAll(out, buffer, size_t(n))) return fail(in, out, errno);
        }
        if (n == 0) break;
        if (n < 0 && errno != EINTR) return fail(in, out, errno);
    }
    // A file system without modes (exFAT) refuses or ignores them: the bytes
    // are what counts.
    ::fchmod(out, st.st_mode & 07777);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out, times);
    if (::fsync(out) != 0) return fail(in, out, errno);
    ::close(in);
    if (::close(out) != 0) return fail(-1, -1, errno);
    return true;
}

} // namespace

namespace {
// Removes each staging folder (no link) of workFolder for which remove(path,
// the rest of its name after the prefix) is true.
template <class Predicate> void removeStagingWhere(const QString& workFolder, Predicate remove) {
    QDirIterator it(workFolder, {kStagingPrefix + QStringLiteral("*")},
                    QDir::Dirs | QDir::NoSymLinks | QDir::Hidden | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString path = it.next();
        if (remove(path, it.fileName().mid(kStagingPrefix.size()))) QDir(path).removeRecursively();
    }
}
} // namespace

void RemoveStagingLeftovers(const QString& workFolder) {
    removeStagingWhere(workFolder, [](const QString& path, const QString& rest) {
        // A name without any maker (.staging-XXXXXX) is no running
        // program's: every staging folder made here names its maker.
        if (!rest.contains(QLatin1Char('-'))) return isOwnFolder(path);
        return leftBehind(path, platform::process::MakerTagIn(rest, QString()));
    });
}

void RemoveOwnStaging(const QString& workFolder) {
    // Only the whole name is this process's: .staging-<maker>-XXXXXX. Where
    // the place cannot be read (a /proc mounted subset=pid), the maker is
    // the process id alone, and "<pid>-" also begins the tagged names of
    // other programs' folders, <pid>-<start>.<place>-XXXXXX, whose id counts
    // in another pid namespace.
    static const QRegularExpression suffix(QStringLiteral("^[A-Za-z0-9]{6}$"));
    const QString own = platform::process::OwnMaker() + QLatin1Char('-');
    removeStagingWhere(workFolder, [&](const QString&, const QString& rest) {
        return rest.startsWith(own) && suffix.match(rest.mid(own.size())).hasMatch();
    });
}

StagedArchive::StagedArchive(StagedArchive&& other) noexcept
    : m_folder(std::exchange(other.m_folder, {})), m_archive(std::move(other.m_archive)),
      m_header(std::move(other.m_header)), m_table(std::move(other.m_table)) {}

StagedArchive& StagedArchive::operator=(StagedArchive&& other) noexcept {
    if (this != &other) {
        discard();
        m_folder = std::exchange(other.m_folder, {});
        m_archive = std::move(other.m_archive);
        m_header = std::move(other.m_header);
        m_table = std::move(other.m_table);
    }
    return *this;
}

StagedArchive::~StagedArchive() {
    discard();
}

void StagedArchive::discard() {
    // The scan that made the lists keeps the staged log mapped. exFAT keeps
    // the entry of a file deleted while it is open, and the folder would
    // stay (empty to the eye) until the program ends: the table goes first.
    m_table.reset();
    removeFolder();
}

void StagedArchive::removeFolder() {
    if (!m_folder.isEmpty()) QDir(m_folder).removeRecursively();
    m_folder.clear();
}

Result StagedArchive::commit(const QString& workFolder, const QStringList& replaced) {
    if (!isValid()) return failed(QStringLiteral("No unpacked log archive is waiting to be opened."));
    const QDir work(workFolder);
    const QDir staging(m_folder);
    QStringList moved; // the staged entries, in the archive's order
    for (const char* entry : kEntries)
        if (staging.exists(QString::fromLatin1(entry))) moved << QString::fromLatin1(entry);
    QStringList dropped; // working files the new set does not have
    for (const QString& name : replaced)
        if (!moved.contains(name) && !dropped.contains(name)) dropped << name;

    // The working files in place are kept in the staging folder first, so
    // that a step that fails puts the earlier set back whole: linked there,
    // or copied where the file system has no hard links (exFAT, FAT, many
    // network shares). Each staged file then replaces its working file by
    // rename(), which swaps the name over in one step: a program ended
    // between two steps leaves every working file in place, none missing.
    // Only then go the working files the new set does not have.
    const auto native = [](const QString& path) { return QFile::encodeName(path); };
    // A folder of its own: the archive's other entries may have any name.
    QByteArray keptFolder = native(staging.filePath(QStringLiteral("kept-XXXXXX")));
    if (!::mkdtemp(keptFolder.data())) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        discard();
        return failed(
            QStringLiteral("The working files in %1 cannot be replaced: %2").arg(workFolder, reason));
    }
    const auto keptPath = [&](const QString& name) {
        return QFile::decodeName(keptFolder) + QLatin1Char('/') + name;
    };
    QStringList kept;
    for (const QString& name : moved + dropped) {
        struct stat st {};
        if (::lstat(native(work.filePath(name)).constData(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        const QByteArray from = native(work.filePath(name));
        const QByteArray to = native(keptPath(name));
        QString reason;
        bool keptHere = ::link(from.constData(), to.constData()) == 0;
        if (!keptHere && platform::io::noHardLink(errno))
            keptHere = keepCopy(from, to, &reason);
        else if (!keptHere)
            reason = QString::fromLocal8Bit(std::strerror(errno));
        if (!keptHere) {
            discard();
            return failed(QStringLiteral("The working file %1 cannot be replaced: %2")
                              .arg(work.filePath(name), reason));
        }
        kept << name;
    }
    QStringList done;
    const auto putBack = [&](const QString& name, const QString& message) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        for (const QString& earlier : done) {
            const QByteArray target = native(work.filePath(earlier));
            if (kept.contains(earlier))
                std::rename(native(keptPath(earlier)).constData(), target.constData());
            else
                ::unlink(target.constData());
        }
        discard();
        return failed(message.arg(work.filePath(name), reason));
    };
    for (const QString& name : moved) {
        // Same file system: rename() moves the unpacked file in one step.
        if (std::rename(native(staging.filePath(name)).constData(),
                        native(work.filePath(name)).constData()) != 0)
            return putBack(name, QStringLiteral("The working file %1 cannot be written: %2"));
        done << name;
    }
    for (const QString& name : dropped) {
        if (::unlink(native(work.filePath(name)).constData()) != 0 && errno != ENOENT)
            return putBack(name, QStringLiteral("The working file %1 cannot be replaced: %2"));
        done << name;
    }
    // The staged log is the working one now: its table stays for the passes
    // that follow.
    removeFolder();
    return {true, {}};
}

QString notValidArchiveMessage(const QString& path, const QString& reason) {
    return QStringLiteral("%1 is not a valid log archive.\r\n\r\n%2")
        .arg(QDir::toNativeSeparators(path), reason);
}

Result stageArchive(const QString& archive, const QString& workFolder, StagedArchive* staged,
                    const Caps& caps, const Progress& progress) {
    *staged = StagedArchive();
    if (!QDir().mkpath(workFolder))
        return failed(QStringLiteral("The folder %1 cannot be created.").arg(workFolder));
    StagedArchive s;
    QString reason;
    s.m_folder = makeStagingFolder(workFolder, &reason);
    if (s.m_folder.isEmpty()) return noStagingFolder(workFolder, reason);
    s.m_archive = archive;

    zhqzip::ExtractLimits limits;
    limits.maxEntries = caps.maxEntries;
    limits.maxEntrySize = caps.maxEntrySize;
    limits.maxTotalSize = caps.maxTotalSize;
    limits.ratioCheckFrom = caps.ratioCheckFrom;
    limits.maxRatio = caps.maxRatio;
    const zhqzip::Outcome out =
        zhqzip::extract(archive, s.m_folder, QStringLiteral("*.*"), {}, limits, progress, workFolder);
    if (!out.ok()) {
        if (out.code == zhqzip::ErrCancelled)
            return failed(QStringLiteral("Opening %1 was cancelled.").arg(archive));
        if (out.code == zhqzip::ErrNoSpace || out.code == zhqzip::ErrWrite) return failed(out.message);
        return failed(notValidArchiveMessage(archive, out.message));
    }
    const QString headerPath = QDir(s.m_folder).filePath(QString::fromLatin1(kHeaderFile));
    if (!QFileInfo::exists(headerPath))
        return failed(notValidArchiveMessage(archive, QStringLiteral("It holds no header.txt.")));
    QString error;
    if (!readHeaderFile(headerPath, &s.m_header, &error))
        return failed(
            notValidArchiveMessage(archive, QStringLiteral("Its header.txt is too short. ") + error));
    if (s.m_header.kind.toUpper() == kSyslogKind &&
        !QFileInfo::exists(QDir(s.m_folder).filePath(QString::fromLatin1(kMessagesFile))))
        return failed(notValidArchiveMessage(archive, QStringLiteral("It holds no messages.txt.")));
    const Result lists = makeMissingLists(s.m_folder, s.m_header, workFolder, &s.m_table);
    if (!lists.ok) return lists;
    *staged = std::move(s);
    return {true, {}};
}

Result stageTextLog(const QString& textLog, const QString& workFolder, StagedArchive* staged,
                    const Progress& progress) {
    *staged = StagedArchive();
    QFile in(textLog);
    if (!in.open(QIODevice::ReadOnly))
        return failed(QStringLiteral("%1 cannot be read: %2").arg(textLog, in.errorString()));
    // Where the seventh line starts: the six header lines and their ends.
    const QByteArray head = in.read(64 * 1024);
    qint64 bodyStart = 0;
    int lines = 0;
    while (lines < 6 && bodyStart < head.size()) {
        qsizetype end = bodyStart;
        while (end < head.size() && head[end] != '\r' && head[end] != '\n')
            ++end;
        ++lines;
        if (end < head.size() && head[end] == '\r' && end + 1 < head.size() && head[end + 1] == '\n')
            bodyStart = end + 2;
        else
            bodyStart = end + 1;
    }
    StagedArchive s;
    QString error;
    if (!parseHeader(head, &s.m_header, &error))
        return failed(
            QStringLiteral("%1 is not a saved log.\r\n\r\n%2").arg(QDir::toNativeSeparators(textLog), error));
    bodyStart = std::min<qint64>(bodyStart, in.size());
    if (!QDir().mkpath(workFolder))
        return failed(QStringLiteral("The folder %1 cannot be created.").arg(workFolder));
    QString reason;
    s.m_folder = makeStagingFolder(workFolder, &reason);
    if (s.m_folder.isEmpty()) return noStagingFolder(workFolder, reason);
    s.m_archive = textLog;
    const auto notCopied = [&](const QString& why) {
        return failed(QStringLiteral("The log of %1 cannot be copied: %2").arg(textLog, why));
    };
    QFile out(QDir(s.m_folder).filePath(QString::fromLatin1(kMessagesFile)));
    if (!out.open(QIODevice::WriteOnly)) return notCopied(out.errorString());
    if (!in.seek(bodyStart)) return notCopied(in.errorString());
    const int64_t total = in.size() - bodyStart;
    int64_t done = 0;
    QByteArray chunk;
    while (!(chunk = in.read(1 << 20)).isEmpty()) {
        // Through the descriptor: a full disk ends in the system's reason,
        // where Qt's buffered write only knew a short count.
        if (!platform::io::writeWhole(out, chunk, &reason)) return notCopied(reason);
        done += chunk.size();
        if (progress && !progress(done, total))
            return failed(QStringLiteral("Opening %1 was cancelled.").arg(textLog));
    }
    if (in.error() != QFileDevice::NoError) return notCopied(in.errorString());
    out.close();
    const Result lists = makeMissingLists(s.m_folder, s.m_header, workFolder, &s.m_table);
    if (!lists.ok) return lists;
    *staged = std::move(s);
    return {true, {}};
}

Result saveArchive(const QString& archive, const QString& workFolder, const Header& header,
                   const Progress& progress) {
    const QDir work(workFolder);
    QList<zhqzip::Entry> entries;
    for (const char* entry : kEntries) {
        const QString name = QString::fromLatin1(entry);
        if (name != QLatin1String(kHeaderFile) && !QFileInfo(work.filePath(name)).isFile())
            return failed(QStringLiteral("The working file %1 is missing; the log cannot be saved.")
                              .arg(QDir::toNativeSeparators(work.filePath(name))));
        entries.append({work.filePath(name), name});
    }
    QString error;
    if (!writeHeaderFile(work.filePath(QString::fromLatin1(kHeaderFile)), header, &error))
        return failed(error);
    const QFileInfo target(archive);
    removeSaveLeftovers(target);
    const QString folder = makeSaveFolder(target);
    if (folder.isEmpty())
        return failed(
            QStringLiteral("The archive %1 cannot be written: %2")
                .arg(QDir::toNativeSeparators(archive), QString::fromLocal8Bit(std::strerror(errno))));
    const QString inside = folder + QLatin1Char('/') + target.fileName();
    zhqzip::Outcome out = zhqzip::writeArchive(inside, entries, 6, {}, progress);
    if (out.ok()) {
        // A replaced archive keeps its rights, as it did when written in place.
        struct stat old {};
        if (::stat(QFile::encodeName(archive).constData(), &old) == 0)
            ::chmod(QFile::encodeName(inside).constData(), old.st_mode & 07777);
        if (std::rename(QFile::encodeName(inside).constData(), QFile::encodeName(archive).constData()) != 0) {
            out.code = zhqzip::ErrWrite;
            out.message = QStringLiteral("The archive %1 cannot be written: %2")
                              .arg(archive, QString::fromLocal8Bit(std::strerror(errno)));
        }
    }
    QDir(folder).removeRecursively();
    // The user chose the archive's name; the folder it was written in is no news.
    if (!out.ok()) return failed(out.message.replace(inside, archive));
    return {true, {}};
}

} // namespace logarchive
