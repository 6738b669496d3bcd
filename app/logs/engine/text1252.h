#pragma once
// Log text is bytes in the Windows-1252 code page; these helpers are the one
// place where such bytes become Qt text or change case.
#include <QString>
#include <cstdint>
#include <string>
#include <string_view>

namespace logtext {

// Windows-1252 bytes to text. NUL and other C0 controls but TAB become the
// visible control pictures (U+2400...), and DEL becomes U+2421, so nothing
// vanishes on screen; toAnsi maps the pictures back to their bytes.
QString fromAnsi(std::string_view bytes);

// Display texts taken from a line are bounded: a line of many megabytes would
// otherwise be laid out in full at every repaint. Longer texts show their
// first kDisplayLimit characters and the cut mark; searching and copying
// still use the whole line.
inline constexpr qsizetype kDisplayLimit = 4000;
inline const QString kCutMark = QStringLiteral(" \u2026 [cut]");
QString displayCut(const QString& text);

// Text to Windows-1252 bytes ('?' for characters the code page lacks).
std::string toAnsi(const QString& text);

// Lower case as the code page defines it (A-Z, the accented capitals, and the
// few capitals of 0x8A-0x9F).
uint8_t lowerAnsi(uint8_t c);
std::string lowerAnsi(std::string_view bytes);

// ASCII-only case fold used by the fast sort keys and the red-row test.
inline uint8_t foldAscii(uint8_t c) {
    return (c >= 'A' && c <= 'Z') ? uint8_t(c | 0x20) : c;
}

// Removes the space character (only) at both ends.
std::string_view trimBlanks(std::string_view s);
QString trimBlanks(const QString& s);

} // namespace logtext
