// The HTML report builder: the section cut and markup, byte for byte, and
// the whole page from templates and a fixture output.
#include "remote_fixture.h"

#include "app/remote/htmlreport.h"
#include "platform/shell/shell.h"

namespace {

using modLinux::SectionText;

const QStringList kTrailer{"   ", "   ------", "   ", "   "};

class HtmlReportTest : public RemoteTest {
protected:
    void writeTemplates(bool head = true, bool block = true, bool close = true) {
        const QString folder = modLinux::ReportTemplatesFolder();
        QDir().mkpath(folder);
        if (head) write(folder + "/head.htp", "<HTML><TITLE>$Title</TITLE>\n<H1>$ServerName $ServerName</H1>\n");
        if (block) write(folder + "/sysinfo.htp", "<A NAME=\"%ANKER%\"></A><PRE>\n$SysInfo</PRE>\n");
        if (close) write(folder + "/closep.htp", "<P>$ZHQRelease</P>\n</HTML>\n");
    }
    static void write(const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
};

TEST_F(HtmlReportTest, SectionCutAndMarkup) {
    const QString ps = "==:: CURRENTLY RUNNING PROCESSES ::==";
    const QString long144 = "   root " + QString(136, 'x');
    const QString long143 = long144.left(143);
    const struct {
        QString section;
        QStringList lines;
        QString expected;
    } cases[] = {
        // Underline of the heading's length beyond its indent, the last four lines dropped.
        {"-: Memory :-",
         QStringList{"   noise", "   -: Memory :-", "   MemTotal: 1 kB"} + kTrailer + QStringList{"   -: Next :-"},
         "   ____________\r\n   \r\n   -: Memory :-\r\n   MemTotal: 1 kB\r\n"},
        // Four content lines: heading only.
        {"-: Memory :-", QStringList{"   -: Memory :-"} + kTrailer, "   ____________\r\n   \r\n   -: Memory :-\r\n"},
        // Not there at all.
        {"-: Sound Card :-", QStringList{"   -: Memory :-", "   a"}, ""},
        // A later heading line starts the section afresh.
        {"-: Memory :-", QStringList{"   -: Memory :-", "   old"} + QStringList{"   -: Memory :-", "   new"} + kTrailer,
         "   ____________\r\n   \r\n   -: Memory :-\r\n   new\r\n"},
        {ps,
         QStringList{"   " + ps, "   USER       PID %CPU %MEM    VSZ", long144, long143, "   root 2 S<sl x", "   root 3 S<s y",
                     "   root 4 <script>alert(1)</script> & \"q\""} +
             kTrailer,
         "   " + QString(ps.size(), '_') + "\r\n   \r\n   " + ps + "\r\n<B>   USER       PID %CPU %MEM    VSZ</B>\r\n" +
             long144 + "...\r\n" + long143 + "\r\n   root 2 S'sl x\r\n   root 3 S's y\r\n" +
             "   root 4 &lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;q&quot;\r\n"},
        {"-: Service Startup Configuration :-",
         QStringList{"   -: Service Startup Configuration :-", "   sshd 0:off 1:off 2:on 3:on 5:on 6:off",
                     "   xinetd based services:", "   <b>:off"} +
             kTrailer,
         "   " + QString(35, '_') + "\r\n   \r\n   -: Service Startup Configuration :-\r\n" +
             "   sshd 0:off 1:off 2:<B><FONT COLOR=\"#00ae00\">on</FONT></B> 3:<B><FONT COLOR=\"#00ae00\">on</FONT></B> "
             "5:<B><FONT COLOR=\"#00ae00\">on</FONT></B> 6:off\r\n"
             "<A NAME=\"XinetdServices\"><B><FONT COLOR=\"#000080\">   xinetd based services:</FONT></B></A>\r\n"
             "   &lt;b&gt;:off\r\n"},
        {"-: BIOS Information :-",
         QStringList{"   -: BIOS Information :-", "   \tVendor: Acme", "   ___ table", "   \t-"} + kTrailer,
         "   " + QString(22, '_') + "\r\n   \r\n   -: BIOS Information :-\r\n   Vendor: Acme\r\n   ___ table\r\n   -\r\n"},
        {"-: Cache Information :-", QStringList{"   -: Cache Information :-", "   \tL1", "   \t-"} + kTrailer,
         "   " + QString(23, '_') + "\r\n   \r\n   -: Cache Information :-\r\n   L1\r\n\r\n"},
        {"-: /etc/passwd (file printout) :-",
         QStringList{"   -: /etc/passwd (file printout) :-", QString::fromUtf8("   müller:x:Straße Ärger")} + kTrailer,
         "   " + QString(33, '_') + "\r\n   \r\n   -: /etc/passwd (file printout) :-\r\n" +
             "   m&uuml;ller:x:Stra&szlig;e &Auml;rger\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SectionText(c.lines, c.section).toStdString(), c.expected.toStdString());
}

TEST_F(HtmlReportTest, WholePageFromTheTemplates) {
    writeTemplates();
    mainForm().cbServer->setItemText(0, "web<01>");
    QByteArray output;
    for (const modLinux::ReportSection& s : modLinux::ReportSections())
        output += "   " + s.heading.toUtf8() + "\r\n   line of " + s.anchor.toUtf8() + "\r\n   \r\n   --\r\n   \r\n   \r\n";
    write(modLinux::SysInfoOutputFile(), output);
    zhq::shell::Recorder shell;
    const QString report = dataFolder() + "/Reports/SysInfoReport-X.html";
    modLinux::CreateHTMLReport(report);
    const QString page = QString::fromUtf8(readAll(report));
    EXPECT_TRUE(page.startsWith("<HTML><TITLE>SysInfo Report web&lt;01&gt;</TITLE>\r\n<H1>web&lt;01&gt; web&lt;01&gt;</H1>\r\n"))
        << page.left(200).toStdString();
    int anchors = 0;
    for (const modLinux::ReportSection& s : modLinux::ReportSections()) {
        anchors += page.count("<A NAME=\"" + s.anchor + "\"></A><PRE>\r\n");
        // (the hardware tables drop the fourth character of each line)
        EXPECT_TRUE(page.contains("ine of " + s.anchor + "\r\n</PRE>\r\n")) << s.anchor.toStdString();
    }
    EXPECT_EQ(anchors, 49);
    EXPECT_TRUE(page.endsWith("<P>" + modLinux::ReportReleaseText() + "</P>\r\n</HTML>\r\n"));
    EXPECT_TRUE(modLinux::ReportReleaseText().startsWith("created with Talvenor "));
    EXPECT_EQ(QFile::permissions(report) & 0x0077, 0); // the user's alone
    ASSERT_EQ(shell.requests.size(), 1u);
    EXPECT_EQ(shell.requests[0].target, report);
}

TEST_F(HtmlReportTest, MissingTemplatesAndOutput) {
    writeTemplates(false, true, false);
    zhq::shell::Recorder shell;
    const QString report = dataFolder() + "/Reports/r.html";
    modLinux::CreateHTMLReport(report);
    ASSERT_EQ(uiRecord().size(), 1u);
    EXPECT_EQ(uiRecord()[0].title, " HTML Template('s) missing!");
    EXPECT_EQ(uiRecord()[0].text,
              "Talvenor: a SysInfo HTML-Report can not be created because        \r\nthe following HTML "
              "Template('s) is/are missed in the templates subdirectory...\r\n\r\nhead.htp\rclosep.htp\r\r\n"
              "Please reinstall Talvenor to solve this problem.");
    writeTemplates();
    clearUiRecord();
    modLinux::CreateHTMLReport(report);
    EXPECT_EQ(shownBoxes(), QStringList{"The execution of the sysinfo shell script has failed,     \r\ntherefore it "
                                        "is  not possible to generate a sysinfo     \r\nhtml report."});
    EXPECT_FALSE(QFile::exists(report));
    EXPECT_TRUE(shell.requests.empty());
}

TEST_F(HtmlReportTest, MonthsAndLeftSpace) {
    EXPECT_EQ(modLinux::strMonth(0), "");
    EXPECT_EQ(modLinux::strMonth(1), "JAN");
    EXPECT_EQ(modLinux::strMonth(12), "DEC");
    EXPECT_EQ(modLinux::strMonth(13), "");
    const QString file = scratch() + "/sysinfo.txt";
    write(file, "a\n   b\n\nc\r\n");
    modLinux::AddLeftSpace(file);
    EXPECT_EQ(readAll(file), "   a\r\n   b\r\n   \r\n   c\r\n");
    modLinux::AddLeftSpace(file);
    EXPECT_EQ(readAll(file), "   a\r\n   b\r\n   \r\n   c\r\n");
}

} // namespace
