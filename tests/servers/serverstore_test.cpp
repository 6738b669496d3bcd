// Names that become parts of key paths, and the reads of the store layout.
#include "app/servers/serverstore.h"

#include "app/core/modRegistry.h"
#include "servers_fixture.h"

namespace {

using serverStore::NameProblem;
using ServerStoreTest = ServersTest;

// Each case pairs a raw name with the problem checkName must report. Names are judged after
// trimming, so a name of spaces alone is Empty and the reserved phrase is caught whatever its case
// and surrounding spaces, while "server not found 2" passes because the match is on the whole
// trimmed name.
TEST(ServerStoreNames, RefusedNames) {
    const struct {
        const char* name;
        NameProblem problem;
    } cases[] = {
        {"web01", NameProblem::None},
        {"  web 01  ", NameProblem::None}, // checked as stored: trimmed
        {"Büro Köln", NameProblem::None},
        {"", NameProblem::Empty},
        {"    ", NameProblem::Empty},
        {"site\\web01", NameProblem::Backslash},
        {"\\", NameProblem::Backslash},
        {"web\t01", NameProblem::ControlCharacter},
        {"web01\r\nx", NameProblem::ControlCharacter},
        {"web\x01", NameProblem::ControlCharacter},
        {"server not found", NameProblem::Reserved},
        {" SERVER NOT FOUND ", NameProblem::Reserved},
        {"server not found 2", NameProblem::None},
    };
    // The raw name is streamed into the failure message so a failing case shows which entry broke.
    for (const auto& c : cases)
        EXPECT_EQ(serverStore::checkName(QString::fromUtf8(c.name)), c.problem) << c.name;
    // A non-ASCII line separator (U+2028) also counts as a control character, so the check is not
    // limited to characters below 0x20.
    EXPECT_EQ(serverStore::checkName("a" + QString(QChar(0x2028)) + "b"), NameProblem::ControlCharacter);
}

// serverKey appends the site as one more path segment under the Server root.
TEST_F(ServerStoreTest, ServerNamesOfASite) {
    const QString key = serverStore::serverKey("Lab");
    EXPECT_EQ(key, "SOFTWARE\\Corvalis\\ZHQ\\Server\\Lab");
    EXPECT_TRUE(serverStore::serverNames("Lab").isEmpty()); // no key at all
    // Value names are stored exactly as given, spaces included, to show that serverNames returns
    // them untrimmed.
    modRegistry::Reg_SetString(2, key, "  web01 ", "x");
    modRegistry::Reg_SetString(2, key, "db", "y");
    // The unnamed default value of the site key must be left out of the server list.
    modRegistry::Reg_SetString(2, key, "", "default value: never a server");
    EXPECT_EQ(serverStore::serverNames("Lab"), (QStringList{"  web01 ", "db"}));
    EXPECT_EQ(serverStore::serverNames("LAB"), (QStringList{"  web01 ", "db"})); // names compare without case
    EXPECT_EQ(serverStore::storedRecord("Lab", "db"), "y");
    // storedRecord looks up the exact name given, so the trimmed "web01" misses the stored "
    // web01 " and yields an empty string.
    EXPECT_EQ(serverStore::storedRecord("Lab", "web01"), ""); // looked up trimmed: not found
    // A backslash in the site name would address a subkey below the site, and that yields no
    // servers.
    EXPECT_TRUE(serverStore::serverNames("Lab\\web01").isEmpty());
}

// Each per-site or per-server key is its root followed by the site and, where given, the server as
// further path segments.
TEST_F(ServerStoreTest, KeyPathsOfTheLayout) {
    EXPECT_EQ(serverStore::vncKey("s"), "SOFTWARE\\Corvalis\\ZHQ\\VNC\\s");
    EXPECT_EQ(serverStore::webminKey("s"), "SOFTWARE\\Corvalis\\ZHQ\\Webmin\\s");
    EXPECT_EQ(serverStore::logfilesKey("s", "v"), "SOFTWARE\\Corvalis\\ZHQ\\Logfiles\\s\\v");
    EXPECT_EQ(serverStore::managementLinksKey("s", "v"), "SOFTWARE\\Corvalis\\ZHQ\\Management Links\\s\\v");
    EXPECT_EQ(serverStore::winScpKey("s", "v"), "SOFTWARE\\Corvalis\\ZHQ\\WinSCP\\s\\v");
    modRegistry::Reg_SetString(2, "SOFTWARE\\Corvalis\\ZHQ\\Sites", "default site", "");
    modRegistry::Reg_SetString(2, "SOFTWARE\\Corvalis\\ZHQ\\Sites", "Lab", "");
    // siteNames lists the value names under Sites in the order they were stored, not sorted.
    EXPECT_EQ(serverStore::siteNames(), (QStringList{"default site", "Lab"}));
}

} // namespace
