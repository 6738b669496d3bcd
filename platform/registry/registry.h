#pragma once

// The hive: a registry of four roots, keys and typed values kept in one
// per-user SQLite file. The calls return numeric result codes (ERROR_SUCCESS
// and the others below, which callers and their tests compare against),
// never throw, and hand out numeric key handles that the caller closes again.
//
// Storage: the file named by $ZHQ_REGISTRY, else
// $XDG_CONFIG_HOME/Corvalis/ZHQ/registry.db (~/.config when unset), mode 0600
// in a 0700 folder. WAL journal, one transaction per write and a busy timeout,
// so several processes may read and write at once and a crash loses no
// committed write.
//
// Names: key and value names compare without case (Unicode simple case
// folding, so "Server" and "SERVER" name one key in any script) and keep the
// case they were created with. "\" separates the keys of a path;
// empty parts are ignored. Every key opens with full access.
//
// Thread-safe: one connection per process behind a mutex.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>

namespace platform::registry {

using HKEY = std::uint32_t;

inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
inline constexpr HKEY HKEY_USERS = 0x80000003u;
inline constexpr int kRootCount = 4;

// The predefined handle of root 0..3; 0 for any other index.
constexpr HKEY rootHandle(int index) {
    return index >= 0 && index < kRootCount ? HKEY_CLASSES_ROOT + static_cast<HKEY>(index) : 0;
}

// Value types.
inline constexpr std::uint32_t REG_NONE = 0;
inline constexpr std::uint32_t REG_SZ = 1;
inline constexpr std::uint32_t REG_EXPAND_SZ = 2;
inline constexpr std::uint32_t REG_BINARY = 3;
inline constexpr std::uint32_t REG_DWORD = 4;
inline constexpr std::uint32_t REG_DWORD_BIG_ENDIAN = 5;
inline constexpr std::uint32_t REG_LINK = 6;
inline constexpr std::uint32_t REG_MULTI_SZ = 7;

// Result codes, fixed numbers that callers store and compare.
inline constexpr std::int32_t ERROR_SUCCESS = 0;
inline constexpr std::int32_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr std::int32_t ERROR_ACCESS_DENIED = 5;
inline constexpr std::int32_t ERROR_INVALID_HANDLE = 6;
inline constexpr std::int32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr std::int32_t ERROR_MORE_DATA = 234;
inline constexpr std::int32_t ERROR_NO_MORE_ITEMS = 259;
inline constexpr std::int32_t ERROR_ALREADY_EXISTS = 183;
inline constexpr std::int32_t ERROR_CANTOPEN = 1011;
inline constexpr std::int32_t ERROR_CANTREAD = 1012;
inline constexpr std::int32_t ERROR_CANTWRITE = 1013;
inline constexpr std::int32_t ERROR_KEY_DELETED = 1018;

// Opens the key subKey below key. An empty subKey opens a new handle to key.
// ERROR_FILE_NOT_FOUND when a part of the path is missing.
std::int32_t RegOpenKeyEx(HKEY key, const QString& subKey, HKEY* result);

// Opens subKey below key, creating every missing part of the path in one
// transaction. *created (when given) tells whether the last part was new.
std::int32_t RegCreateKeyEx(HKEY key, const QString& subKey, HKEY* result, bool* created = nullptr);

// Releases a handle. Closing a root handle does nothing and succeeds.
std::int32_t RegCloseKey(HKEY key);

// Reads a value: its type and all of its data. An empty name is the key's
// default value. ERROR_FILE_NOT_FOUND when there is no such value.
std::int32_t RegQueryValueEx(HKEY key, const QString& name, std::uint32_t* type, QByteArray* data);

// Writes a value (created or replaced; a replaced value keeps its name's case
// and its place in the enumeration order).
std::int32_t RegSetValueEx(HKEY key, const QString& name, std::uint32_t type, const QByteArray& data);

// The value at index in creation order, whatever the length of its name or
// data; ERROR_NO_MORE_ITEMS past the last one. The default value is listed
// with an empty name when it exists.
std::int32_t RegEnumValue(HKEY key, std::uint32_t index, QString* name, std::uint32_t* type = nullptr,
                          QByteArray* data = nullptr);

// The direct subkey at index in name order (without case); ERROR_NO_MORE_ITEMS
// past the last one.
std::int32_t RegEnumKeyEx(HKEY key, std::uint32_t index, QString* name);

// Deletes one value; ERROR_FILE_NOT_FOUND when it does not exist.
std::int32_t RegDeleteValue(HKEY key, const QString& name);

// Deletes the key subKey below key with its values, only when it has no
// subkeys (ERROR_ACCESS_DENIED otherwise: a whole tree goes only through
// a deliberate recursive delete). A root cannot be deleted. A refused delete
// is a failed write: lastWriteFailure() says why, and inside a Transaction it
// fails the transaction as any failed write does. Handles still open on the
// deleted key answer ERROR_KEY_DELETED.
std::int32_t RegDeleteKey(HKEY key, const QString& subKey);

// Gives the key subKey below key the name newName (a single part) in place,
// with its values and subkeys. ERROR_ALREADY_EXISTS when a sibling other than
// the key itself already has that name; a change of case only is allowed.
std::int32_t RegRenameKey(HKEY key, const QString& subKey, const QString& newName);

// A key opened for the length of a scope and closed on every path.
class ScopedKey {
public:
    ScopedKey(HKEY key, const QString& subKey)
        : m_rc(key ? RegOpenKeyEx(key, subKey, &m_key) : ERROR_INVALID_HANDLE) {}
    ~ScopedKey() { close(); }
    ScopedKey(const ScopedKey&) = delete;
    ScopedKey& operator=(const ScopedKey&) = delete;

    bool ok() const { return m_rc == ERROR_SUCCESS && m_key != 0; }
    std::int32_t result() const { return m_rc; }
    HKEY handle() const { return m_key; }
    void close() {
        if (m_key) RegCloseKey(m_key);
        m_key = 0;
    }

private:
    HKEY m_key = 0;
    std::int32_t m_rc;
};

// The writes of one command as a whole: every call on the hive made while a
// Transaction lives (from any thread of this process; others wait) is part of
// it, other processes see none of them before commit(), and a Transaction
// ended without a successful commit() leaves the hive as it was before. Once
// one of its writes failed (ERROR_CANTWRITE, or a key delete refused with
// ERROR_ACCESS_DENIED), commit() undoes everything and answers false. One
// that could not begin (another program held the write lock past the busy
// wait, the disk refused) stores nothing: every write in its scope fails
// with the begin's reason, and commit() answers false with it. A
// Transaction made while another lives is part of the outer one: its
// commit() only reports, and giving it up spoils the outer one.
class Transaction {
public:
    Transaction();
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // False when the transaction could not start or a write in it failed.
    bool ok() const;
    // Makes the writes permanent; false (and nothing written) when any failed.
    bool commit();

private:
    enum class State { Refused, Open, Nested, Done };
    State m_state = State::Refused;
};

// How the hive file is opened. Writable (the default): on first use a
// missing file and its folder are created, the file is narrowed to mode
// 0600 (see hiveFailure) and given its layout. ReadFirst, for programs that only look at the settings: reads
// create and change nothing (an existing file is opened read-only, a missing
// one reads as an empty hive), and the first writing call (create, set,
// delete, rename, Transaction) opens the file as Writable does. The mode
// stays across reopenHive; changing it reopens the hive.
enum class OpenMode { Writable, ReadFirst };
void setOpenMode(OpenMode mode);

// Test seam: the nth writing call from now (1 = the next) fails with
// ERROR_CANTWRITE without writing; 0 cancels a planned failure.
void failWriteForTest(int nth);

// Test seam: how long a write waits for another program's write lock, in
// milliseconds (0: the default, 15 s).
void setBusyWaitForTest(int ms);

// Test seam: step runs once, as the next scoped Transaction begins, before
// it takes the write lock: what it stores stands for what another copy of the
// program committed while this one waited for the lock. step may use the hive.
void beforeBeginForTest(std::function<void()> step);

// Test seam: step runs once, the next time an open for writing has failed,
// before what that open left beside the file is tidied away (while another
// copy of the program may open the file). step must not use the hive.
void afterFailedOpenForTest(std::function<void()> step);

// The hive file in use (or that the next call will open).
QString hivePath();

// Closes the connection and every open handle; the next call opens the hive
// at path (the default path when empty). For tests and tools.
void reopenHive(const QString& path = QString());

// Why the hive file cannot be opened (SQLite's own words, or the system's
// where the file or its folder can be neither opened nor made; empty when
// it can), and whether the file itself is damaged: not a database, or not
// whole.
// foreign: the path names something other than a regular file of this user
// (a device, a fifo, a folder, another owner's file), which the hive neither
// opens nor changes; a regular file of the user is narrowed to mode 0600
// (it loses rights, never gains one: a file without its owner's write right
// is read and not written, also by root).
// diskFull: the disk of the file has no room (no block or no inode left),
// and cause then says so.
// readOnly: the disk of the file is read-only (mounted so: a disc, a
// squashfs image), and cause then says so ("Read-only file system"); such a
// disk is never called full.
// A whole file that cannot be opened for writing (its disk is full, say) is
// no failure while it can be read: reads answer from it as it is, nothing of
// it changes, and each write fails (ERROR_CANTWRITE, lastWriteFailure() with
// the reason it could not be opened for writing) after trying that again.
struct HiveFailure {
    QString cause;
    bool damaged = false;
    bool foreign = false;
    bool diskFull = false;
    bool readOnly = false;
};
HiveFailure hiveFailure();

// Why the last write that failed did so (SQLite's words, or the hive's for a
// refused key delete; empty when it did not say), and whether the disk was
// full.
struct WriteFailure {
    QString cause;
    bool diskFull = false;
};
WriteFailure lastWriteFailure();

// Renames a damaged hive file (and its -wal and -shm files) to
// "<file>.damaged-<yyyyMMdd-HHmmss>" so that the next use starts a new one.
// Returns the new name; empty when the file is not damaged or cannot be
// renamed. The damaged file is never written.
QString setDamagedHiveAside();

// True when the hive file opens and holds no value at all: a new file, or
// one in which nothing was ever stored.
bool hiveHoldsNoValues();

// SQLite's integrity check of the hive file: true when it answers "ok".
bool checkIntegrity();

} // namespace platform::registry
