// Test helper: writes values into a hive as fast as it can and prints the
// index of each write once it has been committed.
//
//   registry_hive_writer <hive file> <prefix> <count>   (count 0: until killed)
//
// Value i lives in "SOFTWARE\Race\<prefix>\k<i mod 7>\n<i>" (a new key per
// write, created with its path in one transaction) and in the shared key
// "SOFTWARE\Race\shared" under the name <prefix><i>.
//
//   registry_hive_writer <hive file> --hold <data>
//
// Opens the hive, reads from it and says "open", keeping it open; at a line
// on its input it stores <data> as "SOFTWARE\Race\held" value "v" and says
// "stored"; it ends when its input ends.
//
//   registry_hive_writer <hive file> --set <key> <name> <data>
//
// Stores <data> as the text value <name> of the key <key> below the
// local-machine root (made where missing), as another copy of the program
// storing through a connection of its own, and ends.
//
//   registry_hive_writer <hive file> --delete <key> [<name>]
//
// Deletes the value <name> of the key <key> below the local-machine root, or
// without a name the key with everything below it, as another copy of the
// program deleting a server or a site, and ends.
#include "platform/registry/registry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace platform::registry;

static int fail(const char* what, int rc) {
    std::fprintf(stderr, "%s failed: %d\n", what, rc);
    return 1;
}

// Deletes path below the local-machine root with its subkeys, the deepest first.
static int deleteTree(const QString& path) {
    {
        ScopedKey key(HKEY_LOCAL_MACHINE, path);
        if (!key.ok()) return key.result();
        QString name;
        while (RegEnumKeyEx(key.handle(), 0, &name) == ERROR_SUCCESS)
            if (int rc = deleteTree(path + QLatin1Char('\\') + name)) return rc;
    }
    return RegDeleteKey(HKEY_LOCAL_MACHINE, path);
}

int main(int argc, char** argv) {
    if ((argc == 4 || argc == 5) && std::strcmp(argv[2], "--delete") == 0) {
        reopenHive(QString::fromLocal8Bit(argv[1]));
        const QString path = QString::fromLocal8Bit(argv[3]);
        if (argc == 4) {
            if (int rc = deleteTree(path)) return fail("delete key", rc);
            return 0;
        }
        ScopedKey key(HKEY_LOCAL_MACHINE, path);
        if (!key.ok()) return fail("open", key.result());
        if (int rc = RegDeleteValue(key.handle(), QString::fromLocal8Bit(argv[4]))) return fail("delete", rc);
        return 0;
    }
    if (argc == 6 && std::strcmp(argv[2], "--set") == 0) {
        reopenHive(QString::fromLocal8Bit(argv[1]));
        HKEY key = 0;
        if (int rc = RegCreateKeyEx(HKEY_LOCAL_MACHINE, QString::fromLocal8Bit(argv[3]), &key))
            return fail("create", rc);
        if (int rc = RegSetValueEx(key, QString::fromLocal8Bit(argv[4]), REG_SZ, argv[5]))
            return fail("set", rc);
        RegCloseKey(key);
        return 0;
    }
    if (argc != 4) {
        std::fprintf(stderr,
                     "usage: %s <hive file> <prefix> <count>\n       %s <hive file> --hold <data>\n"
                     "       %s <hive file> --set <key> <name> <data>\n"
                     "       %s <hive file> --delete <key> [<name>]\n",
                     argv[0], argv[0], argv[0], argv[0]);
        return 2;
    }
    reopenHive(QString::fromLocal8Bit(argv[1]));
    if (std::strcmp(argv[2], "--hold") == 0) {
        ScopedKey root(HKEY_LOCAL_MACHINE, QString());
        if (!root.ok()) return fail("open", root.result());
        std::printf("open\n");
        std::fflush(stdout);
        char line[64];
        if (!std::fgets(line, sizeof line, stdin)) return 0;
        HKEY key = 0;
        if (int rc = RegCreateKeyEx(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Race\\held"), &key))
            return fail("create held", rc);
        if (int rc = RegSetValueEx(key, QStringLiteral("v"), REG_SZ, argv[3])) return fail("set held", rc);
        RegCloseKey(key);
        std::printf("stored\n");
        std::fflush(stdout);
        while (std::fgets(line, sizeof line, stdin)) {
        }
        return 0;
    }
    const QString prefix = QString::fromLocal8Bit(argv[2]);
    const long count = std::strtol(argv[3], nullptr, 10);
    for (long i = 0; count == 0 || i < count; ++i) {
        const QString name = prefix + QString::number(i);
        const QByteArray data = "value-" + name.toUtf8();
        HKEY key = 0;
        const QString path = QStringLiteral("SOFTWARE\\Race\\%1\\k%2\\n%3").arg(prefix).arg(i % 7).arg(i);
        if (int rc = RegCreateKeyEx(HKEY_LOCAL_MACHINE, path, &key)) return fail("create", rc);
        if (int rc = RegSetValueEx(key, QStringLiteral("v"), REG_SZ, data)) return fail("set", rc);
        RegCloseKey(key);
        if (int rc = RegCreateKeyEx(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Race\\shared"), &key))
            return fail("create shared", rc);
        if (int rc = RegSetValueEx(key, name, REG_SZ, data)) return fail("set shared", rc);
        RegCloseKey(key);
        std::printf("%ld\n", i);
        std::fflush(stdout);
    }
    return 0;
}
