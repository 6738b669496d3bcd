#include "platform/registry/registry.h"

#include "hivefixture.h"
#include "support/smalldisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include <sqlite3.h>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>

using namespace platform::registry;

namespace {

mode_t modeOf(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << qPrintable(path);
    return st.st_mode & 0777;
}

} // namespace

using PlatformHiveTest = HiveTest;

TEST_F(PlatformHiveTest, FileIsPrivate) {
    HKEY k = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, QStringLiteral("Software"), &k), ERROR_SUCCESS);
    RegCloseKey(k);
    EXPECT_EQ(hivePath(), hiveFile());
    EXPECT_EQ(modeOf(hiveFile()), 0600u);
    EXPECT_EQ(modeOf(QFileInfo(hiveFile()).absolutePath()), 0700u);
    EXPECT_EQ(modeOf(hiveFile() + QStringLiteral("-wal")), 0600u);
    EXPECT_TRUE(checkIntegrity());
}

TEST_F(PlatformHiveTest, DefaultPathFollowsEnvironment) {
    const QByteArray saved = qgetenv("ZHQ_REGISTRY");
    qunsetenv("ZHQ_REGISTRY");
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/tmp/zhq-config-test");
    reopenHive();
    EXPECT_EQ(hivePath(), "/tmp/zhq-config-test/Corvalis/ZHQ/registry.db");
    qputenv("ZHQ_REGISTRY", "/tmp/other.db");
    reopenHive();
    EXPECT_EQ(hivePath(), "/tmp/other.db");
    qputenv("ZHQ_REGISTRY", saved);
    qputenv("XDG_CONFIG_HOME", config);
    reopenHive(hiveFile());
}

TEST_F(PlatformHiveTest, KeysKeepCaseAndCompareWithoutIt) {
    HKEY k = 0;
    bool created = false;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Größe"), &k, &created), 0);
    EXPECT_TRUE(created);
    RegCloseKey(k);
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\GRÖßE"), &k, &created), 0);
    EXPECT_FALSE(created); // not only ASCII letters fold
    ASSERT_EQ(RegSetValueEx(k, QStringLiteral("Name"), REG_SZ, "1"), 0);
    ASSERT_EQ(RegSetValueEx(k, QStringLiteral("NAME"), REG_SZ, "2"), 0);
    QString name;
    QByteArray data;
    ASSERT_EQ(RegEnumValue(k, 0, &name, nullptr, &data), 0);
    EXPECT_EQ(name, "Name"); // the first spelling stays
    EXPECT_EQ(data, "2");
    EXPECT_EQ(RegEnumValue(k, 1, &name), ERROR_NO_MORE_ITEMS);
    RegCloseKey(k);
    ScopedKey root(HKEY_LOCAL_MACHINE, QStringLiteral("software"));
    ASSERT_TRUE(root.ok());
    ASSERT_EQ(RegEnumKeyEx(root.handle(), 0, &name), 0);
    EXPECT_EQ(name, QStringLiteral("Größe"));
}

TEST_F(PlatformHiveTest, ValuesKeepOrderTypeAndBytes) {
    HKEY k = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_USERS, QStringLiteral("a"), &k), 0);
    const QByteArray binary("\0\x01\x02\xff", 4);
    ASSERT_EQ(RegSetValueEx(k, QStringLiteral("z"), REG_BINARY, binary), 0);
    ASSERT_EQ(RegSetValueEx(k, QStringLiteral("empty"), REG_SZ, QByteArray()), 0);
    ASSERT_EQ(RegSetValueEx(k, QString(), REG_SZ, "default"), 0);
    ASSERT_EQ(RegSetValueEx(k, QStringLiteral("z"), REG_MULTI_SZ, QByteArray("a\0\0", 3)),
              0); // keeps its place
    QString name;
    std::uint32_t type = 0;
    QByteArray data;
    ASSERT_EQ(RegEnumValue(k, 0, &name, &type, &data), 0);
    EXPECT_EQ(name, "z");
    EXPECT_EQ(type, REG_MULTI_SZ);
    EXPECT_EQ(data, QByteArray("a\0\0", 3));
    ASSERT_EQ(RegQueryValueEx(k, QStringLiteral("empty"), &type, &data), 0);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_TRUE(data.isEmpty());
    ASSERT_EQ(RegEnumValue(k, 2, &name), 0);
    EXPECT_EQ(name, QString()); // the default value
    EXPECT_EQ(RegQueryValueEx(k, QStringLiteral("none"), &type, &data), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValue(k, QStringLiteral("none")), ERROR_FILE_NOT_FOUND);
    RegCloseKey(k);

    // Everything survives a reopen.
    reopenHive(hiveFile());
    ScopedKey again(HKEY_USERS, QStringLiteral("A"));
    ASSERT_TRUE(again.ok());
    ASSERT_EQ(RegQueryValueEx(again.handle(), QStringLiteral("Z"), &type, &data), 0);
    EXPECT_EQ(data, QByteArray("a\0\0", 3));
}

TEST_F(PlatformHiveTest, ResultCodes) {
    HKEY k = 0;
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, QStringLiteral("none"), &k), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(k, 0u);
    EXPECT_EQ(RegOpenKeyEx(0x12345, QString(), &k), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegOpenKeyEx(0x80000005u, QString(), &k), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(0x12345), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, QString()), ERROR_ACCESS_DENIED); // a root stays

    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, QStringLiteral("p\\c"), &k), 0);
    EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, QStringLiteral("p")), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, QStringLiteral("P\\C")), ERROR_SUCCESS);
    // A handle on a deleted key.
    EXPECT_EQ(RegSetValueEx(k, QStringLiteral("v"), REG_SZ, "x"), ERROR_KEY_DELETED);
    EXPECT_EQ(RegEnumKeyEx(k, 0, nullptr), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(k), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, QStringLiteral("p\\c")), ERROR_FILE_NOT_FOUND);

    ScopedKey p(HKEY_LOCAL_MACHINE, QStringLiteral("p"));
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(RegEnumKeyEx(p.handle(), 0, nullptr), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(RegEnumValue(p.handle(), 0, nullptr), ERROR_NO_MORE_ITEMS);
}

TEST_F(PlatformHiveTest, SubkeysEnumerateByNameAndRename) {
    for (const char* n : {"beta", "Alpha", "gamma"}) {
        HKEY k = 0;
        ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, QStringLiteral("r\\") + QLatin1String(n), &k), 0);
        RegCloseKey(k);
    }
    ScopedKey r(HKEY_LOCAL_MACHINE, QStringLiteral("r"));
    QStringList names;
    QString name;
    for (std::uint32_t i = 0; RegEnumKeyEx(r.handle(), i, &name) == 0; ++i)
        names << name;
    EXPECT_EQ(names, (QStringList{"Alpha", "beta", "gamma"}));
    EXPECT_EQ(RegRenameKey(r.handle(), QStringLiteral("beta"), QStringLiteral("GAMMA")),
              ERROR_ALREADY_EXISTS);
    EXPECT_EQ(RegRenameKey(r.handle(), QStringLiteral("beta"), QStringLiteral("a\\b")),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegRenameKey(r.handle(), QStringLiteral("beta"), QStringLiteral("Beta")), ERROR_SUCCESS);
    ASSERT_EQ(RegEnumKeyEx(r.handle(), 1, &name), 0);
    EXPECT_EQ(name, "Beta");
}

TEST_F(PlatformHiveTest, UnusableFileFailsCleanly) {
    reopenHive(QStringLiteral("/proc/zhq-no-such-folder/registry.db"));
    HKEY k = 0;
    EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, QStringLiteral("a"), &k), ERROR_CANTOPEN);
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, QStringLiteral("a"), &k), ERROR_CANTOPEN);
    EXPECT_FALSE(checkIntegrity());

    // A file that is not a hive is left exactly as it is.
    const QString junk = QFileInfo(hiveFile()).absolutePath() + QStringLiteral("/junk.db");
    QDir().mkpath(QFileInfo(junk).absolutePath());
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const QByteArray content(8192, 'x');
    f.write(content);
    f.close();
    reopenHive(junk);
    EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, QStringLiteral("a"), &k), ERROR_CANTOPEN);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), content);
}

// The store opens only a regular file of this user (narrowing its rights to
// 0600) or makes a new one; anything else is refused and left as it was. A
// path that can be neither opened nor made says the system's reason.
TEST_F(PlatformHiveTest, OnlyARegularFileOfThisUserIsOpenedOrNarrowed) {
    const QString folder = QFileInfo(hiveFile()).absolutePath() + QStringLiteral("/kinds");
    ASSERT_TRUE(QDir().mkpath(folder));
    const bool root = ::geteuid() == 0;
    const auto native = [](const QString& path) { return QFile::encodeName(path); };
    const auto regular = [&](const QString& path, mode_t mode) {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.close();
        ::chmod(native(path).constData(), mode);
    };
    const struct {
        const char* name;
        bool needsRoot;
        std::function<QString()> make; // the path given to the store
        bool opens;
        mode_t modeAfter; // of what the path leads to; 0: nothing there
        int error = 0; // the system's reason when it does not open; 0: not a regular file of this user
    } cases[] = {
        {"new file", false, [&] { return folder + "/new.db"; }, true, 0600},
        {"own regular file", false,
         [&] {
             regular(folder + "/own.db", 0644);
             return folder + "/own.db";
         },
         true, 0600},
        // Narrowed, never widened: a file its owner made read-only is not
        // opened for writing, by root either.
        {"own read-only file", false,
         [&] {
             regular(folder + "/readonly.db", 0400);
             return folder + "/readonly.db";
         },
         false, 0400, EACCES},
        {"link to an own regular file", false,
         [&] {
             regular(folder + "/target.db", 0640);
             QFile::link(folder + "/target.db", folder + "/link.db");
             return folder + "/link.db";
         },
         true, 0600},
        {"fifo", false,
         [&] {
             ::mkfifo(native(folder + "/fifo").constData(), 0644);
             return folder + "/fifo";
         },
         false, 0644},
        {"folder", false,
         [&] {
             QDir().mkpath(folder + "/dir.db");
             ::chmod(native(folder + "/dir.db").constData(), 0755);
             return folder + "/dir.db";
         },
         false, 0755},
        // A device node of its own (the null device), never the machine's.
        {"device", true,
         [&] {
             ::mknod(native(folder + "/null").constData(), S_IFCHR | 0666, makedev(1, 3));
             ::chmod(native(folder + "/null").constData(), 0666);
             return folder + "/null";
         },
         false, 0666},
        {"link to another owner's file", true,
         [&] {
             regular(folder + "/theirs.db", 0644);
             EXPECT_EQ(::chown(native(folder + "/theirs.db").constData(), 65534, 65534), 0);
             QFile::link(folder + "/theirs.db", folder + "/theirs-link.db");
             return folder + "/theirs-link.db";
         },
         false, 0644},
        {"link into a missing folder", false,
         [&] {
             QFile::link(folder + "/missing/registry.db", folder + "/dangling.db");
             return folder + "/dangling.db";
         },
         false, 0, ENOENT},
        {"below a plain file", false,
         [&] {
             regular(folder + "/plain", 0644);
             return folder + "/plain/registry.db";
         },
         false, 0, ENOTDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !root) continue; // device nodes and other owners need root
        const QString path = c.make();
        reopenHive(path);
        const HiveFailure failure = hiveFailure();
        const QString cause = c.error ? QString::fromLocal8Bit(std::strerror(c.error))
                                      : QStringLiteral("not a regular file of this user");
        EXPECT_EQ(failure.cause, c.opens ? QString() : cause);
        EXPECT_EQ(failure.foreign, !c.opens && !c.error);
        EXPECT_FALSE(failure.damaged);
        HKEY k = 0;
        EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, QStringLiteral("a"), &k),
                  c.opens ? ERROR_SUCCESS : ERROR_CANTOPEN);
        RegCloseKey(k);
        if (c.modeAfter)
            EXPECT_EQ(modeOf(path), c.modeAfter);
        else
            EXPECT_FALSE(QFileInfo::exists(path)) << "nothing was made";
    }
    reopenHive(hiveFile());
}

namespace {

// Every value of the local-machine tree as "path|name|data", for comparing whole hives.
QStringList snapshot(HKEY key = HKEY_LOCAL_MACHINE, const QString& path = QString()) {
    QStringList all;
    QString name;
    QByteArray data;
    for (std::uint32_t i = 0; RegEnumValue(key, i, &name, nullptr, &data) == ERROR_SUCCESS; ++i)
        all << path + QLatin1Char('|') + name + QLatin1Char('|') + QString::fromUtf8(data);
    for (std::uint32_t i = 0; RegEnumKeyEx(key, i, &name) == ERROR_SUCCESS; ++i) {
        ScopedKey sub(key, name);
        all << path + QLatin1Char('\\') + name;
        all << snapshot(sub.handle(), path + QLatin1Char('\\') + name);
    }
    return all;
}

void setValue(const QString& path, const QString& name, const QByteArray& data) {
    HKEY k = 0;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, path, &k) != ERROR_SUCCESS) return;
    RegSetValueEx(k, name, REG_SZ, data);
    RegCloseKey(k);
}

} // namespace

TEST_F(PlatformHiveTest, TransactionCommitsAllOrNothing) {
    setValue(QStringLiteral("a"), QStringLiteral("v"), "old");
    const QStringList before = snapshot();
    {
        Transaction tx; // given up without commit
        ASSERT_TRUE(tx.ok());
        setValue(QStringLiteral("a"), QStringLiteral("v"), "new");
        setValue(QStringLiteral("b\\c"), QStringLiteral("w"), "x");
        EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, QStringLiteral("b\\c")), ERROR_SUCCESS);
    }
    EXPECT_EQ(snapshot(), before);

    // A write failing half way: commit refuses and nothing of the others stays.
    for (int failing = 1; failing <= 3; ++failing) {
        Transaction tx;
        failWriteForTest(failing);
        setValue(QStringLiteral("a"), QStringLiteral("v"), "new"); // 1 set (the key exists)
        setValue(QStringLiteral("d"), QStringLiteral("w"), "x");   // 2 create, 3 set
        EXPECT_FALSE(tx.ok()) << failing;
        EXPECT_FALSE(tx.commit()) << failing;
        EXPECT_EQ(snapshot(), before) << failing;
    }
    failWriteForTest(0);

    {
        Transaction tx;
        setValue(QStringLiteral("a"), QStringLiteral("v"), "new");
        {
            Transaction inner; // part of the outer one
            setValue(QStringLiteral("d"), QStringLiteral("w"), "x");
            EXPECT_TRUE(inner.commit());
        }
        EXPECT_TRUE(tx.commit());
    }
    EXPECT_TRUE(snapshot().contains(QStringLiteral("\\a|v|new")));
    EXPECT_TRUE(snapshot().contains(QStringLiteral("\\d|w|x")));
    EXPECT_TRUE(checkIntegrity());
}

// A key delete refused (the key holds subkeys, or is a root) is a failed
// write: it says why, and inside a transaction it fails the whole of it, so
// that a command whose delete left a key behind stores nothing and says so.
// Outside one it changes nothing else.
TEST_F(PlatformHiveTest, ARefusedKeyDeleteFailsItsTransactionAndSaysWhy) {
    setValue(QStringLiteral("p\\c"), QStringLiteral("w"), "x");
    setValue(QStringLiteral("a"), QStringLiteral("v"), "old");
    const QStringList before = snapshot();
    const struct {
        const char* key;
        QString cause;
    } cases[] = {
        {"p", QStringLiteral("the key p holds subkeys")},
        {"", QStringLiteral("a root key cannot be deleted")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        {
            Transaction tx;
            setValue(QStringLiteral("a"), QStringLiteral("v"), "new");
            EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, QString::fromUtf8(c.key)), ERROR_ACCESS_DENIED);
            EXPECT_FALSE(tx.ok());
            EXPECT_EQ(lastWriteFailure().cause, c.cause);
            // A later write of the scope fails with the same reason.
            HKEY key = 0;
            ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, QStringLiteral("a"), &key), ERROR_SUCCESS);
            EXPECT_EQ(RegSetValueEx(key, QStringLiteral("later"), REG_SZ, "y"), ERROR_CANTWRITE);
            RegCloseKey(key);
            EXPECT_FALSE(tx.commit());
            EXPECT_EQ(lastWriteFailure().cause, c.cause);
            EXPECT_FALSE(lastWriteFailure().diskFull);
        }
        EXPECT_EQ(snapshot(), before);

        EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, QString::fromUtf8(c.key)), ERROR_ACCESS_DENIED);
        EXPECT_EQ(lastWriteFailure().cause, c.cause);
        setValue(QStringLiteral("b"), QStringLiteral("w"), "stored"); // the next write is not refused
        EXPECT_TRUE(snapshot().contains(QStringLiteral("\\b|w|stored")));
        EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, QStringLiteral("b")), ERROR_SUCCESS);
        EXPECT_EQ(snapshot(), before);
    }
    // A key that is not there fails no transaction: it is gone already.
    {
        Transaction tx;
        EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, QStringLiteral("none")), ERROR_FILE_NOT_FOUND);
        setValue(QStringLiteral("a"), QStringLiteral("v"), "new");
        EXPECT_TRUE(tx.commit());
    }
    EXPECT_TRUE(snapshot().contains(QStringLiteral("\\a|v|new")));
}

namespace {

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// A whole hive on a full disk (no block left, or no inode) cannot be opened
// for writing: WAL finds no room for its -wal and -shm files, not even for a
// read. It is read as it is: every value answers, nothing of the file
// changes and nothing is left beside it, and each write fails with the
// disk's reason, as a write on a full disk does, and leaves nothing half
// done. With room again the next write goes through.
TEST_F(PlatformHiveTest, AWholeHiveOnAFullDiskIsReadAndRefusesEachWrite) {
    const struct {
        const char* name;
        int inodes; // 0: the disk runs out of blocks
    } cases[] = {{"no block left", 0}, {"no inode left", 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        zhqtest::SmallDisk disk(dir.filePath(QStringLiteral("small")), 256, c.inodes);
        if (!disk.skipReason().isEmpty()) GTEST_SKIP() << disk.skipReason().toStdString();
        const QString hive = dir.filePath(QStringLiteral("small/registry.db"));
        reopenHive(hive);
        setValue(QStringLiteral("Sites\\north"), QStringLiteral("web01"), "sealed record");
        reopenHive(hive); // the last connection ends: the file at rest, alone
        ASSERT_EQ(QDir(dir.filePath(QStringLiteral("small"))).entryList({QStringLiteral("registry.db*")}),
                  QStringList{QStringLiteral("registry.db")});
        const QByteArray bytes = bytesOf(hive);
        const QStringList before = snapshot();
        reopenHive(hive);
        if (c.inodes)
            disk.fillInodes();
        else
            disk.fill();

        EXPECT_EQ(hiveFailure().cause, QString());
        EXPECT_EQ(snapshot(), before);
        HKEY k = 0;
        ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, QStringLiteral("Sites\\north"), &k), ERROR_SUCCESS);
        EXPECT_EQ(RegSetValueEx(k, QStringLiteral("web01"), REG_SZ, "changed"), ERROR_CANTWRITE);
        EXPECT_TRUE(lastWriteFailure().diskFull);
        EXPECT_EQ(lastWriteFailure().cause, QStringLiteral("database or disk is full"));
        HKEY made = 0;
        EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, QStringLiteral("Sites\\south"), &made), ERROR_CANTWRITE);
        EXPECT_EQ(RegDeleteValue(k, QStringLiteral("web01")), ERROR_CANTWRITE);
        EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, QStringLiteral("Sites\\north")), ERROR_CANTWRITE);
        {
            Transaction tx;
            EXPECT_NE(RegSetValueEx(k, QStringLiteral("web02"), REG_SZ, "second"), ERROR_SUCCESS);
            EXPECT_FALSE(tx.commit());
        }
        EXPECT_TRUE(lastWriteFailure().diskFull);
        EXPECT_EQ(snapshot(), before);
        EXPECT_EQ(bytesOf(hive), bytes) << "the file is left as it was";
        EXPECT_EQ(QDir(dir.filePath(QStringLiteral("small"))).entryList({QStringLiteral("registry.db*")}),
                  QStringList{QStringLiteral("registry.db")});

        disk.empty();
        EXPECT_EQ(RegSetValueEx(k, QStringLiteral("web01"), REG_SZ, "changed"), ERROR_SUCCESS);
        RegCloseKey(k);
        reopenHive(hive);
        ScopedKey north(HKEY_LOCAL_MACHINE, QStringLiteral("Sites\\north"));
        QByteArray data;
        EXPECT_EQ(RegQueryValueEx(north.handle(), QStringLiteral("web01"), nullptr, &data), ERROR_SUCCESS);
        EXPECT_EQ(data, "changed");
        north.close();
        reopenHive(hiveFile());
    }
}

namespace {

// A hive value read as "data", or "<missing>".
QByteArray valueOf(const QString& path, const QString& name) {
    ScopedKey key(HKEY_LOCAL_MACHINE, path);
    QByteArray data;
    if (!key.ok() || RegQueryValueEx(key.handle(), name, nullptr, &data) != ERROR_SUCCESS) return "<missing>";
    return data;
}

// Whether the hive file alone, without what lies beside it, holds a value
// with that data.
bool fileAloneHolds(const QString& file, const QByteArray& data) {
    sqlite3* db = nullptr;
    const QByteArray uri = QUrl::fromLocalFile(file).toEncoded() + "?mode=ro&immutable=1";
    sqlite3_stmt* q = nullptr;
    bool holds = false;
    if (sqlite3_open_v2(uri.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT 1 FROM vals WHERE data = ?1", -1, &q, nullptr) == SQLITE_OK) {
        sqlite3_bind_blob(q, 1, data.constData(), int(data.size()), SQLITE_TRANSIENT);
        holds = sqlite3_step(q) == SQLITE_ROW;
    }
    sqlite3_finalize(q);
    sqlite3_close_v2(db);
    return holds;
}

} // namespace

// A transaction that could not begin stores nothing: another program held
// the write lock past the busy wait and let go just after. Each write in its
// scope fails with the begin's reason, although it alone could have been
// stored by then, and commit() answers false with that reason; after its end
// the next write goes through.
TEST_F(PlatformHiveTest, ATransactionThatCouldNotBeginStoresNothing) {
    setValue(QStringLiteral("Sites\\north"), QStringLiteral("web01"), "old");
    const QStringList before = snapshot();
    const auto writeEverything = [] {
        HKEY k = 0;
        ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, QStringLiteral("Sites\\north"), &k), ERROR_SUCCESS);
        EXPECT_EQ(RegSetValueEx(k, QStringLiteral("web01"), REG_SZ, "new"), ERROR_CANTWRITE);
        EXPECT_EQ(RegDeleteValue(k, QStringLiteral("web01")), ERROR_CANTWRITE);
        HKEY made = 0;
        EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, QStringLiteral("Sites\\south"), &made), ERROR_CANTWRITE);
        EXPECT_EQ(RegRenameKey(HKEY_LOCAL_MACHINE, QStringLiteral("Sites\\north"), QStringLiteral("east")),
                  ERROR_CANTWRITE);
        EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, QStringLiteral("Sites\\north")), ERROR_CANTWRITE);
        RegCloseKey(k);
        Transaction inner; // part of the refused one
        EXPECT_FALSE(inner.ok());
        EXPECT_FALSE(inner.commit());
    };

    setBusyWaitForTest(50);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(hiveFile()).constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    {
        Transaction tx;
        EXPECT_FALSE(tx.ok());
        ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK); // lets go
        writeEverything();
        EXPECT_FALSE(tx.commit());
        EXPECT_EQ(lastWriteFailure().cause, QStringLiteral("database is locked"));
        EXPECT_FALSE(lastWriteFailure().diskFull);
    }
    sqlite3_close_v2(other);
    setBusyWaitForTest(0);
    reopenHive(hiveFile());
    EXPECT_EQ(snapshot(), before);
    setValue(QStringLiteral("Sites\\north"), QStringLiteral("web01"), "after");
    EXPECT_EQ(valueOf(QStringLiteral("Sites\\north"), QStringLiteral("web01")), "after");
}

namespace {

// A file layer over the system's that fails the next write to a -wal file
// once armed (with an I/O error or a full disk), and passes every other call
// through. Made the default while it lives, so a hive opened meanwhile uses it.
class FailingWalWrites {
public:
    FailingWalWrites() {
        s_base = sqlite3_vfs_find(nullptr);
        s_vfs = *s_base;
        s_vfs.zName = "zhq-failing-wal-writes";
        s_vfs.szOsFile = int(sizeof(File)) + s_base->szOsFile;
        s_vfs.xOpen = &open;
        s_vfs.pNext = nullptr;
        sqlite3_vfs_register(&s_vfs, 1);
    }
    ~FailingWalWrites() {
        sqlite3_vfs_unregister(&s_vfs);
        sqlite3_vfs_register(s_base, 1);
    }
    // The next write to a -wal file fails with code (0: none fails).
    void failNextWalWrite(int code) { s_failWith = code; }
    bool failed() const { return s_failWith == 0; }

private:
    struct File {
        sqlite3_file base;
        sqlite3_file* real;
        bool wal;
    };
    static sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }
    static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
        File* file = reinterpret_cast<File*>(f);
        file->real = reinterpret_cast<sqlite3_file*>(file + 1);
        file->wal = flags & SQLITE_OPEN_WAL;
        const int rc = s_base->xOpen(s_base, name, file->real, flags, outFlags);
        file->base.pMethods = file->real->pMethods ? &kMethods : nullptr;
        return rc;
    }
    static int write(sqlite3_file* f, const void* data, int n, sqlite3_int64 at) {
        if (reinterpret_cast<File*>(f)->wal && s_failWith) return std::exchange(s_failWith, 0);
        return real(f)->pMethods->xWrite(real(f), data, n, at);
    }
    static inline sqlite3_vfs* s_base = nullptr;
    static inline sqlite3_vfs s_vfs{};
    static inline int s_failWith = 0;
    static constexpr sqlite3_io_methods kMethods = {
        3,
        [](sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); },
        [](sqlite3_file* f, void* d, int n, sqlite3_int64 o) {
            return real(f)->pMethods->xRead(real(f), d, n, o);
        },
        &write,
        [](sqlite3_file* f, sqlite3_int64 s) { return real(f)->pMethods->xTruncate(real(f), s); },
        [](sqlite3_file* f, int fl) { return real(f)->pMethods->xSync(real(f), fl); },
        [](sqlite3_file* f, sqlite3_int64* s) { return real(f)->pMethods->xFileSize(real(f), s); },
        [](sqlite3_file* f, int l) { return real(f)->pMethods->xLock(real(f), l); },
        [](sqlite3_file* f, int l) { return real(f)->pMethods->xUnlock(real(f), l); },
        [](sqlite3_file* f, int* r) { return real(f)->pMethods->xCheckReservedLock(real(f), r); },
        [](sqlite3_file* f, int op, void* a) { return real(f)->pMethods->xFileControl(real(f), op, a); },
        [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); },
        [](sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); },
        [](sqlite3_file* f, int i, int s, int e, void volatile** p) {
            return real(f)->pMethods->xShmMap(real(f), i, s, e, p);
        },
        [](sqlite3_file* f, int o, int n, int fl) { return real(f)->pMethods->xShmLock(real(f), o, n, fl); },
        [](sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); },
        [](sqlite3_file* f, int d) { return real(f)->pMethods->xShmUnmap(real(f), d); },
        [](sqlite3_file* f, sqlite3_int64 o, int n, void** p) {
            return real(f)->pMethods->xFetch(real(f), o, n, p);
        },
        [](sqlite3_file* f, sqlite3_int64 o, void* p) { return real(f)->pMethods->xUnfetch(real(f), o, p); },
    };
};

} // namespace

// A write inside a transaction that fails (an I/O error, a full disk) while
// SQLite writes out its page cache rolls the whole transaction back. Every
// later write of that transaction fails too, with the first failure's
// reason, although the disk takes writes again: committed alone, outside the
// transaction, it would store the end of a command whose beginning is gone.
// Nothing of the transaction is stored, before the failure or after it.
TEST_F(PlatformHiveTest, AfterAFailedWriteATransactionStoresNothingMore) {
    // More than SQLite's page cache holds: the write spills the cache into
    // the -wal file while the transaction is open.
    const QByteArray big(4 << 20, 'b');
    const struct {
        const char* name;
        int injected; // the file layer's failure; 0: a real small disk
        const char* cause;
        bool diskFull;
    } cases[] = {{"an I/O error", SQLITE_IOERR_WRITE, "disk I/O error", false},
                 {"a full disk reported by the file layer", SQLITE_FULL, "database or disk is full", true},
                 {"a real small disk", 0, "database or disk is full", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        std::optional<zhqtest::SmallDisk> disk;
        std::optional<FailingWalWrites> layer;
        QString hive = dir.filePath(QStringLiteral("registry.db"));
        if (c.injected) {
            layer.emplace();
        } else {
            disk.emplace(dir.filePath(QStringLiteral("small")), 2048);
            if (!disk->skipReason().isEmpty()) GTEST_SKIP() << disk->skipReason().toStdString();
            hive = dir.filePath(QStringLiteral("small/registry.db"));
        }
        reopenHive(hive);
        setValue(QStringLiteral("Sites\\north"), QStringLiteral("web01"), "old");
        const QStringList before = snapshot();
        {
            Transaction tx;
            ASSERT_TRUE(tx.ok());
            setValue(QStringLiteral("Sites\\north"), QStringLiteral("web01"), "new"); // A
            HKEY k = 0;
            ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, QStringLiteral("Sites\\north"), &k), ERROR_SUCCESS);
            if (layer) layer->failNextWalWrite(c.injected);
            EXPECT_EQ(RegSetValueEx(k, QStringLiteral("big"), REG_BINARY, big), ERROR_CANTWRITE); // B
            if (layer) {
                EXPECT_TRUE(layer->failed());
            }
            // C: each kind of write, on a disk that takes them again.
            EXPECT_EQ(RegSetValueEx(k, QStringLiteral("web02"), REG_SZ, "later"), ERROR_CANTWRITE);
            EXPECT_EQ(RegDeleteValue(k, QStringLiteral("web01")), ERROR_CANTWRITE);
            HKEY made = 0;
            EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, QStringLiteral("Sites\\south"), &made),
                      ERROR_CANTWRITE);
            EXPECT_EQ(
                RegRenameKey(HKEY_LOCAL_MACHINE, QStringLiteral("Sites\\north"), QStringLiteral("east")),
                ERROR_CANTWRITE);
            EXPECT_EQ(lastWriteFailure().cause, QString::fromUtf8(c.cause));
            RegCloseKey(k);
            EXPECT_FALSE(tx.ok());
            EXPECT_FALSE(tx.commit());
            EXPECT_EQ(lastWriteFailure().cause, QString::fromUtf8(c.cause));
            EXPECT_EQ(lastWriteFailure().diskFull, c.diskFull);
        }
        reopenHive(hive);
        EXPECT_EQ(snapshot(), before);
        EXPECT_TRUE(checkIntegrity());
        // After the transaction's end the next write goes through.
        setValue(QStringLiteral("Sites\\north"), QStringLiteral("web01"), "after");
        EXPECT_EQ(valueOf(QStringLiteral("Sites\\north"), QStringLiteral("web01")), "after");
        reopenHive(hiveFile());
    }
}

namespace {

// The test's second process on a hive (registry_hive_writer).
struct Writer {
    QProcess process;
    QByteArray out;
    void start(const QStringList& arguments) {
        process.start(QStringLiteral(ZHQ_HIVE_WRITER), arguments);
        EXPECT_TRUE(process.waitForStarted(10000)) << qPrintable(process.errorString());
    }
    // Waits until it said n lines; false when it ended first.
    bool waitForLines(int n) {
        while (out.count('\n') < n && process.state() == QProcess::Running) {
            process.waitForReadyRead(1000);
            out += process.readAllStandardOutput();
        }
        out += process.readAllStandardOutput();
        return out.count('\n') >= n;
    }
    ~Writer() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
};

} // namespace

// A store reached through links (to the file, to a link, to its folder)
// keeps its -wal beside the file the links lead to, and a copy of the
// program that ended without taking its changes into the file (it was
// killed) leaves them there, committed. The program's open of a file it
// cannot write (here on a read-only disk) and Kestrim's open, which only
// reads, read them however the file is reached: a stored lock is never
// skipped.
TEST_F(PlatformHiveTest, AStoreReachedThroughLinksIsReadWithTheChangesBesideIt) {
    QTemporaryDir dir;
    zhqtest::SmallDisk disk(dir.filePath(QStringLiteral("disk")));
    if (!disk.skipReason().isEmpty()) GTEST_SKIP() << disk.skipReason().toStdString();
    const QString folder = dir.filePath(QStringLiteral("disk/settings"));
    const QString real = folder + QStringLiteral("/registry.db");
    reopenHive(real);
    setValue(QStringLiteral("Before"), QStringLiteral("v"), "at rest");
    reopenHive(hiveFile()); // the file at rest, alone

    // A change committed by a copy killed afterwards: in the -wal only.
    {
        Writer writer;
        writer.start({real, QStringLiteral("--hold"), QStringLiteral("master password set")});
        ASSERT_TRUE(writer.waitForLines(1)) << writer.process.readAllStandardError().constData();
        writer.process.write("store\n");
        ASSERT_TRUE(writer.waitForLines(2)) << writer.process.readAllStandardError().constData();
    } // killed
    ASSERT_GT(QFileInfo(real + QStringLiteral("-wal")).size(), 0);
    ASSERT_FALSE(fileAloneHolds(real, "master password set"));
    ASSERT_TRUE(fileAloneHolds(real, "at rest"));
    ASSERT_TRUE(disk.setReadOnly(true)) << disk.skipReason().toStdString();

    // The links lie in another folder, off the disk.
    const QString links = dir.filePath(QStringLiteral("links"));
    ASSERT_TRUE(QDir().mkpath(links));
    ASSERT_TRUE(QFile::link(real, links + QStringLiteral("/file.db")));
    ASSERT_TRUE(QFile::link(links + QStringLiteral("/file.db"), links + QStringLiteral("/chain.db")));
    ASSERT_TRUE(QFile::link(folder, links + QStringLiteral("/folder")));
    const struct {
        const char* name;
        QString path;
    } ways[] = {{"the file itself", real},
                {"a link to the file", links + QStringLiteral("/file.db")},
                {"a link to that link", links + QStringLiteral("/chain.db")},
                {"a link to its folder", links + QStringLiteral("/folder/registry.db")}};
    for (const OpenMode mode : {OpenMode::Writable, OpenMode::ReadFirst}) {
        SCOPED_TRACE(mode == OpenMode::Writable ? "the program's open" : "Kestrim's open");
        setOpenMode(mode);
        for (const auto& way : ways) {
            SCOPED_TRACE(way.name);
            reopenHive(way.path);
            EXPECT_EQ(hiveFailure().cause, QString());
            EXPECT_EQ(valueOf(QStringLiteral("SOFTWARE\\Race\\held"), QStringLiteral("v")),
                      "master password set");
            EXPECT_EQ(valueOf(QStringLiteral("Before"), QStringLiteral("v")), "at rest");
        }
    }
    setOpenMode(OpenMode::Writable);
    reopenHive(hiveFile());
}

// A disk mounted read-only (a disc, a squashfs image: they count no free
// block) is not full, and making room would not help: a store that cannot
// be made there, and each write to a whole one that is read there, say the
// disk is read-only.
TEST_F(PlatformHiveTest, AReadOnlyDiskIsCalledSoAndNotFull) {
    QTemporaryDir dir;
    zhqtest::SmallDisk disk(dir.filePath(QStringLiteral("disk")));
    if (!disk.skipReason().isEmpty()) GTEST_SKIP() << disk.skipReason().toStdString();
    const QString whole = dir.filePath(QStringLiteral("disk/registry.db"));
    reopenHive(whole);
    setValue(QStringLiteral("Sites\\north"), QStringLiteral("web01"), "sealed record");
    reopenHive(hiveFile());
    disk.fill();
    ASSERT_TRUE(disk.setReadOnly(true)) << disk.skipReason().toStdString();
    struct statvfs st {};
    ASSERT_EQ(::statvfs(QFile::encodeName(whole).constData(), &st), 0);
    ASSERT_EQ(st.f_bfree, 0u);
    const QString readOnly = QString::fromLocal8Bit(std::strerror(EROFS));

    reopenHive(dir.filePath(QStringLiteral("disk/new.db")));
    const HiveFailure failure = hiveFailure();
    EXPECT_EQ(failure.cause, readOnly);
    EXPECT_TRUE(failure.readOnly);
    EXPECT_FALSE(failure.diskFull);

    reopenHive(whole);
    EXPECT_EQ(hiveFailure().cause, QString());
    EXPECT_EQ(valueOf(QStringLiteral("Sites\\north"), QStringLiteral("web01")), "sealed record");
    ScopedKey north(HKEY_LOCAL_MACHINE, QStringLiteral("Sites\\north"));
    EXPECT_EQ(RegSetValueEx(north.handle(), QStringLiteral("web01"), REG_SZ, "changed"), ERROR_CANTWRITE);
    EXPECT_EQ(lastWriteFailure().cause, readOnly);
    EXPECT_FALSE(lastWriteFailure().diskFull);
    north.close();
    reopenHive(hiveFile());
}

// A settings file its owner made read-only (0400) keeps its mode and is read,
// and each write is refused for the reason the system gives a user who may
// not write it, root included: a mode is narrowed, never widened.
TEST_F(PlatformHiveTest, AFileItsOwnerMadeReadOnlyIsReadAndNotWritten) {
    // On a full or read-only disk too, the file's own refusal is named:
    // making room or mounting the disk writable would not let it be written.
    const struct {
        const char* name;
        bool full;
        bool readOnly;
    } cases[] = {
        {"a disk with room", false, false}, {"a full disk", true, false}, {"a read-only disk", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        zhqtest::SmallDisk disk(dir.filePath(QStringLiteral("small")));
        if (!disk.skipReason().isEmpty()) GTEST_SKIP() << disk.skipReason().toStdString();
        const QString hive = dir.filePath(QStringLiteral("small/registry.db"));
        reopenHive(hive);
        setValue(QStringLiteral("Sites\\north"), QStringLiteral("web01"), "sealed record");
        reopenHive(hive);
        ASSERT_EQ(::chmod(QFile::encodeName(hive).constData(), 0400), 0);
        const QByteArray bytes = bytesOf(hive);
        if (c.full) {
            disk.fill();
        }
        if (c.readOnly) {
            ASSERT_TRUE(disk.setReadOnly(true)) << disk.skipReason().toStdString();
        }

        reopenHive(hive);
        EXPECT_EQ(hiveFailure().cause, QString());
        EXPECT_EQ(valueOf(QStringLiteral("Sites\\north"), QStringLiteral("web01")), "sealed record");
        ScopedKey north(HKEY_LOCAL_MACHINE, QStringLiteral("Sites\\north"));
        EXPECT_EQ(RegSetValueEx(north.handle(), QStringLiteral("web01"), REG_SZ, "changed"), ERROR_CANTWRITE);
        EXPECT_EQ(lastWriteFailure().cause, QString::fromLocal8Bit(std::strerror(EACCES)));
        EXPECT_FALSE(lastWriteFailure().diskFull);
        north.close();
        reopenHive(hive);
        EXPECT_EQ(modeOf(hive), 0400u);
        EXPECT_EQ(bytesOf(hive), bytes);
        if (c.readOnly) {
            ASSERT_TRUE(disk.setReadOnly(false)) << disk.skipReason().toStdString();
        }
        disk.empty();
        EXPECT_EQ(QDir(QFileInfo(hive).path()).entryList(QDir::Files), QStringList{"registry.db"});
        reopenHive(hiveFile());
    }
}

// An open that fails (a full disk) may leave an empty -wal and a -shm beside
// the file, which go again. Another copy of the program that opens the file
// meanwhile takes them for its own: they stay while it has the file open,
// and what it stores is seen.
TEST_F(PlatformHiveTest, WhatAFailedOpenLeftStaysWhileAnotherCopyHasTheFile) {
    QTemporaryDir dir;
    zhqtest::SmallDisk disk(dir.filePath(QStringLiteral("small")));
    if (!disk.skipReason().isEmpty()) GTEST_SKIP() << disk.skipReason().toStdString();
    const QString hive = dir.filePath(QStringLiteral("small/registry.db"));
    reopenHive(hive);
    setValue(QStringLiteral("Sites\\north"), QStringLiteral("web01"), "sealed record");
    reopenHive(hive); // at rest, alone
    disk.fill();

    Writer other;
    afterFailedOpenForTest([&] {
        EXPECT_TRUE(QFileInfo::exists(hive + QStringLiteral("-wal"))) << "the failed open made a -wal";
        disk.empty();
        other.start({hive, QStringLiteral("--hold"), QStringLiteral("stored meanwhile")});
        EXPECT_TRUE(other.waitForLines(1)) << other.process.readAllStandardError().constData();
    });
    EXPECT_EQ(valueOf(QStringLiteral("Sites\\north"), QStringLiteral("web01")), "sealed record");
    afterFailedOpenForTest({});
    other.process.write("store\n");
    ASSERT_TRUE(other.waitForLines(2)) << other.process.readAllStandardError().constData();

    reopenHive(hive);
    EXPECT_EQ(valueOf(QStringLiteral("SOFTWARE\\Race\\held"), QStringLiteral("v")), "stored meanwhile");
    EXPECT_TRUE(checkIntegrity());
    other.process.closeWriteChannel();
    EXPECT_TRUE(other.process.waitForFinished(10000));
    EXPECT_EQ(other.process.exitCode(), 0) << other.process.readAllStandardError().constData();
    reopenHive(hiveFile());
}

// Opening a hive that has its layout writes nothing, so it waits for no
// other writer: a start beside another process in the middle of a write
// reads at once.
TEST_F(PlatformHiveTest, OpeningAHiveWithItsLayoutTakesNoWriteLock) {
    setValue(QStringLiteral("a"), QStringLiteral("v"), "stored");
    reopenHive(hiveFile());
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(hiveFile()).constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(hiveFailure().cause, QString());
    EXPECT_EQ(snapshot(), QStringList({QStringLiteral("\\a"), QStringLiteral("\\a|v|stored")}));
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
}
