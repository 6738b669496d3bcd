// How the master password is kept: hash, marker, the scrambled form of
// earlier installations, damaged and missing values, and what the hive holds.
#include "lockfixture.h"

#include "app/core/frmSecuritySettings.h"
#include "app/core/globals.h"
#include "app/core/lock.h"
#include "app/core/modPassword.h"
#include "app/core/settings.h"
#include "platform/registry/registry.h"

#include <QFile>
#include <QLineEdit>
#include <QTest>

using masterpassword::Check;
using masterpassword::Stored;

namespace {
// Writes the Security setting directly, bypassing masterpassword::Store, so a test can plant a
// marker, a damaged value or the scrambled form of an earlier installation.
void storeRaw(const QString& value) {
    settings::setText(settings::Security, value);
}
// Reads the Security setting exactly as stored, so a test can inspect the hash string or marker
// itself.
QString raw() {
    return settings::text(settings::Security);
}
} // namespace

// Both a missing value and the marker written by SetSecurityFlag count as no password, and Verify
// then answers NotSet rather than Wrong. A stored empty string does not count as missing: like any
// other unrecognised text it is Damaged, and bIsStandardPassword turns false.
TEST_F(LockTest, MarkerMissingAndDamagedValues) {
    // A value that has gone missing counts as "no password".
    EXPECT_EQ(masterpassword::StoredKind(), Stored::None);
    EXPECT_TRUE(frmSecuritySettings::bIsStandardPassword());

    modLinux::SetSecurityFlag();
    // The marker is compared as the exact encoded string, so changing either argument or
    // EncodeString itself breaks this check.
    EXPECT_EQ(raw(), modPassword::EncodeString("!RavavGivenKeyWickerTonal!", "8RkWoP3VY&"));
    EXPECT_EQ(masterpassword::StoredKind(), Stored::None);
    EXPECT_TRUE(frmSecuritySettings::bIsStandardPassword());
    EXPECT_EQ(masterpassword::Verify("anything"), Check::NotSet);

    for (const QString& damaged : {QString(), QStringLiteral("abcd")}) {
        storeRaw(damaged);
        EXPECT_EQ(masterpassword::StoredKind(), Stored::Damaged) << damaged.toStdString();
        EXPECT_FALSE(frmSecuritySettings::bIsStandardPassword());
        // On a damaged value Verify answers Damaged whatever is typed; here the typed text is the
        // damaged value itself.
        EXPECT_EQ(masterpassword::Verify(damaged), Check::Damaged);
    }
}

TEST_F(LockTest, HashIsCheckedExactly) {
    // The program's own cost: libsodium's interactive limits.
    masterpassword::SetHasher(nullptr);
    masterpassword::Store("Secret-1 ünï");
    EXPECT_TRUE(raw().startsWith("$argon2id$v=19$m=65536,t=2,p=1$")) << raw().toStdString();
    EXPECT_EQ(masterpassword::Verify("Secret-1 ünï"), Check::Right);
    EXPECT_EQ(masterpassword::Verify("secret-1 ünï"), Check::Wrong);

    // The fixture's cheap hasher keeps the remaining stores fast, but its output must still be
    // Argon2id and classify as Hash.
    masterpassword::SetHasher(cheapArgon2id);
    masterpassword::Store("Secret-1 ünï");
    EXPECT_TRUE(raw().startsWith("$argon2id$"));
    EXPECT_EQ(masterpassword::StoredKind(), Stored::Hash);
    EXPECT_FALSE(frmSecuritySettings::bIsStandardPassword());
    EXPECT_EQ(masterpassword::Verify("Secret-1 ünï"), Check::Right);
    // Each wrong try differs from the right password in only one way: case, one accent, a trailing
    // space, being empty, or being a prefix.
    for (const char* wrong : {"secret-1 ünï", "Secret-1 üni", "Secret-1 ünï ", "", "Secret-1"})
        EXPECT_EQ(masterpassword::Verify(QString::fromUtf8(wrong)), Check::Wrong) << wrong;
    // A fresh salt every time: the same password never gives the same value.
    const QString first = raw();
    masterpassword::Store("Secret-1 ünï");
    EXPECT_NE(raw(), first);
}

// A wrong try leaves the old scrambled value as it is. The first right Verify replaces it with a
// hash, and the same password still verifies afterwards.
TEST_F(LockTest, ScrambledPasswordOfEarlierInstallationIsAcceptedAndHashed) {
    storeRaw(modPassword::EncodeString("OldPass", modPassword::kScramblerKey));
    EXPECT_EQ(masterpassword::StoredKind(), Stored::OldScrambled);
    EXPECT_FALSE(frmSecuritySettings::bIsStandardPassword());
    EXPECT_EQ(masterpassword::Verify("oldpass"), Check::Wrong);
    EXPECT_EQ(masterpassword::StoredKind(), Stored::OldScrambled);
    EXPECT_EQ(masterpassword::Verify("OldPass"), Check::Right);
    EXPECT_EQ(masterpassword::StoredKind(), Stored::Hash);
    EXPECT_EQ(masterpassword::Verify("OldPass"), Check::Right);
}

TEST_F(LockTest, HiveHoldsNoReadableFormOfThePassword) {
    // Set, then change the password the way a user does.
    const QString first = QStringLiteral("Hunter2-first");
    const QString second = QStringLiteral("Hunter2-second");
    // Two rounds through the real dialog: set first with an empty current box, then change from
    // first to second. Each round must end on the success box.
    for (const auto& [current, next] : {std::pair{QString(), first}, std::pair{first, second}}) {
        gbLocked = false;
        frmSecuritySettings dialog;
        dialog.show();
        dialog.txtbMasterPassword->setText(current);
        dialog.txtbNewMasterPassword1->setText(next);
        dialog.txtbNewMasterPassword2->setText(next);
        dialog.cmdSetMasterPassword_Click();
        ASSERT_EQ(lastMessage(), "The new master password       \r\nwas successfully saved.");
    }
    EXPECT_EQ(masterpassword::Verify(second), Check::Right);
    EXPECT_EQ(masterpassword::Verify(first), Check::Wrong);

    QByteArray hive;
    // The hive is the file named by ZHQ_REGISTRY plus its "-wal" companion, read raw. A file that
    // cannot be opened adds nothing.
    const QString path = QString::fromLocal8Bit(qgetenv("ZHQ_REGISTRY"));
    ASSERT_FALSE(path.isEmpty());
    for (const QString& file : {path, path + "-wal"}) {
        QFile f(file);
        if (f.open(QIODevice::ReadOnly)) hive += f.readAll();
    }
    ASSERT_FALSE(hive.isEmpty());
    // Each password is searched for as UTF-8, Latin-1 and host-order UTF-16 bytes, both plain and
    // in the old scrambled form.
    for (const QString& password : {first, second}) {
        const QString scrambled = modPassword::EncodeString(password, modPassword::kScramblerKey);
        for (const QByteArray& form :
             {password.toUtf8(), password.toLatin1(),
              QByteArray(reinterpret_cast<const char*>(password.utf16()), password.size() * 2),
              scrambled.toUtf8(), scrambled.toLatin1(),
              QByteArray(reinterpret_cast<const char*>(scrambled.utf16()), scrambled.size() * 2)})
            EXPECT_FALSE(hive.contains(form)) << password.toStdString();
    }
    EXPECT_TRUE(raw().startsWith("$argon2id$"));
    // Decoding the stored hash with the old scrambler key must not give back the password.
    EXPECT_NE(modPassword::DecodeString(raw(), modPassword::kScramblerKey), second);
}
