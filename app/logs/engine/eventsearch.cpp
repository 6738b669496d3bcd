/*
 * Case-insensitive text search and date matching over the bytes of an analysed log table, judged
 * by the characters the grid shows for each byte. A lookup table built once maps each byte to a
 * class, which is the smallest byte with the same case-folded character. TextMatcher turns a
 * needle into class bytes, and find compares the classes of the haystack against them. With SSE2,
 * when the first and last classes each hold at most two bytes, find screens sixteen start
 * positions at a time. cellContains picks the bytes of one field of a line and runs the matcher.
 * DateMatcher compares a syslog line's trimmed, lower-cased date with a wanted text.
 */
#include "app/logs/engine/eventsearch.h"

#include "app/logs/engine/text1252.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace logengine {
namespace {

// What the grid shows for each byte (the same as logtext::fromAnsi).
char16_t shownChar(uint8_t b) {
    // One byte is decoded through the grid's own conversion, so the search tables agree with what
    // the user sees.
    return logtext::fromAnsi(std::string_view(reinterpret_cast<const char*>(&b), 1)).at(0).unicode();
}

struct ByteTables {
    std::array<char16_t, 256> folded{};   // case-folded character of each byte
    // Two bytes match each other exactly when their cls entries are equal; for example, if 0x41
    // and 0x61 fold to the same character, both get class 0x41.
    std::array<uint8_t, 256> cls{};       // smallest byte of the same folded character
    std::array<char16_t, 256> lower{};    // lower-case character of each byte
    std::array<bool, 256> space{};        // white space as QString::trimmed sees it
    ByteTables() {
        for (int b = 0; b < 256; ++b) {
            const QChar c(shownChar(uint8_t(b)));
            folded[size_t(b)] = c.toCaseFolded().unicode();
            lower[size_t(b)] = c.toLower().unicode();
            space[size_t(b)] = c.isSpace();
        }
        for (int b = 0; b < 256; ++b) {
            int first = b;
            for (int o = 0; o < b; ++o)
                if (folded[size_t(o)] == folded[size_t(b)]) {
                    first = o;
                    break;
                }
            cls[size_t(b)] = uint8_t(first);
        }
    }
};

// A function-local static is initialised once, and C++11 makes that initialisation thread-safe for
// searches running on several cores.
const ByteTables& tables() {
    static const ByteTables t;
    return t;
}

} // namespace

uint8_t TextMatcher::classOf(uint8_t b) {
    return tables().cls[b];
}

TextMatcher::TextMatcher(const QString& needle) {
    const ByteTables& t = tables();
    needle_.reserve(size_t(needle.size()));
    // A needle character that no byte shows makes the needle impossible, and find then returns
    // npos for every haystack.
    for (QChar ch : needle) {
        const char16_t f = ch.toCaseFolded().unicode();
        int found = -1;
        for (int b = 0; b < 256 && found < 0; ++b)
            if (t.folded[size_t(b)] == f)
                found = t.cls[size_t(b)];
        if (found < 0) {
            possible_ = false;
            return;
        }
        needle_.push_back(char(found));
    }
    // An empty needle matches at offset 0 and needs no vector screen.
    if (needle_.empty())
        return;
    // The bytes of the first and the last character's class.
    auto members = [&](uint8_t cls, uint8_t out[2]) {
        int n = 0;
        for (int b = 0; b < 256; ++b)
            if (t.cls[size_t(b)] == cls) {
                if (n < 2)
                    out[n] = uint8_t(b);
                ++n;
            }
        if (n == 1)
            out[1] = out[0];
        return n <= 2;
    };
    const bool a = members(uint8_t(needle_.front()), first_);
    const bool z = members(uint8_t(needle_.back()), last_);
    vector_ = a && z;
}

size_t TextMatcher::find(std::string_view hay) const {
    if (!possible_)
        return std::string_view::npos;
    const size_t n = needle_.size();
    if (n == 0)
        return 0;
    if (hay.size() < n)
        return std::string_view::npos;
    const uint8_t* h = reinterpret_cast<const uint8_t*>(hay.data());
    const uint8_t* want = reinterpret_cast<const uint8_t*>(needle_.data());
    const auto& cls = tables().cls;
    // Checks only the middle positions 1..n-2, because callers have already compared the first and
    // last.
    auto verify = [&](const uint8_t* p) {
        for (size_t k = 1; k + 1 < n; ++k)
            if (cls[p[k]] != want[k])
                return false;
        return true;
    };
    // The earlier size check keeps this from wrapping below zero.
    const size_t lastStart = hay.size() - n;
    size_t i = 0;
#if defined(__SSE2__)
    if (vector_) {
        // Sixteen start positions at a time: the first and the last needle
        // character must both fit before the middle is compared.
        const __m128i f0 = _mm_set1_epi8(char(first_[0])), f1 = _mm_set1_epi8(char(first_[1]));
        const __m128i l0 = _mm_set1_epi8(char(last_[0])), l1 = _mm_set1_epi8(char(last_[1]));
        // The condition keeps all sixteen starts valid, so the second load ends at most at index
        // lastStart+n-1, the last byte of hay.
        for (; i + 15 <= lastStart; i += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + n - 1));
            const __m128i ma = _mm_or_si128(_mm_cmpeq_epi8(a, f0), _mm_cmpeq_epi8(a, f1));
            const __m128i mb = _mm_or_si128(_mm_cmpeq_epi8(b, l0), _mm_cmpeq_epi8(b, l1));
            unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(ma, mb)));
            while (mask) {
                const unsigned bit = unsigned(__builtin_ctz(mask));
                if (verify(h + i + bit))
                    return i + bit;
                mask &= mask - 1;
            }
        }
        // For example, with a hay of 40 bytes and n of 5, lastStart is 35 and the loop stops at i
        // of 32. Then j is 20, bits 0..11 (starts 20..31, already done) are cleared, and starts
        // 32..35 remain. Every start has been seen after this, so npos follows.
        if (i <= lastStart && lastStart >= 15) {
            // The last start positions: one more window ending at the last
            // one, without the positions already looked at.
            const size_t j = lastStart - 15;
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + j));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + j + n - 1));
            const __m128i ma = _mm_or_si128(_mm_cmpeq_epi8(a, f0), _mm_cmpeq_epi8(a, f1));
            const __m128i mb = _mm_or_si128(_mm_cmpeq_epi8(b, l0), _mm_cmpeq_epi8(b, l1));
            unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(ma, mb))) & ~((1u << (i - j)) - 1u);
            while (mask) {
                const unsigned bit = unsigned(__builtin_ctz(mask));
                if (verify(h + j + bit))
                    return j + bit;
                mask &= mask - 1;
            }
            return std::string_view::npos;
        }
    }
#endif
    // This scalar path runs without SSE2, when vector_ is false, or when there are fewer than
    // sixteen starts (lastStart < 15).
    for (; i <= lastStart; ++i)
        if (cls[h[i]] == want[0] && cls[h[i + n - 1]] == want[n - 1] && verify(h + i))
            return i;
    return std::string_view::npos;
}

bool cellContains(const EventTable& t, LineIndex line, Field f, const TextMatcher& m) {
    constexpr size_t npos = std::string_view::npos;
    // A line past the table counts as an empty cell, which matches only an empty needle.
    if (line >= t.lineCount())
        return m.find({}) != npos;
    const bool syslog = t.kind() == EventTable::Kind::Syslog;
    switch (f) {
    case Field::WholeLine: return m.find(t.rawLine(line)) != npos;
    case Field::Host:
        // Host and source exist only for parsed syslog records; any other line falls through to
        // the empty-cell test at the end.
        if (syslog && !t.record(line).empty())
            return m.find(t.hostText(t.record(line).host)) != npos;
        break;
    case Field::Source:
        if (syslog && !t.record(line).empty())
            return m.find(t.source(t.record(line).source).text) != npos;
        break;
    case Field::Message: {
        if (!syslog || t.record(line).empty())
            break;
        if (t.record(line).special())
            return m.find(t.cellText(line, f)) != npos;
        // Most lines hold the text nowhere: one search over the line's bytes
        // up to the next line's text (its end needs no finding first), and
        // the line is cut only when that finds something.
        const uint64_t from = t.record(line).pos();
        // The span ends at the next line's position, or at the end of the log for the last line;
        // std::max keeps it from going negative.
        const uint64_t to = line + 1 < t.lineCount() ? t.record(line + 1).pos() : t.log().size();
        size_t at = m.find(t.log().slice(from, std::max(from, to)));
        if (at == npos)
            return false;
        const std::string_view z = t.trimmedLine(line);
        // A hit that runs past the trimmed line's length is searched for again within the trimmed
        // line alone.
        if (at + m.size() > z.size() && (at = m.find(z)) == npos)
            return false;
        const std::string_view msg = modLinux::cutSyslogLine(z).message;
        if (msg.empty())
            return m.find({}) != npos;
        const size_t msgAt = size_t(msg.data() - z.data());
        // A hit inside the message part settles it; otherwise the message is searched on its own,
        // since a later hit may still lie in it.
        if (at >= msgAt && at + m.size() <= msgAt + msg.size())
            return true;
        return m.find(msg) != npos;
    }
    default: return m.find(t.cellText(line, f)) != npos;
    }
    return m.find({}) != npos;
}

DateMatcher::DateMatcher(const QString& lowerTrimmed) : wanted_(lowerTrimmed) {
    // Wanted texts longer than six characters never match.
    possible_ = wanted_.size() <= 6;
}

bool DateMatcher::matchesText(std::string_view date) const {
    if (!possible_)
        return false;
    const ByteTables& t = tables();
    size_t b = 0, e = date.size();
    while (b < e && t.space[uint8_t(date[b])])
        ++b;
    while (e > b && t.space[uint8_t(date[e - 1])])
        --e;
    // Each byte shows as one character, so the byte count can be compared with the character
    // count.
    if (qsizetype(e - b) != wanted_.size())
        return false;
    for (size_t k = 0; b + k < e; ++k)
        if (t.lower[uint8_t(date[b + k])] != wanted_.at(qsizetype(k)).unicode())
            return false;
    return true;
}

bool DateMatcher::matches(const EventTable& t, LineIndex line) const {
    // Non-syslog tables, lines past the end and unparsed lines count as an empty date.
    if (t.kind() != EventTable::Kind::Syslog || line >= t.lineCount() || t.record(line).empty())
        return matchesText({});
    const std::string_view z = t.trimmedLine(line);
    return matchesText(modLinux::syslogDate(z));
}

} // namespace logengine
