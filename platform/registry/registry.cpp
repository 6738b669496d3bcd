#include "platform/registry/registry.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <optional>
#include <utility>

// Layout of the file: one table of keys linked to their parents (the four
// roots are rows 1..4 with no parent) and one table of values. Each name is
// kept as written and, in a second column, case-folded; uniqueness and
// look-ups use the folded form. Values enumerate in creation order (row id),
// subkeys by folded name.

namespace platform::registry {
namespace {

constexpr int kBusyTimeoutMs = 15000;
// How long a write waits for another program's write lock (test seam).
int busyTimeoutMs = kBusyTimeoutMs;
constexpr int kSchemaVersion = 1;
constexpr HKEY kFirstHandle = 0x100;

const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS keys(
  id INTEGER PRIMARY KEY,
  parent INTEGER REFERENCES keys(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  fold TEXT NOT NULL);
CREATE UNIQUE INDEX IF NOT EXISTS keys_by_parent ON keys(parent, fold);
CREATE TABLE IF NOT EXISTS vals(
  id INTEGER PRIMARY KEY,
  key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  fold TEXT NOT NULL,
  type INTEGER NOT NULL,
  data BLOB NOT NULL);
CREATE UNIQUE INDEX IF NOT EXISTS vals_by_key ON vals(key, fold);
INSERT OR IGNORE INTO keys(id, parent, name, fold) VALUES
  (1, NULL, 'HKEY_CLASSES_ROOT', ''), (2, NULL, 'HKEY_CURRENT_USER', ''),
  (3, NULL, 'HKEY_LOCAL_MACHINE', ''), (4, NULL, 'HKEY_USERS', '');
)sql";

QString defaultHivePath() {
    const QByteArray env = qgetenv("ZHQ_REGISTRY");
    if (!env.isEmpty()) return QString::fromLocal8Bit(env);
    QString config = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    if (config.isEmpty()) config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/Corvalis/ZHQ/registry.db");
}

// Makes folder and the levels above it that are missing; 0, or the system's
// reason why a level cannot be made (a plain file in the way is "not a
// directory").
int makeFolders(const QString& folder) {
    if (QFileInfo(folder).isDir()) return 0;
    const QString parent = QFileInfo(folder).absolutePath();
    if (parent != folder) {
        if (const int error = makeFolders(parent)) return error;
    }
    if (::mkdir(QFile::encodeName(folder).constData(), 0777) == 0) return 0;
    const int error = errno;
    if (QFileInfo(folder).isDir()) return 0; // made meanwhile
    return error == EEXIST ? ENOTDIR : error;
}

// What the disk of folder allows. A file system mounted read-only (a disc,
// a squashfs image, a read-only mount) is read-only whatever room it counts
// (most count no free block); full is a disk with no block or no inode left
// for this user.
enum class Disk { Writable, ReadOnly, Full };

Disk diskOf(const QString& folder) {
    struct statvfs st {};
    if (::statvfs(QFile::encodeName(folder).constData(), &st) != 0) return Disk::Writable;
    if (st.f_flag & ST_RDONLY) return Disk::ReadOnly;
    const bool root = ::geteuid() == 0;
    const auto blocks = root ? st.f_bfree : st.f_bavail;
    const auto inodes = root ? st.f_ffree : st.f_favail;
    // A file system that counts no inodes (f_files 0) is not full of them.
    return blocks == 0 || (st.f_files != 0 && inodes == 0) ? Disk::Full : Disk::Writable;
}

// The file SQLite uses for path: it follows every link on the way (to the
// file, to a folder above it, links to links) and keeps the file's -wal and
// -shm beside the file it reaches, not beside the link. Empty when there is
// no such file (or the links loop).
QString databaseFile(const QString& path) {
    return QFileInfo(path).canonicalFilePath();
}

// True unless the system says for certain that nothing is at path (a
// companion that cannot be looked at may be there).
bool mayExist(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 || errno != ENOENT;
}

// SQLite's lock bytes in a database file (its unix layer): the pending
// byte, the reserved byte and the 510 bytes of shared locks after them.
// Every connection holds a shared lock there from its first read in WAL
// mode to its close; SQLite takes all of them before it removes a -wal at
// the last connection's close.
constexpr off_t kLockBytesStart = 0x40000000;
constexpr off_t kLockBytesLength = 2 + 510;

// Runs step while no connection (of any process, this one's included) has
// the file open, holding SQLite's lock bytes meanwhile so that none opens
// it either (an open waits for them as for a writer). False, and step not
// run, when one has it open or the lock cannot be taken.
// The lock belongs to its own open file description, so it sees the locks
// of this process's connections as well. Closing the file ends every lock
// this process holds on it, which harms none here: the hive is the one
// connection of the process, and it is closed.
template <class Step> bool whileNoConnection(const QString& file, Step step) {
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kLockBytesStart;
    lock.l_len = kLockBytesLength;
    const bool alone = ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
    if (alone) step();
    ::close(fd);
    return alone;
}

int schemaVersion(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    int version = -1;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        version = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    return version;
}

// The answer of a query that gives one number; -1 when it fails.
qint64 number(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    qint64 n = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        n = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return n;
}

// True when the file already has the hive's layout: its tables and indexes,
// the four roots and a layout version. Read only, so a file that has it is
// opened without a write.
bool hasLayout(sqlite3* db) {
    return number(db, "SELECT count(*) FROM sqlite_master WHERE name IN "
                      "('keys', 'keys_by_parent', 'vals', 'vals_by_key')") == 4 &&
           number(db, "SELECT count(*) FROM keys WHERE id BETWEEN 1 AND 4 AND parent IS NULL") ==
               kRootCount &&
           schemaVersion(db) > 0;
}

QByteArray fold(const QString& name) {
    return name.toCaseFolded().toUtf8();
}

// The non-empty parts of a "\" path.
QStringList pathParts(const QString& path) {
    return path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

// A prepared statement, reset and unbound when it goes out of scope.
class Statement {
public:
    Statement(sqlite3_stmt* stmt) : m_stmt(stmt) {}
    ~Statement() {
        if (m_stmt) {
            sqlite3_reset(m_stmt);
            sqlite3_clear_bindings(m_stmt);
        }
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return m_stmt != nullptr; }
    Statement& bind(int i, qint64 v) {
        if (m_stmt) sqlite3_bind_int64(m_stmt, i, v);
        return *this;
    }
    Statement& bind(int i, const QByteArray& text) {
        if (m_stmt)
            sqlite3_bind_text(m_stmt, i, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bindBlob(int i, const QByteArray& data) {
        // A zero-length blob must still be a blob, not NULL.
        if (m_stmt)
            sqlite3_bind_blob(m_stmt, i, data.isEmpty() ? "" : data.constData(),
                              static_cast<int>(data.size()), SQLITE_TRANSIENT);
        return *this;
    }
    int step() { return m_stmt ? sqlite3_step(m_stmt) : SQLITE_MISUSE; }
    qint64 int64(int col) const { return sqlite3_column_int64(m_stmt, col); }
    QByteArray bytes(int col) const {
        const void* p = sqlite3_column_blob(m_stmt, col);
        const int n = sqlite3_column_bytes(m_stmt, col);
        return p ? QByteArray(static_cast<const char*>(p), n) : QByteArray();
    }
    QString text(int col) const { return QString::fromUtf8(bytes(col)); }

private:
    sqlite3_stmt* m_stmt;
};

class Hive {
public:
    std::recursive_mutex mutex;

    ~Hive() { close(); }

    QString path() {
        if (m_path.isEmpty()) m_path = defaultHivePath();
        return m_path;
    }

    void reopen(const QString& path) {
        close();
        m_writing = false;
        m_openFailed = false;
        m_failure.clear();
        m_damaged = false;
        m_foreign = false;
        m_readOnly = false;
        m_path = path;
        m_handles.clear();
    }

    // The connection, opened on first use; nullptr when the file cannot be used.
    sqlite3* db() {
        if (!m_db && !m_openFailed) {
            if (mode == OpenMode::ReadFirst && !m_writing) openForReading();
            else open();
            // Said once; every call then answers ERROR_CANTOPEN and the file
            // is left as it is.
            m_openFailed = m_db == nullptr;
        }
        return m_db;
    }

    // The busy wait for the connection that is open now (later ones take
    // it as they open).
    void applyBusyTimeout() {
        if (m_db) sqlite3_busy_timeout(m_db, busyTimeoutMs);
    }

    Statement prepare(const char* sql) {
        if (!db()) return Statement(nullptr);
        auto it = m_statements.find(sql);
        if (it != m_statements.end()) return Statement(it->second);
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
            qWarning("registry: cannot prepare statement: %s", sqlite3_errmsg(m_db));
            return Statement(nullptr);
        }
        m_statements.emplace(sql, stmt);
        return Statement(stmt);
    }

    bool exec(const char* sql) {
        return db() && sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    }

    // The key row behind a handle: nullopt for an unknown handle, 0 when the
    // key was deleted meanwhile.
    std::optional<qint64> resolve(HKEY handle) {
        qint64 id = 0;
        if (handle >= HKEY_CLASSES_ROOT && handle < HKEY_CLASSES_ROOT + kRootCount)
            return static_cast<qint64>(handle - HKEY_CLASSES_ROOT) + 1;
        auto it = m_handles.find(handle);
        if (it == m_handles.end()) return std::nullopt;
        id = it->second;
        Statement q = prepare("SELECT 1 FROM keys WHERE id = ?1");
        if (!q.ok()) return std::nullopt;
        q.bind(1, id);
        return q.step() == SQLITE_ROW ? id : 0;
    }

    HKEY addHandle(qint64 keyId) {
        while (m_handles.count(m_nextHandle) || m_nextHandle >= HKEY_CLASSES_ROOT ||
               m_nextHandle < kFirstHandle)
            m_nextHandle = m_nextHandle >= HKEY_CLASSES_ROOT - 4 ? kFirstHandle : m_nextHandle + 4;
        const HKEY h = m_nextHandle;
        m_handles.emplace(h, keyId);
        m_nextHandle += 4;
        return h;
    }

    bool removeHandle(HKEY h) { return m_handles.erase(h) > 0; }

    OpenMode mode = OpenMode::Writable;
    void setMode(OpenMode newMode) {
        if (mode == newMode) return;
        mode = newMode;
        reopen(m_path);
    }

    // Called by every writing call first: where reads opened the file
    // read-only (or found none), the file is opened for writing from now on.
    // Open handles stay valid: they name keys by their rows.
    // A hive that could only be read is tried for writing again (the disk
    // may have room by now), but not inside a scoped transaction, which
    // must stay on one connection.
    void forWriting() {
        if (m_readOnly && outerDepth == 0) {
            close();
            m_readOnly = false;
            m_openFailed = false;
            m_failure.clear();
            return;
        }
        if (mode != OpenMode::ReadFirst || m_writing) return;
        m_writing = true;
        if (!m_db && !m_openFailed) return;
        close();
        m_openFailed = false;
        m_failure.clear();
        m_damaged = false;
    }

    // The open scoped transaction, if any (see Transaction).
    int outerDepth = 0;
    bool outerFailed = false;
    // The scoped transaction takes no further write: it could not begin, a
    // write of it failed, or SQLite ended it (an I/O error or a full disk
    // while it wrote out its page cache rolls the whole transaction back).
    // Every later write inside its scope fails with that reason
    // (scopeRefusal) instead of committing alone, outside the transaction it
    // belongs to.
    bool outerRefused = false;
    WriteFailure scopeRefusal;
    // Writes left before the one the test seam fails (0: none planned).
    int writesBeforeFailure = 0;
    // The test seam's step after the next failed open for writing.
    std::function<void()> afterFailedOpen;
    // The test seam's step before the next scoped transaction begins.
    std::function<void()> beforeBegin;

    // Called by every writing call before it writes: true when this write
    // must fail without writing, because the scoped transaction it belongs
    // to could not begin or the test seam makes it fail.
    bool refusesWrite() {
        noteEndedScope();
        if (outerRefused) return true;
        if (writesBeforeFailure <= 0) return false;
        return --writesBeforeFailure == 0;
    }
    // A writing call's result; a failed write spoils the scoped transaction.
    std::int32_t noteWrite(std::int32_t rc) {
        if (rc == ERROR_CANTWRITE) {
            if (outerRefused) {
                lastWrite = scopeRefusal;
            } else {
                noteWriteFailure();
                if (outerDepth > 0) refuseScope();
            }
        }
        return rc;
    }
    // Where SQLite ended the scoped transaction under it (rolled it back
    // after an I/O error in a read, say), the scope takes no further write.
    void noteEndedScope() {
        if (outerDepth > 0 && !outerRefused && m_db && sqlite3_get_autocommit(m_db)) {
            noteWriteFailure();
            refuseScope();
        }
    }
    // The scoped transaction takes no further write, for the reason of the
    // last failure.
    void refuseScope() {
        outerFailed = true;
        outerRefused = true;
        scopeRefusal = lastWrite;
    }
    // A key delete refused (the key holds subkeys, or is a root): a write
    // that failed, for that reason. Inside a scoped transaction the command
    // fails whole, as for any failed write: what it deleted before would
    // otherwise commit without the rest, and the key would stay with no word.
    std::int32_t noteRefusedDelete(const QString& cause) {
        lastWrite = {cause, false};
        if (outerDepth > 0 && !outerRefused) refuseScope();
        return ERROR_ACCESS_DENIED;
    }
    // SQLite's words for the write that failed last.
    void noteWriteFailure() {
        if (m_readOnly) {
            // The file could only be read: the reason it could not be
            // opened for writing, not the read-only connection's.
            lastWrite = m_writeRefusal;
            return;
        }
        const int code = m_db ? sqlite3_errcode(m_db) & 0xFF : SQLITE_CANTOPEN;
        lastWrite.diskFull = code == SQLITE_FULL;
        lastWrite.cause = code == SQLITE_OK ? QString() : QString::fromUtf8(sqlite3_errstr(code));
    }
    WriteFailure lastWrite;

private:
    // Opens the file for reads and writes. Where that fails for any reason
    // but a damaged or foreign file (a full disk has no room for the -wal
    // and -shm files WAL needs, even to read), a whole file with the hive's
    // layout is read as it is: reads answer, and every write fails with the
    // reason it could not be opened for writing.
    void open() {
        m_failureCode = SQLITE_OK;
        m_failureErrno = 0;
        m_failureDiskFull = false;
        m_failureReadOnly = false;
        m_opened = {};
        openWritable();
        if (m_db || m_damaged || m_foreign) return;
        // The disk that holds the file (through its links), or would hold it.
        const QString real = databaseFile(path());
        const QString folder =
            QFileInfo(real.isEmpty() ? QFileInfo(path()).absoluteFilePath() : real).absolutePath();
        // The file's own refusal (its owner made it read-only, a folder
        // without the right to make it) is said first: neither room nor a
        // writable disk would help. Then read-only: such a disk counts no free
        // block either, and room made elsewhere would not help.
        const bool ownRefusal = m_failureErrno == EACCES || m_failureErrno == EPERM;
        const Disk disk = ownRefusal                ? Disk::Writable
                          : m_failureErrno == EROFS ? Disk::ReadOnly
                                                    : diskOf(folder);
        m_failureReadOnly = disk == Disk::ReadOnly;
        m_failureDiskFull = !m_failureReadOnly && (m_failureCode == SQLITE_FULL || m_failureErrno == ENOSPC ||
                                                   m_failureErrno == EDQUOT || disk == Disk::Full);
        if (m_failureReadOnly) m_failure = QString::fromLocal8Bit(std::strerror(EROFS));
        if (m_failureDiskFull) m_failure = QString::fromUtf8(sqlite3_errstr(SQLITE_FULL));
        if (afterFailedOpen) std::exchange(afterFailedOpen, {})();
        removeWhatTheOpenMade();
        readWhatCannotBeWritten();
    }

    // The failed open may leave an empty -wal and a -shm it made beside the
    // file: they hold nothing, and a -wal there would keep the reads below
    // from taking the file as at rest. Those that were there before belong
    // to another connection and stay. So do those that another copy of the
    // program opened meanwhile and took for its own: they go only while no
    // connection has the file open, and none can open it until they are
    // gone.
    void removeWhatTheOpenMade() {
        if (m_opened.file.isEmpty()) return; // SQLite did not open it
        const QString wal = m_opened.file + QStringLiteral("-wal");
        const QString shm = m_opened.file + QStringLiteral("-shm");
        const bool newWal = !m_opened.walBefore && QFileInfo::exists(wal);
        const bool newShm = !m_opened.shmBefore && QFileInfo::exists(shm);
        if (!newWal && !newShm) return;
        whileNoConnection(m_opened.file, [&] {
            if (newWal && QFileInfo(wal).size() == 0) ::unlink(QFile::encodeName(wal).constData());
            if (newShm && !mayExist(wal)) ::unlink(QFile::encodeName(shm).constData());
        });
    }

    void readWhatCannotBeWritten() {
        const QFileInfo info(path());
        if (!info.isFile() || info.size() == 0) return;
        const QString cause = m_failure;
        const bool full = m_failureDiskFull;
        const bool readOnlyDisk = m_failureReadOnly;
        m_failure.clear();
        openForReading();
        if (m_db && hasLayout(m_db)) {
            m_readOnly = true;
            m_writeRefusal = {cause, full};
            return;
        }
        // Not readable either, or no hive: the first reason stands, unless
        // the reads found the file damaged.
        close();
        if (!m_damaged) {
            m_failure = cause;
            m_failureDiskFull = full;
            m_failureReadOnly = readOnlyDisk;
        }
    }

    void openWritable() {
        const QString file = path();
        const QFileInfo info(file);
        const QString folder = info.absolutePath();
        if (!QDir(folder).exists()) {
            if (const int error = makeFolders(folder)) {
                // Said where the start names the file it cannot use.
                m_failure = QString::fromLocal8Bit(std::strerror(error));
                m_failureErrno = error;
                qWarning("registry: cannot create folder %s", qPrintable(folder));
                return;
            }
            ::chmod(QFile::encodeName(folder).constData(), 0700);
        }
        // Create the file ourselves so that it never exists with wider rights;
        // SQLite gives its -wal and -shm files the rights of the main file.
        const QByteArray native = QFile::encodeName(info.absoluteFilePath());
        if (!ownRegularFile(native)) return;

        // What lies beside the file SQLite opens (see removeWhatTheOpenMade).
        m_opened.file = databaseFile(info.absoluteFilePath());
        m_opened.walBefore = mayExist(m_opened.file + QStringLiteral("-wal"));
        m_opened.shmBefore = mayExist(m_opened.file + QStringLiteral("-shm"));
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(native.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX,
                            nullptr) != SQLITE_OK) {
            qWarning("registry: cannot open %s: %s", native.constData(),
                     db ? sqlite3_errmsg(db) : "no memory");
            noteFailure(db);
            sqlite3_close_v2(db);
            return;
        }
        sqlite3_busy_timeout(db, busyTimeoutMs);
        sqlite3_extended_result_codes(db, 1);
        bool ok = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) == SQLITE_OK &&
                  sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr) == SQLITE_OK &&
                  sqlite3_exec(db, "PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr) == SQLITE_OK &&
                  // Replaced logins and passwords leave no readable bytes in freed pages.
                  sqlite3_exec(db, "PRAGMA secure_delete=ON", nullptr, nullptr, nullptr) == SQLITE_OK;
        // A file cut short opens and fails only where its missing pages are
        // read; the quick check reads them all (the hive is small).
        if (ok) ok = wholeFile(db);
        // Only a file without the layout (a new one) is written to here.
        if (ok && !hasLayout(db)) {
            ok = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
            if (ok) {
                // A new file gets its layout version; a file of a later
                // version keeps its own.
                const QByteArray version = "PRAGMA user_version=" + QByteArray::number(kSchemaVersion);
                ok = sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK &&
                     (schemaVersion(db) != 0 ||
                      sqlite3_exec(db, version.constData(), nullptr, nullptr, nullptr) == SQLITE_OK) &&
                     sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
                if (!ok) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            }
        }
        if (!ok) {
            qWarning("registry: cannot prepare %s: %s", native.constData(), sqlite3_errmsg(db));
            if (m_failure.isEmpty()) noteFailure(db);
            sqlite3_close_v2(db);
            return;
        }
        m_db = db;
    }

    // Opens or creates the file and narrows its rights to 0600, but only
    // when it is a regular file of this user: a device, a fifo, a folder or
    // a file of another owner (reached through a link, say) is not opened
    // and keeps its rights. What was opened is asked again, in case the
    // name changed meanwhile. A file made here gets 0600; one that was there
    // only loses rights (0640 becomes 0600), never gains one: a file its
    // owner made read-only keeps its mode and is not written, refused to
    // root (whom the system would let write it) as the system refuses it
    // to everybody else.
    bool ownRegularFile(const QByteArray& native) {
        const auto own = [](const struct stat& st) { return S_ISREG(st.st_mode) && st.st_uid == ::geteuid(); };
        struct stat st {};
        const bool existed = ::stat(native.constData(), &st) == 0;
        bool foreign = existed && !own(st);
        int openError = 0;
        if (!foreign) {
            const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
            if (fd >= 0) {
                foreign = ::fstat(fd, &st) != 0 || !own(st);
                const bool writable = !existed || (st.st_mode & S_IWUSR) != 0;
                const mode_t mode = existed ? st.st_mode & 0600 : 0600;
                if (!foreign && writable && (st.st_mode & 07777) != mode) ::fchmod(fd, mode);
                ::close(fd);
                if (!foreign && writable) return true;
                openError = EACCES;
            } else {
                openError = errno;
                // A file its owner made read-only on a read-only disk: the
                // file's own refusal, which stays when the disk is writable.
                if (openError == EROFS && existed && own(st) && (st.st_mode & S_IWUSR) == 0)
                    openError = EACCES;
            }
        }
        if (foreign) {
            m_failure = QStringLiteral("not a regular file of this user");
            m_foreign = true;
        } else {
            // Neither opened nor made (a link into a missing folder, a
            // read-only disk): the system's reason.
            m_failure = QString::fromLocal8Bit(std::strerror(openError));
            m_failureErrno = openError;
        }
        qWarning("registry: cannot use %s", native.constData());
        return false;
    }

    // Opens the file for reads only, creating and changing nothing: no
    // folder, no file, no rights, no layout. A missing file reads as an empty
    // hive (the four roots in memory). A file at rest (no -wal beside the
    // file the path leads to: no connection has it open, and no change
    // committed waits there) is read as immutable, so SQLite adds no -wal
    // and -shm files beside it either. Otherwise (a writer has it open, or
    // one ended without taking its changes into the file, or what lies
    // there cannot be told) the reads take the -wal in.
    void openForReading() {
        const QFileInfo info(path());
        sqlite3* db = nullptr;
        int rc = SQLITE_OK;
        if (!info.exists()) {
            rc = sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
            if (rc == SQLITE_OK) rc = sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr);
        } else {
            const QString real = databaseFile(info.absoluteFilePath());
            const bool atRest = !real.isEmpty() && !mayExist(real + QStringLiteral("-wal"));
            const QByteArray uri =
                QUrl::fromLocalFile(real.isEmpty() ? info.absoluteFilePath() : real).toEncoded() +
                (atRest ? "?mode=ro&immutable=1" : "?mode=ro");
            rc = sqlite3_open_v2(uri.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX,
                                 nullptr);
            if (rc == SQLITE_OK) {
                sqlite3_busy_timeout(db, busyTimeoutMs);
                rc = wholeFile(db) ? SQLITE_OK : SQLITE_CORRUPT;
            }
        }
        if (rc != SQLITE_OK) {
            if (m_failure.isEmpty()) noteFailure(db);
            sqlite3_close_v2(db);
            return;
        }
        sqlite3_extended_result_codes(db, 1);
        m_db = db;
    }

    // Why the last open failed, and whether the file itself is damaged (not
    // a database, or a database that is not whole) rather than unreachable.
    void noteFailure(sqlite3* db) {
        m_failure = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
        const int code = db ? sqlite3_errcode(db) & 0xFF : SQLITE_NOMEM;
        m_failureCode = code;
        m_failureErrno = db ? sqlite3_system_errno(db) : 0;
        m_damaged = code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
    }

    bool wholeFile(sqlite3* db) {
        sqlite3_stmt* check = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &check, nullptr) != SQLITE_OK) return false;
        const int rc = sqlite3_step(check);
        const QString answer =
            rc == SQLITE_ROW ? QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)))
                             : QString();
        sqlite3_finalize(check);
        if (rc != SQLITE_ROW) return false;
        if (answer == QLatin1String("ok")) return true;
        m_failure = QStringLiteral("database disk image is malformed (") + answer + QLatin1Char(')');
        m_damaged = true;
        return false;
    }

public:
    const QString& failure() const { return m_failure; }
    bool failureDiskFull() const { return !m_failure.isEmpty() && m_failureDiskFull; }
    bool failureReadOnly() const { return !m_failure.isEmpty() && m_failureReadOnly; }
    bool damaged() const { return m_damaged; }
    bool foreign() const { return m_foreign; }

    void close() {
        for (auto& [sql, stmt] : m_statements)
            sqlite3_finalize(stmt);
        m_statements.clear();
        if (m_db) sqlite3_close_v2(m_db);
        m_db = nullptr;
    }

private:
    QString m_path;
    sqlite3* m_db = nullptr;
    bool m_writing = false; // ReadFirst: a writing call opened the file for writing
    bool m_openFailed = false;
    QString m_failure;
    int m_failureCode = SQLITE_OK; // SQLite's code and the system's errno of the failed open
    int m_failureErrno = 0;
    bool m_failureDiskFull = false;
    bool m_failureReadOnly = false; // the disk of the file is read-only
    // The file SQLite opened for writing last (empty: it did not get that
    // far), and whether a -wal and a -shm were beside it before.
    struct {
        QString file;
        bool walBefore = false;
        bool shmBefore = false;
    } m_opened;
    bool m_damaged = false;
    bool m_foreign = false;
    bool m_readOnly = false;     // the file could be read but not opened for writing
    WriteFailure m_writeRefusal; // why not, for each write meanwhile
    std::map<const char*, sqlite3_stmt*> m_statements;
    std::map<HKEY, qint64> m_handles;
    HKEY m_nextHandle = kFirstHandle;
};

Hive& hive() {
    static Hive instance;
    return instance;
}

// One write transaction: BEGIN IMMEDIATE takes the write lock at once (waiting
// through the busy timeout), so a concurrent writer never makes us fail half
// way. Rolled back unless commit() succeeded. Inside a scoped Transaction it
// is a savepoint of that transaction instead.
class WriteTransaction {
public:
    explicit WriteTransaction(Hive& h) : m_hive(h), m_nested(h.outerDepth > 0) {
        m_open = h.exec(m_nested ? "SAVEPOINT one_write" : "BEGIN IMMEDIATE");
    }
    ~WriteTransaction() {
        if (!m_open) return;
        if (m_nested) {
            m_hive.exec("ROLLBACK TO one_write");
            m_hive.exec("RELEASE one_write");
        } else {
            m_hive.exec("ROLLBACK");
        }
    }
    bool ok() const { return m_open; }
    bool commit() {
        if (!m_open) return false;
        if (!m_hive.exec(m_nested ? "RELEASE one_write" : "COMMIT")) return false; // the destructor rolls back
        m_open = false;
        return true;
    }

private:
    Hive& m_hive;
    bool m_nested;
    bool m_open = false;
};

// The child of parent called name, or 0.
qint64 findChild(Hive& h, qint64 parent, const QString& name) {
    Statement q = h.prepare("SELECT id FROM keys WHERE parent = ?1 AND fold = ?2");
    if (!q.ok()) return 0;
    q.bind(1, parent).bind(2, fold(name));
    return q.step() == SQLITE_ROW ? q.int64(0) : 0;
}

// Looks up a path below a key: the key id, 0 when missing, -1 on a read error.
qint64 findPath(Hive& h, qint64 start, const QStringList& parts) {
    qint64 id = start;
    for (const QString& part : parts) {
        id = findChild(h, id, part);
        if (id == 0) return 0;
    }
    return id;
}

bool hasSubkeys(Hive& h, qint64 id) {
    Statement q = h.prepare("SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1");
    q.bind(1, id);
    return q.ok() && q.step() == SQLITE_ROW;
}

// Resolves a handle for an operation: sets *id, or returns the error code.
std::int32_t keyOf(Hive& h, HKEY handle, qint64* id) {
    if (!h.db()) return ERROR_CANTOPEN;
    const std::optional<qint64> resolved = h.resolve(handle);
    if (!resolved) return ERROR_INVALID_HANDLE;
    if (*resolved == 0) return ERROR_KEY_DELETED;
    *id = *resolved;
    return ERROR_SUCCESS;
}

} // namespace

std::int32_t RegOpenKeyEx(HKEY key, const QString& subKey, HKEY* result) {
    Hive& h = hive();
    std::lock_guard lock(h.mutex);
    if (result) *result = 0;
    qint64 id = 0;
    if (const std::int32_t rc = keyOf(h, key, &id)) return rc;
    const qint64 target = findPath(h, id, pathParts(subKey));
    if (target <= 0) return ERROR_FILE_NOT_FOUND;
    if (result) *result = h.addHandle(target);
    return ERROR_SUCCESS;
}

std::int32_t RegCreateKeyEx(HKEY key, const QString& subKey, HKEY* result, bool* created) {
    Hive& h = hive();
    std::lock_guard lock(h.mutex);
    h.forWriting();
    if (result) *result = 0;
    if (created) *created = false;
    qint64 id = 0;
    if (const std::int32_t rc = keyOf(h, key, &id)) return rc;
    const QStringList parts = pathParts(subKey);
    bool madeLast = false;
    qint64 target = findPath(h, id, parts);
    if (target == 0) {
        if (h.refusesWrite()) return h.noteWrite(ERROR_CANTWRITE);
        WriteTransaction tx(h);
        if (!tx.ok()) return h.noteWrite(ERROR_CANTWRITE);
        // Checked again inside the transaction: another process may have
        // created or deleted part of the path meanwhile.
        if (!h.resolve(key).value_or(0)) return ERROR_KEY_DELETED;
        target = id;
        for (const QString& part : parts) {
            const qint64 child = findChild(h, target, part);
            madeLast = child == 0;
            if (child) {
                target = child;
                continue;
            }
            Statement ins = h.prepare("INSERT INTO keys(parent, name, fold) VALUES(?1, ?2, ?3)");
            if (!ins.ok()) return h.noteWrite(ERROR_CANTWRITE);
            ins.bind(1, target).bind(2, part.toUtf8()).bind(3, fold(part));
            if (ins.step() != SQLITE_DONE) return h.noteWrite(ERROR_CANTWRITE);
            target = sqlite3_last_insert_rowid(h.db());
        }
        if (!tx.commit()) return h.noteWrite(ERROR_CANTWRITE);
    }
    if (created) *created = madeLast;
    if (result) *result = h.addHandle(target);
    return ERROR_SUCCESS;
}

std::int32_t RegCloseKey(HKEY key) {
    Hive& h = hive();
    std::lock_guard lock(h.mutex);
    if (key >= HKEY_CLASSES_ROOT && key < HKEY_CLASSES_ROOT + kRootCount) return ERROR_SUCCESS;
    return h.removeHandle(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

std::int32_t RegQueryValueEx(HKEY key, const QString& name, std::uint32_t* type, QByteArray* data) {
    Hive& h = hive();
    std::lock_guard lock(h.mutex);
    qint64 id = 0;
    if (const std::int32_t rc = keyOf(h, key, &id)) return rc;
    Statement q = h.prepare("SELECT type, data FROM vals WHERE key = ?1 AND fold = ?2");
    if (!q.ok()) return ERROR_CANTREAD;
    q.bind(1, id).bind(2, fold(name));
    const int step = q.step();
    if (step == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
    if (step != SQLITE_ROW) return ERROR_CANTREAD;
    if (type) *type = static_cast<std::uint32_t>(q.int64(0));
    if (data) *data = q.bytes(1);
    return ERROR_SUCCESS;
}

std::int32_t RegSetValueEx(HKEY key, const QString& name, std::uint32_t type, const QByteArray& data) {
    Hive& h = hive();
    std::lock_guard lock(h.mutex);
    h.forWriting();
    qint64 id = 0;
    if (const std::int32_t rc = keyOf(h, key, &id)) return rc;
    if (h.refusesWrite()) return h.noteWrite(ERROR_CANTWRITE);
    WriteTransaction tx(h);
    if (!tx.ok()) return h.noteWrite(ERROR_CANTWRITE);
    if (!h.resolve(key).value_or(0)) return ERROR_KEY_DELETED;
    Statement up =
        h.prepare("INSERT INTO vals(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
                  "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
    if (!up.ok()) return h.noteWrite(ERROR_CANTWRITE);
    up.bind(1, id)
        .bind(2, name.toUtf8())
        .bind(3, fold(name))
        .bind(4, static_cast<qint64>(type))
        .bindBlob(5, data);
    if (up.step() != SQLITE_DONE) return h.noteWrite(ERROR_CANTWRITE);
    return h.noteWrite(tx.commit() ? ERROR_SUCCESS : ERROR_CANTWRITE);
}

namespace {

// The row at index of an enumeration query over one key (?1 the key, ?2 the
// offset); read takes the row.
template <class Read> std::int32_t enumerate(HKEY key, const char* sql, std::uint32_t index, Read read) {
    Hive& h = hive();
    std::lock_guard lock(h.mutex);
    qint64 id = 0;
    if (const std::int32_t rc = keyOf(h, key, &id)) return rc;
    Statement q = h.prepare(sql);
    if (!q.ok()) return ERROR_CANTREAD;
    q.bind(1, id).bind(2, static_cast<qint64>(index));
    const int step = q.step();
    if (step == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
    if (step != SQLITE_ROW) return ERROR_CANTREAD;
    read(q);
    return ERROR_SUCCESS;
}

} // namespace

std::int32_t RegEnumValue(HKEY key, std::uint32_t index, QString* name, std::uint32_t* type,
                          QByteArray* data) {
    return enumerate(key, "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY id LIMIT 1 OFFSET ?2",
                     index, [&](const Statement& q) {
                         if (name) *name = q.text(0);
                         if (type) *type = static_cast<std::uint32_t>(q.int64(1));
                         if (data) *data = q.bytes(2);
                     });
}

std::int32_t RegEnumKeyEx(HKEY key, std::uint32_t index, QString* name) {
    return enumerate(key, "SELECT name FROM keys WHERE parent = ?1 ORDER BY fold, id LIMIT 1 OFFSET ?2",
                     index, [&](const Statement& q) {
                         if (name) *name = q.text(0);
                     });
}

std::int32_t RegDeleteValue(HKEY key, const QString& name) {
    Hive& h = hive();
    std::lock_guard lock(h.mutex);
    h.forWriting();
    qint64 id = 0;
    if (const std::int32_t rc = keyOf(h, key, &id)) return rc;
    if (h.refusesWrite()) return h.noteWrite(ERROR_CANTWRITE);
    Statement del = h.prepare("DELETE FROM vals WHERE key = ?1 AND fold = ?2");
    if (!del.ok()) return h.noteWrite(ERROR_CANTWRITE);
    del.bind(1, id).bind(2, fold(name));
    if (del.step() != SQLITE_DONE) return h.noteWrite(ERROR_CANTWRITE);
    return sqlite3_changes(h.db()) > 0 ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

std::int32_t RegDeleteKey(HKEY key, const QString& subKey) {
    Hive& h = hive();
    std::lock_guard lock(h.mutex);
    h.forWriting();
    qint64 id = 0;
    if (const std::int32_t rc = keyOf(h, key, &id)) return rc;
    if (h.refusesWrite()) return h.noteWrite(ERROR_CANTWRITE);
    WriteTransaction tx(h);
    if (!tx.ok()) return h.noteWrite(ERROR_CANTWRITE);
    const qint64 target = findPath(h, id, pathParts(subKey));
    if (target <= 0) return ERROR_FILE_NOT_FOUND;
    if (target <= kRootCount) return h.noteRefusedDelete(QStringLiteral("a root key cannot be deleted"));
    if (hasSubkeys(h, target))
        return h.noteRefusedDelete(QStringLiteral("the key ") + subKey + QStringLiteral(" holds subkeys"));
    Statement del = h.prepare("DELETE FROM keys WHERE id = ?1");
    if (!del.ok()) return h.noteWrite(ERROR_CANTWRITE);
    del.bind(1, target);
    if (del.step() != SQLITE_DONE) return h.noteWrite(ERROR_CANTWRITE);
    return h.noteWrite(tx.commit() ? ERROR_SUCCESS : ERROR_CANTWRITE);
}

std::int32_t RegRenameKey(HKEY key, const QString& subKey, const QString& newName) {
    Hive& h = hive();
    std::lock_guard lock(h.mutex);
    h.forWriting();
    qint64 id = 0;
    if (const std::int32_t rc = keyOf(h, key, &id)) return rc;
    if (newName.isEmpty() || newName.contains(QLatin1Char('\\'))) return ERROR_INVALID_PARAMETER;
    if (h.refusesWrite()) return h.noteWrite(ERROR_CANTWRITE);
    WriteTransaction tx(h);
    if (!tx.ok()) return h.noteWrite(ERROR_CANTWRITE);
    const qint64 target = findPath(h, id, pathParts(subKey));
    if (target <= 0) return ERROR_FILE_NOT_FOUND;
    if (target <= kRootCount) return ERROR_ACCESS_DENIED;
    qint64 parent = 0;
    {
        Statement q = h.prepare("SELECT parent FROM keys WHERE id = ?1");
        q.bind(1, target);
        if (q.step() != SQLITE_ROW) return ERROR_CANTREAD;
        parent = q.int64(0);
    }
    const qint64 sibling = findChild(h, parent, newName);
    if (sibling != 0 && sibling != target) return ERROR_ALREADY_EXISTS;
    Statement up = h.prepare("UPDATE keys SET name = ?2, fold = ?3 WHERE id = ?1");
    if (!up.ok()) return h.noteWrite(ERROR_CANTWRITE);
    up.bind(1, target).bind(2, newName.toUtf8()).bind(3, fold(newName));
    if (up.step() != SQLITE_DONE) return h.noteWrite(ERROR_CANTWRITE);
    return h.noteWrite(tx.commit() ? ERROR_SUCCESS : ERROR_CANTWRITE);
}

Transaction::Transaction() {
    Hive& h = hive();
    h.mutex.lock();
    h.forWriting();
    if (h.outerDepth > 0) {
        // Inside another scoped transaction: part of it.
        m_state = State::Nested;
        ++h.outerDepth;
        return;
    }
    if (h.beforeBegin) std::exchange(h.beforeBegin, {})();
    if (h.exec("BEGIN IMMEDIATE")) {
        m_state = State::Open;
        h.outerDepth = 1;
        h.outerFailed = false;
        return;
    }
    // Not begun (another program holds the write lock past the busy wait,
    // the disk refused): the scope stays a transaction all the same, one
    // whose writes all fail, so none of them commits alone; a disk that takes
    // writes a moment later must not store half of the command.
    h.noteWriteFailure();
    m_state = State::Refused;
    h.outerDepth = 1;
    h.refuseScope();
}

Transaction::~Transaction() {
    Hive& h = hive();
    if (m_state == State::Open || m_state == State::Refused) {
        if (m_state == State::Open) h.exec("ROLLBACK");
        h.outerDepth = 0;
        h.outerFailed = false;
        h.outerRefused = false;
    } else if (m_state == State::Nested) {
        --h.outerDepth;
        h.outerFailed = true; // an inner part given up spoils the whole
    }
    h.mutex.unlock();
}

bool Transaction::ok() const {
    Hive& h = hive();
    return m_state != State::Refused && m_state != State::Done && !h.outerFailed;
}

bool Transaction::commit() {
    Hive& h = hive();
    if (m_state == State::Nested) {
        --h.outerDepth;
        m_state = State::Done;
        return !h.outerFailed;
    }
    if (m_state == State::Refused) {
        h.lastWrite = h.scopeRefusal;
        h.outerDepth = 0;
        h.outerFailed = false;
        h.outerRefused = false;
        m_state = State::Done;
        return false;
    }
    if (m_state != State::Open) return false;
    // A transaction SQLite ended under the scope (after a failed read, say)
    // is not committed: the writes since then were refused.
    h.noteEndedScope();
    const bool written = !h.outerFailed && h.exec("COMMIT");
    if (!written) {
        if (h.outerRefused)
            h.lastWrite = h.scopeRefusal;
        else if (!h.outerFailed)
            h.noteWriteFailure();
        h.exec("ROLLBACK");
    }
    h.outerDepth = 0;
    h.outerFailed = false;
    h.outerRefused = false;
    m_state = State::Done;
    return written;
}

void failWriteForTest(int nth) {
    Hive& h = hive();
    std::lock_guard lock(h.mutex);
    h.writesBeforeFailure = nth > 0 ? nth : 0;
}

void setBusyWaitForTest(int ms) {
    Hive& h = hive();
    std::lock_guard lock(h.mutex);
    busyTimeoutMs = ms > 0 ? ms : kBusyTimeoutMs;
    h.applyBusyTimeout();
}

void beforeBeginForTest(std::function<void()> step) {
    Hive& h = hive();
    std::lock_guard lock(h.mutex);
    h.beforeBegin = std::move(step);
}

void afterFailedOpenForTest(std::function<void()> step) {
    Hive& h = hive();
    std::lock_guard lock(h.mutex);
    h.afterFailedOpen = std::move(step);
}

void setOpenMode(OpenMode mode) {
    Hive& h = hive();
    std::lock_guard lock(h.mutex);
    h.setMode(mode);
}

QString hivePath() {
    Hive& h = hive();
    std::lock_guard lock(h.mutex);
    return h.path();
}

void reopenHive(const QString& path) {
    Hive& h = hive();
    std::lock_guard lock(h.mutex);
    h.reopen(path);
}

HiveFailure hiveFailure() {
    Hive& h = hive();
    std::lock_guard lock(h.mutex);
    h.db();
    return {h.failure(), h.damaged(), h.foreign(), h.failureDiskFull(), h.failureReadOnly()};
}

WriteFailure lastWriteFailure() {
    Hive& h = hive();
    std::lock_guard lock(h.mutex);
    return h.lastWrite;
}

QString setDamagedHiveAside() {
    Hive& h = hive();
    std::lock_guard lock(h.mutex);
    h.db();
    if (!h.damaged()) return {};
    const QString file = QFileInfo(h.path()).absoluteFilePath();
    const QString aside =
        file + QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // Renamed, never copied over or removed: the file stays for a look.
    if (QFileInfo::exists(aside) || ::rename(QFile::encodeName(file).constData(), QFile::encodeName(aside).constData()) != 0)
        return {};
    for (const char* companion : {"-wal", "-shm"}) {
        const QByteArray from = QFile::encodeName(file + QLatin1String(companion));
        const QByteArray to = QFile::encodeName(aside + QLatin1String(companion));
        if (::access(from.constData(), F_OK) == 0) ::rename(from.constData(), to.constData());
    }
    h.reopen(file);
    return aside;
}

bool hiveHoldsNoValues() {
    Hive& h = hive();
    std::lock_guard lock(h.mutex);
    Statement q = h.prepare("SELECT 1 FROM vals LIMIT 1");
    return q.ok() && q.step() == SQLITE_DONE;
}

bool checkIntegrity() {
    Hive& h = hive();
    std::lock_guard lock(h.mutex);
    Statement q = h.prepare("PRAGMA integrity_check");
    return q.ok() && q.step() == SQLITE_ROW && q.text(0) == QLatin1String("ok");
}

} // namespace platform::registry
