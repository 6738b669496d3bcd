#include "app/core/fileutils.h"

#include "app/core/modHuntERR31.h"
#include "app/logs/engine/linescan.h"
#include "platform/io/writeall.h"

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
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() { close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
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

// Opens for binary access; a missing file is created, since the callers
// open working files that need not exist yet for reading and writing alike.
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

// Reads exactly `size` bytes at `offset`: 0, or the errno of the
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

bool isPlainFile(const QString& path) {
    struct stat st {};
    return ::stat(native(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// The pieces of a conversion in flight: workers read and convert pieces in
// any order, the calling thread writes them in order. Writes to one file take
// the file's lock one at a time whatever the threads, so a single writer
// appending at the end is the fastest way into the page cache; the workers
// only have to keep it fed.
class LineFeedPipeline {
public:
    LineFeedPipeline(int source, int target, uint64_t size, uint64_t block, int workers)
        : m_source(source), m_target(target), m_size(size), m_block(block),
          m_pieces((size + block - 1) / block), m_slots(size_t(2 * workers)) {
        for (size_t i = 0; i < m_slots.size(); ++i)
            m_slots[i].allowed = i;
        m_workers.reserve(size_t(workers));
        for (int i = 0; i < workers; ++i)
            m_workers.emplace_back([this] { work(); });
    }
    ~LineFeedPipeline() { stop(); }

    // Writes every piece in order: 0, or the errno of the first failure.
    int run() {
        uint64_t at = 0;
        int err = 0;
        for (uint64_t k = 0; k < m_pieces && !err; ++k) {
            Slot& s = slot(k);
            for (uint64_t r; (r = s.ready.load()) != k + 1;)
                s.ready.wait(r);
            err = s.error ? s.error : (platform::io::writeAllAt(m_target, s.out.data(), s.outSize, at) ? 0 : errno);
            at += s.outSize;
            s.allowed.store(k + m_slots.size());
            s.allowed.notify_all();
        }
        stop();
        return err;
    }

private:
    static constexpr uint64_t kStop = std::numeric_limits<uint64_t>::max();
    struct Slot {
        std::string in, out;
        size_t outSize = 0;
        int error = 0;
        std::atomic<uint64_t> allowed{0}; // the piece that may fill this slot next
        std::atomic<uint64_t> ready{0};   // the piece it holds, plus one
    };

    Slot& slot(uint64_t k) { return m_slots[size_t(k % m_slots.size())]; }

    void stop() {
        for (Slot& s : m_slots) {
            s.allowed.store(kStop);
            s.allowed.notify_all();
        }
        for (std::thread& t : m_workers)
            if (t.joinable()) t.join();
    }

    void work() {
        for (uint64_t k; (k = m_next++) < m_pieces;) {
            Slot& s = slot(k);
            for (uint64_t a; (a = s.allowed.load()) != k;) {
                if (a == kStop) return;
                s.allowed.wait(a);
            }
            s.error = convert(k, s);
            s.ready.store(k + 1);
            s.ready.notify_one();
        }
    }

    // An LF is bare unless a CR stands before it; the piece is read with the
    // byte before it, when there is one, to tell.
    int convert(uint64_t k, Slot& s) const {
        const uint64_t begin = k * m_block, end = std::min(m_size, begin + m_block);
        const uint64_t from = begin > 0 ? begin - 1 : 0;
        s.in.resize(size_t(end - from));
        if (const int err = readExactly(m_source, s.in.data(), s.in.size(), from)) return err;
        const char* buf = s.in.data();
        const char* p = buf + (begin - from);
        const char* last = buf + s.in.size();
        s.out.resize(size_t(2 * (end - begin)));
        char* o = s.out.data();
        for (const char* lf; (lf = static_cast<const char*>(std::memchr(p, '\n', size_t(last - p))));) {
            std::memcpy(o, p, size_t(lf - p));
            o += lf - p;
            if (lf == buf || lf[-1] != '\r') *o++ = '\r';
            *o++ = '\n';
            p = lf + 1;
        }
        std::memcpy(o, p, size_t(last - p));
        o += last - p;
        s.outSize = size_t(o - s.out.data());
        return 0;
    }

    const int m_source, m_target;
    const uint64_t m_size, m_block, m_pieces;
    std::vector<Slot> m_slots;
    std::atomic<uint64_t> m_next{0};
    std::vector<std::thread> m_workers;
};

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

        // The working copy can be fetched again, so it is not forced to disk;
        // it only ever replaces the old file whole.
        const uint64_t size = uint64_t(st.st_size), block = uint64_t(blockSize);
        const uint64_t pieces = (size + block - 1) / block;
        const int workers =
            int(std::min<uint64_t>(pieces, uint64_t(std::clamp(linescan::defaultThreads(), 1, 4))));
        if (workers > 0) {
            LineFeedPipeline pipeline(source.get(), target.get(), size, block, workers);
            if (const int err = pipeline.run()) RaiseErrno(err, sFile);
        }
        if (target.close() != 0) RaiseErrno(errno, temp);
        // Replace in one step: a reader sees the old or the new file, never none.
        if (isPlainFile(temp) && isPlainFile(sFile)) {
            if (::rename(native(temp).constData(), native(sFile).constData()) != 0) RaiseErrno(errno, sFile);
            // The old file's pages and blocks are given back when its last
            // descriptor closes, which takes a while for a large log: a helper
            // thread does that, so the caller goes on at once.
            std::thread([fd = source.release()] { ::close(fd); }).detach();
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

QString ServerFileNamePart(const QString& server) {
    QString part = server;
    for (QChar& c : part)
        if (c == QLatin1Char('/') || c.category() == QChar::Other_Control) c = QLatin1Char('_');
    // Alone, "." and ".." name the folder itself and its parent.
    if (part == QLatin1String(".") || part == QLatin1String("..")) part.fill(QLatin1Char('_'));
    return part;
}

void InstallShippedFile(const QString& resource, const QString& target) {
    if (QFileInfo::exists(target)) return;
    QDir().mkpath(QFileInfo(target).absolutePath());
    if (QFile::copy(resource, target)) QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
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
        if (!text.contains(QLatin1Char('d')) || !text.contains(QLatin1Char('m')) ||
            !text.contains(QLatin1Char('y')))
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
