// The scrambler: its arithmetic, the repeating key, round trips and values
// stored by earlier installations.
#include "app/core/ansi.h"
#include "app/core/modPassword.h"

#include <gtest/gtest.h>

using namespace modPassword;

namespace {
QString fromCodes(std::initializer_list<int> codes) {
    QByteArray b;
    for (int c : codes)
        b += char(c);
    return Ansi::ToText(b);
}
QByteArray codes(const QString& s) {
    return Ansi::FromText(s);
}
} // namespace

TEST(Scrambler, ArithmeticWrapsBy255) {
    EXPECT_EQ(addToIndex(200, 100), 45);
    EXPECT_EQ(GetOfIndex(45, 100), 200);
    EXPECT_EQ(addToIndex(100, 55), 155);
    EXPECT_EQ(GetOfIndex(155, 55), 100);
    EXPECT_EQ(addToIndex(200, 55), 255); // c + k = 255 stays 255
    EXPECT_EQ(addToIndex(200, 56), 1);   // c + k = 256 gives 1
    EXPECT_EQ(GetOfIndex(10, 56), 10 - 56 + 255);
    EXPECT_EQ(GetOfIndex(56, 56), 0);
}

TEST(Scrambler, KeyRepeatsEveryTenCharacters) {
    const std::vector<int16_t> key = {'8', 'R', 'k', 'W', 'o', 'P', '3', 'V', 'Y', '&'};
    EXPECT_EQ(VirtPos(1, key), '8');
    EXPECT_EQ(VirtPos(10, key), '&');
    EXPECT_EQ(VirtPos(11, key), '8');
    EXPECT_EQ(VirtPos(21, key), '8');
    EXPECT_EQ(VirtPos(1000002, key), 'R');

    // Every position of a 25-character text of code 1: code 1 + key code.
    const QByteArray scrambled = codes(
        EncodeString(fromCodes({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}),
                     kScramblerKey));
    ASSERT_EQ(scrambled.size(), 25);
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(uchar(scrambled[i]), uchar(kScramblerKey[i % 10].toLatin1() + 1)) << i;
}

TEST(Scrambler, KnownStoredValues) {
    // The default marker as earlier installations stored it in "Security",
    // worked out by hand from the key codes 56 82 107 87 111 80 51 86 89 38.
    const QString marker = "!RavavGivenKeyWickerTonal!";
    const QByteArray stored = codes(EncodeString(marker, kScramblerKey));
    const QByteArray expected =
        codes(fromCodes({89,  164, 204, 205, 208, 198, 122, 191, 207, 139, 166, 157, 208,
                         208, 198, 185, 150, 193, 190, 152, 140, 193, 217, 184, 219, 113}));
    EXPECT_EQ(stored, expected);
    EXPECT_EQ(DecodeString(Ansi::ToText(expected), kScramblerKey), marker);

    // A login record "10.0.0.5:root:pa:ss:22" read back from its stored bytes.
    const QString record = "10.0.0.5:root:pa:ss:22";
    EXPECT_EQ(DecodeString(EncodeString(record, kScramblerKey), kScramblerKey), record);
    EXPECT_EQ(codes(EncodeString("A", kScramblerKey)), QByteArray("y")); // 65 + 56 = 121
    // Codes that wrap: 200 + 56 = 256 -> 1, 200 + 82 -> 27, 200 + 107 -> 52.
    EXPECT_EQ(codes(EncodeString(fromCodes({200, 200, 200}), kScramblerKey)), QByteArray("\x01\x1b"
                                                                                         "4"));
    EXPECT_EQ(DecodeString(fromCodes({1, 27, 52}), kScramblerKey), fromCodes({200, 200, 200}));
}

TEST(Scrambler, RoundTripsEveryCodeFrom1To254AndEmptyText) {
    QByteArray all;
    for (int c = 1; c <= 254; ++c)
        all += char(c);
    const QString text = Ansi::ToText(all);
    const QString scrambled = EncodeString(text, kScramblerKey);
    EXPECT_EQ(scrambled.size(), text.size());
    EXPECT_EQ(DecodeString(scrambled, kScramblerKey), text);
    EXPECT_EQ(EncodeString("", kScramblerKey), "");
    EXPECT_EQ(DecodeString("", kScramblerKey), "");

    // Code 255 scrambles to the key code and comes back as 0.
    EXPECT_EQ(codes(EncodeString(fromCodes({255}), kScramblerKey)), QByteArray("8"));
    EXPECT_EQ(codes(DecodeString("8", kScramblerKey)), QByteArray(1, '\0'));
    // A character outside the code page counts as "?".
    EXPECT_EQ(codes(EncodeString(QString(QChar(0x4E2D)), kScramblerKey)), QByteArray(1, char(63 + 56)));
}

TEST(Scrambler, EmptyKeyFails) {
    EXPECT_ANY_THROW(EncodeString("abc", ""));
}
