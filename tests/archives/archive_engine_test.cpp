// Saving and unpacking log archives: the header, the round trip, and the
// archives from outside that must be refused without touching the working files.
#include "app/logs/engine/archive.h"
#include "app/logs/engine/archiveio.h"
#include "platform/process/maker.h"
#include "platform/zip/zip.h"
#include "support/beforeapplication.h"
#include "support/exfatdisk.h"
#include "support/leftovers.h"
#include "support/smalldisk.h"
#include "ziptestutil.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace logarchive;
using ziptest::RawEntry;

namespace {

// The disks these tests mount are seen by no other program.
const bool ownMounts = zhqtest::beforeApplication(zhqtest::ownMountNamespace);

const Header kHeader{"MESSAGES", "web01", "18234", "Jan 12", "Feb  3", "2.08 MB"};

class ArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        work = root.filePath(QStringLiteral("Linux"));
        QDir().mkpath(work);
        ziptest::writeFile(work + "/messages.txt",
                           "Jan 12 10:00:01 web01 kernel: up\r\nFeb  3 11:00:00 web01 sshd[7]: "
                           "failed login\r\n");
        ziptest::writeFile(work + "/sources.txt", "kernel\r\nsshd\r\n");
        ziptest::writeFile(work + "/hosts.txt", "web01\r\n");
    }

    // Every file below the test's root with its bytes.
    QMap<QString, QByteArray> snapshot() const {
        QMap<QString, QByteArray> files;
        QDirIterator it(root.path(), QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString p = it.next();
            files[p] = it.fileInfo().isDir() ? QByteArray("<dir>") : ziptest::readAll(p);
        }
        return files;
    }

    QString saved() {
        const QString path = root.filePath(QStringLiteral("saved.zhq"));
        const Result r = saveArchive(path, work, kHeader);
        EXPECT_TRUE(r.ok) << r.message.toStdString();
        return path;
    }

    QTemporaryDir root;
    QString work;
};

TEST(ArchiveHeader, FormatsAndParsesSixLines) {
    const QByteArray bytes = formatHeader(kHeader);
    EXPECT_EQ(bytes, QByteArray("MESSAGES\r\nweb01\r\n18234\r\nJan 12\r\nFeb  3\r\n2.08 MB\r\n"));
    Header back;
    QString error;
    ASSERT_TRUE(parseHeader(bytes, &back, &error));
    EXPECT_EQ(back, kHeader);

    struct Case {
        QByteArray data;
        bool ok;
        QByteArray line6;
    };
    const Case cases[] = {
        {"a\nb\nc\nd\ne\nf", true, "f"},                       // LF ends, last line without end
        {"a\r\nb\r\nc\r\nd\r\ne\r\nf\r\nmore\r\n", true, "f"}, // lines after six are ignored
        {"a\rb\rc\rd\re\r\r\n", true, ""},                     // lone CR, empty sixth line
        {"a\r\nb\r\nc\r\nd\r\ne\r\n", false, ""},              // five lines only
        {"", false, ""},
    };
    for (const Case& c : cases) {
        Header h;
        EXPECT_EQ(parseHeader(c.data, &h, &error), c.ok) << c.data.toStdString();
        if (c.ok) {
            EXPECT_EQ(h.fileSize, c.line6);
        }
    }
    // A line break inside a field cannot shift the lines.
    Header broken = kHeader;
    broken.server = "web\r\n01";
    ASSERT_TRUE(parseHeader(formatHeader(broken), &back, &error));
    EXPECT_EQ(back.server, QByteArray("web  01"));
    EXPECT_EQ(back.fileSize, kHeader.fileSize);
}

TEST(ArchiveHeader, StatusBarTextsAndNames) {
    EXPECT_EQ(eventCountFromPosition("1/18234"), "18234");
    EXPECT_EQ(eventCountFromPosition("18234"), "18234");
    EXPECT_EQ(eventCountFromPosition("x/y/z"), "y/z");
    EXPECT_EQ(eventCountFromPosition("1/" + QString(150, '9')).size(), 99);
    EXPECT_EQ(defaultArchiveName("MESSAGES", "web01", "Jan 12", "Feb  3"), "MESSAGES-web01-Jan12-Feb3.zhq");
    EXPECT_EQ(defaultArchiveName("MESSAGES", "", "Jan 12", "Feb  3"), "MESSAGES--Jan12-Feb3.zhq");

    const std::pair<QByteArray, int64_t> numbers[] = {
        {"18234", 18234}, {" 1 234 ", 1234}, {"2.5", 2},    {"3.5", 4}, {"12abc", 12}, {"abc", 0},
        {"", 0},          {"-7", -7},        {"1e3", 1000}, {".5", 0},  {"1.51", 2}};
    for (const auto& [text, value] : numbers)
        EXPECT_EQ(leadingNumber(text), value) << text.toStdString();

    EXPECT_EQ(pathKind("/a/b/LOG.ZHQ"), PathKind::Archive);
    EXPECT_EQ(pathKind("/a/b/x.qyb"), PathKind::Archive);
    EXPECT_EQ(pathKind("/a/b/x.Pzv"), PathKind::Text);
    EXPECT_EQ(pathKind("/a/b/x.zip"), PathKind::Other);
    EXPECT_EQ(pathKind(QStringLiteral("/a/x.zhq") + QChar(0) + "junk"), PathKind::Archive);
}

// Save writes an archive under whatever name the user types; opening goes by
// the name, and by the bytes where the name says text or nothing.
TEST_F(ArchiveTest, AFileOpensAsAnArchiveByItsNameOrItsBytes) {
    const QByteArray archive = ziptest::readAll(saved());
    const QByteArray textLog = formatHeader(kHeader) + "Jan 12 10:00:01 web01 kernel: up\r\n";
    const QByteArray emptyZip = QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');
    const struct {
        const char* name;
        QByteArray bytes;
        bool archive;
    } cases[] = {
        {"saved.pzv", archive, true},
        {"saved.log", archive, true},
        {"saved", archive, true},
        {"empty.pzv", emptyZip, true},
        {"text.pzv", textLog, false},
        {"text.log", textLog, false},
        {"text.qyb", textLog, true},
        {"text.ZHQ", textLog, true},
        {"PK.pzv", "PK\r\nweb01\r\n", false},
        {"short.pzv", "PK\x03", false},
        {"nothing.pzv", QByteArray(), false},
    };
    for (const auto& c : cases) {
        const QString path = root.filePath(QString::fromLatin1(c.name));
        ziptest::writeFile(path, c.bytes);
        EXPECT_EQ(opensAsArchive(path), c.archive) << c.name;
    }
    EXPECT_FALSE(opensAsArchive(root.filePath("missing.pzv"))) << "the text log's open says why";
    EXPECT_TRUE(opensAsArchive(root.filePath("missing.zhq")));
}

TEST_F(ArchiveTest, SaveThenOpenGivesTheSameFiles) {
    const QMap<QString, QByteArray> before = snapshot();
    const QString archive = saved();
    EXPECT_EQ(ziptest::readAll(work + "/header.txt"), formatHeader(kHeader));
    QString error;
    EXPECT_EQ(zhqzip::entryNames(archive),
              QStringList({"messages.txt", "sources.txt", "hosts.txt", "header.txt"}));

    // Open into another data folder: the working files match byte for byte.
    const QString other = root.filePath("other/Linux");
    QDir().mkpath(other);
    ziptest::writeFile(other + "/messages.txt", "old log\r\n");
    ziptest::writeFile(other + "/health.log", "old\r\n");
    StagedArchive staged;
    const Result r = stageArchive(archive, other, &staged);
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_EQ(staged.header(), kHeader);
    EXPECT_EQ(ziptest::readAll(other + "/messages.txt"), "old log\r\n")
        << "staging must not touch working files";
    const QString stagingFolder = staged.folder();
    EXPECT_EQ(QFileInfo(stagingFolder).permissions() & 0x0077, 0) << "staging is private";
    ASSERT_TRUE(
        staged.commit(other, {"messages.txt", "sources.txt", "hosts.txt", "header.txt", "health.log"}).ok);
    EXPECT_FALSE(QFileInfo::exists(stagingFolder));
    EXPECT_FALSE(QFileInfo::exists(other + "/health.log"));
    for (const char* name : kEntries)
        EXPECT_EQ(ziptest::readAll(other + "/" + name), ziptest::readAll(work + "/" + name)) << name;
    EXPECT_EQ(QDir(other).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 4);
    (void)before;
}

// A commit that fails midway puts the earlier set back whole and says which
// file stopped it. A working file that is a folder stops it: hosts.txt when
// the staged messages.txt and sources.txt have taken their place, health.log
// when all four have (and hosts.txt, which the earlier set lacked, came in).
// The same on exFAT, which has no hard links: the earlier set is kept there
// by a copy.
TEST_F(ArchiveTest, CommitThatFailsMidwayKeepsTheEarlierSet) {
    const QString archive = saved();
    zhqtest::ExfatDisk exfat(root.filePath("exfat"), root.filePath("exfat.img"));
    QStringList places = {root.filePath("other/Linux")};
    if (exfat.skipReason().isEmpty()) places << root.filePath("exfat/Linux");
    for (const QString& other : places) {
        const auto filesBelow = [&] {
            QMap<QString, QByteArray> files;
            QDirIterator it(other, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString p = it.next();
                files[p] = it.fileInfo().isDir() ? QByteArray("<dir>") : ziptest::readAll(p);
            }
            return files;
        };
        for (const QString blocker : {"hosts.txt", "health.log"}) {
            SCOPED_TRACE((other + ", " + blocker).toStdString());
            QDir(other).removeRecursively();
            ASSERT_TRUE(QDir().mkpath(other + "/" + blocker + "/inside"));
            ziptest::writeFile(other + "/messages.txt", "old log\r\n");
            ziptest::writeFile(other + "/sources.txt", "old\r\n");
            ziptest::writeFile(other + "/header.txt", "old header\r\n");
            const QMap<QString, QByteArray> before = filesBelow();
            StagedArchive staged;
            const Result unpacked = stageArchive(archive, other, &staged);
            ASSERT_TRUE(unpacked.ok) << unpacked.message.toStdString();
            const QString stagingFolder = staged.folder();
            const Result r = staged.commit(
                other, {"messages.txt", "sources.txt", "hosts.txt", "header.txt", "health.log"});
            EXPECT_FALSE(r.ok);
            EXPECT_TRUE(r.message.contains(other + "/" + blocker)) << r.message.toStdString();
            EXPECT_FALSE(QFileInfo::exists(stagingFolder));
            EXPECT_EQ(filesBelow(), before);
        }
    }
    if (!exfat.skipReason().isEmpty())
        GTEST_SKIP() << "not tried on exFAT: " << exfat.skipReason().toStdString();
}

// On exFAT the earlier set is copied before the new one moves in: a disk
// with no room for that copy fails the commit before any working file
// changes, and names the file and the system's reason. With room again the
// same archive opens.
TEST_F(ArchiveTest, AnExfatDiskWithoutRoomToKeepTheEarlierSetKeepsIt) {
    const QString archive = saved();
    zhqtest::ExfatDisk exfat(root.filePath("exfat"), root.filePath("exfat.img"));
    if (!exfat.skipReason().isEmpty()) GTEST_SKIP() << exfat.skipReason().toStdString();
    const QString other = root.filePath("exfat/Linux");
    ASSERT_TRUE(QDir().mkpath(other));
    QByteArray earlier;
    for (int i = 0; i < 4000; ++i)
        earlier += "Jan 11 10:00:01 old01 kernel: an event of the earlier log\r\n";
    ziptest::writeFile(other + "/messages.txt", earlier);
    ziptest::writeFile(other + "/sources.txt", "kernel\r\n");
    ziptest::writeFile(other + "/hosts.txt", "old01\r\n");
    const QStringList replaced = {"messages.txt", "sources.txt", "hosts.txt", "header.txt"};
    const auto files = [&] {
        QMap<QString, QByteArray> found;
        for (const QString& name :
             QDir(other).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            found[name] = ziptest::readAll(other + "/" + name);
        return found;
    };
    const QMap<QString, QByteArray> before = files();

    StagedArchive staged;
    Result unpacked = stageArchive(archive, other, &staged);
    ASSERT_TRUE(unpacked.ok) << unpacked.message.toStdString();
    exfat.fill(64 * 1024); // room for the kept folder, not for a copy of the log
    const Result r = staged.commit(other, replaced);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message.toStdString(),
              ("The working file " + other + "/messages.txt cannot be replaced: No space left on device")
                  .toStdString());
    EXPECT_EQ(files(), before);

    exfat.empty();
    unpacked = stageArchive(archive, other, &staged);
    ASSERT_TRUE(unpacked.ok) << unpacked.message.toStdString();
    const Result opened = staged.commit(other, replaced);
    ASSERT_TRUE(opened.ok) << opened.message.toStdString();
    for (const char* name : kEntries)
        EXPECT_EQ(ziptest::readAll(other + "/" + name), ziptest::readAll(work + "/" + name)) << name;
    EXPECT_EQ(QDir(other).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 4);
}

TEST_F(ArchiveTest, DroppedStagingLeavesWorkingFiles) {
    const QString archive = saved();
    ziptest::writeFile(work + "/messages.txt", "newer log\r\n");
    const QMap<QString, QByteArray> before = snapshot();
    {
        StagedArchive staged;
        ASSERT_TRUE(stageArchive(archive, work, &staged).ok);
    } // the user pressed Esc
    EXPECT_EQ(snapshot(), before);
}

TEST_F(ArchiveTest, HostileArchivesAreRefusedAndChangeNothing) {
    const QByteArray header = formatHeader(kHeader);
    const RawEntry messages{"messages.txt", "Jan 12 x y: z\r\n"};
    const RawEntry goodHeader{"header.txt", header};
    struct Case {
        const char* what;
        QList<RawEntry> entries;
        const char* expect; // a word of the message
    };
    const QList<Case> cases = {
        {"parent folder name", {messages, goodHeader, {"../escaped.txt", "x"}}, "plain file name"},
        {"deeper parent name", {messages, goodHeader, {"a/../../escaped.txt", "x"}}, "plain file name"},
        {"absolute name", {messages, goodHeader, {"/tmp/zhq-absolute-escape.txt", "x"}}, "plain file name"},
        {"backslash name", {messages, goodHeader, {"..\\escaped.txt", "x"}}, "plain file name"},
        {"folder part", {messages, {"Linux/header.txt", header}}, "plain file name"},
        {"symlink entry", {messages, goodHeader, {"hosts.txt", "/etc/passwd", 0120777}}, "link"},
        {"directory entry", {messages, goodHeader, {"sub/", {}, 040755, true}}, "plain file name"},
        {"folder by its mode", {messages, goodHeader, {"sub", "", 040755}}, "folder"},
        {"duplicate entry", {messages, goodHeader, {"messages.tx_", "second"}}, "twice"},
        {"missing header", {messages}, "header.txt"},
        {"short header", {messages, {"header.txt", "MESSAGES\r\nweb01\r\n3\r\n"}}, "too short"},
        {"syslog without log", {goodHeader}, "messages.txt"},
    };
    ziptest::writeFile(work + "/header.txt", "current header\r\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString archive = root.filePath("hostile.zhq");
        ziptest::writeRaw(archive, c.entries);
        // libzip will not write two entries of one name: patch the bytes.
        ziptest::writeFile(archive, ziptest::readAll(archive).replace("messages.tx_", "messages.txt"));
        const QMap<QString, QByteArray> before = snapshot();
        StagedArchive staged;
        const Result r = stageArchive(archive, work, &staged);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(staged.isValid());
        EXPECT_TRUE(r.message.contains("not a valid log archive")) << r.message.toStdString();
        EXPECT_TRUE(r.message.contains(c.expect, Qt::CaseInsensitive)) << r.message.toStdString();
        EXPECT_EQ(snapshot(), before);
        EXPECT_FALSE(QFileInfo::exists("/tmp/zhq-absolute-escape.txt"));
        QFile::remove(archive);
    }
}

// An entry is a plain file by the type its attributes record: a regular
// file, or no type at all (the permission bits alone, as archives written
// from memory by Python's zipfile carry them). Every other type and the DOS
// folder bit are refused.
TEST_F(ArchiveTest, EntryTypesByTheirAttributes) {
    const QByteArray log = "Jan 12 10:00:01 web01 kernel: up\r\n";
    constexpr uint8_t kUnix = 3, kDos = 0;
    const struct {
        const char* what;
        uint32_t mode;
        uint32_t dosBits;
        uint8_t opsys;
        bool plain;
    } cases[] = {
        {"regular file", 0100644, 0, kUnix, true},
        {"permission bits only", 0600, 0, kUnix, true},
        {"no mode at all", 0, 0, kUnix, true},
        {"regular file, DOS archive bit", 0100644, 0x20, kUnix, true},
        {"made on DOS", 0, 0x20, kDos, true},
        {"symlink", 0120777, 0, kUnix, false},
        {"folder", 040755, 0, kUnix, false},
        {"character device", 020644, 0, kUnix, false},
        {"block device", 060644, 0, kUnix, false},
        {"fifo", 010644, 0, kUnix, false},
        {"socket", 0140755, 0, kUnix, false},
        {"permission bits with the DOS folder bit", 0600, 0x10, kUnix, false},
        {"DOS folder", 0, 0x10, kDos, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString archive = root.filePath("attributes.zhq");
        RawEntry messages{"messages.txt", log, c.mode};
        messages.dosAttributes = c.dosBits;
        messages.opsys = c.opsys;
        ziptest::writeRaw(archive, {messages, {"header.txt", formatHeader(kHeader)}});
        StagedArchive staged;
        const Result r = stageArchive(archive, work, &staged);
        EXPECT_EQ(r.ok, c.plain) << r.message.toStdString();
        if (c.plain)
            EXPECT_EQ(ziptest::readAll(staged.folder() + "/messages.txt"), log);
        else
            EXPECT_TRUE(r.message.contains("is a link, a folder or a device")) << r.message.toStdString();
    }

    // An archive as Python's zipfile writes it from memory, which unzip -t
    // accepts, opens.
    const QString python = root.filePath("python.zhq");
    const QString script =
        QStringLiteral("import sys, zipfile\n"
                       "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                       "    z.writestr('messages.txt', sys.argv[2])\n"
                       "    z.writestr('header.txt', sys.argv[3])\n");
    const int rc = QProcess::execute("python3", {"-c", script, python, QString::fromLatin1(log),
                                                 QString::fromLatin1(formatHeader(kHeader))});
    if (rc == -2) GTEST_SKIP() << "python3 is not installed";
    ASSERT_EQ(rc, 0);
    const int tested = QProcess::execute("unzip", {"-tq", python});
    if (tested != -2) {
        EXPECT_EQ(tested, 0) << "unzip -t refuses the archive";
    }
    StagedArchive staged;
    const Result r = stageArchive(python, work, &staged);
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_EQ(ziptest::readAll(staged.folder() + "/messages.txt"), log);
    EXPECT_EQ(staged.header().server, kHeader.server);
}

TEST_F(ArchiveTest, TextLogStagesItsOwnEvents) {
    const QString pzv = root.filePath("saved.pzv");
    ziptest::writeFile(pzv, formatHeader(kHeader) + "Mar  1 00:00:01 db02 cron[1]: own event\r\n");
    const QMap<QString, QByteArray> before = snapshot();
    StagedArchive staged;
    ASSERT_TRUE(stageTextLog(pzv, work, &staged).ok);
    EXPECT_EQ(staged.header(), kHeader);
    ASSERT_TRUE(staged.commit(work, {"messages.txt", "sources.txt", "hosts.txt", "header.txt"}).ok);
    EXPECT_EQ(ziptest::readAll(work + "/messages.txt"), "Mar  1 00:00:01 db02 cron[1]: own event\r\n");
    // Its lists were made beside it in staging and came in with it.
    EXPECT_EQ(ziptest::readAll(work + "/hosts.txt"), "db02\r\n");
    EXPECT_EQ(ziptest::readAll(work + "/sources.txt"), "cron\r\n");
    ASSERT_NE(staged.table(), nullptr);
    EXPECT_EQ(staged.table()->lineCount(), 1u);
    EXPECT_FALSE(staged.table()->log().changedOnDisk((work + "/messages.txt").toStdString()));

    ziptest::writeFile(pzv, "MESSAGES\r\nweb01\r\n");
    const Result r = stageTextLog(pzv, work, &staged);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.message.contains("not a saved log")) << r.message.toStdString();
    (void)before;
}

TEST_F(ArchiveTest, DamagedArchivesAreRefused) {
    const QString archive = saved();
    QByteArray bytes = ziptest::readAll(archive);
    const QMap<QString, QByteArray> before = snapshot();
    QByteArray flipped = bytes;
    for (int i = 40; i < 60; ++i)
        flipped[i] = char(flipped[i] ^ 0x5a); // inside the packed messages.txt
    const std::pair<const char*, QByteArray> cases[] = {
        {"flipped bytes", flipped},
        {"cut short", bytes.left(bytes.size() / 2)},
        {"plain text", "MESSAGES\r\nweb01\r\n1\r\na\r\nb\r\nc\r\n"},
        {"empty file", {}},
    };
    for (const auto& [what, data] : cases) {
        SCOPED_TRACE(what);
        const QString path = root.filePath("damaged.zhq");
        ziptest::writeFile(path, data);
        StagedArchive staged;
        const Result r = stageArchive(path, work, &staged);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.message.contains("not a valid log archive")) << r.message.toStdString();
        QFile::remove(path);
        EXPECT_EQ(snapshot(), before);
    }
}

TEST_F(ArchiveTest, ZipBombIsRefusedBeforeUnpacking) {
    const QString bomb = root.filePath("bomb.zhq");
    ziptest::writeZeros(bomb, "messages.txt", int64_t(1) << 30);
    EXPECT_LT(QFileInfo(bomb).size(), 8 << 20) << "small on disk";
    const QMap<QString, QByteArray> before = snapshot();
    QElapsedTimer timer;
    timer.start();
    StagedArchive staged;
    const Result r = stageArchive(bomb, work, &staged);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.message.contains("refused")) << r.message.toStdString();
    EXPECT_LT(timer.elapsed(), 2000) << "refused from the directory, not by unpacking";
    EXPECT_EQ(snapshot(), before);

    // A plain cap: an entry larger than allowed is refused too.
    Caps tight;
    tight.maxEntrySize = 16;
    EXPECT_FALSE(stageArchive(saved(), work, &staged, tight).ok);
}

TEST_F(ArchiveTest, FailedSaveKeepsTheOldArchive) {
    const QString archive = saved();
    const QByteArray old = ziptest::readAll(archive);
    Header changed = kHeader;
    changed.server = "db02";

    // A cancel in the middle of writing: the old archive stays, no temp files.
    Result r = saveArchive(archive, work, changed, [](int64_t, int64_t) { return false; });
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(ziptest::readAll(archive), old);
    EXPECT_EQ(QDir(root.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"saved.zhq"}));

    // A missing working file is reported, not packed as a short archive.
    QFile::remove(work + "/hosts.txt");
    r = saveArchive(archive, work, changed);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.message.contains("hosts.txt")) << r.message.toStdString();
    EXPECT_EQ(ziptest::readAll(archive), old);
    ziptest::writeFile(work + "/hosts.txt", "web01\r\n");

    // A folder that cannot be written (its "parent" is a regular file).
    ziptest::writeFile(root.filePath("afile"), "x");
    r = saveArchive(root.filePath("afile/log.zhq"), work, changed);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.message.isEmpty());
}

// A log of several deflate blocks, with text that refers back across them.
QByteArray largeLog() {
    QByteArray log;
    for (int i = 0; log.size() < (5 << 20) + 12345; ++i)
        log += "Mar  3 10:" + QByteArray::number(10 + i % 50) + ":00 web0" + QByteArray::number(i % 7) +
               " sshd[" + QByteArray::number(1000 + i * 7 % 9000) + "]: session " + QByteArray::number(i) +
               (i % 3 ? " opened for user admin\r\n" : " closed\r\n");
    return log;
}

TEST_F(ArchiveTest, LargeLogPackedOnAllCoresOpensHereAndInUnzip) {
    const QByteArray log = largeLog();
    ziptest::writeFile(work + "/messages.txt", log);
    const QString archive = saved();
    const int rc = QProcess::execute("unzip", {"-tq", archive});
    if (rc == -2) GTEST_SKIP() << "unzip is not installed";
    EXPECT_EQ(rc, 0) << "unzip -t refuses the archive";
    EXPECT_LT(QFileInfo(archive).size(), log.size() / 4);

    const QString other = root.filePath("other/Linux");
    QDir().mkpath(other);
    StagedArchive staged;
    ASSERT_TRUE(stageArchive(archive, other, &staged).ok);
    ASSERT_TRUE(staged.commit(other, {}).ok);
    EXPECT_EQ(ziptest::readAll(other + "/messages.txt"), log);

    // An archive deflated in one piece, as earlier versions wrote it, still opens.
    const QString old = root.filePath("old.zhq");
    ziptest::writeRaw(old, {{"messages.txt", log},
                            {"sources.txt", "sshd\r\n"},
                            {"hosts.txt", "web01\r\n"},
                            {"header.txt", formatHeader(kHeader)}});
    ASSERT_TRUE(stageArchive(old, other, &staged).ok);
    ASSERT_TRUE(staged.commit(other, {}).ok);
    EXPECT_EQ(ziptest::readAll(other + "/messages.txt"), log);
}

// Sets the CRC of `entry` in its local header and in the directory alike, so
// only the check of the unpacked bytes can notice.
QByteArray withWrongCrc(QByteArray zip, const QByteArray& entry) {
    const auto u16 = [&](qsizetype at) { return int(uchar(zip[at])) | int(uchar(zip[at + 1])) << 8; };
    int patched = 0;
    for (qsizetype at = 0; (at = zip.indexOf("PK", at)) >= 0 && at + 46 <= zip.size(); ++at) {
        qsizetype crcAt = -1;
        if (zip.mid(at, 4) == QByteArray("PK\x03\x04", 4) && zip.mid(at + 30, u16(at + 26)) == entry)
            crcAt = at + 14;
        if (zip.mid(at, 4) == QByteArray("PK\x01\x02", 4) && zip.mid(at + 46, u16(at + 28)) == entry)
            crcAt = at + 16;
        if (crcAt < 0) continue;
        zip[crcAt] = char(zip[crcAt] ^ 0x01);
        ++patched;
    }
    EXPECT_EQ(patched, 2);
    return zip;
}

TEST_F(ArchiveTest, ArchivesOfZipOpenAndAWrongCrcIsRefused) {
    const QByteArray log = largeLog();
    ziptest::writeFile(work + "/messages.txt", log);
    ASSERT_TRUE(writeHeaderFile(work + "/header.txt", kHeader, nullptr));
    const QString other = root.filePath("other/Linux");
    QDir().mkpath(other);

    // Made by the plain zip tool: one deflate stream of its own making.
    const QString plain = root.filePath("plain.zhq");
    const int rc =
        QProcess::execute("zip", {"-6", "-q", "-j", plain, work + "/messages.txt", work + "/sources.txt",
                                  work + "/hosts.txt", work + "/header.txt"});
    if (rc == -2) GTEST_SKIP() << "zip is not installed";
    ASSERT_EQ(rc, 0);
    StagedArchive staged;
    const Result opened = stageArchive(plain, other, &staged);
    ASSERT_TRUE(opened.ok) << opened.message.toStdString();
    ASSERT_TRUE(staged.commit(other, {}).ok);
    EXPECT_EQ(ziptest::readAll(other + "/messages.txt"), log);

    // Bytes that do not pack are stored as they are, so the four bytes that end
    // a block also turn up inside blocks: such false ends must not cut them.
    QByteArray noise(3 << 20, Qt::Uninitialized);
    std::mt19937 rng(11);
    for (char& c : noise)
        c = char(rng());
    for (qsizetype at = 0; at + 4 < noise.size(); at += 997)
        noise.replace(at, 4, QByteArray("\x00\x00\xff\xff", 4));
    ziptest::writeFile(work + "/messages.txt", noise);
    ASSERT_TRUE(stageArchive(saved(), other, &staged).ok);
    ASSERT_TRUE(staged.commit(other, {}).ok);
    EXPECT_EQ(ziptest::readAll(other + "/messages.txt"), noise);
    ziptest::writeFile(work + "/messages.txt", log);

    // The same bytes under a CRC that does not match them, in ours and in zip's.
    const QString ours = saved();
    for (const QString& archive : {ours, plain}) {
        const QMap<QString, QByteArray> before = snapshot();
        const QString bad = root.filePath("bad.zhq");
        ziptest::writeFile(bad, withWrongCrc(ziptest::readAll(archive), "messages.txt"));
        const Result r = stageArchive(bad, work, &staged);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.message.contains("CRC")) << r.message.toStdString();
        QFile::remove(bad);
        EXPECT_EQ(snapshot(), before);
    }
}

TEST_F(ArchiveTest, SaveStoppedByAFullDiskOrAKillKeepsTheOldArchive) {
    const QString archive = saved();
    const QByteArray old = ziptest::readAll(archive);
    ziptest::writeFile(work + "/messages.txt", largeLog());

    // Full disk: the child may write no file beyond 64 KiB.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64 << 10, 64 << 10};
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(saveArchive(archive, work, kHeader).ok ? 0 : 3);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << "the save must report the failure";
    EXPECT_EQ(ziptest::readAll(archive), old);

    // Killed in the middle of packing, workers and all.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        bool told = false;
        saveArchive(archive, work, kHeader, [&](int64_t done, int64_t) {
            if (done > 0 && !told) {
                told = write(ready[1], "x", 1) == 1;
                pause();
            }
            return true;
        });
        _exit(0);
    }
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    close(ready[0]);
    close(ready[1]);
    EXPECT_EQ(ziptest::readAll(archive), old);

    // A run that cannot read its place names its save folders by the process
    // id alone, which no sweep removes.
    if (const QString why = zhqtest::placeUnreadable(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();

    // The killed save left its folder, named with its maker's tag; the next
    // save of that archive removes it, and nothing else: not the folder of a
    // save still running (the test's parent), not one named by a process id
    // alone (its maker may run in another pid namespace), not another
    // archive's, not a file.
    const QDir folder(root.path());
    const QDir::Filters all = QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot;
    const QStringList left = folder.entryList({"saved.zhq.*"}, all);
    ASSERT_EQ(left.size(), 1) << left.join(" ").toStdString();
    EXPECT_TRUE(left[0].startsWith(QString("saved.zhq.%1-").arg(child))) << left[0].toStdString();
    const QString dead = left[0].mid(QString("saved.zhq.").size()).section('-', 0, 1);
    const QString running = platform::process::ProcessTag(::getppid());
    ASSERT_FALSE(running.isEmpty());
    for (const QString& name : {"saved.zhq." + running + "-KeepMe", QString("saved.zhq.%1-KeepMe").arg(child),
                                "other.zhq." + dead + "-AbC123"})
        ASSERT_TRUE(folder.mkpath(name + "/x"));
    for (const QString& name :
         {QString("saved.zhq.backup"), "saved.zhq." + dead + "-Plain1", QString("saved.zhq.orig")})
        ziptest::writeFile(folder.filePath(name), "keep");
    ASSERT_TRUE(folder.mkpath("saved.zhq.orig.d"));
    ASSERT_TRUE(saveArchive(archive, work, kHeader).ok);
    EXPECT_FALSE(folder.exists(left[0]));
    QStringList kept = {"other.zhq." + dead + "-AbC123",
                        "saved.zhq",
                        "saved.zhq." + dead + "-Plain1",
                        "saved.zhq." + running + "-KeepMe",
                        QString("saved.zhq.%1-KeepMe").arg(child),
                        "saved.zhq.backup",
                        "saved.zhq.orig",
                        "saved.zhq.orig.d"};
    QStringList now = folder.entryList(all);
    now.removeAll("Linux");
    now.sort();
    kept.sort();
    EXPECT_EQ(now, kept);
}

// The header is written beside the working files. On a full disk there the
// save fails and names the header, where it packed an empty one; the earlier
// archive and header stay.
TEST_F(ArchiveTest, AFullDiskAtTheWorkingFilesKeepsTheOldArchive) {
    const QString small = root.filePath("small");
    zhqtest::SmallDisk disk(small, 64);
    if (!disk.skipReason().isEmpty()) GTEST_SKIP() << disk.skipReason().toStdString();
    for (const char* name : {"messages.txt", "sources.txt", "hosts.txt"})
        ASSERT_TRUE(QFile::copy(work + "/" + name, small + "/" + name));
    work = small;
    const QString archive = saved();
    const QByteArray old = ziptest::readAll(archive);
    Header changed = kHeader;
    changed.server = "db02";
    disk.fill();
    const Result r = saveArchive(archive, work, changed);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.message.contains("header.txt") && r.message.contains("No space left on device"))
        << r.message.toStdString();
    EXPECT_EQ(ziptest::readAll(archive), old);
    Header header;
    QString error;
    EXPECT_TRUE(readHeaderFile(work + "/header.txt", &header, &error)) << error.toStdString();
    EXPECT_EQ(header, kHeader);
}

// Opening needs room for the unpacked files and a reserve of 16 MiB; the
// refusal names the work folder and that whole amount, not only the files'
// bytes (which a nearly full disk seemed to have room for).
TEST_F(ArchiveTest, OpeningOnASmallDiskNamesTheRoomItNeeds) {
    const QString archive = saved();
    qint64 files = 0;
    for (const char* name : kEntries)
        files += QFileInfo(work + "/" + name).size();
    const QString small = root.filePath("small");
    zhqtest::SmallDisk disk(small, 64);
    if (!disk.skipReason().isEmpty()) GTEST_SKIP() << disk.skipReason().toStdString();
    StagedArchive staged;
    const Result r = stageArchive(archive, small, &staged);
    EXPECT_FALSE(r.ok);
    const QString needed = QString::number(files + (qint64(16) << 20));
    EXPECT_TRUE(r.message.startsWith("The folder " + small + " has not enough free space"))
        << r.message.toStdString(); // the work folder, not the staging folder that is gone at once
    EXPECT_TRUE(r.message.contains("needs " + needed + " bytes free")) << r.message.toStdString();
    EXPECT_TRUE(r.message.contains("(" + QString::number(files) + " bytes of files and 16 MiB to spare)"))
        << r.message.toStdString();
    EXPECT_EQ(QDir(small).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

// Opening an archive or a saved text log into a work folder whose disk is
// too small or full, its blocks or its inodes used up: the refusal says the
// system's reason and names what the user knows (the work folder, the text
// log), never the short-lived staging folder, and leaves nothing there. A
// syslog that comes without its host and source lists gets them in staging
// too: a disk with room for the log alone refuses it there, before the
// working files are touched.
TEST_F(ArchiveTest, OpeningOnAFullDiskSaysWhy) {
    // Many hosts and sources: each list takes blocks of its own.
    QByteArray log;
    for (int i = 0; i < 3000; ++i)
        log +=
            QStringLiteral("Jan 12 10:00:01 host%1 src%1[7]: event\r\n").arg(i, 4, 10, QChar('0')).toLatin1();
    const QString pzv = root.filePath("saved.pzv");
    ziptest::writeFile(pzv, formatHeader(kHeader) + log);
    const QString archive = saved();
    const QString bare = root.filePath("bare.zhq"); // an archive without lists
    ziptest::writeRaw(bare, {{"messages.txt", log}, {"header.txt", formatHeader(kHeader)}});
    const QString small = root.filePath("small");
    enum class Disk {
        TooSmall,      // 64 KiB with room, the log larger than it
        InodesLeft,    // few inodes, room for the files and their reserve
        RoomForTheLog, // blocks for the log's copy and nothing more
    };
    const QString lists = "The file sources.txt cannot be written in the folder " + small + ": ";
    const struct {
        const char* name;
        QString path;
        Disk disk;
        int inodesLeft;
        QString expected;
    } cases[] = {
        {"text log larger than the disk", pzv, Disk::TooSmall, 0,
         "The log of " + pzv + " cannot be copied: "},
        {"text log, no inode left", pzv, Disk::InodesLeft, 0,
         "No staging folder can be made in " + small + ": "},
        {"text log, one inode left", pzv, Disk::InodesLeft, 1, "The log of " + pzv + " cannot be copied: "},
        {"text log, inodes for its copy alone", pzv, Disk::InodesLeft, 2, lists},
        {"text log, blocks for its copy alone", pzv, Disk::RoomForTheLog, 0, lists},
        {"archive, no inode left", archive, Disk::InodesLeft, 0,
         "No staging folder can be made in " + small + ": "},
        {"archive, one inode left", archive, Disk::InodesLeft, 1,
         " cannot be written in the folder " + small + ": "},
        {"archive without lists, inodes for its files alone", bare, Disk::InodesLeft, 3, lists},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool inodes = c.disk == Disk::InodesLeft;
        const int kib = inodes ? 32 * 1024 : c.disk == Disk::TooSmall ? 64 : 512;
        zhqtest::SmallDisk disk(small, kib, inodes ? 16 : 0);
        if (!disk.skipReason().isEmpty()) GTEST_SKIP() << disk.skipReason().toStdString();
        // The working files of the log shown before.
        for (const char* name : {"messages.txt", "sources.txt", "hosts.txt"})
            ASSERT_TRUE(QFile::copy(work + "/" + name, small + "/" + name));
        if (inodes) disk.fillInodes(c.inodesLeft);
        if (c.disk == Disk::RoomForTheLog) {
            ziptest::writeFile(small + "/room", log);
            disk.fill();
            QFile::remove(small + "/room");
        }
        const QMap<QString, QByteArray> files = snapshot();
        StagedArchive staged;
        const Result r =
            c.path == pzv ? stageTextLog(pzv, small, &staged) : stageArchive(c.path, small, &staged);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.message.contains(c.expected + "No space left on device")) << r.message.toStdString();
        EXPECT_FALSE(r.message.contains(".staging-")) << r.message.toStdString();
        const QMap<QString, QByteArray> after = snapshot();
        EXPECT_EQ(after.keys(), files.keys()) << "no staging folder, no file of it";
        EXPECT_TRUE(after == files) << "the earlier files as they were";
    }
}

TEST_F(ArchiveTest, SaveIntoReadOnlyFolderFails) {
    if (::geteuid() == 0) GTEST_SKIP() << "running as root: folder permissions do not stop writes";
    const Header changed = kHeader;
    Result r;
    const QString locked = root.filePath("locked");
    QDir().mkpath(locked);
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
    r = saveArchive(locked + "/log.zhq", work, changed);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(QDir(locked).isEmpty());
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace
