// Debug log: line layout of both writers, creation of the file, failures.
#include "app/core/debuglog.h"
#include "app/core/globals.h"
#include "app/core/modHuntERR31.h"
#include "support/smalldisk.h"

#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Each test starts with no debug.txt in the data folder and a German default locale, which gives
// the dotted date that the layouts below expect; TearDown goes back to the C locale.
class DebugLog : public ::testing::Test {
protected:
    void SetUp() override {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QFile::remove(path());
    }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
    static QString path() { return gsDataFolder() + "/debug.txt"; }
    // Reads the whole log, requires it to end in CR LF and splits it on CR LF; the split leaves
    // one empty piece after the last CR LF, and that piece is dropped.
    static QStringList lines() {
        QFile f(path());
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray all = f.readAll();
        EXPECT_TRUE(all.endsWith("\r\n"));
        QStringList l = QString::fromUtf8(all).split("\r\n");
        l.removeLast(); // after the last CR LF
        return l;
    }
};

} // namespace

TEST_F(DebugLog, TimeStampBlockTextAndBlankLine) {
    // With both the time-stamp block and the closing blank line asked for, one call writes seven
    // lines.
    modMainbas::WriteDebugFile(true, "frmUpdateCheck.GetInternetRelease: Internet Update Check FAILED!",
                               true);
    const QStringList l = lines();
    ASSERT_EQ(l.size(), 7);
    // The rule is 21 characters wide, the width of the stamp line with a four-digit year: a space,
    // a 10-character date, a space, 8 characters of time and a space.
    EXPECT_EQ(l[0], QString(21, '_'));
    EXPECT_EQ(l[1], QString(21, ' '));
    // The time is taken from the line itself: the date starts at index 1, so the time starts at 2
    // plus the date's length and runs for 8 characters.
    EXPECT_EQ(l[2],
              " " + modMainbas::DebugDate() + " " + l[2].mid(2 + modMainbas::DebugDate().size(), 8) + " ");
    EXPECT_TRUE(l[2].contains(QRegularExpression("^ \\d\\d\\.\\d\\d\\.\\d+ \\d\\d:\\d\\d:\\d\\d $")))
        << l[2].toStdString();
    EXPECT_EQ(l[3], QString(21, '_'));
    EXPECT_EQ(l[4], QString(21, ' '));
    EXPECT_EQ(l[5], "frmUpdateCheck.GetInternetRelease: Internet Update Check FAILED!");
    EXPECT_EQ(l[6], " ");
}

TEST_F(DebugLog, PlainTextAndEmptyTextAppend) {
    // Without the stamp and the blank line, each call adds only its text and CR LF, so an empty
    // text still adds an empty line.
    modMainbas::WriteDebugFile(false, "alone", false);
    modMainbas::WriteDebugFile(false, "", false);
    EXPECT_EQ(lines(), QStringList({"alone", ""}));
}

TEST_F(DebugLog, DebugLineIsFollowedByAnEmptyLine) {
    // Each WriteDebugLine writes "date time - text" and then an empty line.
    modMainbas::WriteDebugLine("first");
    modMainbas::WriteDebugLine("second");
    const QStringList l = lines();
    ASSERT_EQ(l.size(), 4);
    EXPECT_TRUE(l[0].contains(QRegularExpression("^\\S+ \\d\\d:\\d\\d:\\d\\d - first$")))
        << l[0].toStdString();
    EXPECT_EQ(l[1], "");
    EXPECT_TRUE(l[2].endsWith(" - second"));
    EXPECT_EQ(l[3], "");
}

TEST_F(DebugLog, MissingFolderIsHandedOnWithItsIdentity) {
    const QString saved = gsDataFolder();
    // Once the data folder points at a path that does not exist, the write throws an error whose
    // source is the error-capture source and whose description carries a call-stack line with the
    // argument.
    SetDataFolder(saved + "/no/such/folder");
    try {
        modMainbas::WriteDebugLine("lost");
        FAIL() << "a missing folder must fail";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.info().Source, modHuntERR31::kErrorInSource);
        EXPECT_TRUE(
            e.info().Description.contains("  Call Stack: modMainbas.WriteDebugLine(sDebugInfo='lost') "));
    }
    SetDataFolder(saved);
    // The saved error state is cleared so that later tests start without it.
    modHuntERR31::ResetForTest();
}

TEST_F(DebugLog, FullDiskIsHandedOnButTheQuietNoteDropsIt) {
    // debug.txt becomes a symbolic link to /dev/full, where every write fails for lack of space.
    ASSERT_TRUE(QFile::link("/dev/full", path()));
    EXPECT_THROW(modMainbas::WriteDebugLine("lost"), RuntimeError);
    // The thrown error is cleared before the report is taken, so the comparison below shows that
    // NoteDebugLine adds nothing of its own.
    modHuntERR31::ResetForTest();
    const QString report = modHuntERR31::fnErrorReportText();
    bool written = true;
    EXPECT_NO_THROW(written = modMainbas::NoteDebugLine("dropped"));
    EXPECT_FALSE(written);
    EXPECT_EQ(modHuntERR31::fnErrorReportText(), report) << "the quiet note leaves no report behind";
    // With the link removed the file can be written again, and the quiet note returns true and
    // writes its entry.
    QFile::remove(path());
    EXPECT_TRUE(modMainbas::NoteDebugLine("kept"));
    EXPECT_TRUE(lines().value(0).endsWith(" - kept"));
}

// An entry the disk cuts short (it fits the last block's rest only in part)
// is taken back out: the log keeps its bytes, the failure names the disk,
// and with room again the next entry follows the earlier ones directly.
TEST_F(DebugLog, AnEntryTheDiskCutsShortIsTakenBackOut) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath("small");
    zhqtest::SmallDisk disk(folder, 64);
    if (!disk.skipReason().isEmpty()) GTEST_SKIP() << disk.skipReason().toStdString();
    const QString saved = gsDataFolder();
    SetDataFolder(folder);
    // Ten copies of an 18-byte line make 180 bytes, which the failing write must leave untouched.
    const QByteArray earlier = QByteArray("an earlier entry\r\n").repeated(10);
    {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(earlier), earlier.size());
    }
    disk.fill();
    try {
        // An entry of 6000 characters cannot fit once the disk has been filled.
        modMainbas::WriteDebugLine(QString(6000, 'x'));
        ADD_FAILURE() << "an entry that does not fit must fail";
    } catch (const RuntimeError& e) {
        EXPECT_TRUE(e.info().Description.contains("No space left on device")) << e.info().Description.toStdString();
    }
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), earlier);
    f.close();

    disk.empty();
    modMainbas::WriteDebugLine("after");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray now = f.readAll();
    EXPECT_TRUE(now.startsWith(earlier));
    // The new entry follows the earlier bytes directly and ends with its own CR LF and an empty
    // line, and no x from the failed entry is left.
    EXPECT_TRUE(now.mid(earlier.size()).endsWith(" - after\r\n\r\n")) << now.mid(earlier.size()).toStdString();
    EXPECT_FALSE(now.contains('x'));
    SetDataFolder(saved);
    modHuntERR31::ResetForTest();
}
