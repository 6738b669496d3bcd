// The diagnostic's four registry sets over a private hive file.
#include "diag/engine/ProgramsInstalled.h"
#include "diag/engine/Registry.h"
#include "diag/engine/RegistryRoutines.h"
#include "diag/engine/Registry_Bas.h"

#include "registry/hivefixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

using namespace kestrim;
namespace reg = platform::registry;

namespace {

const QString kKey = QStringLiteral("SOFTWARE\\Corvalis\\Diag");

// Creates the key and any missing parent keys, then sets one value. A failing ASSERT inside this
// void helper returns only from the helper, so the calling test runs on and fails at its next
// check.
void put(hive::HKEY root, const QString& path, const QString& name, std::uint32_t type, const QByteArray& data) {
    reg::HKEY k = 0;
    ASSERT_EQ(reg::RegCreateKeyEx(root, path, &k), reg::ERROR_SUCCESS);
    ASSERT_EQ(reg::RegSetValueEx(k, name, type, data), reg::ERROR_SUCCESS);
    reg::RegCloseKey(k);
}

// REG_DWORD data is always four little-endian bytes, whatever the host order. For example, 258
// (0x102) becomes 02 01 00 00, which the check after Registry_Bas::WriteDword spells out.
QByteArray dword(std::uint32_t n) {
    QByteArray d(4, '\0');
    qToLittleEndian(n, d.data());
    return d;
}

// Reads the raw stored bytes straight from the hive, bypassing the diagnostic classes under test.
// The "<missing>" marker differs from any real data, including an empty value, so a check can tell
// "absent" apart from "stored but empty". Pass type to also learn the stored type code.
QByteArray stored(hive::HKEY root, const QString& path, const QString& name, std::uint32_t* type = nullptr) {
    reg::ScopedKey k(root, path);
    QByteArray data;
    if (!k.ok() || reg::RegQueryValueEx(k.handle(), name, type, &data) != reg::ERROR_SUCCESS) return "<missing>";
    return data;
}

} // namespace

using DiagRegistryTest = HiveTest;

// Registry::GetRegistryValue renders DWORDs as "&H" hex, for example 1000 = 0x3E8. It returns only
// the first string of a multi-string. The 261-character string comes back as a valid but empty
// text, and so does a missing value in an existing key.
TEST_F(DiagRegistryTest, RegistryClassReadsValuesAsTheirText) {
    put(reg::HKEY_LOCAL_MACHINE, kKey, "Thousand", reg::REG_DWORD, dword(1000));
    put(reg::HKEY_LOCAL_MACHINE, kKey, "AllBits", reg::REG_DWORD, dword(0xFFFFFFFFu));
    // The explicit length keeps the embedded NULs, which a plain C string would cut at the first
    // one: 5 + 1 + 6 + 1 + 1 = 14 bytes.
    put(reg::HKEY_LOCAL_MACHINE, kKey, "Multi", reg::REG_MULTI_SZ, QByteArray("first\0second\0\0", 14));
    // The literal's bytes are UTF-8, and the expected QString is the same word, so the read
    // decodes them back to "Grüße".
    put(reg::HKEY_LOCAL_MACHINE, kKey, "Plain", reg::REG_SZ, "Grüße");
    put(reg::HKEY_LOCAL_MACHINE, kKey, "Long", reg::REG_SZ, QByteArray(261, 'x'));
    const struct {
        const char* name;
        QString expected;
    } cases[] = {{"Thousand", "&H3E8"}, {"AllBits", "&HFFFFFFFF"}, {"Multi", "first"},
                 {"Plain", QStringLiteral("Grüße")}, {"Long", ""}, {"Missing", ""}};
    Registry r;
    for (const auto& c : cases) {
        const QVariant v = r.GetRegistryValue(kKey, QString::fromLatin1(c.name), 0); // 0: the local machine
        EXPECT_TRUE(v.isValid()) << c.name;
        EXPECT_EQ(v.toString(), c.expected) << c.name;
    }
    // A key that does not exist yields an invalid QVariant, unlike a missing value in an existing
    // key, which gave a valid empty string.
    EXPECT_FALSE(r.GetRegistryValue(QStringLiteral("SOFTWARE\\Nowhere"), QStringLiteral("x"), 0).isValid());
}

// The indexed checks rely on enumeration returning the values in the order they were written. The
// 300-byte binary value comes back whole as text, 258 = 0x102 gives "&H102", and a missing key
// gives an empty optional.
TEST_F(DiagRegistryTest, EnumerateValuesListsLongValuesWithTheOthers) {
    put(reg::HKEY_CURRENT_USER, kKey, "a", reg::REG_SZ, "short");
    put(reg::HKEY_CURRENT_USER, kKey, "b", reg::REG_BINARY, QByteArray(300, 'y'));
    put(reg::HKEY_CURRENT_USER, kKey, "c", reg::REG_DWORD, dword(258));
    // Type code 11 is past the end of the name table below, so it is reported as UNKNOWN_TYPE.
    put(reg::HKEY_CURRENT_USER, kKey, "d", 11, "odd");
    Registry r;
    const auto values = r.EnumerateRegistryValues(kKey, reg::HKEY_CURRENT_USER);
    ASSERT_TRUE(values.has_value());
    ASSERT_EQ(values->size(), 4);
    EXPECT_EQ((*values)[0].data, "short");
    EXPECT_EQ((*values)[0].typeName, "REG_SZ");
    EXPECT_EQ((*values)[1].data, QString(300, 'y'));
    EXPECT_EQ((*values)[1].typeName, "REG_BINARY");
    EXPECT_EQ((*values)[2].data, "&H102");
    EXPECT_EQ((*values)[3].typeName, "UNKNOWN_TYPE");
    EXPECT_FALSE(r.EnumerateRegistryValues(QStringLiteral("SOFTWARE\\Nowhere"), reg::HKEY_CURRENT_USER).has_value());

    // The table is indexed by type code: codes 0 through 8 have their own names, and code 9, the
    // loop's last, already falls to UNKNOWN_TYPE.
    const char* names[] = {"REG_NONE", "REG_SZ", "REG_EXPAND_SZ", "REG_BINARY", "REG_DWORD",
                           "REG_DWORD_BIG_ENDIAN", "REG_LINK", "REG_MULTI_SZ", "REG_RESOURCE_LIST", "UNKNOWN_TYPE"};
    for (std::uint32_t t = 0; t < std::size(names); ++t)
        EXPECT_EQ(Registry::typeName(t), names[t]);
}

// In SetRegistryValue the last argument picks the type: 0 stores a string, 4 a DWORD and 3 binary.
// Text that does not parse as a number, and the binary case, leave nothing stored. The first call
// also creates the Sub key, which the enumeration below finds.
TEST_F(DiagRegistryTest, RegistryClassWritesEnumeratesAndDeletes) {
    Registry r;
    r.SetRegistryValue(kKey + "\\Sub", "Text", "hello", reg::HKEY_LOCAL_MACHINE, 0);
    r.SetRegistryValue(kKey + "\\Sub", "Number", "-2", reg::HKEY_LOCAL_MACHINE, 4);
    r.SetRegistryValue(kKey + "\\Sub", "NotANumber", "abc", reg::HKEY_LOCAL_MACHINE, 4);
    r.SetRegistryValue(kKey + "\\Sub", "Binary", "abc", reg::HKEY_LOCAL_MACHINE, 3);
    EXPECT_EQ(stored(reg::HKEY_LOCAL_MACHINE, kKey + "\\Sub", "Text"), "hello");
    // "-2" is stored as a 32-bit two's-complement value, 0xFFFFFFFE, which is the bytes FE FF FF
    // FF.
    EXPECT_EQ(stored(reg::HKEY_LOCAL_MACHINE, kKey + "\\Sub", "Number"), dword(0xFFFFFFFEu));
    EXPECT_EQ(stored(reg::HKEY_LOCAL_MACHINE, kKey + "\\Sub", "NotANumber"), "<missing>");
    EXPECT_EQ(stored(reg::HKEY_LOCAL_MACHINE, kKey + "\\Sub", "Binary"), "<missing>");

    const auto keys = r.EnumerateRegistryKeys(kKey, reg::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(keys.has_value());
    ASSERT_EQ(keys->size(), 1);
    EXPECT_EQ(keys->first().name, "Sub");
    // An existing key without subkeys gives an engaged but empty list; a missing key gives no list
    // at all, as checked at the end of this test.
    EXPECT_TRUE(r.EnumerateRegistryKeys(kKey + "\\Sub", reg::HKEY_LOCAL_MACHINE)->isEmpty());

    EXPECT_TRUE(r.DeleteRegistryValue(kKey + "\\Sub", "Text", reg::HKEY_LOCAL_MACHINE));
    // Once the value is gone, a second delete reports false.
    EXPECT_FALSE(r.DeleteRegistryValue(kKey + "\\Sub", "Text", reg::HKEY_LOCAL_MACHINE));
    // An empty path, a blank path and a key directly under the root are all refused, and the value
    // check after the loop shows "Lonely" survives.
    put(reg::HKEY_LOCAL_MACHINE, "Lonely", "v", reg::REG_SZ, "x");
    for (const QString& path : {QString(), QStringLiteral("   "), QStringLiteral("Lonely")})
        EXPECT_FALSE(r.DeleteRegistryKey(path, reg::HKEY_LOCAL_MACHINE)) << qPrintable(path);
    EXPECT_EQ(stored(reg::HKEY_LOCAL_MACHINE, "Lonely", "v"), "x");
    // Sub still holds the Number value here, so a key is deleted together with its values.
    EXPECT_TRUE(r.DeleteRegistryKey(kKey + "\\Sub", reg::HKEY_LOCAL_MACHINE));
    EXPECT_FALSE(r.EnumerateRegistryKeys(kKey + "\\Sub", reg::HKEY_LOCAL_MACHINE).has_value());
}

// RegistryRoutines builds its path as KeyRoot\Subkey under hkey. An empty string, an empty first
// entry of a multi-string and a REG_LINK value all give the caller's default. Known environment
// variables in REG_EXPAND_SZ are expanded, and unknown ones are left as written.
TEST_F(DiagRegistryTest, RoutinesReadEveryTypeAndLongStringsWhole) {
    // Sets the variable so that the expansion has a known value to put in.
    qputenv("KESTRIM_TEST_PLACE", "Lisbon");
    const QString longText(2000, QLatin1Char('k'));
    put(reg::HKEY_CURRENT_USER, "Software\\App\\Opts", "Long", reg::REG_SZ, longText.toUtf8());
    put(reg::HKEY_CURRENT_USER, "Software\\App\\Opts", "Empty", reg::REG_SZ, "");
    put(reg::HKEY_CURRENT_USER, "Software\\App\\Opts", "Expand", reg::REG_EXPAND_SZ, "to %KESTRIM_TEST_PLACE% and %NOPE_X%");
    put(reg::HKEY_CURRENT_USER, "Software\\App\\Opts", "Bin", reg::REG_BINARY, QByteArray("\x01\xff", 2));
    put(reg::HKEY_CURRENT_USER, "Software\\App\\Opts", "Num", reg::REG_DWORD, dword(1000));
    put(reg::HKEY_CURRENT_USER, "Software\\App\\Opts", "Multi", reg::REG_MULTI_SZ, QByteArray("a\0b\0\0", 5));
    put(reg::HKEY_CURRENT_USER, "Software\\App\\Opts", "EmptyMulti", reg::REG_MULTI_SZ, QByteArray("\0b\0\0", 4));
    put(reg::HKEY_CURRENT_USER, "Software\\App\\Opts", "Link", reg::REG_LINK, "x");

    RegistryRoutines r;
    r.hkey = reg::HKEY_CURRENT_USER;
    r.KeyRoot = "Software\\App";
    r.Subkey = "Opts";
    EXPECT_TRUE(r.KeyExists());
    EXPECT_EQ(r.GetRegistryValue("Long").toString(), longText);
    EXPECT_EQ(r.GetRegistryValue("Empty", "dflt").toString(), "dflt");
    EXPECT_EQ(r.GetRegistryValue("Expand").toString(), "to Lisbon and %NOPE_X%");
    EXPECT_EQ(r.GetRegistryValue("Bin").toByteArray(), QByteArray("\x01\xff", 2));
    EXPECT_EQ(r.GetRegistryValue("Num").toInt(), 1000);
    // A multi-string comes back with its strings joined by NUL and the final terminators dropped:
    // "a\0b\0\0" becomes the three characters a, NUL, b.
    EXPECT_EQ(r.GetRegistryValue("Multi").toString(), QString::fromLatin1("a\0b", 3));
    EXPECT_EQ(r.GetRegistryValue("EmptyMulti", "dflt").toString(), "dflt");
    EXPECT_EQ(r.GetRegistryValue("Link", "dflt").toString(), "dflt");
    EXPECT_EQ(r.GetRegistryValue("Missing", "dflt").toString(), "dflt");
    EXPECT_FALSE(r.GetRegistryValue("Missing").isValid());

    // This call takes the root and path directly instead of the fields. Values come back in write
    // order: binary as upper-case hex pairs separated by spaces, and a multi-string joined by
    // commas.
    const auto values = r.EnumRegistryValues(reg::HKEY_CURRENT_USER, "Software\\App\\Opts");
    ASSERT_EQ(values.size(), 8);
    EXPECT_EQ(values[3].first, "Bin");
    EXPECT_EQ(values[3].second.toString(), "01 FF");
    EXPECT_EQ(values[4].second.toInt(), 1000);
    EXPECT_EQ(values[5].second.toString(), "a,b");
    EXPECT_EQ(r.EnumRegistryKeys(reg::HKEY_CURRENT_USER, "Software\\App"), QStringList{"Opts"});
    // A missing key here gives an empty list, not an error.
    EXPECT_TRUE(r.EnumRegistryKeys(reg::HKEY_CURRENT_USER, "Software\\None").isEmpty());

    // Changing Subkey redirects every later call. When the key cannot be opened, the result is an
    // empty string rather than the default, unlike the missing value in an existing key earlier.
    r.Subkey = "Gone";
    EXPECT_FALSE(r.KeyExists());
    EXPECT_EQ(r.GetRegistryValue("Long", "dflt").toString(), ""); // the key cannot be opened
}

// SetRegistryValue does not create the key, and CreateKey reports success as the text "0".
// DeleteKey takes a name under KeyRoot. DeleteValue returns the registry error code, and gives
// ERROR_FILE_NOT_FOUND both for a value already gone and once the key itself is deleted.
TEST_F(DiagRegistryTest, RoutinesWriteCreateAndDelete) {
    RegistryRoutines r;
    r.hkey = reg::HKEY_CURRENT_USER;
    r.KeyRoot = "Software\\App";
    r.Subkey = "New";
    EXPECT_FALSE(r.SetRegistryValue("x", "1", reg::REG_SZ)); // no key yet
    EXPECT_EQ(r.CreateKey(), "0");
    EXPECT_TRUE(r.SetRegistryValue("s", "text", reg::REG_SZ));
    EXPECT_TRUE(r.SetRegistryValue("m", QString::fromLatin1("a\0b", 3), reg::REG_MULTI_SZ));
    EXPECT_TRUE(r.SetRegistryValue("b", QByteArray("\x00\x7f", 2), reg::REG_BINARY));
    EXPECT_TRUE(r.SetRegistryValue("d", 258, reg::REG_DWORD));
    // The call reports true for type code 9, yet the check below finds nothing stored.
    EXPECT_TRUE(r.SetRegistryValue("other", "x", 9));
    std::uint32_t type = 0;
    // The multi-string is stored as exactly the three given bytes, with no terminators added.
    EXPECT_EQ(stored(reg::HKEY_CURRENT_USER, "Software\\App\\New", "m", &type), QByteArray("a\0b", 3));
    EXPECT_EQ(type, reg::REG_MULTI_SZ);
    EXPECT_EQ(stored(reg::HKEY_CURRENT_USER, "Software\\App\\New", "d"), dword(258));
    EXPECT_EQ(stored(reg::HKEY_CURRENT_USER, "Software\\App\\New", "other"), "<missing>");
    EXPECT_EQ(r.DeleteValue("s"), reg::ERROR_SUCCESS);
    EXPECT_EQ(r.DeleteValue("s"), reg::ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(r.DeleteKey("New"));
    EXPECT_FALSE(r.KeyExists());
    EXPECT_EQ(r.DeleteValue("s"), reg::ERROR_FILE_NOT_FOUND);

    // TrimNull cuts at the first NUL, both in the returned text and in the string passed in.
    QString padded = QString::fromLatin1("abc\0junk", 8);
    EXPECT_EQ(RegistryRoutines::TrimNull(padded), "abc");
    EXPECT_EQ(padded, "abc");
}

// Registry_Bas selects roots by number: 1 is the current user, 2 the local machine and 5 the
// current configuration. WriteDword creates the nested key. ReadValue gives DWORDs as decimal text
// and a missing value as "".
TEST_F(DiagRegistryTest, IndexedModuleWritesAndReads) {
    Registry_Bas::WriteDword(2, "SOFTWARE\\Idx\\Deep", "Dw", 258);
    EXPECT_EQ(stored(reg::HKEY_LOCAL_MACHINE, "SOFTWARE\\Idx\\Deep", "Dw"), QByteArray("\x02\x01\x00\x00", 4));
    Registry_Bas::WriteString(1, "Software\\Idx", "S", "abc");
    // A binary value written from a two-character Latin-1 string, including é, reads back as the
    // same two characters.
    Registry_Bas::WriteBinary(1, "Software\\Idx", "B", QString::fromLatin1("A\xe9", 2));
    EXPECT_EQ(Registry_Bas::ReadValue(2, "SOFTWARE\\Idx\\Deep", "Dw"), "258");
    EXPECT_EQ(Registry_Bas::ReadValue(1, "Software\\Idx", "S"), "abc");
    EXPECT_EQ(Registry_Bas::ReadValue(1, "Software\\Idx", "B"), QString::fromLatin1("A\xe9", 2));
    EXPECT_EQ(Registry_Bas::ReadValue(1, "Software\\Idx", "Missing"), "");
    // The last argument caps the stored length, so only the first three characters of "abcdef" are
    // kept.
    Registry_Bas::WriteValue(1, "Software\\Idx", "Cut", reg::REG_SZ, "abcdef", 3);
    EXPECT_EQ(Registry_Bas::ReadValue(1, "Software\\Idx", "Cut"), "abc");
    Registry_Bas::DeleteValueByIndex(1, "Software\\Idx", "S");
    EXPECT_EQ(stored(reg::HKEY_CURRENT_USER, "Software\\Idx", "S"), "<missing>");
    Registry_Bas::DeleteKeyByIndex(2, "SOFTWARE\\Idx\\Deep");
    EXPECT_FALSE(reg::ScopedKey(reg::HKEY_LOCAL_MACHINE, "SOFTWARE\\Idx\\Deep").ok());

    // The current-configuration root is the machine's current hardware profile.
    Registry_Bas::WriteString(5, "Software\\Fonts", "LogPixels", "96");
    EXPECT_EQ(stored(reg::HKEY_LOCAL_MACHINE,
                     "System\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Fonts", "LogPixels"),
              "96");
    // Reading through root 5 finds the value under the hardware-profile path, so writes and reads
    // map that root the same way.
    EXPECT_EQ(Registry_Bas::ReadValue(5, "Software\\Fonts", "LogPixels"), "96");

    // SplitFirst returns the text before the first delimiter and leaves what follows it in the
    // argument. Without a delimiter, the whole text is returned and the argument emptied; a
    // leading delimiter gives an empty first part; a two-character delimiter is consumed whole.
    const struct {
        QString text, delimiter, first, rest;
    } splits[] = {{"a,b,c", ",", "a", "b,c"}, {"abc", ",", "abc", ""}, {",x", ",", "", "x"}, {"a::b", "::", "a", "b"}};
    for (const auto& s : splits) {
        QString text = s.text;
        EXPECT_EQ(Registry_Bas::SplitFirst(text, s.delimiter), s.first) << qPrintable(s.text);
        EXPECT_EQ(text, s.rest) << qPrintable(s.text);
    }
}

// HiveFromName ignores case, and the abbreviation HKLM is not recognised, giving 0.
TEST_F(DiagRegistryTest, ProgramsInstalledNamesRootsJoinsPathsAndReadsWithDefaults) {
    const struct {
        const char* name;
        hive::HKEY handle;
    } hives[] = {{"HKEY_CURRENT_USER", reg::HKEY_CURRENT_USER},   {"hkey_local_machine", reg::HKEY_LOCAL_MACHINE},
                 {"HKEY_USERS", reg::HKEY_USERS},                 {"HKEY_CLASSES_ROOT", reg::HKEY_CLASSES_ROOT},
                 {"HKEY_CURRENT_CONFIG", hive::HKEY_CURRENT_CONFIG}, {"HKLM", 0}};
    for (const auto& h : hives)
        EXPECT_EQ(ProgramsInstalled::HiveFromName(h.name), h.handle) << h.name;

    // Forward slashes become backslashes, and empty parts add nothing. A backslash already ending
    // the first part is not doubled, while "Vendor/" joined to "App" gives a double backslash.
    const struct {
        QString a, b, c, joined;
    } joins[] = {{"SOFTWARE", "Vendor/App", "", "SOFTWARE\\Vendor\\App"},
                 {"SOFTWARE", "Vendor/", "App", "SOFTWARE\\Vendor\\\\App"},
                 {"SOFTWARE\\", "Vendor", "", "SOFTWARE\\Vendor"},
                 {"", "", "", ""}};
    for (const auto& j : joins)
        EXPECT_EQ(ProgramsInstalled::JoinKeyPath(j.a, j.b, j.c), j.joined) << qPrintable(j.joined);

    // Only One gets a subkey, which sets the children flags to true, false. EnumSubkeys takes the
    // root by name and accepts forward slashes in the path.
    put(reg::HKEY_LOCAL_MACHINE, "SOFTWARE\\Apps\\One\\Inner", "v", reg::REG_SZ, "x");
    put(reg::HKEY_LOCAL_MACHINE, "SOFTWARE\\Apps\\Two", "Name", reg::REG_SZ, "Second");
    put(reg::HKEY_LOCAL_MACHINE, "SOFTWARE\\Apps\\Two", "Blank", reg::REG_SZ, "  ");
    put(reg::HKEY_LOCAL_MACHINE, "SOFTWARE\\Apps\\Two", "Bin", reg::REG_BINARY, QByteArray("\x0a\xbc", 2));
    put(reg::HKEY_LOCAL_MACHINE, "SOFTWARE\\Apps\\Two", "Big", reg::REG_DWORD_BIG_ENDIAN, QByteArray("\0\0\x01\x02", 4));
    put(reg::HKEY_LOCAL_MACHINE, "SOFTWARE\\Apps\\Two", "Multi", reg::REG_MULTI_SZ, QByteArray("m\0\0", 3));
    QStringList names;
    QList<bool> children;
    EXPECT_EQ(ProgramsInstalled::EnumSubkeys(names, children, "HKEY_LOCAL_MACHINE", "SOFTWARE/Apps", true),
              reg::ERROR_SUCCESS);
    EXPECT_EQ(names, (QStringList{"One", "Two"}));
    EXPECT_EQ(children, (QList<bool>{true, false}));
    EXPECT_EQ(ProgramsInstalled::EnumSubkeys(names, children, "HKEY_LOCAL_MACHINE", "SOFTWARE\\None", false),
              reg::ERROR_FILE_NOT_FOUND);
    // A failed enumeration empties the list left over from the previous call.
    EXPECT_TRUE(names.isEmpty());

    // ReadKeyValue assembles SOFTWARE\Apps\Two from its parts. Whitespace-only text falls back to
    // the default, binary becomes hex pairs, and the big-endian bytes 00 00 01 02 read as 258.
    const auto read = [](const char* name) {
        return ProgramsInstalled::ReadKeyValue("Apps", "Two", name, "dflt", reg::HKEY_LOCAL_MACHINE, "SOFTWARE", false)
            .toString();
    };
    EXPECT_EQ(read("Name"), "Second");
    EXPECT_EQ(read("Blank"), "dflt");
    EXPECT_EQ(read("Missing"), "dflt");
    EXPECT_EQ(read("Bin"), "0A BC");
    EXPECT_EQ(read("Big"), "258");
    EXPECT_EQ(read("Multi"), "dflt"); // another type gives no text
    hive::Key key;
    ASSERT_EQ(hive::open(reg::HKEY_LOCAL_MACHINE, "SOFTWARE\\Apps\\Two", key), reg::ERROR_SUCCESS);
    QString value = "old";
    std::uint32_t type = 0;
    // For a type without a text form, the result is -1, value is cleared and type still reports
    // the stored type.
    EXPECT_EQ(ProgramsInstalled::QueryValueText(key, "Multi", value, type), -1);
    EXPECT_EQ(value, "");
    EXPECT_EQ(type, reg::REG_MULTI_SZ);
    EXPECT_EQ(ProgramsInstalled::QueryValueText(key, "Missing", value, type), reg::ERROR_FILE_NOT_FOUND);
}

// Reads must neither create the hive's folder or file, nor change the file's permissions, bytes or
// neighbours. After that, one write must still work.
TEST_F(DiagRegistryTest, ReadsNeitherCreateNorChangeTheStore) {
    const QString folder = QFileInfo(hiveFile()).path();
    Registry registry;
    RegistryRoutines routines;
    routines.hkey = hive::HKEY_LOCAL_MACHINE;
    routines.KeyRoot = "SOFTWARE";
    routines.Subkey = "Corvalis\\Diag";
    // Every read of the diagnostic's four sets.
    const auto readAll = [&] {
        QStringList seen;
        seen << registry.GetRegistryValue(kKey, "Plain", 0).toString();
        const auto keys = registry.EnumerateRegistryKeys("SOFTWARE", 0);
        seen << QString::number(keys ? keys->size() : -1);
        seen << QString::number(routines.KeyExists()) << routines.GetRegistryValue("Plain", "fallback").toString();
        seen << Registry_Bas::ReadValue(2, kKey, "Plain");
        seen << ProgramsInstalled::ReadKeyValue("SOFTWARE", "Corvalis\\Diag", "Plain", "fallback",
                                                hive::HKEY_LOCAL_MACHINE, "", true)
                    .toString();
        return seen;
    };

    // No store at all: the fallbacks, and neither a folder nor a file.
    EXPECT_EQ(readAll(), (QStringList{"", "-1", "0", "", "", "fallback"}));
    EXPECT_FALSE(QFileInfo::exists(folder));

    // A store as its owner left it, readable by others: read, not touched.
    put(reg::HKEY_LOCAL_MACHINE, kKey, "Plain", reg::REG_SZ, "text");
    reg::reopenHive(hiveFile());
    // Sets owner read-write and read for group and others, so that the check below shows whether
    // reads change the mode.
    ASSERT_TRUE(QFile::setPermissions(hiveFile(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                      QFile::ReadOther));
    // The permissions, file list and bytes are captured before any read so they can be compared
    // afterwards.
    const QFileDevice::Permissions open = QFile::permissions(hiveFile());
    const QStringList before = QDir(folder).entryList(QDir::Files);
    QFile file(hiveFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    EXPECT_EQ(readAll(), (QStringList{"text", "1", "1", "text", "text", "text"}));
    EXPECT_EQ(QFile::permissions(hiveFile()), open);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), before); // no -wal or -shm either
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
    file.close();

    // Only a write operation opens the store for writing.
    registry.SetRegistryValue(kKey, "Written", "yes", 0, 1);
    EXPECT_EQ(stored(reg::HKEY_LOCAL_MACHINE, kKey, "Written"), "yes");
    EXPECT_EQ(registry.GetRegistryValue(kKey, "Written", 0).toString(), "yes");
}
