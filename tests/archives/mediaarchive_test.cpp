// The media archive: unpacked into a private folder of the process, removed at the end.
#include "app/core/uiservices.h"
#include "app/mainwindow/mediaarchive.h"
#include "platform/zip/zip.h"
#include "support/leftovers.h"
#include "ziptestutil.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The archive the build writes into its binary folder; the first test stops at once when it is
// absent, and most tests below unpack it.
const QString kArchive = QStringLiteral(ZHQ_BIN_DIR "/ZHQ.dat");
// The password the built archive opens with; the missing-or-wrong test shows that another string
// makes ExtractResources fail.
const QString kPassword = QStringLiteral("quortbanyxwep");

// One unpack is checked from outside: where the folder lies, that its name carries this process's
// id, who owns it and with what mode, and the exact set of files in it.
TEST(MediaArchive, BuiltArchiveUnpacksIntoAPrivateFolder) {
    ASSERT_TRUE(QFileInfo(kArchive).isFile()) << "the build makes ZHQ.dat";
    QString error;
    ASSERT_TRUE(mediaarchive::ExtractResources(kArchive, kPassword, &error)) << error.toStdString();
    const QString folder = gsMediaFolder;
    EXPECT_TRUE(folder.startsWith(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)));
    EXPECT_TRUE(QFileInfo(folder).fileName().contains(QString::number(::getpid())));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    // Masking with 0777 drops the file-type bits, leaving only the permissions, which must be
    // read, write and enter for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::getuid());
    QStringList names = QDir(folder).entryList(QDir::Files);
    // Sorting makes the comparison independent of the order the directory lists its entries in.
    names.sort();
    EXPECT_EQ(names, QStringList({"122bs2a.tmp", "345skcp.tmp", "5rq0xlv.tmp", "781ftec.tmp", "967zfwu.tmp"}));
    // The soundtrack is MPEG audio (frame sync, MPEG-1) and lasts seconds.
    const QByteArray sound = ziptest::readAll(folder + "/" + mediaarchive::kSoundtrack);
    ASSERT_GT(sound.size(), 100000);
    EXPECT_EQ(uchar(sound[0]), 0xFF);
    // Only the top five bits of the second byte are compared, so a byte such as 0xFB passes: 0xFB
    // & 0xF8 is 0xF8.
    EXPECT_EQ(uchar(sound[1]) & 0xF8, 0xF8);
    EXPECT_TRUE(ziptest::readAll(folder + "/" + mediaarchive::kPuttyLicence).contains("PuTTY"));

    // A second start replaces the folder; the first is gone.
    ASSERT_TRUE(mediaarchive::ExtractResources(kArchive, kPassword));
    // A second call makes a new folder and deletes the previous one, so gsMediaFolder takes a new
    // value.
    EXPECT_NE(gsMediaFolder, folder);
    EXPECT_FALSE(QFileInfo::exists(folder));
    const QString second = gsMediaFolder;
    mediaarchive::RemoveMediaFolder();
    EXPECT_FALSE(QFileInfo::exists(second));
    // RemoveMediaFolder both deletes the current folder and clears gsMediaFolder.
    EXPECT_TRUE(gsMediaFolder.isEmpty());
}

TEST(MediaArchive, MissingOrWrongArchiveLeavesNoFolder) {
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    const auto mediaFolders = [&] { return QDir(runtime).entryList({"zhq-media-*"}, QDir::Dirs); };
    const QStringList before = mediaFolders();
    QString error;
    EXPECT_FALSE(mediaarchive::ExtractResources("/nonexistent/ZHQ.dat", kPassword, &error));
    EXPECT_TRUE(error.contains("missing"));
    EXPECT_FALSE(mediaarchive::ExtractResources(kArchive, "not the password", &error));
    // Whatever gsMediaFolder holds after the two failed calls, no folder exists at it.
    EXPECT_FALSE(QFileInfo::exists(gsMediaFolder));
    // Comparing the list of zhq-media-* folders before and after also catches a folder left under
    // a name other than gsMediaFolder.
    EXPECT_EQ(mediaFolders(), before);
}

// The child unpacks and then quits through its event loop without calling RemoveMediaFolder, so
// the folder it prints must be removed by the program's normal end alone.
TEST(MediaArchive, FolderIsGoneAfterTheProgramEnds) {
    QProcess child;
    child.start(ZHQ_MEDIA_CHILD, {kArchive, kPassword});
    ASSERT_TRUE(child.waitForFinished(20000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    const QString folder = QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST(MediaArchive, LeftoversOfEndedRunsAreRemoved) {
    // A non-empty answer from placeUnreadable is the reason to skip.
    if (const QString why = zhqtest::placeUnreadable(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    const QString ended = zhqtest::endedProcessTag();
    // The parent process lives while this test runs, so its tag stands for a running copy.
    const QString running = zhqtest::processTag(::getppid());
    ASSERT_FALSE(ended.isEmpty());
    ASSERT_FALSE(running.isEmpty());
    const QString stale = runtime + "/zhq-media-" + ended + "-abcdef";
    const QString live = runtime + "/zhq-media-" + running + "-ghijkl";
    // A process id alone: its maker may run in another pid namespace.
    const QString unplaced = runtime + "/zhq-media-" + ended.section('-', 0, 0) + "-mnopqr";
    // Each folder gets a file, so removing it takes a recursive delete, not only the removal of an
    // empty folder.
    for (const QString& folder : {stale, live, unplaced}) {
        ASSERT_TRUE(QDir().mkpath(folder));
        ziptest::writeFile(folder + "/345skcp.tmp", "old");
    }
    // The start's sweep removes only the folder of the ended run, as the checks below show.
    ASSERT_TRUE(mediaarchive::ExtractResources(kArchive, kPassword));
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_TRUE(QFileInfo::exists(live)) << "another running copy keeps its folder";
    EXPECT_TRUE(QFileInfo::exists(unplaced));
    // The sweep keeps these two, so the test removes them itself.
    QDir(live).removeRecursively();
    QDir(unplaced).removeRecursively();
    mediaarchive::RemoveMediaFolder();
}

// The trailing slash still names folder a; its link goes with it while the file the link points to
// stays.
TEST(MediaArchive, ShDeleteRemovesPathsAndLinksOnly) {
    QTemporaryDir root;
    ziptest::writeFile(root.filePath("keep.txt"), "keep");
    QDir().mkpath(root.filePath("a/deep"));
    ziptest::writeFile(root.filePath("a/deep/x"), "x");
    QFile::link(root.filePath("keep.txt"), root.filePath("a/link"));
    ziptest::writeFile(root.filePath("b.txt"), "b");
    bool aborted = true;
    EXPECT_TRUE(mediaarchive::SHDelete(root.filePath("a") + "/", nullptr, false, false, false, false, false,
                                       &aborted));
    EXPECT_FALSE(aborted);
    EXPECT_FALSE(QFileInfo::exists(root.filePath("a")));
    EXPECT_EQ(ziptest::readAll(root.filePath("keep.txt")), "keep");
    // A list that names a missing path still succeeds once the path that exists is deleted.
    EXPECT_TRUE(mediaarchive::SHDelete(QStringList{root.filePath("b.txt"), root.filePath("gone")}, nullptr,
                                       false, false, false, false, false));
    EXPECT_FALSE(QFileInfo::exists(root.filePath("b.txt")));
    // A QVariant holding a number is no path, and the root folder is refused; both calls return
    // false.
    EXPECT_FALSE(mediaarchive::SHDelete(QVariant(42), nullptr, false, false, false, false, false));
    EXPECT_FALSE(mediaarchive::SHDelete(QStringLiteral("/"), nullptr, false, false, false, false, false));
}

} // namespace

namespace {

// With confirmation on, each call takes the next queued answer: No aborts and keeps the file, Yes
// deletes it.
TEST(MediaArchive, ShDeleteAsksFirstWhenConfirmationIsOn) {
    QTemporaryDir root;
    ziptest::writeFile(root.filePath("x.txt"), "x");
    UiAnswer no;
    no.button = vbNo;
    queueUiAnswer(no);
    bool aborted = false;
    EXPECT_FALSE(
        mediaarchive::SHDelete(root.filePath("x.txt"), nullptr, true, false, false, false, false, &aborted));
    EXPECT_TRUE(aborted);
    EXPECT_TRUE(QFileInfo::exists(root.filePath("x.txt")));
    UiAnswer yes;
    yes.button = vbYes;
    queueUiAnswer(yes);
    EXPECT_TRUE(
        mediaarchive::SHDelete(root.filePath("x.txt"), nullptr, true, false, false, false, false, &aborted));
    EXPECT_FALSE(QFileInfo::exists(root.filePath("x.txt")));
    // Any queued answer left unused is dropped, so it cannot reach a later test.
    clearUiScript();
}

} // namespace
