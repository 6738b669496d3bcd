// The bounded reader of command output: line ends, the text's encoding, and
// the cuts by line length, line count and bytes.
#include "app/remote/textlines.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class TextLinesTest : public ::testing::Test {
protected:
    modLinux::TextLines read(const QByteArray& bytes) {
        const QString path = dir_.filePath(QStringLiteral("out.txt"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        return modLinux::ReadBoundedTextLines(path);
    }

private:
    QTemporaryDir dir_;
};

TEST_F(TextLinesTest, LineEndsAndEncoding) {
    const struct {
        QByteArray bytes;
        QStringList lines;
        bool endsInLineFeed;
    } cases[] = {
        {"a\nb\n", {"a", "b"}, true},
        {"a\r\nb\r\n", {"a", "b"}, false},
        {"a\rb\r", {"a", "b"}, false},
        {"a\nb", {"a", "b"}, false},
        {"a\r\n\n", {"a", ""}, true},
        {"a\r\r\n", {"a", ""}, false},
        {"\n", {""}, true},
        {"", {}, false},
        // UTF-8, else Windows-1252.
        {"caf\xC3\xA9\n", {QString::fromUtf8("caf\xC3\xA9")}, true},
        {"caf\xE9\n", {QString::fromUtf8("caf\xC3\xA9")}, true},
        // Valid UTF-8 but for a character the file leaves unfinished at its end.
        {"caf\xC3\xA9 \xE2\x82", {QString::fromUtf8("caf\xC3\x83\xC2\xA9 \xC3\xA2\xE2\x80\x9A")}, false},
        {"\xC3", {QString::fromUtf8("\xC3\x83")}, false},
    };
    for (const auto& c : cases) {
        const modLinux::TextLines got = read(c.bytes);
        EXPECT_EQ(got.lines, c.lines) << c.bytes.toStdString();
        EXPECT_EQ(got.endsInLineFeed, c.endsInLineFeed) << c.bytes.toStdString();
        EXPECT_FALSE(got.cut || got.linesCut) << c.bytes.toStdString();
    }
}

// A long line keeps 64 Ki code points: a character outside the BMP is one,
// and none is cut in two.
TEST_F(TextLinesTest, LongLinesAreCutBetweenCodePoints) {
    const QByteArray emoji = "\xF0\x9F\x98\x80"; // U+1F600, two UTF-16 units
    QByteArray line = "x";
    for (int i = 0; i < modLinux::kTextLineLimit + 10; ++i) line += emoji;
    const modLinux::TextLines got = read(line + "\nnext\n");
    ASSERT_EQ(got.lines.size(), 2);
    QString kept = QStringLiteral("x");
    for (int i = 0; i < modLinux::kTextLineLimit - 1; ++i) kept += QString::fromUtf8(emoji);
    EXPECT_EQ(got.lines[0], kept + QLatin1String(modLinux::kCutLineMark));
    EXPECT_EQ(got.lines[1], "next");
    // Exactly the limit is no cut.
    EXPECT_EQ(read(line.left(1 + 4 * (modLinux::kTextLineLimit - 1))).lines,
              QStringList{QString::fromUtf8(line.left(1 + 4 * (modLinux::kTextLineLimit - 1)))});
}

// More lines than the count bound: the first ones are kept and the cut is
// reported; exactly the bound is no cut, whatever ends the last line.
TEST_F(TextLinesTest, LineCountIsBounded) {
    const qsizetype n = modLinux::kTextLineCountLimit;
    const struct {
        QByteArray bytes;
        bool linesCut;
        bool endsInLineFeed;
    } cases[] = {
        {QByteArray(n, '\n'), false, true},
        {QByteArray(n, '\n') + "tail", true, false},
        {QByteArray(n, '\n') + "\n", true, false},
        {QByteArray("x\r\n").repeated(n), false, false},
        // 20 MiB of bare line feeds: bounded by bytes and by lines.
        {QByteArray(20 << 20, '\n'), true, false},
    };
    for (const auto& c : cases) {
        const modLinux::TextLines got = read(c.bytes);
        EXPECT_EQ(got.lines.size(), n);
        EXPECT_EQ(got.linesCut, c.linesCut);
        EXPECT_EQ(got.endsInLineFeed, c.endsInLineFeed);
        EXPECT_EQ(got.cut, c.bytes.size() > modLinux::kTextReadLimit);
    }
}

} // namespace
