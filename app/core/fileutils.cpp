#include "app/core/fileutils.h"

#include "app/core/modHuntERR31.h"
#include "app/logs/engine/linescan.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>
#include <string>
#include <vector>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() { close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    int close() {
        const int rc = m_fd >= 0 ? ::close(m_fd) : 0;
        m_fd = -1;
        return rc;
    }

private:
    int m_fd;
};

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

// Opens for binary access the way the original did: a missing file is created.
int openCreating(const QString& path, int flags) {
    const int fd = ::open(native(path).constData(), flags | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) RaiseErrno(errno, path);
    return fd;
}

ssize_t readSome(int fd, char* data, size_t size, off_t offset) {
    for (;;) {
        const ssize_t n = ::pread(fd, data, size, offset);
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

// Reads or writes exactly `size` bytes at `offset`: 0, or the errno of the
// failure (a file that became shorter meanwhile reads as EIO).
int readExactly(int fd, char* data, size_t size, uint64_t offset) {
    while (size > 0) {
        const ssize_t n = readSome(fd, data, size, off_t(offset));
        if (n <= 0) return n < 0 ? errno : EIO;
        data += n;
        size -= size_t(n);
        offset += uint64_t(n);
    }
    return 0;
}

int writeExactly(int fd, const char* data, size_t size, uint64_t offset) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        data += n;
        size -= size_t(n);
        offset += uint64_t(n);
    }
    return 0;
}

bool isPlainFile(const QString& path) {
    struct stat st {};
    return ::stat(native(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

namespace modLinux {

void ReplaceLineFeedInBlocks(const QString& sFile, qint64 blockSize) {
    const QString temp = sFile + QStringLiteral(".tmp");
    try {
        if (blockSize < 1) blockSize = kLineFeedBlockSize;
        Fd source(openCreating(sFile, O_RDONLY));
        struct stat st {};
        if (::fstat(source.get(), &st) != 0) RaiseErrno(errno, sFile);
        // The temporary file starts empty, whatever an interrupted run left.
        Fd target(::open(native(temp).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (target.get() < 0) RaiseErrno(errno, temp);
        ::fchmod(target.get(), st.st_mode & 07777);

        // Pieces converted on all cores: a first pass counts each piece's bare
        // line feeds, which places every piece's output, and a second writes
        // the pieces where they belong. The working copy can be fetched again,
        // so it is not forced to disk; it only ever replaces the old file whole.
        const uint64_t size = uint64_t(st.st_size);
        const uint64_t block = uint64_t(blockSize);
        const uint64_t pieces = (size + block - 1) / block;
        if (pieces > uint64_t(std::numeric_limits<int>::max())) RaiseErrno(EFBIG, sFile);
        std::vector<uint64_t> outStart(size_t(pieces) + 1, 0);
        std::atomic<int> failure{0};
        const auto each = [&](auto&& step) {
            linescan::parallelFor(int(pieces), linescan::defaultThreads(), [&](int k) {
                if (failure.load(std::memory_order_relaxed)) return;
                thread_local std::string in, out;
                const uint64_t begin = uint64_t(k) * block, end = std::min(size, begin + block);
                // The byte before the piece tells whether an LF at its start ends a CR LF.
                const uint64_t from = begin > 0 ? begin - 1 : 0;
                in.resize(size_t(end - from));
                if (const int err = readExactly(source.get(), in.data(), in.size(), from)) {
                    failure = err;
                    return;
                }
                if (const int err = step(k, in.data(), in.data() + (begin - from), in.data() + in.size(), out))
                    failure = err;
            });
            if (failure) RaiseErrno(failure, sFile);
        };
        // An LF is bare unless a CR stands before it (`buf` starts one byte
        // before the piece, when there is such a byte).
        const auto isBare = [](const char* buf, const char* lf) { return lf == buf || lf[-1] != '\r'; };
        each([&](int k, const char* buf, const char* p, const char* end, std::string&) {
            uint64_t bare = 0;
            for (const char* lf; (lf = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)))); p = lf + 1)
                bare += isBare(buf, lf);
            outStart[size_t(k) + 1] = bare;
            return 0;
        });
        for (size_t k = 0; k < size_t(pieces); ++k)
            outStart[k + 1] += outStart[k];
        for (size_t k = 0; k <= size_t(pieces); ++k)
            outStart[k] += std::min(size, uint64_t(k) * block);
        if (::ftruncate(target.get(), off_t(outStart.back())) != 0) RaiseErrno(errno, temp);
        each([&](int k, const char* buf, const char* p, const char* end, std::string& out) {
            out.resize(size_t(outStart[size_t(k) + 1] - outStart[size_t(k)]));
            char* o = out.data();
            for (const char* lf; (lf = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p))));) {
                std::memcpy(o, p, size_t(lf - p));
                o += lf - p;
                if (isBare(buf, lf)) *o++ = '\r';
                *o++ = '\n';
                p = lf + 1;
            }
            std::memcpy(o, p, size_t(end - p));
            return writeExactly(target.get(), out.data(), out.size(), outStart[size_t(k)]);
        });
        if (target.close() != 0) RaiseErrno(errno, temp);
        source.close();
        // Replace in one step: a reader sees the old or the new file, never none.
        if (isPlainFile(temp) && isPlainFile(sFile)) {
            if (::rename(native(temp).constData(), native(sFile).constData()) != 0) RaiseErrno(errno, sFile);
        }
    } catch (...) {
        ::unlink(native(temp).constData());
        modHuntERR31::ErrorIn("modLinux.ReplaceLineFeed(sFile)", sFile, modHuntERR31::kInner);
    }
}

void ReplaceLineFeed(const QString& sFile) {
    ReplaceLineFeedInBlocks(sFile, kLineFeedBlockSize);
}

QByteArray BinaryFileRead(const QString& sFile, int32_t nStartPos, int32_t nBytesToRead) {
    try {
        Fd file(openCreating(sFile, O_RDONLY));
        struct stat st {};
        if (::fstat(file.get(), &st) != 0) RaiseErrno(errno, sFile);
        const qint64 size = st.st_size;
        qint64 start = nStartPos;
        qint64 count = nBytesToRead;
        if (count == 0) count = size;
        if (start < 1) {
            start = size;
            count = -std::llabs(count);
        }
        if (start > size && count < 0) return QByteArray();
        if (count < 1) {
            count = std::llabs(count);
            start = start - count + 1;
            if (start < 1) {
                count -= std::llabs(start) + 1;
                start = 1;
            }
        }
        if (start + count - 1 > size) count = size - start + 1;
        if (count < 0) Raise(errInvalidCall);
        QByteArray bytes(count, Qt::Uninitialized);
        qint64 done = 0;
        while (done < count) {
            const ssize_t n =
                readSome(file.get(), bytes.data() + done, size_t(count - done), off_t(start - 1 + done));
            if (n < 0) RaiseErrno(errno, sFile);
            if (n == 0) break;
            done += n;
        }
        bytes.truncate(done);
        return bytes;
    } catch (...) {
        modHuntERR31::ErrorIn("modLinux.BinaryFileRead(sFile,nStartPos,nBytesToRead)",
                              {sFile, nStartPos, nBytesToRead}, modHuntERR31::kInner);
        return {};
    }
}

} // namespace modLinux

namespace modFileRights {
namespace {

// True when a process other than this one holds the file (device, inode) open.
bool openElsewhere(dev_t device, ino_t inode) {
    const pid_t self = ::getpid();
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pidText : pids) {
        bool ok = false;
        const pid_t pid = pidText.toInt(&ok);
        if (!ok || pid == self) continue;
        const QString fdFolder = QStringLiteral("/proc/") + pidText + QStringLiteral("/fd");
        const QStringList fds =
            QDir(fdFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
        for (const QString& fd : fds) {
            struct stat st {};
            if (::stat(native(fdFolder + QLatin1Char('/') + fd).constData(), &st) == 0 &&
                st.st_dev == device && st.st_ino == inode)
                return true;
        }
    }
    return false;
}

} // namespace

bool bFileInUse(const QString& path) {
    const int fd = ::open(native(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return true;
    Fd file(fd);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return true;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return true;
    return openElsewhere(st.st_dev, st.st_ino);
}

} // namespace modFileRights

namespace modMainbas {

QString TrimCR(const QString& item) {
    const qsizetype at = item.indexOf(QLatin1Char('\r'));
    return at < 0 ? item : item.left(at);
}

QString TrimNull(const QString& item) {
    const qsizetype at = item.indexOf(QChar(0));
    return at < 0 ? item : item.left(at);
}

QString GetWinDir() {
    return QStringLiteral("/usr");
}

QString GetSystemDir() {
    return QStringLiteral("/usr/bin");
}

QString TextEditorProgram() {
    // Desktop editors first, then the desktop's opener for text files.
    static const char* const candidates[] = {"gnome-text-editor", "gedit", "kate",    "kwrite",
                                             "mousepad",          "xed",   "pluma",   "featherpad",
                                             "leafpad",           "geany", "xdg-open"};
    for (const char* name : candidates) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!found.isEmpty()) return found;
    }
    return QString();
}

bool NotepadExist() {
    try {
        return !TextEditorProgram().isEmpty();
    } catch (...) {
        modHuntERR31::ErrorIn("modMainbas.NotepadExist", ErrValue(), modHuntERR31::kInner);
        return false;
    }
}

QString GetSysShortDate() {
    try {
        QString text = QLocale().toString(QDate(2000, 6, 1), QLocale::ShortFormat);
        text.replace(QLatin1String("2000"), QLatin1String("yyyy"));
        text.replace(QLatin1String("06"), QLatin1String("mm"));
        text.replace(QLatin1String("01"), QLatin1String("dd"));
        text.replace(QLatin1String("00"), QLatin1String("yy"));
        text.replace(QLatin1String("6"), QLatin1String("m"));
        text.replace(QLatin1String("1"), QLatin1String("d"));
        // A pattern with a month name (the C locale's) cannot be typed or read
        // back as numbers; the calendar and the filter then share the ISO form.
        for (QChar c : text)
            if (c.isLetter() && c != QLatin1Char('d') && c != QLatin1Char('m') && c != QLatin1Char('y'))
                return QStringLiteral("yyyy-mm-dd");
        if (!text.contains(QLatin1Char('d')) || !text.contains(QLatin1Char('m')) || !text.contains(QLatin1Char('y')))
            return QStringLiteral("yyyy-mm-dd");
        return text;
    } catch (...) {
        modHuntERR31::ErrorIn("modMainbas.GetSysShortDate", ErrValue(), modHuntERR31::kInner);
        return {};
    }
}

bool FormLoaded(const QString& Name) {
    try {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
        for (const QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName().compare(Name, Qt::CaseInsensitive) == 0 ||
                QString::fromLatin1(w->metaObject()->className()).compare(Name, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    } catch (...) {
        modHuntERR31::ErrorIn("modMainbas.FormLoaded(Name)", Name, modHuntERR31::kInner);
        return false;
    }
}

} // namespace modMainbas
