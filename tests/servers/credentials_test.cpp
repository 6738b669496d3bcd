// Login records: sealed records keep any user name and password; records of
// the old scrambled form read by their piece rules and become sealed when saved.
#include "app/servers/credentials.h"

#include "app/core/modPassword.h"
#include "app/core/modRegistry.h"
#include "app/core/secrets.h"
#include "app/core/settings.h"
#include "app/servers/serverstore.h"
#include "servers_fixture.h"

#include <QDirIterator>

namespace {

using CredentialsTest = ServersTest;

QString legacy(const QString& plain) {
    return modPassword::EncodeString(plain, modPassword::kScramblerKey);
}

TEST_F(CredentialsTest, LegacyRecordsReadByTheirPieceRules) {
    struct Case {
        const char* plain;
        bool usable;
        const char* host;
        const char* user;
        const char* password;
        const char* port;
    } cases[] = {
        {"10.0.0.1:root", false, "", "", "", "22"},                         // 2 pieces: unusable
        {"10.0.0.1", false, "", "", "", "22"},                              // 1 piece
        {"10.0.0.1:root:secret", true, "10.0.0.1", "root", "secret", "22"}, // 3: port 22
        {"10.0.0.1:root:secret:2222", true, "10.0.0.1", "root", "secret", "2222"},
        {"10.0.0.1:root:se:cret:2222", true, "10.0.0.1", "root", "se", "22"}, // 5: cut at the colon
        {"10.0.0.1:root:pw:22:x:y", true, "10.0.0.1", "root", "pw", "22"},    // 6
        {"10.0.0.1:root:secret:", true, "10.0.0.1", "root", "secret", "22"},  // empty port field
    };
    for (const Case& c : cases) {
        const auto login = credentials::fromStored(legacy(c.plain));
        ASSERT_TRUE(login) << c.plain;
        EXPECT_EQ(login->usable, c.usable) << c.plain;
        EXPECT_EQ(login->host, c.host) << c.plain;
        EXPECT_EQ(login->user, c.user) << c.plain;
        EXPECT_EQ(login->password, c.password) << c.plain;
        EXPECT_EQ(login->port, c.port) << c.plain;
        EXPECT_TRUE(login->legacy) << c.plain;
    }
    EXPECT_FALSE(credentials::fromStored(QString()));
}

TEST_F(CredentialsTest, SealedRecordsKeepColonsAndPercentSigns) {
    const struct {
        const char* user;
        const char* password;
    } cases[] = {
        {"ad:min", "pa:ss:word"},   {"100%", "%3A%25:%"}, {"user", ":"},
        {"ü-nicode", "pässwörd ∑"}, {"u", "%253A"},
    };
    for (const auto& c : cases) {
        credentials::write("default site", "srv", "10.0.0.1", c.user, c.password, "2222");
        const QString stored = modRegistry::Reg_GetValue(2, serverStore::serverKey("default site"), "srv");
        EXPECT_TRUE(Secrets::IsSealed(stored));
        const auto login = credentials::read("default site", "srv");
        ASSERT_TRUE(login);
        EXPECT_TRUE(login->usable);
        EXPECT_FALSE(login->legacy);
        EXPECT_EQ(login->host, "10.0.0.1");
        EXPECT_EQ(login->user, c.user);
        EXPECT_EQ(login->password, c.password);
        EXPECT_EQ(login->port, "2222");
    }
}

TEST_F(CredentialsTest, LegacyRecordIsWrittenBackSealedOnSave) {
    const QString key = serverStore::serverKey("default site");
    modRegistry::Reg_SetString(2, key, "old", legacy("10.0.0.7:admin:geheim:2200"));
    auto login = credentials::read("default site", "old");
    ASSERT_TRUE(login && login->legacy);
    credentials::write("default site", "old", login->host, login->user, login->password, login->port);
    login = credentials::read("default site", "old");
    ASSERT_TRUE(login);
    EXPECT_FALSE(login->legacy);
    EXPECT_EQ(login->password, "geheim");
    EXPECT_EQ(login->port, "2200");
    EXPECT_TRUE(Secrets::IsSealed(modRegistry::Reg_GetValue(2, key, "old")));
}

// A record sealed under another key must never be read by the old scrambled
// form: random bytes decoded that way hold colons often enough to look like a
// login, so many records are tried.
TEST_F(CredentialsTest, SealedUnderAnotherKeyIsNoLogin) {
    QStringList stored;
    for (int i = 0; i < 300; ++i)
        stored << credentials::toStored("10.0.0.1", "root", "secret" + QString::number(i), "22");
    QTemporaryDir other;
    const QByteArray savedKeyFile = qgetenv("ZHQ_KEYFILE");
    qputenv("ZHQ_KEYFILE", other.filePath("other.key").toUtf8());
    Secrets::ForgetKey();
    for (const QString& record : stored) {
        const auto login = credentials::fromStored(record);
        ASSERT_TRUE(login);
        EXPECT_FALSE(login->usable) << qPrintable(record);
        EXPECT_TRUE(login->password.isEmpty());
        EXPECT_FALSE(login->legacy);
    }
    qputenv("ZHQ_KEYFILE", savedKeyFile);
    Secrets::ForgetKey();

    // An old scrambled record that merely starts like a sealed one is still old.
    const QString start = modPassword::DecodeString(Secrets::kSealedPrefix, modPassword::kScramblerKey);
    const QString old = legacy(start + ":root:pw");
    ASSERT_TRUE(old.startsWith(Secrets::kSealedPrefix));
    const auto login = credentials::fromStored(old);
    ASSERT_TRUE(login);
    EXPECT_TRUE(login->legacy);
    EXPECT_EQ(login->user, "root");
    EXPECT_EQ(login->password, "pw");
}

TEST_F(CredentialsTest, BadNamesAreNeitherReadNorWritten) {
    for (const char* name : {"", "   ", "a\\b", "tab\there", "Server Not Found"}) {
        EXPECT_ANY_THROW(credentials::write("default site", name, "10.0.0.1", "u", "p", "22")) << name;
        EXPECT_ANY_THROW(credentials::write(name, "srv", "10.0.0.1", "u", "p", "22")) << name;
    }
    // A record below a nested key is not found through a name holding "\".
    credentials::write("a", "b", "10.0.0.1", "u", "p", "22");
    modRegistry::Reg_SetString(2, serverStore::serverKey("a") + "\\b", "c", legacy("10.0.0.2:u:p"));
    EXPECT_FALSE(credentials::read("a", "b\\c"));
    EXPECT_FALSE(credentials::read("a\\b", "c"));
    EXPECT_TRUE(credentials::read("a", "b"));
}

// The hive file, its journal and everything beside it hold no password in a
// readable form: not as text, not in the old scrambled form.
TEST_F(CredentialsTest, HiveHoldsNoPassword) {
    const QString password = "Zq7-unique-Pa55w0rd:with%signs";
    credentials::write("default site", "srv", "10.0.0.1", "root", password, "22");
    credentials::write("default site", "srv2", "10.0.0.2", "root", password, "2222");
    ASSERT_EQ(credentials::read("default site", "srv")->password, password);

    const QList<QByteArray> needles = {
        password.toUtf8(),
        QByteArray(reinterpret_cast<const char*>(password.utf16()), password.size() * 2),
        password.toUtf8().toBase64(),
        legacy(password).toUtf8(),
        QByteArray("Pa55w0rd"),
    };
    QDirIterator files(QFileInfo(hiveFile()).absolutePath(), QDir::Files);
    int scanned = 0;
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        ++scanned;
        for (const QByteArray& needle : needles)
            EXPECT_FALSE(bytes.contains(needle))
                << file.fileName().toStdString() << " holds " << needle.constData();
    }
    EXPECT_GE(scanned, 1);
}

} // namespace
