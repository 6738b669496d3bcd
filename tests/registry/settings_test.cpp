/*
 * Checks the first-start registry check and the typed settings readers against the hive the
 * fixture provides. Each test runs modMainbas::RegistryCheck and then changes or deletes entries,
 * to show what a later check creates again and what it leaves alone. tree() turns everything below
 * the program key into one sorted list, so a comparison catches missing entries and extra ones
 * alike. Readers must give their defaults when a value is missing or cannot be read.
 */
#include "app/core/settings.h"

#include "app/core/modRegistry.h"
#include "platform/registry/registry.h"

#include "hivefixture.h"

#include <QFileInfo>

using namespace modRegistry;
using namespace settings;
namespace reg = platform::registry;

namespace {

// The whole tree below a key as "path|name=value" lines, sorted.
void dump(reg::HKEY root, const QString& path, QStringList& out) {
    reg::ScopedKey k(root, path);
    // A missing key adds nothing, so a subtree that was never made drops out of the listing rather
    // than stopping the walk.
    if (!k.ok()) return;
    // The key's own path is listed as well, so an empty key such as Columns still takes part in
    // the comparison.
    out << path;
    QString name;
    QByteArray data;
    // Enumeration stops at the first nonzero result, whether it comes from running past the last
    // index or from an error.
    for (std::uint32_t i = 0; reg::RegEnumValue(k.handle(), i, &name, nullptr, &data) == 0; ++i)
        out << path + QLatin1Char('|') + name + QLatin1Char('=') + QString::fromUtf8(data);
    for (std::uint32_t i = 0; reg::RegEnumKeyEx(k.handle(), i, &name) == 0; ++i)
        dump(root, path + QLatin1Char('\\') + name, out);
}

QStringList tree() {
    QStringList out;
    dump(reg::HKEY_LOCAL_MACHINE, kProgramKey, out);
    // Sorting makes the comparison independent of the order in which values and subkeys are
    // enumerated.
    out.sort();
    return out;
}

} // namespace

using SettingsTest = HiveTest;

TEST_F(SettingsTest, FirstStartMakesExactlyTheDefaultTree) {
    EXPECT_TRUE(modMainbas::RegistryCheck());
    const QString p = kProgramKey;
    QStringList expected{
        p,
        p + "|Product=Talvenor",
        p + "|ShowLinuxWizard=1",
        p + "\\Server",
        p + "\\Server|DefaultSite=default site",
        p + "\\Server\\default site",
        p + "\\Sites",
        p + "\\Sites|default site=",
        p + "\\Columns",
        p + "\\Columns\\messages",
    };
    // Each of these five keys gets an empty "default site" subkey and no values.
    for (const char* k : {"Logfiles", "Management Links", "WinSCP", "Webmin", "VNC"}) {
        expected << p + "\\" + k << p + "\\" + k + "\\default site";
    }
    // The widths are in column order. The loop numbers the names from 1, so i=3 yields
    // "column4=124".
    const int widths[] = {25, 58, 58, 124, 55, 124, 55, 144, 50, 1220};
    for (int i = 0; i < 10; ++i)
        expected << p + QStringLiteral("\\Columns\\messages|column%1=%2").arg(i + 1).arg(widths[i]);
    expected.sort();
    EXPECT_EQ(tree(), expected);
    // Values are stored without a terminating NUL.
    reg::ScopedKey k(reg::HKEY_LOCAL_MACHINE, kProgramKey);
    QByteArray data;
    ASSERT_EQ(reg::RegQueryValueEx(k.handle(), QStringLiteral("Product"), nullptr, &data), 0);
    EXPECT_EQ(data, "Talvenor");
    EXPECT_FALSE(RegKeyExist(1, QStringLiteral("SOFTWARE")));
}

// The check never answers that the tree was stored while a part of it is
// missing: whichever of its writes fails (a full disk), the tree is whole or
// the answer is false. A failure planned after its last write leaves it true.
TEST_F(SettingsTest, FirstStartAnswersWhetherTheWholeTreeWasStored) {
    ASSERT_TRUE(modMainbas::RegistryCheck());
    const QStringList whole = tree();
    const QString folder = QFileInfo(hiveFile()).absolutePath();
    bool stored = false;
    // Each round opens a fresh hive in a folder of its own ("-1", "-2", ...), so a tree left from
    // an earlier round cannot make a later check look complete. nth picks which write is made to
    // fail.
    for (int nth = 1; nth <= 64; ++nth) {
        reg::reopenHive(folder + QStringLiteral("-%1/registry.db").arg(nth));
        reg::failWriteForTest(nth);
        stored = modMainbas::RegistryCheck();
        // The failure is cleared before tree() reads the hive, so only the check itself runs under
        // it.
        reg::failWriteForTest(0);
        if (stored) {
            EXPECT_TRUE(tree() == whole) << "write " << nth << " failed, and the check answered true for:\n"
                                         << tree().join('\n').toStdString();
        }
    }
    EXPECT_TRUE(stored);
}

TEST_F(SettingsTest, SecondStartChangesNothing) {
    // The result is ignored because this call only sets up the default tree before the settings
    // are changed.
    modMainbas::RegistryCheck();
    setText(ShowLinuxWizard, QStringLiteral("0"));
    setText(DefaultSite, QStringLiteral("office"));
    setColumnWidth(3, 99);
    const QStringList before = tree();
    EXPECT_TRUE(modMainbas::RegistryCheck());
    EXPECT_EQ(tree(), before);
    EXPECT_FALSE(showWelcomeWindow());
    EXPECT_EQ(defaultSite(), "office");
    EXPECT_EQ(columnWidth(3), 99);
}

TEST_F(SettingsTest, ExistingKeyIsNotCompleted) {
    modMainbas::RegistryCheck();
    // Values are deleted from subkeys that still exist and from the program key, to show that only
    // the program key's values are written again.
    Reg_DeleteValue(2, kServerKey, QStringLiteral("DefaultSite"));
    Reg_DeleteValue(2, kColumnsMessagesKey, QStringLiteral("column3"));
    Reg_DeleteValue(2, kProgramKey, QStringLiteral("Product"));
    modMainbas::RegistryCheck();
    EXPECT_FALSE(RegSZExist(2, kServerKey, QStringLiteral("DefaultSite")));
    EXPECT_FALSE(RegSZExist(2, kColumnsMessagesKey, QStringLiteral("column3")));
    EXPECT_TRUE(RegSZExist(2, kProgramKey, QStringLiteral("Product"))); // values of the program key come back
    // Readers still get the defaults.
    EXPECT_EQ(defaultSite(), "default site");
    EXPECT_EQ(columnWidth(3), 58);
}

TEST_F(SettingsTest, DeletedKeyIsMadeAgainWithoutItsChildren) {
    modMainbas::RegistryCheck();
    // A child under "default site" shows that rebuilding a deleted key does not bring back its
    // descendants. The keys are deleted leaf first.
    Reg_SetString(2, kLogfilesKey + QStringLiteral("\\default site\\web1"), QStringLiteral("a"),
                  QStringLiteral("b"));
    ASSERT_EQ(
        reg::RegDeleteKey(reg::HKEY_LOCAL_MACHINE, kLogfilesKey + QStringLiteral("\\default site\\web1")), 0);
    ASSERT_EQ(reg::RegDeleteKey(reg::HKEY_LOCAL_MACHINE, kLogfilesKey + QStringLiteral("\\default site")), 0);
    ASSERT_EQ(reg::RegDeleteKey(reg::HKEY_LOCAL_MACHINE, kLogfilesKey), 0);
    modMainbas::RegistryCheck();
    EXPECT_TRUE(RegKeyExist(2, kLogfilesKey + QStringLiteral("\\default site")));
    EXPECT_FALSE(RegKeyExist(2, kLogfilesKey + QStringLiteral("\\default site\\web1")));
}

TEST_F(SettingsTest, TypedReadersAndDefaults) {
    // No check has run here, so every reader sees missing values.
    EXPECT_TRUE(showWelcomeWindow()); // missing: shown
    EXPECT_FALSE(autoUpdateCheckAtStart());
    EXPECT_FALSE(securityFlagSet());
    EXPECT_EQ(webBase(), "https://www.corvalis.example/");
    EXPECT_EQ(sourceServer(), QString());
    EXPECT_EQ(sftpFileManager(), QString());
    EXPECT_EQ(mediaArchivePassword(), "quortbanyxwep");
    for (int c = 1; c <= kColumnCount; ++c)
        EXPECT_EQ(columnWidth(c), kDefaultColumnWidths[c - 1]);

    // "yes" keeps the wizard shown, as a missing value does; only "0" was seen to turn it off.
    setText(ShowLinuxWizard, QStringLiteral("yes"));
    setText(AutoUpdateCheck, QStringLiteral("1"));
    // An empty Security value still counts as set, so the value's presence decides the flag, not
    // its text.
    setText(Security, QString());
    setText(WebBase, QStringLiteral("http://127.0.0.1:8080"));
    setText(columnWidthSetting(10), QStringLiteral("wide"));
    EXPECT_TRUE(showWelcomeWindow());
    EXPECT_TRUE(autoUpdateCheckAtStart());
    EXPECT_TRUE(securityFlagSet());
    // A trailing slash is added to the stored base.
    EXPECT_EQ(webBase(), "http://127.0.0.1:8080/");
    EXPECT_EQ(columnWidth(10), 1220); // not a number: the default
    // Names compare without case.
    EXPECT_EQ(Reg_GetValue(2, QStringLiteral("software\\corvalis\\zhq"), QStringLiteral("AUTOUPDATECHECK")),
              "1");
}
