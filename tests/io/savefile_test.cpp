// Replacing a file on a full disk: every way of writing it fails, says why,
// and leaves the file as it was; with room again the same calls replace it.
#include "platform/io/savefile.h"
#include "support/smalldisk.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace {

// A missing file reads as "<missing>", so a deleted target differs from any content, the empty one
// included.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Writes `bytes` in `pieces` writes through a QSaveFile and commits it;
// `flushFirst` asks for the buffer to go out before the commit.
bool streamed(const QString& path, const QByteArray& bytes, int pieces, bool flushFirst, QString* error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    // Integer division, so the sizes used here divide evenly: 4000 / 40 gives 100-byte pieces. A
    // short write returns before commit, and the uncommitted QSaveFile then discards its temporary
    // file.
    const qsizetype piece = bytes.size() / pieces;
    for (int i = 0; i < pieces; ++i)
        if (file.write(bytes.mid(i * piece, piece)) != piece) return false;
    if (flushFirst) file.flush();
    return platform::io::commitSaveFile(file, error);
}

// For each way of saving: 72 old bytes are written while there is room, then the disk is filled.
// The save must fail with the system's "No space left on device" text and leave the old bytes and
// only filler and saved.txt behind. After the disk is emptied, the same call must replace the
// file.
TEST(SaveFile, AFullDiskKeepsTheOldFileAndRoomReplacesIt) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath("small");
    zhqtest::SmallDisk disk(folder, 64);
    if (!disk.skipReason().isEmpty()) GTEST_SKIP() << disk.skipReason().toStdString();
    const QString target = folder + "/saved.txt";
    const QByteArray old(72, 'o');

    using Save = std::function<bool(const QByteArray&, QString*)>;
    const Save whole = [&](const QByteArray& bytes, QString* error) {
        return platform::io::saveFile(target, bytes, error);
    };
    const struct {
        const char* name;
        qsizetype size;
        Save save;
    } cases[] = {
        {"100 bytes at once", 100, whole},
        {"4,000 bytes at once", 4000, whole},
        {"more than the write buffer at once", 40000, whole},
        {"4,000 bytes in 40 writes", 4000,
         [&](const QByteArray& bytes, QString* error) { return streamed(target, bytes, 40, false, error); }},
        {"100 bytes flushed before the commit", 100,
         [&](const QByteArray& bytes, QString* error) { return streamed(target, bytes, 1, true, error); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied first so the old content can be written before the disk is filled.
        disk.empty();
        {
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(file.write(old), old.size());
        }
        disk.fill();
        QString error;
        EXPECT_FALSE(c.save(QByteArray(c.size, 'n'), &error));
        EXPECT_TRUE(error.contains("No space left on device")) << error.toStdString();
        EXPECT_EQ(readAll(target), old);
        // Hidden files are listed too, so a leftover dot-named temporary file would also fail the
        // check.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList({"filler", "saved.txt"}))
            << "no temporary file left";

        disk.empty();
        const QByteArray fresh(c.size, 'r');
        error.clear();
        EXPECT_TRUE(c.save(fresh, &error)) << error.toStdString();
        EXPECT_EQ(readAll(target), fresh);
    }
}

} // namespace
