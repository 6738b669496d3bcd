// Writes a realistic syslog: many hosts (names, short names and addresses),
// programs with paths and [pid]s, about 8 % error lines, CR LF line ends.
// With --varied the processes and messages are far less kind to a sort:
// tens of thousands of process names, messages from many templates with
// numbers and addresses early, long shared prefixes, words in random order,
// and now and then a very long line.
//   zhq_gensyslog <file> <lines> [--lf] [--varied]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A xorshift state with a fixed seed: the same arguments always produce the same file.
uint64_t g_state = 0x243F6A8885A308D3ull;
uint64_t rnd() {
    g_state ^= g_state << 13;
    g_state ^= g_state >> 7;
    g_state ^= g_state << 17;
    return g_state;
}
// n must be above zero; the result lies in 0 to n-1.
uint32_t pick(uint32_t n) {
    return uint32_t(rnd() % n);
}

const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// pid marks programs whose name is written with a [pid] after it.
struct Program {
    const char* name;
    bool pid;
};
const Program kPrograms[] = {
    {"sshd", true},           {"/usr/sbin/sshd", true},  {"CRON", true},          {"cron", true},
    {"/usr/sbin/cron", true}, {"kernel", false},         {"postfix/smtpd", true}, {"postfix/qmgr", true},
    {"postfix/cleanup", true}, {"su", false},            {"sudo", false},         {"systemd", true},
    {"dhclient", true},       {"ntpd", true},            {"smartd", true},        {"named", true},
    {"crond(pam_unix)", true}, {"avahi-daemon", true},   {"nmbd", true},          {"smbd", true},
    {"dbus-daemon", true},    {"NetworkManager", true},  {"rsyslogd", true},      {"auditd", true},
    {"xinetd", true},         {"hald", true},            {"ifup", false},         {"logger", false},
    {"snmpd", true},          {"httpd", true},           {"mysqld", true},        {"named", true},
};
const char* kMessages[] = {
    "Accepted publickey for admin from 10.1.2.3 port 52144 ssh2",
    "pam_unix(sshd:session): session opened for user root by (uid=0)",
    "pam_unix(sshd:session): session closed for user root",
    "(root) CMD (/usr/lib64/sa/sa1 1 1)",
    "connect from unknown[192.168.10.44]",
    "disconnect from unknown[192.168.10.44] ehlo=1 mail=1 rcpt=1 data=1 quit=1 commands=5",
    "B3F2C1A0: message-id=<20231011123456.12345@mail.example.org>",
    "Started Session 4711 of user admin.",
    "DHCPREQUEST on eth0 to 10.0.0.1 port 67",
    "synchronized to 10.0.0.5, stratum 2",
    "Device: /dev/sda, SMART Usage Attribute: 194 Temperature_Celsius changed from 64 to 63",
    "client 10.2.3.4#53211: query: www.example.com IN A + (10.0.0.53)",
    "TCP: request_sock_TCP: Possible SYN flooding on port 80. Sending cookies.",
    "eth0: link up, 1000Mbps, full-duplex",
    "Joining mDNS multicast group on interface eth0.IPv4 with address 10.0.0.17.",
    "audit: type=1400 audit(1697012345.123:456): apparmor=\"STATUS\" operation=\"profile_load\"",
};
const char* kErrors[] = {
    "error: PAM: Authentication failure for illegal user guest from 203.0.113.9",
    "Failed password for invalid user oracle from 198.51.100.7 port 40022 ssh2",
    "I/O error, dev sdb, sector 1953525168",
    "warning: connect to 127.0.0.1:10024: Connection refused (failure)",
    "Job for nginx.service failed because the control process exited with error code.",
    "ERROR: could not open relation with OID 16384",
};

// Words for messages that share nothing but their vocabulary.
std::string word(uint32_t i) {
    // Writes i in base 20, one syllable per digit, lowest digit first. word(0) is "ka", word(20)
    // is "kalo" (digits 0 then 1), and word(21) is "lolo". Different numbers therefore give
    // different words.
    static const char* syll[] = {"ka", "lo", "mer", "tin", "sa", "vo", "rel", "qu", "ix", "den", "bar", "pho",
                                 "ul", "gra", "ne", "st", "or", "zy", "cha", "we"};
    std::string w;
    do {
        w += syll[i % 20];
        i /= 20;
    } while (i);
    return w;
}

// First octet 1 to 223, last octet 1 to 254, the middle two 0 to 255.
std::string address() {
    return std::to_string(1 + pick(223)) + "." + std::to_string(pick(256)) + "." + std::to_string(pick(256)) +
           "." + std::to_string(1 + pick(254));
}

std::string variedProcess() {
    char b[96];
    // Cases 0 to 4 each come with one chance in ten. The other half fall back to the fixed program
    // list, whose pids reach up to 4,000,099 rather than 32,099.
    switch (pick(10)) {
    case 0: std::snprintf(b, sizeof b, "kworker/u%u:%u", 2 * (1 + pick(32)), pick(200)); return b;
    case 1: std::snprintf(b, sizeof b, "svc-%s-%u[%u]", word(pick(400)).c_str(), pick(5), 100 + pick(4000000)); return b;
    case 2: std::snprintf(b, sizeof b, "/opt/%s/bin/%s[%u]", word(pick(30)).c_str(), word(pick(100)).c_str(), 100 + pick(4000000)); return b;
    case 3: std::snprintf(b, sizeof b, "python3.%u[%u]", 6 + pick(7), 100 + pick(4000000)); return b;
    case 4: std::snprintf(b, sizeof b, "java(%s)[%u]", word(pick(2000)).c_str(), 100 + pick(4000000)); return b;
    default: {
        const Program& p = kPrograms[pick(sizeof kPrograms / sizeof *kPrograms)];
        if (p.pid) std::snprintf(b, sizeof b, "%s[%u]", p.name, 100 + pick(4000000));
        else std::snprintf(b, sizeof b, "%s", p.name);
        return b;
    }
    }
}

std::string variedMessage() {
    char b[512];
    // Nine templates share 9 of 14 chances and mostly put numbers or addresses in their first
    // words. The remaining 5 in 14 build free word lists.
    switch (pick(14)) {
    case 0: std::snprintf(b, sizeof b, "pam_unix(sshd:session): session opened for user %s by (uid=%u)", word(pick(50000)).c_str(), pick(70000)); break;
    case 1: std::snprintf(b, sizeof b, "pam_unix(sshd:session): session closed for user %s", word(pick(50000)).c_str()); break;
    case 2: std::snprintf(b, sizeof b, "%s - - \"GET /api/v%u/items/%u?page=%u HTTP/1.1\" %u %u", address().c_str(), 1 + pick(3), pick(10000000), pick(100), 200 + pick(4) * 100, pick(100000)); break;
    case 3: std::snprintf(b, sizeof b, "[%u.%06u] usb %u-%u: new high-speed USB device number %u using xhci_hcd", pick(9000000), pick(1000000), 1 + pick(4), 1 + pick(8), pick(128)); break;
    case 4: std::snprintf(b, sizeof b, "%u packets dropped on eth%u after %u ms", pick(1000000), pick(4), pick(100000)); break;
    case 5: std::snprintf(b, sizeof b, "%08X: to=<%s@%s.example.org>, relay=%s[%s]:25, delay=%u.%u, status=sent", unsigned(rnd()), word(pick(100000)).c_str(), word(pick(500)).c_str(), word(pick(500)).c_str(), address().c_str(), pick(100), pick(10)); break;
    case 6: std::snprintf(b, sizeof b, "Connection from %s port %u on %s port 22 rdomain \"\"", address().c_str(), 1024 + pick(64000), address().c_str()); break;
    case 7: std::snprintf(b, sizeof b, "Started Session %u of User %s.", pick(100000000), word(pick(50000)).c_str()); break;
    case 8: std::snprintf(b, sizeof b, "audit: type=%u audit(%u.%03u:%u): apparmor=\"DENIED\" operation=\"open\" profile=\"%s\" name=\"/var/lib/%s/%s\"", 1300 + pick(200), 1690000000 + pick(30000000), pick(1000), pick(1000000), word(pick(3000)).c_str(), word(pick(3000)).c_str(), word(pick(100000)).c_str()); break;
    default: {
        // Words in random order: messages with many distinct prefixes.
        std::string m;
        // 3 to 12 words. The first comes from 3000 words, which keeps prefixes shared; the rest
        // come from 60000. About one gap in six is ", " and one word in eight gets "=number".
        const uint32_t n = 3 + pick(10);
        for (uint32_t i = 0; i < n; ++i) {
            if (i) m += pick(6) ? " " : ", ";
            m += word(pick(i == 0 ? 3000 : 60000));
            if (pick(8) == 0) m += "=" + std::to_string(pick(100000));
        }
        // One such message in 100000 gets 2000 to 21999 extra characters. That is still below the
        // 64 KiB the writer keeps free.
        if (pick(100000) == 0) m += std::string(2000 + pick(20000), 'x'); // a very long line now and then
        return m;
    }
    }
    return b;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <file> <lines> [--lf] [--varied]\n", argv[0]);
        return 2;
    }
    // A count that is not a number reads as 0 and gives an empty file.
    const uint64_t lines = std::strtoull(argv[2], nullptr, 10);
    bool lf = false, varied = false;
    for (int i = 3; i < argc; ++i) {
        lf |= std::strcmp(argv[i], "--lf") == 0;
        varied |= std::strcmp(argv[i], "--varied") == 0;
    }
    FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    // Sixty entries in four kinds. Every fourth slot alternates between "gw" (8 times) and
    // "Mailhub" (7 times), so there are only 47 distinct names and those two short names appear
    // most often.
    std::vector<std::string> hosts;
    for (int i = 0; i < 60; ++i) {
        char b[64];
        switch (i % 4) {
        case 0: std::snprintf(b, sizeof b, "web%02d", i); break;
        case 1: std::snprintf(b, sizeof b, "10.%d.%d.%d", i % 7, i * 3 % 250, i * 11 % 250 + 1); break;
        case 2: std::snprintf(b, sizeof b, "db-cluster-node-%d.prod.example.org", i); break;
        default: std::snprintf(b, sizeof b, "%s", i % 8 == 3 ? "gw" : "Mailhub"); break;
        }
        hosts.emplace_back(b);
    }
    // Lines collect in a 4 MiB buffer that is written out in large blocks.
    std::vector<char> buf(1 << 22);
    size_t used = 0;
    // Starts at October 1, midnight (month is an index into kMonths).
    int month = 9, day = 1, h = 0, m = 0, s = 0;
    for (uint64_t n = 0; n < lines; ++n) {
        // The second advances on about one line in four, so about four lines share each time
        // stamp. Days run 1 to 28 before the month turns, and December wraps to January.
        if (pick(4) == 0 && ++s == 60) {
            s = 0;
            if (++m == 60) {
                m = 0;
                if (++h == 24) {
                    h = 0;
                    if (++day == 29) {
                        day = 1;
                        month = (month + 1) % 12;
                    }
                }
            }
        }
        const Program& p = kPrograms[pick(sizeof kPrograms / sizeof *kPrograms)];
        // About 8 % of lines take an error text, in either mode.
        const bool err = pick(100) < 8;
        std::string variedText;
        // variedText owns the generated message, so msg stays valid until the line is formatted
        // below.
        const char* msg = err ? kErrors[pick(sizeof kErrors / sizeof *kErrors)]
                              : varied ? (variedText = variedMessage()).c_str()
                                       : kMessages[pick(sizeof kMessages / sizeof *kMessages)];
        char proc[96];
        if (varied)
            std::snprintf(proc, sizeof proc, "%s", variedProcess().c_str());
        else if (p.pid)
            std::snprintf(proc, sizeof proc, "%s[%u]", p.name, 100 + pick(32000));
        else
            std::snprintf(proc, sizeof proc, "%s", p.name);
        // The buffer is flushed whenever less than 64 KiB is left. That exceeds the longest
        // possible line, so snprintf always has room for a whole line.
        if (buf.size() - used < 65536) {
            std::fwrite(buf.data(), 1, used, out);
            used = 0;
        }
        // The day is padded with a blank as in syslog ("Oct  1 00:00:00"). The line end is CR LF
        // unless --lf is given.
        used += size_t(std::snprintf(buf.data() + used, buf.size() - used, "%s %2d %02d:%02d:%02d %s %s: %s%s",
                                     kMonths[month], day, h, m, s, hosts[pick(uint32_t(hosts.size()))].c_str(),
                                     proc, msg, lf ? "\n" : "\r\n"));
    }
    std::fwrite(buf.data(), 1, used, out);
    // A failure to close, and so to write out the last data, makes the exit code 1.
    return std::fclose(out) == 0 ? 0 : 1;
}
