/*
 * Tests the typed registry helpers against a per-test hive: reading values by a requested type,
 * writing converted values, counting and deleting values, measuring path depth, and copying,
 * deleting and renaming key trees. The helpers raw and put reach the hive through the platform
 * calls, so their checks do not depend on the code under test, while makeSite builds a small tree
 * partly through modRegistry. Root index 2 given to modRegistry addresses the same root as HKLM
 * here, and the tests rely on that when they mix both APIs on one key.
 */
#include "app/core/modRegistry.h"
#include "app/core/modRegistryAdvFN.h"

#include "app/core/modHuntERR31.h"
#include "app/core/uiservices.h"
#include "hivefixture.h"

using namespace modRegistryAdvFN;
namespace reg = platform::registry;

namespace {

// The root handle passed to every modRegistryAdvFN call and to the raw helpers.
constexpr std::uint32_t HKLM = reg::HKEY_LOCAL_MACHINE;
const QString kServer = QStringLiteral("SOFTWARE\\Corvalis\\ZHQ\\Server");

// Reads a value's bytes straight from the hive. A missing key or value yields the marker text
// "<missing>" instead of failing, so absence can be checked with a plain EXPECT_EQ. The stored
// type is written to *type only on success.
QByteArray raw(const QString& key, const QString& name, std::uint32_t* type = nullptr) {
    reg::ScopedKey k(HKLM, key);
    QByteArray data;
    std::uint32_t t = 0;
    if (!k.ok() || reg::RegQueryValueEx(k.handle(), name, &t, &data) != reg::ERROR_SUCCESS)
        return QByteArray("<missing>");
    if (type) *type = t;
    return data;
}

// Writes bytes of any type under HKLM, creating the key if needed. ASSERT_EQ inside a void helper
// returns from the helper only, so a failed step ends put while the calling test goes on.
void put(const QString& key, const QString& name, std::uint32_t type, const QByteArray& data) {
    reg::HKEY k = 0;
    ASSERT_EQ(reg::RegCreateKeyEx(HKLM, key, &k), reg::ERROR_SUCCESS);
    ASSERT_EQ(reg::RegSetValueEx(k, name, type, data), reg::ERROR_SUCCESS);
    reg::RegCloseKey(k);
}

// A site with two servers, one of which has a subkey of its own.
void makeSite(const QString& site) {
    // The site key gets a value web1, a subkey web1 with a port value, and web1\\deep below it, so
    // the tree has three levels for the flat-copy, full-copy, depth and rename checks.
    const QString base = kServer + QLatin1Char('\\') + site;
    modRegistry::Reg_SetString(2, base, QStringLiteral("web1"), QStringLiteral("login1"));
    modRegistry::Reg_SetString(2, base + QStringLiteral("\\web1"), QStringLiteral("port"),
                               QStringLiteral("22"));
    modRegistry::Reg_SetString(2, base + QStringLiteral("\\web1\\deep"), QStringLiteral("x"),
                               QStringLiteral("y"));
    // Three more values of distinct raw types, so copies can be compared byte for byte: a
    // four-byte DWORD, binary data holding a zero and a 0xFF byte, and a multi-string ending in
    // two NULs.
    put(base, QStringLiteral("count"), reg::REG_DWORD, QByteArray("\x07\0\0\0", 4));
    put(base, QStringLiteral("blob"), reg::REG_BINARY, QByteArray("\0\x01\xff", 3));
    put(base, QStringLiteral("list"), reg::REG_MULTI_SZ, QByteArray("a\0b\0\0", 5));
}

} // namespace

using AdvFNTest = HiveTest;

TEST_F(AdvFNTest, QueryValueByType) {
    modRegistry::Reg_SetString(2, kServer, QStringLiteral("plain"), QStringLiteral("abc"));
    makeSite(QStringLiteral("s"));
    const QString site = kServer + QStringLiteral("\\s");

    // type is in and out: it picks how the data are decoded and is then overwritten with the type
    // actually stored.
    std::int32_t type = reg::REG_SZ;
    // A REG_SZ read gives the text without its terminating NUL.
    EXPECT_EQ(QueryValue(HKLM, kServer, QStringLiteral("plain"), type), QVariant(QStringLiteral("abc")));
    type = reg::REG_MULTI_SZ;
    const QVariant list = QueryValue(HKLM, site, QStringLiteral("list"), type);
    // The multi-string comes back as one text with its inner NULs kept: the five bytes a,0,b,0,0
    // give four characters, a, NUL, b, NUL.
    EXPECT_EQ(list.toString(), QString(QStringLiteral("a")) + QChar(0) + "b" + QChar(0));
    EXPECT_EQ(type, std::int32_t(reg::REG_MULTI_SZ));
    type = reg::REG_DWORD;
    // A DWORD read gives a qint32, here 7 from the four stored bytes.
    EXPECT_EQ(QueryValue(HKLM, site, QStringLiteral("count"), type), QVariant(qint32(7)));
    type = reg::REG_BINARY;
    EXPECT_EQ(QueryValue(HKLM, site, QStringLiteral("blob"), type), QVariant(QByteArray("\0\x01\xff", 3)));
    // The type asked decides how the data are read; the actual type comes back.
    type = reg::REG_SZ;
    // Reading a DWORD as text maps one character per byte and drops the last one, so the four
    // bytes give the three characters 7, 0, 0.
    EXPECT_EQ(QueryValue(HKLM, site, QStringLiteral("count"), type).toString(),
              QString(QChar(7)) + QChar(0) + QChar(0));
    EXPECT_EQ(type, std::int32_t(reg::REG_DWORD));
    type = reg::REG_LINK;
    // An unsupported requested type gives qint16 -1 rather than an invalid QVariant.
    EXPECT_EQ(QueryValue(HKLM, site, QStringLiteral("count"), type), QVariant(qint16(-1)));
    // Missing key or value.
    type = reg::REG_SZ;
    // A missing key and a missing value both give an invalid QVariant.
    EXPECT_FALSE(
        QueryValue(HKLM, kServer + QStringLiteral("\\none"), QStringLiteral("plain"), type).isValid());
    EXPECT_FALSE(QueryValue(HKLM, kServer, QStringLiteral("none"), type).isValid());
}

// QueryValueEx works on an open handle and returns the registry code. The key is created first so
// the handle is valid and only the value is missing.
TEST_F(AdvFNTest, QueryValueExKeepsValueOnFailedNumberRead) {
    modRegistry::RegCreate(2, kServer);
    reg::ScopedKey k(HKLM, kServer);
    QVariant value(qint32(42));
    std::int32_t type = reg::REG_DWORD;
    EXPECT_EQ(QueryValueEx(k.handle(), QStringLiteral("none"), value, type), reg::ERROR_FILE_NOT_FOUND);
    // The variant passed in is left as it was, so a caller can preset a default before the read.
    EXPECT_EQ(value, QVariant(qint32(42)));
}

TEST_F(AdvFNTest, SetKeyValueTypes) {
    EXPECT_EQ(SetKeyValue(HKLM, kServer, QStringLiteral("v"), QStringLiteral("x"), reg::REG_SZ),
              reg::ERROR_FILE_NOT_FOUND); // the key is not created
    modRegistry::RegCreate(2, kServer);
    std::uint32_t type = 0;
    // Success is 0, and REG_SZ text is stored with one trailing NUL, as raw shows.
    EXPECT_EQ(SetKeyValue(HKLM, kServer, QStringLiteral("s"), QStringLiteral("abc"), reg::REG_SZ), 0);
    EXPECT_EQ(raw(kServer, QStringLiteral("s"), &type), QByteArray("abc\0", 4));
    EXPECT_EQ(type, reg::REG_SZ);
    // Under REG_SZ a number is stored as its decimal text.
    EXPECT_EQ(SetKeyValue(HKLM, kServer, QStringLiteral("n"), 25, reg::REG_SZ), 0);
    EXPECT_EQ(modRegistry::Reg_GetValue(2, kServer, QStringLiteral("n")), "25");
    // A negative number under REG_DWORD reads back through Reg_GetValue as signed text.
    EXPECT_EQ(SetKeyValue(HKLM, kServer, QStringLiteral("d"), -2, reg::REG_DWORD), 0);
    EXPECT_EQ(modRegistry::Reg_GetValue(2, kServer, QStringLiteral("d")), "-2");
    EXPECT_EQ(SetKeyValue(HKLM, kServer, QStringLiteral("b"), QByteArray("\0\x10", 2), reg::REG_BINARY), 0);
    EXPECT_EQ(raw(kServer, QStringLiteral("b")), QByteArray("\0\x10", 2));
    // A list under REG_BINARY is packed one byte per element, in order: 1, 255, 0 give the bytes
    // 01 FF 00.
    EXPECT_EQ(SetKeyValue(HKLM, kServer, QStringLiteral("l"), QVariantList{1, 255, 0}, reg::REG_BINARY), 0);
    EXPECT_EQ(raw(kServer, QStringLiteral("l")), QByteArray("\x01\xff\0", 3));
    // Numbers convert as the 32-bit conversion does: texts of numbers,
    // fractions to the nearest (a half to the even neighbour), nothing as 0.
    EXPECT_EQ(SetKeyValue(HKLM, kServer, QStringLiteral("t"), QStringLiteral("-17"), reg::REG_DWORD), 0);
    EXPECT_EQ(modRegistry::Reg_GetValue(2, kServer, QStringLiteral("t")), "-17");
    EXPECT_EQ(SetKeyValue(HKLM, kServer, QStringLiteral("f"), 2.5, reg::REG_DWORD), 0);
    // 2.5 lies halfway, so it goes to the even neighbour 2.
    EXPECT_EQ(modRegistry::Reg_GetValue(2, kServer, QStringLiteral("f")), "2");
    EXPECT_EQ(SetKeyValue(HKLM, kServer, QStringLiteral("e"), QVariant(), reg::REG_DWORD), 0);
    // An invalid QVariant is stored as 0 rather than raising.
    EXPECT_EQ(modRegistry::Reg_GetValue(2, kServer, QStringLiteral("e")), "0");
    // Faults of the caller are raised and write nothing (their reports:
    // modRegistry_test's FaultsReachTheCallerWithTheirArguments).
    setUiScript([](const UiRequest&) { return UiAnswer{}; });
    // Each case pairs a value and a requested type with the error number it must raise: 256 does
    // not fit a byte, text in a byte list or as binary is a mismatch, as are non-numeric text and
    // a list under REG_DWORD, and 2^40, the eleven-digit text and 1e12 all exceed 32 bits.
    const struct {
        QVariant value;
        std::int32_t type;
        std::int32_t number;
    } faults[] = {
        {QVariantList{1, 256}, reg::REG_BINARY, errOverflow},
        {QVariantList{1, QStringLiteral("x")}, reg::REG_BINARY, errTypeMismatch},
        {QStringLiteral("x"), reg::REG_BINARY, errTypeMismatch},
        {QStringLiteral("abc"), reg::REG_DWORD, errTypeMismatch},
        {QVariantList{1}, reg::REG_DWORD, errTypeMismatch},
        {qlonglong(1) << 40, reg::REG_DWORD, errOverflow},
        {QStringLiteral("99999999999"), reg::REG_DWORD, errOverflow},
        {1e12, reg::REG_DWORD, errOverflow},
    };
    // Every case must throw. ADD_FAILURE fires only if the call returned, and the catch clears Err
    // so the next case starts with no error pending.
    for (const auto& f : faults) {
        try {
            SetKeyValue(HKLM, kServer, QStringLiteral("o"), f.value, f.type);
            ADD_FAILURE() << f.value.toString().toStdString() << " was not raised";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.info().Number, f.number) << f.value.toString().toStdString();
            Err().Clear();
        }
    }
    // The script answered every box raised above; once it is gone, the raw check proves that none
    // of the failed writes left a value o.
    clearUiScript();
    EXPECT_EQ(raw(kServer, QStringLiteral("o")), "<missing>");
    // An unsupported type is not raised: it returns -1 instead.
    EXPECT_EQ(SetKeyValue(HKLM, kServer, QStringLiteral("o"), 1, reg::REG_LINK), -1);
}

TEST_F(AdvFNTest, DeleteValueAndValueCount) {
    // On a missing key ValueCount gives -1, and DeleteValue returns ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(ValueCount(HKLM, kServer), -1);
    EXPECT_EQ(DeleteValue(HKLM, kServer, QStringLiteral("a")), reg::ERROR_FILE_NOT_FOUND);
    for (const char* n : {"a", "b", "c"})
        modRegistry::Reg_SetString(2, kServer, QLatin1String(n), QStringLiteral("1"));
    EXPECT_EQ(ValueCount(HKLM, kServer), 3);
    // Long names and data are counted too.
    modRegistry::Reg_SetString(2, kServer, QString(400, 'n'), QString(4000, 'd'));
    EXPECT_EQ(ValueCount(HKLM, kServer), 4);
    // Deleting B removes b, because value names match without case; the second delete of b then
    // finds nothing.
    EXPECT_EQ(DeleteValue(HKLM, kServer, QStringLiteral("B")), 0);
    EXPECT_EQ(DeleteValue(HKLM, kServer, QStringLiteral("b")), reg::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(ValueCount(HKLM, kServer), 3);
}

TEST(GetPathDepthTest, CountsParts) {
    EXPECT_EQ(GetPathDepth(QString()), 0);
    EXPECT_EQ(GetPathDepth(QStringLiteral("SOFTWARE")), 1);
    EXPECT_EQ(GetPathDepth(QStringLiteral("a\\b")), 2);
    EXPECT_EQ(GetPathDepth(QStringLiteral("a\\b\\")), 3);
    // Five parts; the space inside the last part does not split it.
    EXPECT_EQ(GetPathDepth(QStringLiteral("SOFTWARE\\Corvalis\\ZHQ\\Server\\default site")), 5);
}

TEST_F(AdvFNTest, CopyKeyWithAndWithoutSubkeys) {
    makeSite(QStringLiteral("s"));
    modRegistry::Reg_SetString(2, kServer + QStringLiteral("\\s"), QStringLiteral("abc"),
                               QStringLiteral("abc"));
    const QString src = kServer + QStringLiteral("\\s");

    // A flat copy (false) copies the source's own values and creates its direct subkeys, but
    // leaves them empty and copies nothing below them.
    ASSERT_TRUE(CopyKey(HKLM, src, HKLM, kServer + QStringLiteral("\\flat"), false));
    const QString flat = kServer + QStringLiteral("\\flat");
    EXPECT_EQ(raw(flat, QStringLiteral("web1")), QByteArray("login1\0", 7)); // one NUL added
    EXPECT_EQ(raw(flat, QStringLiteral("abc")), QByteArray("abc\0", 4));
    // Read back through modRegistry, the copied value is the text without the added NUL.
    EXPECT_EQ(modRegistry::Reg_GetValue(2, flat, QStringLiteral("abc")), "abc");
    EXPECT_EQ(raw(flat, QStringLiteral("list")), QByteArray("a\0b\0\0", 5));
    EXPECT_EQ(raw(flat, QStringLiteral("count")), QByteArray("\x07\0\0\0", 4));
    EXPECT_EQ(raw(flat, QStringLiteral("blob")), QByteArray("\0\x01\xff", 3));
    EXPECT_TRUE(KeyExists(HKLM, flat + QStringLiteral("\\web1")));
    EXPECT_EQ(ValueCount(HKLM, flat + QStringLiteral("\\web1")), 0); // made empty
    EXPECT_FALSE(KeyExists(HKLM, flat + QStringLiteral("\\web1\\deep")));

    // With subkeys allowed the whole tree is copied, down to web1\\deep.
    ASSERT_TRUE(CopyKey(HKLM, src, HKLM, kServer + QStringLiteral("\\full"), true));
    EXPECT_EQ(
        modRegistry::Reg_GetValue(2, kServer + QStringLiteral("\\full\\web1\\deep"), QStringLiteral("x")),
        "y");
    // Copying leaves the source in place.
    EXPECT_EQ(modRegistry::Reg_GetValue(2, src + QStringLiteral("\\web1"), QStringLiteral("port")), "22");
}

TEST_F(AdvFNTest, CopyKeyRefusals) {
    // A missing source gives false and creates nothing at the destination, not even its parents:
    // kServer itself stays absent.
    EXPECT_FALSE(
        CopyKey(HKLM, kServer + QStringLiteral("\\none"), HKLM, kServer + QStringLiteral("\\dest"), true));
    EXPECT_FALSE(KeyExists(HKLM, kServer + QStringLiteral("\\dest")));
    EXPECT_FALSE(KeyExists(HKLM, kServer));
    // Into its own subtree: refused instead of copying without end.
    makeSite(QStringLiteral("s"));
    // S\\inner differs from s only in case, yet it is still seen as inside the source, so the
    // subtree check compares without case.
    EXPECT_FALSE(
        CopyKey(HKLM, kServer + QStringLiteral("\\s"), HKLM, kServer + QStringLiteral("\\S\\inner"), true));
    EXPECT_FALSE(KeyExists(HKLM, kServer + QStringLiteral("\\s\\inner")));
    // Across roots.
    EXPECT_TRUE(CopyKey(HKLM, kServer, reg::HKEY_CURRENT_USER, kServer, true));
    EXPECT_EQ(modRegistry::Reg_GetValue(1, kServer + QStringLiteral("\\s\\web1\\deep"), QStringLiteral("x")),
              "y");
}

TEST_F(AdvFNTest, DeleteKeyDepthRules) {
    makeSite(QStringLiteral("default site"));
    const QString site = kServer + QStringLiteral("\\default site");
    // Without subkeys allowed: nothing is deleted, the plain delete's code comes back.
    EXPECT_EQ(DeleteKey(HKLM, site, false, 3), reg::ERROR_ACCESS_DENIED);
    EXPECT_TRUE(KeyExists(HKLM, site + QStringLiteral("\\web1\\deep")));
    // Too short a path: never emptied.
    EXPECT_EQ(DeleteKey(HKLM, QStringLiteral("SOFTWARE\\Corvalis"), true, 3), reg::ERROR_ACCESS_DENIED);
    EXPECT_TRUE(KeyExists(HKLM, site + QStringLiteral("\\web1\\deep")));
    // Deep enough: the whole tree goes.
    EXPECT_EQ(DeleteKey(HKLM, site, true, 3), 0);
    EXPECT_FALSE(KeyExists(HKLM, site));
    // Only the named key is removed; its parent stays.
    EXPECT_TRUE(KeyExists(HKLM, kServer));
    // A second delete finds no key and reports ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(DeleteKey(HKLM, site, true, 3), reg::ERROR_FILE_NOT_FOUND);
}

TEST_F(AdvFNTest, RenameKeyMovesWholeTree) {
    makeSite(QStringLiteral("old"));
    // blnCopySubKeys false still moves the grandchildren.
    EXPECT_TRUE(RenameKey(HKLM, kServer + QStringLiteral("\\old"), HKLM, kServer + QStringLiteral("\\new"),
                          false, 3));
    // The source is gone after the move.
    EXPECT_FALSE(KeyExists(HKLM, kServer + QStringLiteral("\\old")));
    EXPECT_EQ(
        modRegistry::Reg_GetValue(2, kServer + QStringLiteral("\\new\\web1\\deep"), QStringLiteral("x")),
        "y");
    // The site's own values move along with its subkeys.
    EXPECT_EQ(modRegistry::Reg_GetValue(2, kServer + QStringLiteral("\\new"), QStringLiteral("web1")),
              "login1");
    // A missing source: false, nothing made.
    EXPECT_FALSE(
        RenameKey(HKLM, kServer + QStringLiteral("\\old"), HKLM, kServer + QStringLiteral("\\x"), true, 3));
    // A failed rename leaves no destination behind.
    EXPECT_FALSE(KeyExists(HKLM, kServer + QStringLiteral("\\x")));
}

TEST_F(AdvFNTest, RenameKeyChangingOnlyCaseKeepsData) {
    makeSite(QStringLiteral("site"));
    // site and Site name the same key under case-insensitive lookup, so the rename copies onto the
    // source itself; the data must survive that.
    EXPECT_TRUE(RenameKey(HKLM, kServer + QStringLiteral("\\site"), HKLM, kServer + QStringLiteral("\\Site"),
                          false, 3));
    // The old spelling still finds the data, because lookup ignores case.
    EXPECT_EQ(
        modRegistry::Reg_GetValue(2, kServer + QStringLiteral("\\site\\web1\\deep"), QStringLiteral("x")),
        "y");
    // The first subkey enumerated under kServer shows that the stored name now carries the new
    // case.
    reg::ScopedKey k(HKLM, kServer);
    QString name;
    ASSERT_EQ(reg::RegEnumKeyEx(k.handle(), 0, &name), 0);
    EXPECT_EQ(name, "Site");
    // Into its own subtree: refused, source intact.
    EXPECT_FALSE(RenameKey(HKLM, kServer + QStringLiteral("\\site"), HKLM,
                           kServer + QStringLiteral("\\site\\a"), true, 3));
    // After the refused rename the source tree still holds its data.
    EXPECT_EQ(
        modRegistry::Reg_GetValue(2, kServer + QStringLiteral("\\site\\web1\\deep"), QStringLiteral("x")),
        "y");
}
