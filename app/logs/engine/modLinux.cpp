/*
 * Cuts syslog lines into date, time, host, process and message by fixed columns, and turns a
 * process field into a source name and icon number. fnGetSource strips the path and then the
 * process id, while cutListLine lowercases first and strips the id before the path. The column
 * helpers in the header decide where the process starts, and cutSyslogLine and syslogMessage both
 * take the message after the first colon at or after column 16. containsErrorWord scans for error
 * words with an SSE2 pass over 16 positions at a time, then a byte loop for the rest.
 */
#include "app/logs/engine/modLinux.h"

#include "app/logs/engine/text1252.h"

#include <array>
#include <cstring>
#include <fstream>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace modLinux {

// Example: "/usr/sbin/sshd" gives "sshd"; "/usr/" stays "/usr/" because nothing follows its last
// slash.
std::string_view fnExcludePath(std::string_view s) {
    const size_t slash = s.rfind('/');
    if (slash == std::string_view::npos || slash + 1 == s.size())
        return s;
    return s.substr(slash + 1);
}

void excludePIDInto(std::string_view s, std::string& out) {
    out.clear();
    // Bracket mode needs both "[" and "]" somewhere in the text, in any order, and wins over
    // parentheses: "a(1)[2]" gives "a(1)".
    const bool brackets = s.find('[') != s.npos && s.find(']') != s.npos;
    const bool parens = !brackets && s.find('(') != s.npos && s.find(')') != s.npos;
    if (!brackets && !parens) {
        out.assign(s);
        return;
    }
    // Only digits between brackets go, along with the brackets themselves: "sshd[1234]" gives
    // "sshd", "x[ab1]" gives "xab".
    if (brackets) {
        bool inside = false;
        for (char c : s) {
            if (c == '[')
                inside = true;
            else if (c == ']')
                inside = false;
            else if (!inside || !(c >= '0' && c <= '9'))
                out.push_back(c);
        }
    } else {
        // Everything from "(" through the next ")" is skipped, with no count of nesting: "cron
        // (pam_unix)" gives "cron " and, after trimming, "cron".
        bool skipping = false;
        for (char c : s) {
            if (skipping) {
                if (c == ')')
                    skipping = false;
            } else if (c == '(') {
                skipping = true;
            } else {
                out.push_back(c);
            }
        }
    }
    // Trimming happens only in the two stripping modes; text without either pair has already been
    // returned untouched, blanks included.
    size_t e = out.size();
    while (e > 0 && out[e - 1] == ' ')
        --e;
    out.resize(e);
    size_t b = 0;
    while (b < out.size() && out[b] == ' ')
        ++b;
    out.erase(0, b);
}

std::string fnExcludePID(std::string_view s) {
    std::string out;
    excludePIDInto(s, out);
    return out;
}

// Path first, then id: "/usr/sbin/sshd[812]" becomes "sshd[812]" and then "sshd".
std::string fnGetSource(std::string_view s) {
    return fnExcludePID(fnExcludePath(s));
}

// True on any C2 or C3 byte anywhere in the text.
bool needsSpecialChars(std::string_view s) {
    return s.find('\xC2') != s.npos || s.find('\xC3') != s.npos;
}

std::string fnReplaceSpecialChars(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        const uint8_t c = uint8_t(s[i]);
        // A C3 followed by A4, BC or B6 becomes one byte and both input bytes are consumed; a C3
        // before any other byte, or as the last byte, is copied and its next byte is handled on
        // its own pass.
        if (c == 0xC3 && i + 1 < s.size()) {
            const uint8_t n = uint8_t(s[i + 1]);
            const uint8_t r = n == 0xA4 ? 0xE4 : n == 0xBC ? 0xFC : n == 0xB6 ? 0xF6 : 0;
            if (r) {
                out.push_back(char(r));
                ++i;
                continue;
            }
        }
        // Every C2 is dropped, wherever it stands.
        if (c == 0xC2)
            continue;
        out.push_back(char(c));
    }
    return out;
}

namespace {

bool contains(std::string_view s, std::string_view part) {
    return s.find(part) != s.npos;
}

} // namespace

// Substring tests let later entries override earlier ones: "pam_syslog" first matches "syslog"
// (72) and then "pam" (99), so 99 is returned; "rlogind" is kept off 94 by the login test and ends
// at 102.
int16_t fnSourceIcon(std::string_view s) {
    // Every test runs, in this order; the last one that holds decides.
    int16_t icon = kUnlistedSourceIcon;
    auto eq = [&](std::string_view t, int16_t n) {
        if (s == t)
            icon = n;
    };
    auto has = [&](std::string_view t, int16_t n) {
        if (contains(s, t))
            icon = n;
    };
    eq("sshd", 54);
    eq("audispd", 58);
    eq("auditd", 57);
    eq("cron", 59);
    eq("gconfd", 61);
    eq("hald", 64);
    eq("hal-resmgr", 65);
    has("ifup", 66);
    eq("ifdown", 67);
    eq("ifrenew", 68);
    eq("ifprobe", 69);
    eq("init", 70);
    eq("kdm", 63);
    eq("gdm", 62);
    eq("klogd", 71);
    eq("logger", 73);
    has("powersave", 74);
    eq("rchal", 75);
    eq("shadow", 76);
    eq("shutdown", 77);
    eq("smartd", 78);
    eq("su", 55);
    eq("sudo", 56);
    eq("suse_register", 79);
    has("firewall", 60);
    has("syslog", 72);
    eq("useradd", 80);
    eq("xinetd", 81);
    if (contains(s, "avahi") || contains(s, "resolv"))
        icon = 82;
    has("dhcp", 83);
    if (s == "caloggerd" || s == "cprocess")
        icon = 84;
    eq("crontab", 85);
    has("hpasm", 86);
    eq("cmanic", 87);
    eq("hpsmh", 89);
    // Each of these seven exact names gives 90.
    for (std::string_view t : {"cmastor", "cmaeventd", "cmaidad", "cmafcad", "cmaided", "cmascsid", "cmasasd"})
        eq(t, 90);
    eq("vcagentd", 91);
    eq("httpstkd", 92);
    eq("kernel", 93);
    if (contains(s, "login") && !contains(s, "rlogin"))
        icon = 94;
    eq("namcd", 95);
    eq("nmbd", 96);
    has("ntpd", 97);
    eq("openwbem", 98);
    has("pam", 99);
    eq("passwd", 100);
    eq("rcd", 101);
    has("rlogin", 102);
    has("rshd", 103);
    eq("smbd", 104);
    has("vmnet", 105);
    eq("zmd", 106);
    return icon;
}

// Returns an empty view for every other number, including the unlisted icon 52.
std::string_view fnSourceHeader(int16_t n) {
    switch (n) {
    case 54: return "Secure Shell Daemon";
    case 55: return "Super User";
    case 56: return "Super User Do";
    case 57: return "Audit Daemon";
    case 58: return "Audit Event Multiplexor";
    case 59: return "Cron Daemon";
    case 61: return "Gnome Configuration Daemon";
    case 95: return "Novell Account Management Caching Daemon";
    default: return {};
    }
}

// Reads the first line byte by byte up to the first CR or LF and skips leading blanks. It then
// takes a quoted field up to its closing quote, or to the line's end when there is none, or else
// the text before the first comma. Example: the line "Jan  5 10:00",x gives "Jan  5".
std::string fnFirstMessagesDateEntry(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::string line;
    char c;
    while (in.get(c) && c != '\n' && c != '\r')
        line.push_back(c);
    size_t i = 0;
    while (i < line.size() && line[i] == ' ')
        ++i;
    std::string field;
    if (i < line.size() && line[i] == '"') {
        const size_t close = line.find('"', i + 1);
        field = line.substr(i + 1, close == line.npos ? line.npos : close - i - 1);
    } else {
        const size_t comma = line.find(',', i);
        field = line.substr(i, comma == line.npos ? line.npos : comma - i);
    }
    return field.substr(0, 6);
}

namespace {

// Precondition: the bytes at i and i+1 fold to "er" or "fa", so any byte other than e at i is
// taken as f. OR-ing 0x20 maps only the matching capital onto each letter tested here. Each length
// test guards the reads after it: "error" needs 5 bytes from i, "failed" 6 and "failure" 7.
inline bool errorWordAt(const unsigned char* p, size_t n, size_t i) {
    auto lo = [&](size_t k) { return uint8_t(p[k] | 0x20); };
    if (lo(i) == 'e')
        return i + 5 <= n && lo(i + 1) == 'r' && lo(i + 2) == 'r' && lo(i + 3) == 'o' && lo(i + 4) == 'r';
    if (i + 6 > n || lo(i + 1) != 'a' || lo(i + 2) != 'i' || lo(i + 3) != 'l')
        return false;
    if (lo(i + 4) == 'e' && lo(i + 5) == 'd')
        return true;
    return i + 7 <= n && lo(i + 4) == 'u' && lo(i + 5) == 'r' && lo(i + 6) == 'e';
}

} // namespace

bool containsErrorWord(std::string_view s) {
    // Candidates are "er" and "fa" in any case; only they are checked further.
    const size_t n = s.size();
    // Five bytes is the length of the shortest word, "error".
    if (n < 5)
        return false;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i x20 = _mm_set1_epi8(0x20);
    const __m128i ce = _mm_set1_epi8('e'), cr = _mm_set1_epi8('r'), cf = _mm_set1_epi8('f'), ca = _mm_set1_epi8('a');
    // Each step pairs positions i..i+15 with their next bytes, so the loads reach p+i+16, and the
    // bound i+17 <= n keeps that in range. Example: n = 20 runs one step for i = 0 and leaves i =
    // 16 to the byte loop.
    for (; i + 17 <= n; i += 16) {
        const __m128i v0 = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), x20);
        const __m128i v1 = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1)), x20);
        const __m128i er = _mm_and_si128(_mm_cmpeq_epi8(v0, ce), _mm_cmpeq_epi8(v1, cr));
        const __m128i fa = _mm_and_si128(_mm_cmpeq_epi8(v0, cf), _mm_cmpeq_epi8(v1, ca));
        // Bit k of m is set where the pair at i+k folds to "er" or "fa"; the lowest set bit is
        // checked first, then cleared by m &= m - 1.
        unsigned m = unsigned(_mm_movemask_epi8(_mm_or_si128(er, fa)));
        while (m) {
            if (errorWordAt(p, n, i + unsigned(__builtin_ctz(m))))
                return true;
            m &= m - 1;
        }
    }
#endif
    // Finishes the positions the vector loop left, or the whole text without SSE2; the last pair
    // starts at n-2.
    for (; i + 1 < n; ++i) {
        const uint8_t c0 = p[i] | 0x20, c1 = p[i + 1] | 0x20;
        if (((c0 == 'e' && c1 == 'r') || (c0 == 'f' && c1 == 'a')) && errorWordAt(p, n, i))
            return true;
    }
    return false;
}

// Example: "Jan  5 10:00:00 srv1 sshd[12]: Accepted" gives date "Jan  5", time "10:00:00", host
// "srv1", process "sshd[12]" and message "Accepted".
SyslogFields cutSyslogLine(std::string_view z) {
    SyslogFields f;
    const size_t L = z.size();
    f.date = syslogDate(z);
    f.time = syslogTime(z);
    // The host runs from column 16 to the next blank; when there is none, or the blank sits at
    // column 16, it is the whole rest of the line.
    if (L >= 18) {
        std::string_view h = z.substr(16);
        const size_t b = h.find(' ');
        if (b != h.npos && b >= 1)
            h = h.substr(0, b);
        f.host = h;
    }
    // npos when no blank follows column 16 or the host is shorter than three characters; the
    // fields then stop at date, time and host.
    const size_t p = syslogProcessStart(z);
    if (p == z.npos)
        return f;
    std::string_view process = z.substr(p);
    if (process.empty())
        return f;
    f.hasProcess = true;
    const size_t colon = process.find(':');
    if (colon != process.npos) {
        f.colon = true;
        process = process.substr(0, colon);
        // The message starts after the first colon at or after column 16, which exists because the
        // process part holds one; without a colon f.message stays empty.
        const size_t c2 = z.find(':', 16);
        f.message = logtext::trimBlanks(z.substr(c2 + 1));
    }
    f.process = process;
    return f;
}

// Empty when the process part has no colon, as in cutSyslogLine; otherwise the same slice after
// the first colon from column 16.
std::string_view syslogMessage(std::string_view z) {
    const size_t p = syslogProcessStart(z);
    if (p == z.npos || p >= z.size() || z.find(':', p) == z.npos)
        return {};
    return logtext::trimBlanks(z.substr(z.find(':', 16) + 1));
}

std::string sourceOf(const SyslogFields& f) {
    if (!f.hasProcess)
        return "unknown";
    return fnGetSource(f.process);
}

bool cutListLine(std::string_view line, ListFields& out) {
    if (line.size() < 18)
        return false;
    // A blank at column 16 itself gives an empty host; out.host is a view into line, so line must
    // outlive out.
    const size_t p = line.find(' ', 16);
    if (p == line.npos)
        return false;
    out.host = line.substr(16, p - 16);
    const std::string_view rest = line.substr(p + 1);
    const size_t colon = rest.find(':');
    out.source.clear();
    // A colon at the very start of the rest gives no source. The text is lowercased, then loses
    // the id, then the path: "/usr/sbin/CRON[99]" becomes "/usr/sbin/cron[99]", "/usr/sbin/cron"
    // and "cron".
    if (colon != rest.npos && colon > 0) {
        std::string lower = logtext::lowerAnsi(rest.substr(0, colon));
        out.source = std::string(fnExcludePath(fnExcludePID(lower)));
    }
    return !out.host.empty() || !out.source.empty();
}

} // namespace modLinux
