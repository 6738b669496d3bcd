/*
 * Converts between Windows-1252 bytes and Qt text one character per byte, lowercases bytes through
 * a table built at compile time, and trims blanks. fromAnsi and toAnsi share kHigh for 0x80-0x9F
 * and the control-picture rule, so bytes shown as pictures map back to the same bytes.
 */
#include "app/logs/engine/text1252.h"

#include <array>

namespace logtext {
namespace {

// 0x80-0x9F of Windows-1252; the five unassigned bytes map to themselves.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Printable ASCII and 0xA0-0xFF keep their value as the code point, and TAB is the one C0 control
// left as is. Example: 0x00 gives U+2400 and 0x1B gives U+241B.
constexpr char16_t toUnicode(uint8_t c) {
    if (c < 0x20 && c != '\t')
        return char16_t(0x2400 + c);
    if (c == 0x7F)
        return char16_t(0x2421);
    if (c >= 0x80 && c < 0xA0)
        return kHigh[c - 0x80];
    return char16_t(c);
}

// Starts as the identity and lowers A-Z and 0xC0-0xDE by 32, leaving 0xD7 as is; four bytes of
// 0x80-0x9F are then set one by one.
struct LowerTable {
    std::array<uint8_t, 256> t{};
    constexpr LowerTable() {
        for (int i = 0; i < 256; ++i)
            t[i] = uint8_t(i);
        for (int i = 'A'; i <= 'Z'; ++i)
            t[i] = uint8_t(i + 32);
        for (int i = 0xC0; i <= 0xDE; ++i)
            if (i != 0xD7)
                t[i] = uint8_t(i + 32);
        t[0x8A] = 0x9A;
        t[0x8C] = 0x9C;
        t[0x8E] = 0x9E;
        t[0x9F] = 0xFF;
    }
};
constexpr LowerTable kLower;

} // namespace

// Example: a text of 4001 characters shows its first 4000 plus the cut mark; one of exactly 4000
// is shown whole.
QString displayCut(const QString& text) {
    return text.size() > kDisplayLimit ? text.left(kDisplayLimit) + kCutMark : text;
}

QString fromAnsi(std::string_view bytes) {
    // Each byte yields exactly one QChar, so the uninitialized buffer is filled completely.
    QString out(qsizetype(bytes.size()), Qt::Uninitialized);
    QChar* d = out.data();
    for (size_t i = 0; i < bytes.size(); ++i)
        d[i] = QChar(toUnicode(uint8_t(bytes[i])));
    return out;
}

std::string toAnsi(const QString& text) {
    std::string out;
    out.reserve(size_t(text.size()));
    for (QChar ch : text) {
        const char16_t u = ch.unicode();
        // ASCII and 0xA0-0xFF map back directly; code points 0x80-0x9F, including the five that
        // stand for themselves, go through the kHigh search.
        if (u < 0x80 || (u >= 0xA0 && u < 0x100)) {
            out.push_back(char(u));
            continue;
        }
        char b = '?';
        for (int i = 0; i < 32; ++i)
            if (kHigh[i] == u) {
                b = char(0x80 + i);
                break;
            }
        // Control pictures U+2400-U+241F return to their bytes and U+2421 to DEL; anything else
        // unmatched stays '?'.
        if (u >= 0x2400 && u < 0x2420)
            b = char(u - 0x2400);
        else if (u == 0x2421)
            b = '\x7F';
        out.push_back(b);
    }
    return out;
}

uint8_t lowerAnsi(uint8_t c) {
    return kLower.t[c];
}

std::string lowerAnsi(std::string_view bytes) {
    std::string out(bytes);
    for (char& c : out)
        c = char(kLower.t[uint8_t(c)]);
    return out;
}

// Returns a view into s, valid only as long as s; an all-blank text gives an empty view.
std::string_view trimBlanks(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && s[b] == ' ')
        ++b;
    while (e > b && s[e - 1] == ' ')
        --e;
    return s.substr(b, e - b);
}

QString trimBlanks(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && s[b] == QLatin1Char(' '))
        ++b;
    while (e > b && s[e - 1] == QLatin1Char(' '))
        --e;
    return s.mid(b, e - b);
}

} // namespace logtext
