// The component calls of the zip layer and its password-protected archives.
#include "platform/zip/zip.h"
#include "ziptestutil.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// ZipFile starts the archive with its first file and each ZipAddFile appends one more, in call
// order. Every file is named against the folder given to SaveFolderLocation.
TEST(ZipComponent, CallsOfTheSaveCommandStoreBareNamesInOrder) {
    QTemporaryDir root;
    const QString work = root.filePath("Linux");
    QDir().mkpath(work + "/sub");
    for (const char* name : {"messages.txt", "sources.txt", "hosts.txt", "header.txt"})
        ziptest::writeFile(work + "/" + name, QByteArray(name).repeated(50));
    // outside.txt lies in root, above work, for the bare-name case below.
    ziptest::writeFile(root.filePath("outside.txt"), "o");
    ziptest::writeFile(work + "/sub/inner.txt", "i");

    const QString archive = root.filePath("Logfiles/x.zhq");
    QDir().mkpath(root.filePath("Logfiles"));
    zhqzip::SetLanguage(0);
    zhqzip::SetCompressionRate(6);
    zhqzip::SaveFolderLocation(work);
    EXPECT_EQ(zhqzip::ZipFile(archive, work + "/messages.txt", "", 1, 0), zhqzip::Ok);
    EXPECT_EQ(zhqzip::ZipAddFile(archive, work + "/sources.txt", 2, 0), zhqzip::Ok);
    EXPECT_EQ(zhqzip::ZipAddFile(archive, work + "/hosts.txt", 2, 0), zhqzip::Ok);
    EXPECT_EQ(zhqzip::ZipAddFile(archive, work + "/header.txt", 2, 0), zhqzip::Ok);
    EXPECT_EQ(zhqzip::entryNames(archive),
              QStringList({"messages.txt", "sources.txt", "hosts.txt", "header.txt"}));
    // Relative to the base folder; a file outside it goes in under its bare name.
    EXPECT_EQ(zhqzip::ZipAddFile(archive, work + "/sub/inner.txt", 2, 0), zhqzip::Ok);
    EXPECT_EQ(zhqzip::ZipAddFile(archive, root.filePath("outside.txt"), 2, 0), zhqzip::Ok);
    // mid(4) skips the four entries already checked above.
    EXPECT_EQ(zhqzip::entryNames(archive).mid(4), QStringList({"sub/inner.txt", "outside.txt"}));
    // A missing source file is refused and leaves a message in LastErrorText.
    EXPECT_NE(zhqzip::ZipAddFile(archive, work + "/missing.txt", 2, 0), zhqzip::Ok);
    EXPECT_FALSE(zhqzip::LastErrorText().isEmpty());

    // UnZipEx creates the target and refuses the archive with a folder part.
    const QString target = root.filePath("out/new");
    // The archive now holds sub/inner.txt, so the whole unpack is refused before anything is
    // written.
    EXPECT_EQ(zhqzip::UnZipEx(archive, target, "*.*", 0, "", 2, 0), zhqzip::ErrUnsafeEntry);
    EXPECT_TRUE(QDir(target).isEmpty());
    // ZipFile writes a new archive holding messages.txt alone, so the next unpack has no entry
    // with a folder part.
    zhqzip::ZipFile(archive, work + "/messages.txt", "", 1, 0); // replaces the archive
    EXPECT_EQ(zhqzip::UnZipEx(archive, target, "*.*", 0, "", 2, 0), zhqzip::Ok);
    EXPECT_EQ(ziptest::readAll(target + "/messages.txt"), ziptest::readAll(work + "/messages.txt"));
    // A pattern that matches no entry still gives Ok, not an error.
    EXPECT_EQ(zhqzip::UnZipEx(archive, target, "*.log", 0, "", 2, 0), zhqzip::Ok); // nothing matches
}

TEST(ZipComponent, PasswordProtectedArchive) {
    if (!zhqzip::canEncrypt()) GTEST_SKIP() << "libzip built without encryption";
    QTemporaryDir root;
    ziptest::writeFile(root.filePath("a.tmp"), QByteArray("licence text ").repeated(100));
    ziptest::writeFile(root.filePath("b.tmp"), "sound");
    const QString archive = root.filePath("media.dat");
    ASSERT_TRUE(zhqzip::writeArchive(
                    archive, {{root.filePath("a.tmp"), "a.tmp"}, {root.filePath("b.tmp"), "b.tmp"}}, 6, "pw1")
                    .ok());
    // The repeated plain text of a.tmp must not appear anywhere in the archive's bytes.
    EXPECT_FALSE(ziptest::readAll(archive).contains("licence text")) << "entries are encrypted";

    const QString target = root.filePath("t");
    // An empty password and a wrong one both give ErrPassword.
    EXPECT_EQ(zhqzip::UnZipEx(archive, target, "*.*", 0, "", 2, 0), zhqzip::ErrPassword);
    EXPECT_EQ(zhqzip::UnZipEx(archive, target, "*.*", 0, "wrong", 2, 0), zhqzip::ErrPassword);
    EXPECT_TRUE(QDir(target).isEmpty()) << "nothing of a failed unpack stays";
    EXPECT_EQ(zhqzip::UnZipEx(archive, target, "*.*", 0, "pw1", 2, 0), zhqzip::Ok);
    EXPECT_EQ(ziptest::readAll(target + "/a.tmp"), ziptest::readAll(root.filePath("a.tmp")));
    EXPECT_EQ(ziptest::readAll(target + "/b.tmp"), "sound");
}

// target/hosts.txt is a link to victim.txt; unpacking an entry of that name must put a regular
// file in the link's place and leave victim.txt holding "keep".
TEST(ZipComponent, UnpackReplacesAFileButNeverWritesThroughALink) {
    QTemporaryDir root;
    ziptest::writeFile(root.filePath("victim.txt"), "keep");
    const QString target = root.filePath("t");
    QDir().mkpath(target);
    QFile::link(root.filePath("victim.txt"), target + "/hosts.txt");
    const QString archive = root.filePath("x.zip");
    ziptest::writeRaw(archive, {{"hosts.txt", "new"}});
    ASSERT_TRUE(zhqzip::extract(archive, target, "*.*", {}).ok());
    EXPECT_EQ(ziptest::readAll(root.filePath("victim.txt")), "keep");
    EXPECT_EQ(ziptest::readAll(target + "/hosts.txt"), "new");
    EXPECT_FALSE(QFileInfo(target + "/hosts.txt").isSymLink());
}

} // namespace
