// PuTTY's host-key file: lookups and deletes on hand-made files, and on the
// file that real plink writes after the user accepts a loopback server's key.
#include "platform/puttyhostkeys/puttyhostkeys.h"
#include "support/smalldisk.h"
#include "support/sshd_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

using puttyhostkeys::HostKeyStore;

namespace {

// Gives empty bytes when the file cannot be opened, so a missing file compares equal to an empty
// one.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncates, so the file holds exactly the given bytes afterwards.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A failed stat leaves the struct zeroed, since stat's result is not checked.
struct stat statOf(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st;
}

mode_t modeOf(const QString& path) {
    // The permission bits plus setuid, setgid and sticky, so a kept 0640 compares exactly.
    return statOf(path).st_mode & 07777;
}

const QByteArray kStore = "rsa2@22:10.0.0.1 0x23,0x99\n"
                          "ssh-ed25519@22:10.0.0.10 0x1,0x2\n"
                          "ssh-ed25519@2222:10.0.0.1 0xa,0xb\n"
                          "rsa2@22:10.0.0.2\n"
                          "a line PuTTY never wrote\n"
                          "ecdsa-sha2-nistp256@22:10.0.0.1 nistp256,0x1,0x2\n"
                          "ssh-ed25519@22:server.example 0x5,0x6";

class HostKeyFile : public ::testing::Test {
protected:
    // Every test gets a fresh copy of kStore in its own temporary folder.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("sshhostkeys");
        writeAll(path, kStore);
    }
    QTemporaryDir dir;
    QString path;
};

TEST_F(HostKeyFile, AnyKeyTypeForHostAndPortCounts) {
    const HostKeyStore store(path);
    struct Case {
        const char* host;
        int port;
        bool known;
    } cases[] = {
        {"10.0.0.1", 22, true},        // rsa2 and ecdsa lines
        {"10.0.0.1", 2222, true},      // ed25519 only
        {"10.0.0.10", 22, true},       //
        {"server.example", 22, true},  // last line, no final newline
        {"10.0.0.1", 222, false},      // port is not a prefix match
        {"10.0.0", 22, false},         // host is not a prefix match
        {"10.0.0.2", 22, false},       // a line without a key is no key
        {"SERVER.example", 22, false}, // PuTTY compares host names exactly
        {" 10.0.0.1", 22, false},      // blanks never match
        {"", 22, false},
        {"10.0.0.1", 0, false},
        {"10.0.0.1 0x23,0x99\nrsa2@22:10.0.0.1", 22, false},
    };
    // A host and port are known when any key line names exactly them, whatever the key type.
    for (const Case& c : cases)
        EXPECT_EQ(store.isKnown(c.host, c.port), c.known) << c.host << " port " << c.port;
}

TEST_F(HostKeyFile, StoredKeyIsTheTypePuttyPrefers) {
    const HostKeyStore store(path);
    // keysFor returns lines in file order, so rsa2 comes before ecdsa here.
    const auto keys = store.keysFor("10.0.0.1", 22);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].type, "rsa2");
    EXPECT_EQ(keys[0].value, "0x23,0x99");
    const auto shown = store.storedKey("10.0.0.1", 22);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->type, "ecdsa-sha2-nistp256"); // PuTTY uses ecdsa before RSA
    EXPECT_EQ(shown->value, "nistp256,0x1,0x2");
    // A line without a key gives no stored key.
    EXPECT_FALSE(store.storedKey("10.0.0.2", 22));
}

TEST_F(HostKeyFile, DeleteRemovesEveryTypeOfOneServerOnly) {
    ::chmod(QFile::encodeName(path).constData(), 0640);
    const HostKeyStore store(path);
    const auto result = store.deleteKeys("10.0.0.1", 22);
    EXPECT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(result.removed, 2);
    EXPECT_EQ(readAll(path), "ssh-ed25519@22:10.0.0.10 0x1,0x2\n"
                             "ssh-ed25519@2222:10.0.0.1 0xa,0xb\n"
                             "rsa2@22:10.0.0.2\n"
                             "a line PuTTY never wrote\n"
                             "ssh-ed25519@22:server.example 0x5,0x6");
    EXPECT_EQ(modeOf(path), 0640u);
    EXPECT_FALSE(QFileInfo::exists(path + ".tmp"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary file left";

    // The last line, without a newline after it.
    EXPECT_EQ(store.deleteKeys("server.example", 22).removed, 1);
    EXPECT_TRUE(readAll(path).endsWith("a line PuTTY never wrote\n"));
    // An empty key line belongs to its server too.
    EXPECT_EQ(store.deleteKeys("10.0.0.2", 22).removed, 1);
}

TEST_F(HostKeyFile, DeleteWithoutMatchOrStoreChangesNothing) {
    const HostKeyStore store(path);
    // A delete that matches nothing must not replace the file, which the unchanged inode shows.
    const ino_t inodeBefore = statOf(path).st_ino;
    auto result = store.deleteKeys("10.0.0.1", 23);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.removed, 0);
    EXPECT_EQ(readAll(path), kStore);
    EXPECT_EQ(statOf(path).st_ino, inodeBefore) << "the store was rewritten";

    // A store in a folder that does not exist: the delete succeeds, removes nothing and creates
    // neither folder nor file.
    const HostKeyStore missing(dir.filePath("none/sshhostkeys"));
    result = missing.deleteKeys("10.0.0.1", 22);
    EXPECT_TRUE(result.ok);
    EXPECT_FALSE(QFileInfo::exists(missing.path()));
    EXPECT_FALSE(missing.isKnown("10.0.0.1", 22));
}

TEST_F(HostKeyFile, DeleteWritesThroughASymbolicLink) {
    const QString link = dir.filePath("link");
    ASSERT_TRUE(QFile::link(path, link));
    // The delete follows the link: the link stays a link and the target loses its 2222 line.
    EXPECT_EQ(HostKeyStore(link).deleteKeys("10.0.0.1", 2222).removed, 1);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_FALSE(HostKeyStore(path).isKnown("10.0.0.1", 2222));
}

// Putting back what a delete removed: the store as it was, byte for byte and
// with its mode, through a symbolic link too (the last line, without a
// newline after it, included); a store another program wrote in between
// keeps that program's lines and gets back only the keys it lacks.
TEST_F(HostKeyFile, RestorePutsBackWhatADeleteRemoved) {
    ::chmod(QFile::encodeName(path).constData(), 0640);
    const QString link = dir.filePath("link");
    ASSERT_TRUE(QFile::link(path, link));
    // Restore is tried after deleting lines in the middle of the file and after deleting its last
    // line, both through the link, and must give back kStore exactly, mode included.
    for (const auto& [host, port] : {std::pair{"10.0.0.1", 22}, std::pair{"server.example", 22}}) {
        const auto deleted = HostKeyStore(link).deleteKeys(host, port);
        ASSERT_GT(deleted.removed, 0) << host;
        ASSERT_NE(readAll(path), kStore) << host;
        // restoreKeys works from the delete's result alone, which holds what it needs to put the
        // lines back.
        const auto restored = HostKeyStore::restoreKeys(deleted);
        EXPECT_TRUE(restored.ok) << restored.error.toStdString();
        EXPECT_EQ(readAll(path), kStore) << host;
        EXPECT_EQ(modeOf(path), 0640u) << host;
        EXPECT_TRUE(QFileInfo(link).isSymLink()) << host;
    }

    const auto deleted = HostKeyStore(path).deleteKeys("10.0.0.1", 22);
    ASSERT_EQ(deleted.removed, 2);
    QFile store(path);
    ASSERT_TRUE(store.open(QIODevice::Append));
    store.write("\nrsa2@22:10.0.0.1 0x23,0x77\nrsa2@22:10.0.0.3 0x1,0x3\n");
    store.close();
    EXPECT_TRUE(HostKeyStore::restoreKeys(deleted).ok);
    // The appended lines stay; of the two deleted lines only ecdsa returns, appended at the end,
    // because an rsa2 line for that host and port is already there.
    EXPECT_EQ(readAll(path), deleted.after + "\nrsa2@22:10.0.0.1 0x23,0x77\nrsa2@22:10.0.0.3 0x1,0x3\n"
                                             "ecdsa-sha2-nistp256@22:10.0.0.1 nistp256,0x1,0x2\n");
}

// A delete rewrites the whole store: on a full disk it fails, says why, and
// every stored key stays.
TEST_F(HostKeyFile, DeleteOnAFullDiskKeepsTheStore) {
    const QString folder = dir.filePath("small");
    // A small filesystem mounted at folder; the skip carries the reason it cannot be made.
    zhqtest::SmallDisk disk(folder, 64);
    if (!disk.skipReason().isEmpty()) GTEST_SKIP() << disk.skipReason().toStdString();
    const QString store = folder + "/sshhostkeys";
    writeAll(store, kStore);
    // Filled after the store is written, so the store exists but a rewrite of it has no room.
    disk.fill();
    const auto result = HostKeyStore(store).deleteKeys("10.0.0.1", 22);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.removed, 0);
    // The error passes on the system's reason text.
    EXPECT_TRUE(result.error.contains("No space left on device")) << result.error.toStdString();
    EXPECT_EQ(readAll(store), kStore);
    // No temporary file is left beside the store, only the filler and the store.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList({"filler", "sshhostkeys"}));
}

TEST(HostKeyPort, PortFromText) {
    using puttyhostkeys::portFromText;
    // Accepted: decimal digits from 1 to 65535, with surrounding blanks trimmed; rejected: empty,
    // zero, too large, trailing letters, a sign, an inner blank, an exponent and leading zeros.
    EXPECT_EQ(portFromText("22"), 22);
    EXPECT_EQ(portFromText(" 2222 "), 2222);
    EXPECT_EQ(portFromText("65535"), 65535);
    for (const char* bad : {"", "0", "65536", "22abc", "-1", "2 2", "+22", "1e3", "000022"})
        EXPECT_FALSE(portFromText(bad)) << bad;
}

// Real plink against a loopback sshd: what it writes is what we read and delete.
class RealPlink : public ::testing::Test {
protected:
    void SetUp() override {
        const QString reason = zhqtest::SshdFixture::skipReason();
        // plink and the real sshd are both needed, and the tests are skipped when either is
        // missing.
        if (!reason.isEmpty()) GTEST_SKIP() << reason.toStdString();
        if (QStandardPaths::findExecutable("plink").isEmpty())
            GTEST_SKIP() << "plink is not installed (Debian package putty-tools)";
        ASSERT_TRUE(putty.isValid());
    }
    QString storePath() const { return putty.filePath("sshhostkeys"); }

    // plink -batch runs only with a cached key: that is PuTTY's own "known".
    int batchLogin(const zhqtest::SshdFixture& sshd, QByteArray* output = nullptr) const {
        QProcess plink;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("PUTTYDIR", putty.path());
        plink.setProcessEnvironment(env);
        plink.setProcessChannelMode(QProcess::MergedChannels);
        plink.start("plink", {"-batch", "-ssh", "-P", QString::number(sshd.port()), "-l", sshd.user(),
                              "-pwfile", sshd.passwordFile(), sshd.host(), "true"});
        plink.waitForFinished(30000);
        if (output) *output = plink.readAll();
        return plink.exitCode();
    }
    QTemporaryDir putty;
};

// The public key blob of an OpenSSH .pub file, cut into its SSH strings.
QList<QByteArray> blobStrings(const QString& pubFile) {
    // Field 1 of an OpenSSH .pub line is the base64 key blob.
    const QList<QByteArray> fields = readAll(pubFile).split(' ');
    const QByteArray blob = QByteArray::fromBase64(fields.value(1));
    QList<QByteArray> parts;
    // Each SSH string is a four-byte big-endian length and then that many bytes; the loop stops
    // when fewer than four bytes remain.
    for (qsizetype at = 0; at + 4 <= blob.size();) {
        const auto* p = reinterpret_cast<const unsigned char*>(blob.constData() + at);
        const qsizetype length = (qsizetype(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
        parts << blob.mid(at + 4, length);
        at += 4 + length;
    }
    return parts;
}

// Big-endian bytes as hex without leading zeros but with at least one digit: bytes 00 01 00 01
// give "0x10001", a single zero byte gives "0x0".
QString hexNoLeadingZeros(const QByteArray& bigEndian) {
    QString hex = QString::fromLatin1(bigEndian.toHex());
    while (hex.size() > 1 && hex.startsWith('0'))
        hex.remove(0, 1);
    return "0x" + hex;
}

TEST_F(RealPlink, AcceptedEd25519KeyIsKnownAndMatchesTheServer) {
    zhqtest::SshdFixture sshd; // offers ed25519 and RSA: PuTTY takes ed25519
    ASSERT_TRUE(sshd.start()) << sshd.error().toStdString();
    const HostKeyStore store(storePath());
    // Nothing is cached before the key is accepted.
    EXPECT_FALSE(store.isKnown(sshd.host(), sshd.port()));
    ASSERT_TRUE(sshd.acceptHostKey(putty.path())) << sshd.log().toStdString();

    const auto keys = store.keysFor(sshd.host(), sshd.port());
    ASSERT_EQ(keys.size(), 1u) << readAll(storePath()).constData();
    EXPECT_EQ(keys[0].type, "ssh-ed25519");
    // The ed25519 value is two hex numbers, x and y.
    const QStringList xy = keys[0].value.split(',');
    ASSERT_EQ(xy.size(), 2);
    // The stored point is the server's key: y is the blob's little-endian
    // number without its top bit, which holds the parity of x.
    const QByteArray point = blobStrings(sshd.hostKeyPublicFile("ed25519")).value(1);
    // String 1 of an ed25519 blob (after the type name) is the 32-byte encoded point.
    ASSERT_EQ(point.size(), 32);
    QByteArray y = point;
    // Reversed to big-endian, the encoding's top bit comes first: it is x's parity bit, cleared to
    // leave y.
    std::reverse(y.begin(), y.end());
    const bool xOdd = (y[0] & 0x80) != 0;
    y[0] = char(y[0] & 0x7f);
    EXPECT_EQ(xy[1], hexNoLeadingZeros(y));
    // The last hex digit of x is odd exactly when x is odd.
    EXPECT_EQ(QString("13579bdf").contains(xy[0].back()), xOdd);

    // Same host on another port, or another loopback address, is not known.
    EXPECT_FALSE(store.isKnown(sshd.host(), sshd.port() + 1));
    EXPECT_FALSE(store.isKnown("127.0.0.2", sshd.port()));
}

TEST_F(RealPlink, RsaOnlyServerGivesAnRsa2LineWithItsKey) {
    zhqtest::SshdFixture sshd({"rsa"});
    ASSERT_TRUE(sshd.start()) << sshd.error().toStdString();
    ASSERT_TRUE(sshd.acceptHostKey(putty.path())) << sshd.log().toStdString();
    const auto key = HostKeyStore(storePath()).storedKey(sshd.host(), sshd.port());
    ASSERT_TRUE(key);
    EXPECT_EQ(key->type, "rsa2");
    const QList<QByteArray> blob = blobStrings(sshd.hostKeyPublicFile("rsa"));
    ASSERT_EQ(blob.size(), 3); // "ssh-rsa", e, n
    // The rsa2 value is the exponent and modulus from the blob, each as hex without leading zeros.
    EXPECT_EQ(key->value, hexNoLeadingZeros(blob[1]) + "," + hexNoLeadingZeros(blob[2]));
    EXPECT_TRUE(
        readAll(storePath()).contains("rsa2@" + QByteArray::number(sshd.port()) + ":127.0.0.1 0x10001,0x"));
}

TEST_F(RealPlink, DeleteMakesPuttyAskAgainAndSparesOtherServers) {
    zhqtest::SshdFixture first;
    zhqtest::SshdFixture second({"rsa"});
    ASSERT_TRUE(first.start()) << first.error().toStdString();
    ASSERT_TRUE(second.start()) << second.error().toStdString();
    ASSERT_TRUE(first.acceptHostKey(putty.path()));
    ASSERT_TRUE(second.acceptHostKey(putty.path()));
    // A second key type cached for the first server, as an older PuTTY may have left it.
    QByteArray contents = readAll(storePath());
    // secondLine starts at the second server's rsa2 line, the only rsa2 line in the file.
    const QByteArray secondLine = contents.mid(contents.indexOf("rsa2@"));
    QByteArray extra = secondLine.left(secondLine.indexOf('\n') + 1);
    // That line with its port changed to the first server's port becomes a second key type cached
    // for the first server.
    extra.replace("@" + QByteArray::number(second.port()) + ":",
                  "@" + QByteArray::number(first.port()) + ":");
    writeAll(storePath(), "ssh-ed25519@22:10.1.1.1 0x1,0x2\n" + contents + extra);
    // After deleting the first server's keys, only the unrelated line and the second server's rsa2
    // line should remain.
    const QByteArray untouched =
        "ssh-ed25519@22:10.1.1.1 0x1,0x2\n" + secondLine.left(secondLine.indexOf('\n') + 1);

    QByteArray output;
    ASSERT_EQ(batchLogin(first, &output), 0) << output.constData();
    const HostKeyStore store(storePath());
    // Both key types count for the first server.
    EXPECT_EQ(store.keysFor(first.host(), first.port()).size(), 2u);
    const auto result = store.deleteKeys(first.host(), first.port());
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(result.removed, 2);
    EXPECT_EQ(readAll(storePath()), untouched);
    EXPECT_FALSE(store.isKnown(first.host(), first.port()));

    // With its keys gone, batch mode refuses the first server rather than asking.
    EXPECT_NE(batchLogin(first, &output), 0);
    EXPECT_TRUE(output.contains("host key is not cached")) << output.constData();
    // The second server's key is still cached, so its login still works.
    EXPECT_EQ(batchLogin(second, &output), 0) << output.constData();
}

// PuTTY's search for its store, case by case. Paths are relative to one base
// folder: "h" is $HOME, "a" the account's home in the password database, "x"
// $XDG_CONFIG_HOME; a path that starts with "/" is the machine's own.
struct SearchCase {
    const char* name;
    QStringList folders;      // the folders that exist
    const char* home;         // nullptr: $HOME not set
    const char* accountHome;  // nullptr: no entry in the password database
    const char* xdgConfig;    // nullptr: not set
    const char* puttyDir;     // nullptr: not set
    const char* hostKeysFile; // nullptr: not set
    const char* expected;
    // plink can take the case too: it touches nothing of the machine's own.
    bool withPlink() const {
        const auto ownFolder = [](const QString& path) { return path.startsWith('/'); };
        return (!home || *home) && accountHome && !ownFolder(expected) &&
               std::none_of(folders.begin(), folders.end(), ownFolder);
    }
};

// In these cases PUTTYSSHHOSTKEYS wins, then PUTTYDIR; then an existing putty folder under
// XDG_CONFIG_HOME (or under HOME's .config when it is unset or empty), then HOME's .putty, then
// the account's .putty, then /.putty; with none existing, HOME's .putty is taken, else the
// account's, else /.putty. An empty HOME gives paths at the root.
const SearchCase kSearchCases[] = {
    {"PUTTYSSHHOSTKEYS", {"pd", "h/.putty"}, "h", "a", nullptr, "pd", "keys", "keys"},
    {"PUTTYDIR", {"pd", "h/.putty", "a/.putty"}, "h", "a", nullptr, "pd", nullptr, "pd/sshhostkeys"},
    {"nothing yet", {}, "h", "a", nullptr, nullptr, nullptr, "h/.putty/sshhostkeys"},
    {"nothing yet, no HOME", {}, nullptr, "a", nullptr, nullptr, nullptr, "a/.putty/sshhostkeys"},
    {"HOME's .putty", {"h/.putty", "a/.putty"}, "h", "a", nullptr, nullptr, nullptr, "h/.putty/sshhostkeys"},
    {"only the account's .putty", {"a/.putty"}, "h", "a", nullptr, nullptr, nullptr, "a/.putty/sshhostkeys"},
    {"~/.config/putty first",
     {"h/.putty", "a/.putty", "h/.config/putty"},
     "h",
     "a",
     nullptr,
     nullptr,
     nullptr,
     "h/.config/putty/sshhostkeys"},
    {"XDG_CONFIG_HOME", {"h/.putty", "x/putty"}, "h", "a", "x", nullptr, nullptr, "x/putty/sshhostkeys"},
    {"XDG_CONFIG_HOME instead of ~/.config",
     {"h/.config/putty", "a/.putty"},
     "h",
     "a",
     "x",
     nullptr,
     nullptr,
     "a/.putty/sshhostkeys"},
    {"empty XDG_CONFIG_HOME",
     {"h/.config/putty"},
     "h",
     "a",
     "",
     nullptr,
     nullptr,
     "h/.config/putty/sshhostkeys"},
    {"no HOME: the account's .config",
     {"a/.config/putty", "h/.putty"},
     nullptr,
     "a",
     nullptr,
     nullptr,
     nullptr,
     "a/.config/putty/sshhostkeys"},
    {"/.putty last", {"/.putty", "a/.putty"}, "h", "a", nullptr, nullptr, nullptr, "a/.putty/sshhostkeys"},
    {"/.putty", {"/.putty"}, "h", "a", nullptr, nullptr, nullptr, "/.putty/sshhostkeys"},
    {"empty HOME", {"a/.putty"}, "", "a", nullptr, nullptr, nullptr, "a/.putty/sshhostkeys"},
    {"empty HOME, nothing yet", {}, "", "a", nullptr, nullptr, nullptr, "/.putty/sshhostkeys"},
    {"empty HOME's .config",
     {"/.config/putty"},
     "",
     "a",
     nullptr,
     nullptr,
     nullptr,
     "/.config/putty/sshhostkeys"},
    {"no account", {"a/.putty"}, "h", nullptr, nullptr, nullptr, nullptr, "h/.putty/sshhostkeys"},
    {"no HOME, no account", {}, nullptr, nullptr, nullptr, nullptr, nullptr, "/.putty/sshhostkeys"},
};

// Paths starting with "/" stay as they are; others are joined under base; cleaning lets joined and
// asked paths compare equal.
QString underBase(const QString& base, const char* path) {
    return QDir::cleanPath(path[0] == '/' ? QString(path) : base + "/" + path);
}

puttyhostkeys::StoreSearch searchOf(const SearchCase& c, const QString& base) {
    // Null gives an unset value, an empty string a set but empty one, anything else a path under
    // base.
    const auto in = [&](const char* path) -> std::optional<QString> {
        if (!path) return std::nullopt;
        return *path ? base + "/" + path : QString();
    };
    // Values are given in the order the StoreSearch braces take them: host-key file, PUTTYDIR,
    // XDG_CONFIG_HOME, HOME, account home.
    return {in(c.hostKeysFile), in(c.puttyDir), in(c.xdgConfig), in(c.home), in(c.accountHome)};
}

TEST(HostKeyStorePath, PuttysSearchOrder) {
    const QString base = "/base";
    for (const SearchCase& c : kSearchCases) {
        QStringList asked;
        // Answers true only for the case's listed folders and records every folder asked for the
        // failure message; the disk is never read, so "/base" need not exist.
        const auto exists = [&](const QString& folder) {
            asked << QDir::cleanPath(folder);
            return std::any_of(c.folders.begin(), c.folders.end(), [&](const QString& f) {
                return underBase(base, f.toUtf8().constData()) == QDir::cleanPath(folder);
            });
        };
        EXPECT_EQ(QDir::cleanPath(HostKeyStore::userStorePath(searchOf(c, base), exists)),
                  underBase(base, c.expected))
            << c.name << "; folders asked: " << asked.join(", ").toStdString();
    }
}

TEST(HostKeyStorePath, ThisProcessSearchesItsEnvironment) {
    const puttyhostkeys::StoreSearch search = puttyhostkeys::StoreSearch::current();
    // current() reads this process's own environment.
    EXPECT_EQ(search.puttyDir, qEnvironmentVariable("PUTTYDIR")); // the test sandbox's
    EXPECT_EQ(HostKeyStore::userStorePath(), qEnvironmentVariable("PUTTYDIR") + "/sshhostkeys");
    const struct passwd* account = ::getpwuid(::getuid());
    if (account) {
        // The account's home comes from the password database entry of this process's user.
        EXPECT_EQ(search.accountHome, QFile::decodeName(account->pw_dir));
    }
}

// The same cases with real plink accepting a key: what it writes is where we
// look. plink runs in a mount namespace of its own in which the password
// database gives the account the case's home, so the account's real home
// (and a .putty in it) is never looked at, let alone written.
TEST_F(RealPlink, StorePathIsWherePuttyWrites) {
    if (QStandardPaths::findExecutable("unshare").isEmpty())
        GTEST_SKIP() << "unshare (util-linux) is not installed";
    if (QProcess::execute("unshare", {"--mount", "true"}) != 0)
        GTEST_SKIP() << "mount namespaces are not allowed here";
    // An existing /.putty would be found in every case that has no store of its own, so the
    // expected paths could not hold.
    if (QFileInfo::exists("/.putty"))
        GTEST_SKIP() << "/.putty exists: plink would take it in every case that has no store of its own";
    zhqtest::SshdFixture sshd({"ed25519"});
    ASSERT_TRUE(sshd.start()) << sshd.error().toStdString();
    const char* const names[] = {"HOME", "PUTTYDIR", "PUTTYSSHHOSTKEYS", "XDG_CONFIG_HOME"};
    int tried = 0;
    for (const SearchCase& c : kSearchCases) {
        if (!c.withPlink()) continue;
        ++tried;
        QTemporaryDir base;
        ASSERT_TRUE(base.isValid());
        const QString b = base.path();
        // Both homes exist in every case, so only the listed folders differ between cases.
        for (const char* home : {"h", "a"})
            QDir().mkpath(b + "/" + home);
        for (const QString& folder : c.folders)
            QDir().mkpath(b + "/" + folder);
        // The password database as plink sees it: this account's home is "a".
        QByteArray passwd;
        // The copy keeps every line, changing only field 5, the home, of lines with seven fields
        // whose user id is this process's.
        for (const QByteArray& line : readAll("/etc/passwd").split('\n')) {
            QList<QByteArray> fields = line.split(':');
            if (fields.size() == 7 && fields[2] == QByteArray::number(::getuid()))
                fields[5] = QFile::encodeName(b + "/a");
            passwd += fields.join(':') + '\n';
        }
        writeAll(b + "/passwd", passwd);
        // unshare gives plink a private mount namespace; the shell binds the copy over /etc/passwd
        // there ($0 is the copy) and then execs the rest of its arguments, so the real file is
        // never changed.
        const QStringList launcher = {"unshare",
                                      "--mount",
                                      "--propagation",
                                      "private",
                                      "--",
                                      "/bin/sh",
                                      "-c",
                                      "mount --bind \"$0\" /etc/passwd && exec \"$@\"",
                                      b + "/passwd"};

        // Unset variables are kept as nullopt, so they are unset again afterwards rather than set
        // empty.
        QList<std::optional<QByteArray>> saved;
        for (const char* name : names)
            saved << (qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        // Order matches names: HOME, PUTTYDIR, PUTTYSSHHOSTKEYS, XDG_CONFIG_HOME; an empty value
        // sets the variable to an empty string.
        const char* values[] = {c.home, c.puttyDir, c.hostKeysFile, c.xdgConfig};
        for (int i = 0; i < 4; ++i) {
            if (values[i])
                qputenv(names[i], (*values[i] ? b + "/" + values[i] : QString()).toUtf8());
            else
                qunsetenv(names[i]);
        }
        // Our path is worked out from the same environment, with the account home set by hand
        // because this process still reads the real password database.
        puttyhostkeys::StoreSearch search = puttyhostkeys::StoreSearch::current();
        search.accountHome = b + "/a";
        const QString ours = HostKeyStore::userStorePath(search);
        // No PuTTY folder is passed, so plink finds its store only through the environment set
        // above and the swapped password database.
        const bool accepted = sshd.acceptHostKey(QString(), launcher);
        // The environment is put back before any check, so a failing case does not leave it
        // changed for the next one.
        for (int i = 0; i < 4; ++i) {
            if (saved[i])
                qputenv(names[i], *saved[i]);
            else
                qunsetenv(names[i]);
        }
        EXPECT_TRUE(accepted) << c.name << "\n" << sshd.log().toStdString();
        EXPECT_EQ(QDir::cleanPath(ours), QDir::cleanPath(b + "/" + c.expected)) << c.name;
        EXPECT_TRUE(HostKeyStore(b + "/" + c.expected).isKnown(sshd.host(), sshd.port())) << c.name;
    }
    // Every case that withPlink admits must have run; a change to the table or the filter changes
    // this count.
    EXPECT_EQ(tried, 11);
}

} // namespace
