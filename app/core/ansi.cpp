/*
 * Converts between Windows-1252 bytes and QString text one unit at a time. CharOf and CodeOf map
 * single values through kHigh for 0x80..0x9F, and ToText and FromText apply them to whole buffers,
 * so the output length always equals the input length.
 */
#include "app/core/ansi.h"

#include <array>

namespace Ansi {
namespace {

// 0x80..0x9F of Windows-1252; the undefined five keep their own value.
constexpr std::array<char16_t, 32> kHigh = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                            0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

} // namespace

QChar CharOf(unsigned char code) {
    // Only 0x80..0x9F differ from Latin-1; for example, code 0x85 reads kHigh[5].
    if (code >= 0x80 && code <= 0x9F) return QChar(kHigh[code - 0x80]);
    return QChar(code);
}

unsigned char CodeOf(QChar c) {
    const char16_t u = c.unicode();
    // Here the Unicode value is the byte itself. Other values are scanned in the table, so U+0080,
    // which is absent from it, gives 63, as does any character above 0xFF that the table lacks.
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return static_cast<unsigned char>(u);
    for (size_t i = 0; i < kHigh.size(); ++i)
        if (kHigh[i] == u) return static_cast<unsigned char>(0x80 + i);
    return 63;
}

QString ToText(QByteArrayView bytes) {
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        out[i] = CharOf(static_cast<unsigned char>(bytes[i]));
    return text;
}

QByteArray FromText(QStringView text) {
    QByteArray bytes(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        bytes[i] = static_cast<char>(CodeOf(text[i]));
    return bytes;
}

} // namespace Ansi
