/*
 * Tests the root-index registry wrappers in modRegistry: creating keys and paths, reading values
 * as text by their stored type, existence checks, listing value names, deleting, splitting paths
 * with ZeichenNext, the per-user settings store, write results on a full disk, and how faults
 * reach an event handler's report. rawValue and writeRaw bypass the wrappers through the platform
 * calls on HKLM, the root that index 2 addresses. The fault tests set a UI script and an error
 * report presenter so that boxes are answered and recorded without a user, and clear both again at
 * the end.
 */
#include "app/core/modRegistry.h"

#include "app/core/modHandleErr.h"
#include "app/core/modRegistryAdvFN.h"
#include "app/core/secrets.h"
#include "app/core/uiservices.h"
#include "hivefixture.h"
#include "support/smalldisk.h"

#include <QFileInfo>

#include <functional>

using namespace modRegistry;
namespace reg = platform::registry;

namespace {

const QString kKey = QStringLiteral("SOFTWARE\\Corvalis\\ZHQ");

// Reads a value's bytes straight from HKLM. Unlike raw in the typed-access tests, a missing key or
// value fails the test through EXPECT, and the function still returns whatever data it holds.
QByteArray rawValue(const QString& key, const QString& name, std::uint32_t* type = nullptr) {
    reg::ScopedKey k(reg::HKEY_LOCAL_MACHINE, key);
    QByteArray data;
    std::uint32_t t = 0;
    EXPECT_TRUE(k.ok());
    EXPECT_EQ(reg::RegQueryValueEx(k.handle(), name, &t, &data), reg::ERROR_SUCCESS);
    if (type) *type = t;
    return data;
}

// Creates the whole key path under HKLM and writes bytes of any type, so tests can store types
// such as REG_EXPAND_SZ or a big-endian DWORD directly.
void writeRaw(const QString& key, const QString& name, std::uint32_t type, const QByteArray& data) {
    reg::HKEY k = 0;
    ASSERT_EQ(reg::RegCreateKeyEx(reg::HKEY_LOCAL_MACHINE, key, &k), reg::ERROR_SUCCESS);
    ASSERT_EQ(reg::RegSetValueEx(k, name, type, data), reg::ERROR_SUCCESS);
    reg::RegCloseKey(k);
}

} // namespace

using ModRegistryTest = HiveTest;

TEST_F(ModRegistryTest, SetStringCreatesWholePathAndStoresWithoutNul) {
    // The hive starts empty, with no subkey under the root yet.
    EXPECT_FALSE(RegKeyExist(2, QStringLiteral("SOFTWARE")));
    // One call creates every missing level of the path.
    Reg_SetString(2, kKey + QStringLiteral("\\Server"), QStringLiteral("DefaultSite"), QStringLiteral("abc"));
    EXPECT_TRUE(RegKeyExist(2, QStringLiteral("SOFTWARE")));
    EXPECT_TRUE(RegKeyExist(2, QStringLiteral("SOFTWARE\\Corvalis")));
    EXPECT_TRUE(RegKeyExist(2, kKey + QStringLiteral("\\Server")));
    std::uint32_t type = 0;
    // The bytes are exactly abc with no trailing NUL, unlike the REG_SZ write of SetKeyValue.
    EXPECT_EQ(rawValue(kKey + QStringLiteral("\\Server"), QStringLiteral("DefaultSite"), &type), "abc");
    EXPECT_EQ(type, reg::REG_SZ);
    EXPECT_EQ(Reg_GetValue(2, kKey + QStringLiteral("\\Server"), QStringLiteral("DefaultSite")), "abc");
    // Overwrites, and other roots are separate.
    Reg_SetString(2, kKey + QStringLiteral("\\Server"), QStringLiteral("DefaultSite"), QStringLiteral("x"));
    EXPECT_EQ(Reg_GetValue(2, kKey + QStringLiteral("\\Server"), QStringLiteral("DefaultSite")), "x");
    // Index 1 is a separate root and is still empty.
    EXPECT_FALSE(RegKeyExist(1, QStringLiteral("SOFTWARE")));
}

TEST_F(ModRegistryTest, GetValueByType) {
    // REG_SZ data with an embedded NUL; Reg_GetValue stops at the first NUL and gives abc.
    writeRaw(kKey, QStringLiteral("sz"), reg::REG_SZ, QByteArray("abc\0def", 7));
    writeRaw(kKey, QStringLiteral("expand"), reg::REG_EXPAND_SZ, QByteArray("%HOME%", 6));
    writeRaw(kKey, QStringLiteral("dword"), reg::REG_DWORD, QByteArray("\x19\0\0\0", 4));
    writeRaw(kKey, QStringLiteral("minus"), reg::REG_DWORD, QByteArray("\xff\xff\xff\xff", 4));
    writeRaw(kKey, QStringLiteral("multi"), reg::REG_MULTI_SZ, QByteArray("a\0b\0\0", 5));
    writeRaw(kKey, QStringLiteral("bin"), reg::REG_BINARY, QByteArray("A\0\x80\xe9", 4));
    writeRaw(kKey, QStringLiteral("big"), reg::REG_DWORD_BIG_ENDIAN, QByteArray("\0\0\0\x19", 4));
    // Expected text for each stored type. REG_EXPAND_SZ, a big-endian DWORD and a missing value
    // all give empty text. A DWORD gives signed decimal, so FF FF FF FF is -1. The multi-string
    // comes back with # marks in place of its separators. Binary maps one character per byte, so
    // four bytes give four characters, with 0x80 read as U+20AC.
    const struct {
        const char* name;
        QString expected;
    } cases[] = {
        {"sz", QStringLiteral("abc")},
        {"expand", QString()},
        {"dword", QStringLiteral("25")},
        {"minus", QStringLiteral("-1")},
        {"multi", QStringLiteral("a#b###")},
        {"bin", QString(QStringLiteral("A")) + QChar(0) + QChar(0x20AC) + QChar(0xE9)},
        {"big", QString()},
        {"missing", QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Reg_GetValue(2, kKey, QLatin1String(c.name)), c.expected) << c.name;
    // A missing key also gives empty text.
    EXPECT_EQ(Reg_GetValue(2, kKey + QStringLiteral("\\nokey"), QStringLiteral("sz")), QString());
}

TEST_F(ModRegistryTest, ExistenceTests) {
    writeRaw(kKey, QStringLiteral("dword"), reg::REG_DWORD, QByteArray("\x19\0\0\0", 4));
    // RegSZExist is true for a DWORD value too, not only for strings.
    EXPECT_TRUE(RegSZExist(2, kKey, QStringLiteral("dword")));
    EXPECT_TRUE(RegSZExist(2, kKey, QStringLiteral("DWORD"))); // names compare without case
    EXPECT_FALSE(RegSZExist(2, kKey, QStringLiteral("other")));
    EXPECT_FALSE(RegSZExist(2, kKey + QStringLiteral("\\none"), QStringLiteral("dword")));
    // Key paths match without case as well.
    EXPECT_TRUE(RegKeyExist(2, QStringLiteral("software\\CORVALIS\\zhq")));
    // A negative root index is a caller's fault: raised, nothing written.
    EXPECT_THROW(RegKeyExist(-1, kKey), RuntimeError);
    EXPECT_THROW(Reg_SetString(-1, kKey, QStringLiteral("x"), QStringLiteral("y")), RuntimeError);
    EXPECT_FALSE(RegSZExist(2, kKey, QStringLiteral("x")));
    EXPECT_FALSE(RegKeyExist(7, kKey)); // a root the hive does not have
}

TEST_F(ModRegistryTest, GetAllKeysNeverEmpty) {
    // A result with no names is a list holding one empty string, never an empty list.
    const QStringList empty{QString()};
    EXPECT_EQ(Reg_GetAllKeys(reg::HKEY_LOCAL_MACHINE, kKey), empty); // missing key
    RegCreate(2, kKey);
    EXPECT_EQ(Reg_GetAllKeys(reg::HKEY_LOCAL_MACHINE, kKey), empty); // no values
    // A value with an empty name, written raw.
    writeRaw(kKey, QString(), reg::REG_SZ, "default");
    EXPECT_EQ(Reg_GetAllKeys(reg::HKEY_LOCAL_MACHINE, kKey), empty); // the default value is not listed
    // Every name, in creation order, however long the name or data.
    const QString longName(300, QLatin1Char('n'));
    Reg_SetString(2, kKey, QStringLiteral("b"), QStringLiteral("1"));
    Reg_SetString(2, kKey, longName, QString(1000, QLatin1Char('x')));
    Reg_SetString(2, kKey, QStringLiteral("A"), QStringLiteral("2"));
    // Values of a subkey are not listed with the parent's.
    Reg_SetString(2, kKey + QStringLiteral("\\sub"), QStringLiteral("c"), QStringLiteral("3"));
    // Names come back in creation order, with their case kept as written.
    EXPECT_EQ(Reg_GetAllKeys(reg::HKEY_LOCAL_MACHINE, kKey), (QStringList{"b", longName, "A"}));
}

TEST_F(ModRegistryTest, SetValueWritesFirstBytesIntoExistingKeyOnly) {
    // The last argument is a byte count, so only the first 3 bytes of abcdef are written.
    RegSetValue(2, kKey, QStringLiteral("v"), reg::REG_SZ, QStringLiteral("abcdef"), 3);
    EXPECT_FALSE(RegKeyExist(2, kKey)); // not created
    RegCreate(2, kKey);
    RegSetValue(2, kKey, QStringLiteral("v"), reg::REG_SZ, QStringLiteral("abcdef"), 3);
    EXPECT_EQ(rawValue(kKey, QStringLiteral("v")), "abc");
    RegSetValue(2, kKey, QStringLiteral("w"), reg::REG_SZ, QStringLiteral("ab"), 10); // clamped
    EXPECT_EQ(rawValue(kKey, QStringLiteral("w")), "ab");
}

TEST_F(ModRegistryTest, CreateKeyAndCreatePaths) {
    RegCreateKey(2, QStringLiteral("SOFTWARE"), QStringLiteral("X")); // parent missing: nothing
    EXPECT_FALSE(RegKeyExist(2, QStringLiteral("SOFTWARE")));
    RegCreateKey(2, QString(), QStringLiteral("SOFTWARE")); // empty path: the root
    EXPECT_TRUE(RegKeyExist(2, QStringLiteral("SOFTWARE")));
    // A trailing backslash is accepted, and the differently cased Software part reuses the
    // existing SOFTWARE key.
    RegCreate(2, QStringLiteral("Software\\Corvalis\\QYB\\Logfiles\\"));
    EXPECT_TRUE(RegKeyExist(2, QStringLiteral("SOFTWARE\\Corvalis\\QYB\\Logfiles")));
    // The key keeps the case it was created with.
    reg::ScopedKey k(reg::HKEY_LOCAL_MACHINE, QString());
    QString name;
    ASSERT_EQ(reg::RegEnumKeyEx(k.handle(), 0, &name), reg::ERROR_SUCCESS);
    EXPECT_EQ(name, "SOFTWARE");
}

TEST_F(ModRegistryTest, DeleteValueAndKey) {
    Reg_SetString(2, kKey + QStringLiteral("\\A\\B"), QStringLiteral("v"), QStringLiteral("1"));
    Reg_SetString(2, kKey + QStringLiteral("\\A"), QStringLiteral("v"), QStringLiteral("1"));
    // Value name V deletes v, because deletion ignores case.
    Reg_DeleteValue(2, kKey + QStringLiteral("\\A"), QStringLiteral("V"));
    EXPECT_FALSE(RegSZExist(2, kKey + QStringLiteral("\\A"), QStringLiteral("v")));
    Reg_DeleteValue(2, kKey + QStringLiteral("\\none"), QStringLiteral("v")); // silent
    Reg_DeleteKey(2, kKey + QStringLiteral("\\A"));                           // has a subkey: stays
    EXPECT_TRUE(RegKeyExist(2, kKey + QStringLiteral("\\A")));
    // Deleting the leaf first lets the parent be deleted next.
    Reg_DeleteKey(2, kKey + QStringLiteral("\\A\\B"));
    EXPECT_FALSE(RegKeyExist(2, kKey + QStringLiteral("\\A\\B")));
    Reg_DeleteKey(2, kKey + QStringLiteral("\\A"));
    EXPECT_FALSE(RegKeyExist(2, kKey + QStringLiteral("\\A")));
}

TEST(ZeichenNextTest, Splits) {
    const struct {
        // ZeichenNext returns the part before the first separator and leaves the text after it in
        // its argument. With no separator the whole text is returned and the argument becomes
        // empty. A leading separator gives an empty part, and a separator may be several
        // characters long.
        QString a, ch, part, rest;
    } cases[] = {
        {"SOFTWARE\\Corvalis\\ZHQ", "\\", "SOFTWARE", "Corvalis\\ZHQ"},
        {"ZHQ", "\\", "ZHQ", ""},
        {"", "\\", "", ""},
        {"\\x", "\\", "", "x"},
        {"a::b::c", "::", "a", "b::c"},
        {"aXbx", "x", "aXb", ""}, // case-sensitive
    };
    for (const auto& c : cases) {
        QString a = c.a;
        EXPECT_EQ(ZeichenNext(a, c.ch), c.part) << qPrintable(c.a);
        EXPECT_EQ(a, c.rest) << qPrintable(c.a);
    }
}

TEST_F(ModRegistryTest, PerUserSettingsStore) {
    // An unset setting gives the passed default, or empty text when no default is passed.
    EXPECT_EQ(GetSetting("ZHQ", "Settings", "MainfrmW"), QString());
    EXPECT_EQ(GetSetting("ZHQ", "Settings", "MainfrmW", "0"), "0");
    SaveSetting("ZHQ", "Settings", "MainfrmW", "15360");
    SaveSetting("ZHQ", "Settings", "MainfrmState", "2");
    // The app, section and key names match without case.
    EXPECT_EQ(GetSetting("zhq", "settings", "mainfrmw"), "15360");
    EXPECT_FALSE(RegKeyExist(2, QStringLiteral("Software"))); // per user, not in the machine root
    DeleteSetting("ZHQ", "Settings", "MainfrmW");
    EXPECT_EQ(GetSetting("ZHQ", "Settings", "MainfrmW", "0"), "0");
    EXPECT_EQ(GetSetting("ZHQ", "Settings", "MainfrmState"), "2");
    // Deleting with no key name removes the whole section.
    DeleteSetting("ZHQ", "Settings");
    EXPECT_EQ(GetSetting("ZHQ", "Settings", "MainfrmState"), QString());
}

// The value writers say whether the value was stored: into a missing key,
// and on a full disk, they answer false and store nothing.
TEST_F(ModRegistryTest, WritersAnswerWhetherTheValueWasStored) {
    // Into a missing key RegSetValue answers false, while Reg_SetString creates the path and
    // answers true.
    EXPECT_FALSE(RegSetValue(2, kKey, QStringLiteral("v"), reg::REG_SZ, QStringLiteral("abc"), 3));
    EXPECT_TRUE(Reg_SetString(2, kKey, QStringLiteral("v"), QStringLiteral("abc")));
    EXPECT_TRUE(RegSetValue(2, kKey, QStringLiteral("w"), reg::REG_SZ, QStringLiteral("abc"), 3));

    // The small disk is set up beside the current hive file. Where it cannot be set up, the rest
    // of the test is skipped.
    const QString folder = QFileInfo(reg::hivePath()).absolutePath() + QStringLiteral("/small");
    zhqtest::SmallDisk disk(folder);
    if (!disk.skipReason().isEmpty()) GTEST_SKIP() << disk.skipReason().toStdString();
    const QString hive = folder + QStringLiteral("/registry.db");
    // Reopening the hive on the small disk sends all later calls there.
    reg::reopenHive(hive);
    ASSERT_TRUE(Reg_SetString(2, kKey, QStringLiteral("before"), QStringLiteral("1")));
    // The disk is filled so that every later write fails.
    disk.fill();
    EXPECT_FALSE(Reg_SetString(2, kKey, QStringLiteral("after"), QStringLiteral("2")));
    // Overwriting an existing value fails too, not only adding a new one.
    EXPECT_FALSE(RegSetValue(2, kKey, QStringLiteral("before"), reg::REG_SZ, QStringLiteral("3"), 1));
    // lastWriteFailure tells a full disk apart from other failures, and its cause text is printed
    // if the check fails.
    EXPECT_TRUE(reg::lastWriteFailure().diskFull) << reg::lastWriteFailure().cause.toStdString();
    // Reopening rereads the file, which proves that the failed writes left the stored data as they
    // were.
    reg::reopenHive(hive);
    EXPECT_EQ(Reg_GetValue(2, kKey, QStringLiteral("before")), "1");
    EXPECT_FALSE(RegSZExist(2, kKey, QStringLiteral("after")));
    // Once space is freed, writes succeed again.
    disk.empty();
    EXPECT_TRUE(Reg_SetString(2, kKey, QStringLiteral("after"), QStringLiteral("2")));
    // Points the registry back at the fixture's hive before the test ends.
    reg::reopenHive(hiveFile());
}

// A fault of the registry code itself (not of the hive) reaches the caller's
// handler with the operation's call-stack line and its argument values;
// secrets show as {secret} whatever their parameter's name. The typed-access
// module shows its own box first, once.
TEST_F(ModRegistryTest, FaultsReachTheCallerWithTheirArguments) {
    namespace adv = modRegistryAdvFN;
    // Every box is answered by the script and recorded, and the report presenter does nothing, so
    // the faults run without a user.
    setUiScript([](const UiRequest&) { return UiAnswer{}; });
    modHandleErr::SetErrorReportPresenter([] {});
    const std::uint32_t hklm = reg::HKEY_LOCAL_MACHINE;
    // The key as the report quotes it, inside single quotes.
    const QString key = QStringLiteral("'SOFTWARE\\Corvalis\\ZHQ'");
    // A sealed record that must show as {secret} wherever it is passed.
    const QString sealed = Secrets::Seal(QStringLiteral("10.0.0.1:root:pw:22"));
    // 40000 one-letter parts joined by backslashes, deep enough that GetPathDepth raises an
    // overflow.
    const QString deep = QStringList(40000, QStringLiteral("a")).join(QLatin1Char('\\'));
    RegCreate(2, kKey);
    const struct {
        const char* name;
        // Each call gets a root index or a value that makes the registry code itself raise.
        std::function<void()> call;
        int number;
        // Parameter names keep their type suffixes, the HKLM handle shows as a signed number, a
        // list shows as {Array} and the long path as {Text}. The Security value and the sealed
        // record both show as {secret}, while plain text is shown.
        QStringList lines; // the call-stack lines below the handler's
        QString box;       // the module's own box, if any
    } cases[] = {
        {"negative root", [&] { Reg_GetValue(-1, kKey, QStringLiteral("Product")); }, 6,
         {"Registry.Reg_GetValue(KeyIndex%=-1, SubKey=" + key + ", Name='Product')"},
         {}},
        {"password under Security",
         [&] { Reg_SetString(-1, kKey, QStringLiteral("Security"), QStringLiteral("hunter22")); }, 6,
         {"Registry.Reg_SetString(mainkey%=-1, key$=" + key + ", sch$='Security', wrt$={secret})"},
         {}},
        {"sealed record under a server's name",
         [&] { RegSetValue(-2, kKey, QStringLiteral("web01"), reg::REG_SZ, sealed, 8); }, 6,
         {"Registry.RegSetValue(KeyIndex%=-2, SubKey=" + key +
          ", Name='web01', lTyp&=1, Wert={secret}, lByte&=8)"},
         {}},
        {"plain text", [&] { Reg_SetString(-3, kKey, QStringLiteral("note"), QStringLiteral("plain")); }, 6,
         {"Registry.Reg_SetString(mainkey%=-3, key$=" + key + ", sch$='note', wrt$='plain')"},
         {}},
        {"text as a 32-bit value",
         [&] { adv::SetKeyValue(hklm, kKey, QStringLiteral("count"), QStringLiteral("abc"), reg::REG_DWORD); },
         13,
         {"modRegistryAdvFN.SetKeyValue(MainKey=-2147483646, SubKey=" + key +
          ", strValueName='count', ValueSetting='abc', lngType=4)"},
         "Type mismatch (SetKeyValue)"},
        {"sealed record as a 32-bit value",
         [&] { adv::SetKeyValue(hklm, kKey, QStringLiteral("web01"), sealed, reg::REG_DWORD); }, 13,
         {"modRegistryAdvFN.SetKeyValue(MainKey=-2147483646, SubKey=" + key +
          ", strValueName='web01', ValueSetting={secret}, lngType=4)"},
         "Type mismatch (SetKeyValue)"},
        {"number beyond 32 bits",
         [&] { adv::SetKeyValue(hklm, kKey, QStringLiteral("count"), qlonglong(1) << 40, reg::REG_DWORD); }, 6,
         {"modRegistryAdvFN.SetKeyValue(MainKey=-2147483646, SubKey=" + key +
          ", strValueName='count', ValueSetting=1099511627776, lngType=4)"},
         "Overflow (SetKeyValue)"},
        {"byte out of range",
         [&] { adv::SetKeyValue(hklm, kKey, QStringLiteral("blob"), QVariantList{1, 256}, reg::REG_BINARY); }, 6,
         {"modRegistryAdvFN.SetKeyValue(MainKey=-2147483646, SubKey=" + key +
          ", strValueName='blob', ValueSetting={Array}, lngType=3)"},
         "Overflow (SetKeyValue)"},
        {"path too deep, through DeleteKey", [&] { adv::DeleteKey(hklm, deep, true, 3); }, 6,
         {"modRegistryAdvFN.GetPathDepth(strSubKey={Text})",
          "modRegistryAdvFN.DeleteKey(MainKey=-2147483646, SubKey={Text}, blnIncludeSubkeys=True, "
          "intMinimumPathDepth=3)"},
         "Overflow (GetPathDepth)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The UI record is cleared so that each case's boxes are checked on their own.
        clearUiRecord();
        bool reached = false;
        // EventHandler runs the call as if inside the named form's click handler; the fault must
        // end the call before reached is set.
        EventHandler(QStringLiteral("frmTest.cmdGo_Click"), ErrValue(), [&] {
            c.call();
            reached = true;
        });
        EXPECT_FALSE(reached) << "the fault ends the caller's work";
        // The number of the error the handler saved from the fault.
        EXPECT_EQ(modHuntERR31::SavedError().Number, c.number);
        const QString report = modHuntERR31::fnErrorReportText();
        QStringList lines;
        // Collects the Call Stack lines of the report, strips their trailing dashes, and cuts off
        // the 14-character prefix "  Call Stack: ".
        for (QString line : report.split(QStringLiteral("\r\n")))
            if (line.startsWith(QLatin1String("  Call Stack: "))) {
                while (line.endsWith(QLatin1Char('-')))
                    line.chop(1);
                lines << line.mid(14).trimmed();
            }
        // The innermost call comes first, so the expected list ends with the handler's own line.
        EXPECT_EQ(lines, QStringList(c.lines) << QStringLiteral("frmTest.cmdGo_Click()")) << report.toStdString();
        // Neither the password text nor the sealed record appears anywhere in the report.
        EXPECT_FALSE(report.contains(QLatin1String("hunter22")));
        EXPECT_FALSE(report.contains(sealed));
        QStringList boxes;
        for (const UiRequest& r : uiRecord())
            boxes << QString::number(r.style) + QLatin1Char('|') + r.title + QLatin1Char('|') + r.text;
        EXPECT_EQ(boxes, c.box.isEmpty() ? QStringList()
                                         : QStringList{"48|Error " + QString::number(c.number) + "|" + c.box});
    }
    // After all cases the key still lists no values, so each fault stopped before anything was
    // written.
    EXPECT_EQ(Reg_GetAllKeys(hklm, kKey), QStringList{QString()}) << "nothing was written";
    // The presenter and the UI script are unset so later tests run without them.
    modHandleErr::SetErrorReportPresenter(nullptr);
    clearUiScript();
}
