// File and text utilities: line-end conversion in blocks, the byte-window
// reader, the in-use test and the small text and system helpers.
#include "app/core/clock.h"
#include "app/core/fileutils.h"
#include "app/core/modTasks.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <random>

#include <sys/file.h>
#include <sys/stat.h>

namespace {

// Each test gets a fresh fixture and so its own temporary folder; read() returns "<missing>" for a
// file it cannot open, so a file that was never created cannot pass a comparison with empty
// content.
struct FileUtils : ::testing::Test {
    QTemporaryDir dir;
    QString path(const QString& name = "messages.txt") const { return dir.filePath(name); }
    static void write(const QString& p, const QByteArray& bytes) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    static QByteArray read(const QString& p) {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
};

// The rule written plainly: a LF not after a CR gets one.
QByteArray reference(const QByteArray& in) {
    // The i == 0 test covers an LF at the very start, which has no byte before it: "\n\n" gives
    // "\r\n\r\n", while "\r\n" is copied unchanged.
    QByteArray out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == '\n' && (i == 0 || in[i - 1] != '\r')) out += '\r';
        out += in[i];
    }
    return out;
}

} // namespace

TEST_F(FileUtils, ReplaceLineFeedOnMixedLineEndsAndBlockEdges) {
    struct Case {
        QByteArray in, out;
    };
    const Case cases[] = {
        {"a\nb\r\nc", "a\r\nb\r\nc"},
        {"\x61\x0a\x62\x0d\x0a\x63", "\x61\x0d\x0a\x62\x0d\x0a\x63"},
        {"a\rb\r", "a\rb\r"}, // a lone CR already ends a line
        {"\n\n", "\r\n\r\n"},
        {"\r\n\r\n", "\r\n\r\n"},
        {"\r\r\n\n\r", "\r\r\n\r\n\r"},
        {"no line end", "no line end"},
        {"", ""},
        {QByteArray("nul\0\xff\n", 6), QByteArray("nul\0\xff\r\n", 7)},
    };
    // Block sizes 1 to 3 put CR LF pairs across block edges; with a block of 1, the CR before an
    // LF always lies in the previous block, and 1000 holds each case whole.
    for (qint64 block : {1, 2, 3, 1000}) {
        for (const Case& c : cases) {
            write(path(), c.in);
            modLinux::ReplaceLineFeedInBlocks(path(), block);
            EXPECT_EQ(read(path()), c.out) << "block " << block << ": " << c.in.toHex().toStdString();
            EXPECT_FALSE(QFile::exists(path() + ".tmp"));
        }
    }
}

TEST_F(FileUtils, ReplaceLineFeedStreamsFilesLargerThanItsBlock) {
    QByteArray log;
    for (int i = 0; log.size() < 3 * modLinux::kLineFeedBlockSize + 17; ++i)
        log += "Dec 13 08:00:00 srv kernel: line " + QByteArray::number(i) + (i % 7 == 0 ? "\r\n" : "\n");
    // A CR LF pair split exactly at the first block's end.
    log[modLinux::kLineFeedBlockSize - 1] = '\r';
    // The CR becomes the last byte of the first block and the LF the first byte of the second.
    log[modLinux::kLineFeedBlockSize] = '\n';
    write(path(), log);
    QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    // A longer left-over of an interrupted run must not reach the result.
    write(path() + ".tmp", QByteArray(5 * modLinux::kLineFeedBlockSize, 'x'));

    // The stale ".tmp" is five blocks long, longer than the converted log, so any of its bytes
    // left past the new end would show in the comparison below.
    modLinux::ReplaceLineFeed(path());
    EXPECT_EQ(read(path()), reference(log));
    EXPECT_FALSE(QFile::exists(path() + ".tmp"));
    EXPECT_EQ(QFile::permissions(path()),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup);
}

TEST_F(FileUtils, ReplaceLineFeedOnRandomBytesMatchesThePlainRule) {
    // Dense CRs and LFs put pairs and runs across every kind of piece edge.
    std::mt19937 rng(7);
    // LF is listed twice, so about one byte in three is LF and one in six is CR; the fixed seed
    // gives the same bytes on every run.
    const char alphabet[] = {'\r', '\n', '\n', 'a', ' ', '\0'};
    QByteArray bytes(300000, Qt::Uninitialized);
    for (char& c : bytes)
        c = alphabet[rng() % sizeof alphabet];
    // The 300000 bytes fill 1000-byte blocks exactly but leave a short last block for 4093 and for
    // 65536.
    for (qint64 block : {1000, 4093, 65536}) {
        write(path(), bytes);
        modLinux::ReplaceLineFeedInBlocks(path(), block);
        EXPECT_EQ(read(path()), reference(bytes)) << "block " << block;
    }
}

TEST_F(FileUtils, ReplaceLineFeedMissingFileAndFailure) {
    modLinux::ReplaceLineFeed(path("new.txt"));
    EXPECT_EQ(read(path("new.txt")), QByteArray()); // a missing file is created, empty

    // An unreadable source fails with its identity and stays intact.
    write(path(), "a\nb\n");
    // The folder does not exist, so opening fails and the call throws; the file written just
    // before must be left as it was.
    EXPECT_THROW(modLinux::ReplaceLineFeed(dir.filePath("no/such/folder/x.txt")), std::exception);
    EXPECT_EQ(read(path()), QByteArray("a\nb\n"));
}

TEST_F(FileUtils, BinaryFileReadWindows) {
    QByteArray hundred;
    for (int i = 1; i <= 100; ++i)
        hundred += char(i);
    write(path(), hundred);
    struct Case {
        int start, count, first, last; // first..last are 1-based byte numbers; 0,0 = empty
    };
    // By these cases, start 0 takes the last count bytes, a negative count reads backward and ends
    // at start ({30, -30} gives bytes 1 to 30), and count 0 reads from start to the end.
    const Case cases[] = {{0, 10, 91, 100},  {5, -10, 1, 5},      {101, 5, 0, 0},  {50, 0, 50, 100},
                          {1, 1000, 1, 100}, {100, -1, 100, 100}, {101, -5, 0, 0}, {1, 1, 1, 1},
                          {-3, 0, 1, 100},   {30, -30, 1, 30}};
    for (const Case& c : cases) {
        const QByteArray expected = c.first ? hundred.mid(c.first - 1, c.last - c.first + 1) : QByteArray();
        EXPECT_EQ(modLinux::BinaryFileRead(path(), c.start, c.count), expected) << c.start << "," << c.count;
    }
    EXPECT_THROW(modLinux::BinaryFileRead(path(), 103, 5), std::exception); // past the end: invalid argument
    EXPECT_EQ(modLinux::BinaryFileRead(path("absent.txt"), 1, 10), QByteArray());
    EXPECT_TRUE(QFile::exists(path("absent.txt")));
}

TEST_F(FileUtils, FileInUse) {
    Clock::SetSpeedFactor(1000);
    write(path(), "log");
    EXPECT_FALSE(modFileRights::bFileInUse(path()));

    modTasks::TaskOptions options;
    options.stdinFile = path(); // the child holds the file open
    // The sleeping child holds the file open as its standard input; an id of 0 means no task was
    // started.
    const int32_t id = modTasks::StartTask("sleep", {"30"}, modTasks::kHidden, options);
    ASSERT_NE(id, 0);
    EXPECT_TRUE(modFileRights::bFileInUse(path()));
    modTasks::TerminateTask(id);
    EXPECT_FALSE(modFileRights::bFileInUse(path()));

    QFile locked(path());
    ASSERT_TRUE(locked.open(QIODevice::ReadOnly));
    ASSERT_EQ(::flock(locked.handle(), LOCK_EX), 0);
    EXPECT_TRUE(modFileRights::bFileInUse(path()));
    locked.close();

    // A path that does not exist is reported free and is created by the check, while a path in a
    // folder that does not exist counts as in use.
    EXPECT_FALSE(modFileRights::bFileInUse(path("fresh.txt")));
    EXPECT_TRUE(QFile::exists(path("fresh.txt")));
    EXPECT_TRUE(modFileRights::bFileInUse(dir.filePath("missing/folder.txt")));
    Clock::SetSpeedFactor(1);
}

TEST(TextUtils, TrimmersFoldersDatesAndWindows) {
    // TrimNull drops the first NUL and everything after it, which here includes the trailing
    // spaces.
    EXPECT_EQ(modMainbas::TrimNull(QString("/data/Logfiles") + QChar(0) + "   "), "/data/Logfiles");
    EXPECT_EQ(modMainbas::TrimCR("no carriage return"), "no carriage return");
    EXPECT_EQ(modMainbas::TrimCR("first\r\nsecond"), "first");
    // 40000 is past 32767, the largest signed 16-bit value.
    const QString longText = QString(40000, 'x') + QChar(0) + "tail"; // beyond 16-bit positions
    EXPECT_EQ(modMainbas::TrimNull(longText).size(), 40000);
    // A slash and each control character, here tab, LF, DEL, NUL and U+0085, each become one "_",
    // which gives five in a row; the backslash and "ö" stay.
    const std::pair<QString, QString> serverNames[] = {
        {QString::fromUtf8("web-01.Lab ö"), QString::fromUtf8("web-01.Lab ö")},
        {QString("lab/web\t\n\x7f") + QChar(0) + QChar(0x85) + "x\\y", "lab_web_____x\\y"},
        {".", "_"},       // the folder itself
        {"..", "__"},     // its parent
        {"...", "..."},   // an ordinary name in every folder
        {"../x", ".._x"}, // one name: the "/" is gone
        {"/..", "_.."},
        {".. ", ".. "},
        {".hidden", ".hidden"},
    };
    for (const auto& [server, part] : serverNames)
        EXPECT_EQ(modLinux::ServerFileNamePart(server), part) << server.toStdString();

    EXPECT_FALSE(modMainbas::GetWinDir().endsWith('/'));
    EXPECT_FALSE(modMainbas::GetSystemDir().endsWith('/'));
    EXPECT_EQ(modMainbas::NotepadExist(), !modMainbas::TextEditorProgram().isEmpty());

    // The short date pattern follows the default locale; setting the C locale at the end keeps
    // these locales out of later tests.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(modMainbas::GetSysShortDate(), "dd.mm.yy");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(modMainbas::GetSysShortDate(), "m/d/yy");
    QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
    EXPECT_EQ(modMainbas::GetSysShortDate(), "yyyy-mm-dd");
    QLocale::setDefault(QLocale::c());

    QWidget main;
    main.setObjectName("Mainfrm");
    // Object names match whatever the case of their letters.
    EXPECT_TRUE(modMainbas::FormLoaded("MAINFRM"));
    EXPECT_TRUE(modMainbas::FormLoaded("mainFrm"));
    EXPECT_FALSE(modMainbas::FormLoaded("frmLinuxEventProperties"));
}
