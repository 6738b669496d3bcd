// Field rules of a syslog line and the known-source table.
#include "app/logs/engine/modLinux.h"
#include "app/logs/engine/eventtable.h"

#include <gtest/gtest.h>

using namespace modLinux;

// The expectations show that fnExcludePath keeps what follows the last slash. A name with no
// slash, an empty one, or one ending in a slash (nothing after it) comes back whole. fnExcludePID
// drops square brackets and digits wherever they stand, so "foo[ab1]" keeps its letters as
// "fooab". It also drops a bracketed part in round brackets together with the blanks.
TEST(Fields, ExcludePathAndPid) {
    EXPECT_EQ(fnExcludePath("/usr/sbin/sshd[2345]"), "sshd[2345]");
    EXPECT_EQ(fnExcludePath("kernel"), "kernel");
    EXPECT_EQ(fnExcludePath("dir/"), "dir/");
    EXPECT_EQ(fnExcludePath(""), "");
    EXPECT_EQ(fnExcludePID("sshd[1234]"), "sshd");
    EXPECT_EQ(fnExcludePID("foo[ab1]"), "fooab");
    EXPECT_EQ(fnExcludePID(" crond(pam_unix) "), "crond");
    EXPECT_EQ(fnExcludePID(" plain "), " plain ");  // untouched, not even trimmed
    EXPECT_EQ(fnExcludePID("]x["), "x");
}

// fnGetSource cuts the path and then the bracketed number, but keeps a part in round brackets,
// unlike fnExcludePID on its own. A real process named "unknown" gives the same result as the
// fallback for a line with no process.
TEST(Fields, GetSourceExamples) {
    EXPECT_EQ(fnGetSource("/usr/sbin/sshd[2345]"), "sshd");
    EXPECT_EQ(fnGetSource("postfix/smtpd[99]"), "smtpd");
    EXPECT_EQ(fnGetSource("kernel"), "kernel");
    EXPECT_EQ(fnGetSource("crond(pam_unix)[77]"), "crond(pam_unix)");
    EXPECT_EQ(fnGetSource("unknown[12]"), "unknown");
}

TEST(Fields, ReplaceSpecialChars) {
    // Any lone "\xC2" byte is dropped, as the second case shows, while some two-byte pairs shrink
    // to one byte.
    EXPECT_EQ(fnReplaceSpecialChars("M\xC3\xA4rz \xC3\xBC\xC3\xB6"), "M\xE4rz \xFC\xF6");
    EXPECT_EQ(fnReplaceSpecialChars("21\xC2\xB0" "C"), "21\xB0" "C");
    EXPECT_EQ(fnReplaceSpecialChars("\xC3\x84\xC3\x9F"), "\xC3\x84\xC3\x9F");  // capitals and sharp s stay
    // Trace: "\xC3\xC2\xA4" has no pair to replace, so nothing changes until the "\xC2" is
    // dropped. That leaves "\xC3\xA4", which is not looked at again.
    EXPECT_EQ(fnReplaceSpecialChars("\xC3\xC2\xA4"), "\xC3\xA4");               // removal comes last
}

TEST(Fields, SourceIcons) {
    // An unknown name, a name in a different case such as "Sshd" and the empty name all get 52. So
    // the lookup is exact and case-sensitive, and 52 is what any miss returns.
    const std::pair<const char*, int> cases[] = {
        {"sshd", 54},       {"Sshd", 52},       {"ifup-route", 66},  {"ifdown-route", 52}, {"dhcpcd-resolv", 83},
        {"in.rlogind", 102}, {"sshd-login", 94}, {"spamd", 99},       {"ntpdate", 97},      {"vmnet-dhcpd", 105},
        {"syslog-ng", 72},  {"cron", 59},       {"crond", 52},       {"crontab", 85},      {"", 52},
        {"su", 55},         {"cmasasd", 90},    {"kernel", 93},      {"zmd", 106},         {"avahi-daemon", 82}};
    // Streaming the name after the check marks which case failed.
    for (auto [src, icon] : cases)
        EXPECT_EQ(fnSourceIcon(src), icon) << src;
    EXPECT_EQ(fnSourceHeader(54), "Secure Shell Daemon");
    EXPECT_EQ(fnSourceHeader(95), "Novell Account Management Caching Daemon");
    // Icon 106 belongs to "zmd" above, yet it has no header text, so icon numbers and headers are
    // not matched one to one.
    for (int16_t n : {52, 53, 60, 106})
        EXPECT_EQ(fnSourceHeader(n), "") << n;
}

TEST(Fields, ErrorWords) {
    // Matching ignores case, and "Failed" and "failure" count, but the shorter stems "erro",
    // "fail" and "faile" do not.
    EXPECT_TRUE(containsErrorWord("disk ERROR"));
    EXPECT_TRUE(containsErrorWord("Failed password"));
    EXPECT_TRUE(containsErrorWord("auth failure"));
    EXPECT_FALSE(containsErrorWord("erro fail faile"));
    EXPECT_FALSE(containsErrorWord(""));
}

TEST(Fields, CutLines) {
    struct Case {
        const char* line;
        const char* date;
        const char* time;
        const char* host;
        const char* process;
        const char* message;
        const char* source;
    };
    // The cases show these rules. A host of one or two characters leaves the process and message
    // empty. A line with no colon puts all of its rest into the process. The message starts after
    // the first colon following the time, while the process runs from the blank after the host to
    // the next colon. A host with a colon therefore shifts only the message.
    const Case cases[] = {
        {"Oct 11 22:14:15 mybox /usr/sbin/sshd[2345]: Accepted password", "Oct 11", "22:14:15", "mybox",
         "/usr/sbin/sshd[2345]", "Accepted password", "sshd"},
        {"Oct 11 22:14:15 ab sshd[1]: x", "Oct 11", "22:14:15", "ab", "", "", "unknown"},   // 2-char host
        {"Oct 11 22:14:15 a sshd[1]: x", "Oct 11", "22:14:15", "a", "", "", "unknown"},     // 1-char host
        {"Oct  1 00:00:00 10.0.0.1 kernel: eth0 up", "Oct  1", "00:00:00", "10.0.0.1", "kernel", "eth0 up", "kernel"},
        {"Oct 11 22:14:15 host no colon here", "Oct 11", "22:14:15", "host", "no colon here", "", "no colon here"},
        {"Oct 11 22:14:15 h:st1 prog: msg", "Oct 11", "22:14:15", "h:st1", "prog", "st1 prog: msg", "prog"},
        {"Oct", "", "", "", "", "", "unknown"},
        {"Oct 11 22:14:15 onlyhostnoblank", "Oct 11", "22:14:15", "onlyhostnoblank", "", "", "unknown"},
        {"Oct 11 22:14:15 host unknown[12]: hello", "Oct 11", "22:14:15", "host", "unknown[12]", "hello", "unknown"},
    };
    for (const Case& c : cases) {
        const SyslogFields f = cutSyslogLine(c.line);
        EXPECT_EQ(f.date, c.date) << c.line;
        EXPECT_EQ(f.time, c.time) << c.line;
        EXPECT_EQ(f.host, c.host) << c.line;
        EXPECT_EQ(f.process, c.process) << c.line;
        EXPECT_EQ(f.message, c.message) << c.line;
        // The single-field helpers must give the same results as the full cut on every line.
        EXPECT_EQ(syslogProcess(c.line), f.process) << c.line;
        EXPECT_EQ(syslogMessage(c.line), f.message) << c.line;
        // sourceOf falls back to "unknown" whenever the process is empty.
        EXPECT_EQ(sourceOf(f), c.source) << c.line;
    }
}

TEST(Fields, FileSizeTexts) {
    EXPECT_EQ(logengine::fileSizeText(1536), "1.5 KB");
    // Exactly 1 MiB still counts in KB (1048576 / 1024 = 1024.0). 2500000 / 1048576 = 2.384 shows
    // as "2.38", so KB use one decimal and MB two. The optional second argument is the decimal
    // separator.
    EXPECT_EQ(logengine::fileSizeText(1048576), "1024.0 KB");
    EXPECT_EQ(logengine::fileSizeText(2500000), "2.38 MB");
    EXPECT_EQ(logengine::fileSizeText(0), "0.0 KB");
    EXPECT_EQ(logengine::fileSizeText(2500000, ','), "2,38 MB");
}
