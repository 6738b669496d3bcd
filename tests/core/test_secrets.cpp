// Sealed secrets, the per-user key file, Argon2id master passwords and the
// field escaping of sealed records.
#include "app/core/secrets.h"

#include "app/core/modHuntERR31.h"
#include "support/beforeapplication.h"
#include "support/exfatdisk.h"
#include "support/smalldisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// The exFAT disk below mounts in this program's own mount namespace.
const bool ownMounts = zhqtest::beforeApplication(zhqtest::ownMountNamespace);

mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

struct SecretsTest : ::testing::Test {
    void SetUp() override {
        saved = qgetenv("ZHQ_KEYFILE");
        qputenv("ZHQ_KEYFILE", dir.filePath("keys/secret.key").toUtf8());
        Secrets::ForgetKey();
    }
    void TearDown() override {
        qputenv("ZHQ_KEYFILE", saved);
        Secrets::ForgetKey();
    }
    QTemporaryDir dir;
    QByteArray saved;
};

} // namespace

TEST_F(SecretsTest, SealAndOpenRoundTrip) {
    const QString record = Secrets::JoinFields({"10.0.0.5", "root", "p:a%ss wörd", "22"});
    EXPECT_EQ(record, "10.0.0.5:root:p%3Aa%25ss wörd:22");
    const QString sealed = Secrets::Seal(record);
    EXPECT_TRUE(sealed.startsWith("zhq1:"));
    EXPECT_FALSE(sealed.contains("root"));
    EXPECT_TRUE(Secrets::IsSealed(sealed));
    EXPECT_NE(Secrets::Seal(record), sealed); // a fresh nonce every time
    ASSERT_TRUE(Secrets::Open(sealed).has_value());
    EXPECT_EQ(Secrets::SplitFields(*Secrets::Open(sealed)),
              QStringList({"10.0.0.5", "root", "p:a%ss wörd", "22"}));
    EXPECT_EQ(Secrets::Open(Secrets::Seal("")), QString(""));

    EXPECT_EQ(modeOf(Secrets::KeyFilePath()), 0600u);
    EXPECT_EQ(QFile(Secrets::KeyFilePath()).size(), 32);

    // Damaged, foreign or plain values do not open.
    QString damaged = sealed;
    damaged[20] = damaged[20] == 'A' ? 'B' : 'A'; // inside the nonce
    EXPECT_FALSE(Secrets::Open(damaged).has_value());
    EXPECT_FALSE(Secrets::Open("zhq1:!!notbase64").has_value());
    EXPECT_FALSE(Secrets::Open("zhq1:").has_value());
    EXPECT_FALSE(Secrets::Open("10.0.0.5:root:pw").has_value());

    qputenv("ZHQ_KEYFILE", dir.filePath("other.key").toUtf8());
    EXPECT_FALSE(Secrets::Open(sealed).has_value()); // another user's key
}

TEST_F(SecretsTest, KeyFileIsKeptNarrowedAndNeverReplaced) {
    const QString first = Secrets::Seal("x");
    const QString keyPath = Secrets::KeyFilePath();
    QFile::setPermissions(keyPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    Secrets::ForgetKey();
    EXPECT_EQ(Secrets::Open(first), QString("x")); // same key read back
    EXPECT_EQ(modeOf(keyPath), 0600u);
    // Narrowed only: a key its owner made read-only stays so.
    QFile::setPermissions(keyPath, QFile::ReadOwner | QFile::ReadGroup);
    Secrets::ForgetKey();
    EXPECT_EQ(Secrets::Open(first), QString("x"));
    EXPECT_EQ(modeOf(keyPath), 0400u);
    QFile::setPermissions(keyPath, QFile::ReadOwner | QFile::WriteOwner);

    // A damaged key file is an error, not a reason to make a new key.
    QFile f(keyPath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("short");
    f.close();
    Secrets::ForgetKey();
    EXPECT_THROW(Secrets::Seal("y"), std::exception);
    EXPECT_EQ(QFile(keyPath).size(), 5);
}

// The first sealing on a full disk, its blocks or its inodes used up, says
// why the key could not be written and names the key file (not its
// short-lived temporary name), and leaves neither a key nor its temporary
// file: the next try makes one.
TEST_F(SecretsTest, KeyThatCannotBeWrittenSaysWhy) {
    for (const bool inodes : {false, true}) {
        SCOPED_TRACE(inodes ? "no inode left" : "no block left");
        zhqtest::SmallDisk disk(dir.filePath("keys"), 64, inodes ? 16 : 0);
        if (!disk.skipReason().isEmpty()) GTEST_SKIP() << disk.skipReason().toStdString();
        if (inodes)
            disk.fillInodes();
        else
            disk.fill();
        const QStringList full = QDir(dir.filePath("keys")).entryList(QDir::Files);
        try {
            Secrets::Seal("x");
            ADD_FAILURE() << "a full disk must fail";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.info().Number, errDiskFull) << e.info().Description.toStdString();
            EXPECT_TRUE(e.info().Description.contains(Secrets::KeyFilePath()))
                << e.info().Description.toStdString();
            EXPECT_FALSE(e.info().Description.contains(Secrets::KeyFilePath() + "."))
                << e.info().Description.toStdString();
        }
        modHuntERR31::ResetForTest();
        EXPECT_EQ(QDir(dir.filePath("keys")).entryList(QDir::Files), full);
        disk.empty();
        const QString sealed = Secrets::Seal("x");
        EXPECT_EQ(Secrets::Open(sealed), QString("x"));
        Secrets::ForgetKey();
    }
}

// A settings folder on a disk without hard links (a memory card, a share):
// the first key is made there, kept, and read back by the next start.
TEST_F(SecretsTest, AKeyIsMadeOnADiskWithoutHardLinks) {
    zhqtest::ExfatDisk disk(dir.filePath("exfat"), dir.filePath("exfat.img"));
    if (!disk.skipReason().isEmpty()) GTEST_SKIP() << disk.skipReason().toStdString();
    qputenv("ZHQ_KEYFILE", dir.filePath("exfat/keys/secret.key").toUtf8());
    Secrets::ForgetKey();
    QString sealed;
    try {
        sealed = Secrets::Seal("x");
    } catch (const RuntimeError& e) {
        FAIL() << e.info().Description.toStdString();
    }
    Secrets::ForgetKey();
    EXPECT_EQ(Secrets::Open(sealed), QString("x"));
    EXPECT_EQ(QDir(dir.filePath("exfat/keys")).entryList(QDir::Files), QStringList{"secret.key"});
    Secrets::ForgetKey();
}

TEST_F(SecretsTest, KeyFileLiesBesideTheHiveByDefault) {
    qunsetenv("ZHQ_KEYFILE");
    EXPECT_EQ(Secrets::KeyFilePath(), QFileInfo(Secrets::HivePath()).absolutePath() + "/secret.key");
    EXPECT_EQ(QFileInfo(Secrets::HivePath()).fileName(), "registry.db");
}

TEST_F(SecretsTest, MasterPasswordHash) {
    const QString hash = Secrets::HashMasterPassword("Geheim123");
    EXPECT_TRUE(hash.startsWith("$argon2id$"));
    EXPECT_TRUE(Secrets::IsMasterPasswordHash(hash));
    EXPECT_FALSE(hash.contains("Geheim123"));
    EXPECT_TRUE(Secrets::VerifyMasterPassword(hash, "Geheim123"));
    EXPECT_FALSE(Secrets::VerifyMasterPassword(hash, "geheim123")); // case-sensitive
    EXPECT_FALSE(Secrets::VerifyMasterPassword(hash, ""));
    EXPECT_NE(Secrets::HashMasterPassword("Geheim123"), hash); // salted
    EXPECT_FALSE(Secrets::VerifyMasterPassword("plain text", "plain text"));
    EXPECT_FALSE(Secrets::IsMasterPasswordHash("zhq1:abc"));
}
